#!/usr/bin/env python3
"""Compiles the letter-to-sound rule rows (letter_rules.txt) into letter_rules.inc.

One row a line, blank-separated, "#" starts a comment:

    TABLE NUMBER TAKEN LEFT RIGHT PHONES [OPTION ...]

TABLE is the rule table (a letter "b" ... "z", or a test table such as "spanishJ"); rows of one table are
tried in file order and the first whose contexts all hold is applied. NUMBER is the rule's number (a rule
with two alternatives has two rows of one number). TAKEN, LEFT and RIGHT are letter patterns ("-" for
none): TAKEN the letters the span covers from the current letter on ("-" in a test table: the span as it
stands, RIGHT then read from its end), LEFT the letters right before the
current letter (read leftwards from it), RIGHT the letters right after the taken ones. In a pattern:

    a..z '        that letter (lower case), an apostrophe
    V C N L       a vowel letter, a consonant letter, a letter that is no consonant, any letter
    V~[ab] C~[ab] a vowel / consonant letter other than a, b
    ^ $           the start / end of the morph
    %             the morph start may stand here (the letter just across it counts)
    @             no letter of the word before (in LEFT, before a ^)
    !( )          not followed by; ( ) | ? * + [ ] as usual

PHONES: phone names joined by "+", "none" (no phone) or "default" (the procedure's default step
writes). OPTIONS: list=N (the morph is a key of key list N), !list=N (it is not), hook=NAME (a test in
code, after the letter contexts), origin=N (originClass := N), classical=N (classicalOrigin := N),
glide=N, secondary (forceInitialSecondary := 1), over=PATTERN (the phones are written over these
letters, the span keeps TAKEN), stop (the procedure ends without its default step), back (the span and its
phones begin one letter before the current one).

Each pattern is compiled into a program of the letter matcher (pattern_program.py). Refuses (exit 1,
naming the file and line) an unknown phone name, key list, hook or option, a pattern that does not
compile, and a table whose rows do not stand together.

    make_letter_rules.py key_lists.txt keys.h letter_rules.inc letter_rules.txt
"""
import os
import re
import sys

from pattern_program import Parser, ProgramTable, program

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'data'))
from name_tables import name_table  # noqa: E402

HOOKS = ['spanishJ', 'syllabicEnding', 'stemLetters', 'letterRun', 'voicedConsonantBefore', 'phoneSBefore',
         'originClass3', 'spanNotEndingInI', 'morphNotEndingInAi', 'originClass235', 'vowelEnding', 'wPhoneBefore',
         'wPhoneBeforeAfterA', 'classicalOrigin1', 'originClass2', 'noRePrefix', 'wordStartsPr', 'originClass6', 'nextMorphManBerg',
         'ienBeforeWordEndOrClitic', 'noNiBeforeCH', 'notAfterPr', 'uGlide']

VOWEL = 'aeiouA'            # A: any other vowel letter (upper case, accented)
CONSONANT = 'b-df-hj-np-tv-xzB'   # B: any other consonant letter


def key_lists(path):
    found = set()
    for line in open(path, encoding='utf-8'):
        m = re.match(r'list (\d+) \d+', line)
        if m:
            found.add(int(m.group(1)))
    return found


def translate(pattern):
    """The pattern as an ECMAScript regular expression over the letter string ('<' and '>' bound it)."""
    out = []
    i = 0
    while i < len(pattern):
        c = pattern[i]
        if c in 'VC' and pattern[i + 1:i + 3] == '~[':
            j = pattern.find(']', i + 3)
            if j < 0 or not pattern[i + 3:j].isalpha() or not pattern[i + 3:j].islower():
                raise ValueError("'%s~[' needs lower-case letters and a ']'" % c)
            cls = VOWEL if c == 'V' else CONSONANT
            out.append('(?:(?![%s])[%s])' % (pattern[i + 3:j], cls))
            i = j + 1
            continue
        if c == 'V':
            out.append('[%s]' % VOWEL)
        elif c == 'C':
            out.append('[%s]' % CONSONANT)
        elif c == 'N':
            out.append('[^<>%s]' % CONSONANT)
        elif c == 'L':
            out.append('[^<>]')
        elif c == '^':
            out.append('<')
        elif c == '$':
            out.append('>')
        elif c == '@':
            out.append('^')
        elif c == '%':
            out.append('<?')
        elif c == '!' and pattern[i + 1:i + 2] == '(':
            out.append('(?!')
            i += 1
        elif c == '(':
            out.append('(?:')
        elif c.islower() or c in ")|?*+[]'":
            out.append(c)
        else:
            raise ValueError("'%s' has no meaning in a pattern" % c)
        i += 1
    regex = ''.join(out)
    re.compile(regex)
    Parser(regex).parse()  # the letter matcher can run it
    return regex


def cstr(s):
    return '"' + s.replace('\\', '\\\\').replace('"', '\\"') + '"'


def compile_rows(path, phones, lists):
    rows = []
    for number, line in enumerate(open(path, encoding='utf-8'), 1):
        text = line.split('#', 1)[0].split()
        if not text:
            continue
        where = '%s: line %d: ' % (path, number)
        if len(text) < 6:
            raise ValueError(where + 'a row needs table, number, taken, left, right and phones')
        table, rule, taken, left, right, out = text[:6]
        row = {'where': where.rstrip(': '), 'table': table, 'rule': rule, 'taken': '', 'left': '', 'right': '', 'over': '', 'keys': [],
               'kind': 'phones', 'list': 0, 'notList': 0, 'hook': 'none', 'origin': -1, 'classical': -1,
               'glide': -1, 'secondary': 'false', 'stop': 'false', 'back': 'false'}
        try:
            row['taken'] = translate(taken) if taken != '-' else ''
            row['left'] = translate(left) if left != '-' else ''
            row['right'] = translate(right) if right != '-' else ''
        except (ValueError, re.error) as e:
            raise ValueError(where + str(e))
        if out in ('none', 'default'):
            row['kind'] = 'silent' if out == 'none' else 'byDefault'
        else:
            for name in out.split('+'):
                if name not in phones:
                    raise ValueError(where + "'%s' is no phone name" % name)
                row['keys'].append(phones.index(name))
        for option in text[6:]:
            key, _, value = option.partition('=')
            if key in ('list', '!list'):
                if not value.isdigit() or int(value) not in lists:
                    raise ValueError(where + "'%s' is no key list" % value)
                row['list' if key == 'list' else 'notList'] = int(value)
            elif key == 'hook':
                if value not in HOOKS:
                    raise ValueError(where + "unknown hook '%s'" % value)
                row['hook'] = value
            elif key in ('origin', 'classical', 'glide') and value.isdigit():
                row[key] = int(value)
            elif key == 'over' and value:
                try:
                    row['over'] = translate(value)
                except (ValueError, re.error) as e:
                    raise ValueError(where + str(e))
            elif option in ('secondary', 'stop', 'back'):
                row[option] = 'true'
            else:
                raise ValueError(where + "unknown option '%s'" % option)
        rows.append(row)
    return rows


def table_index(names, type_name, places):
    """Where each table's rows stand, from the table name of every row in order: C++ entries {name, first
    row, row count} of `type_name`. A table's rows must stand together; `places` names each row's line."""
    tables = []
    for i, name in enumerate(names):
        if tables and tables[-1][0] == name:
            tables[-1][2] += 1
        elif any(t[0] == name for t in tables):
            raise ValueError("%s: the rows of table '%s' do not stand together" % (places[i], name))
        else:
            tables.append([name, i, 1])
    return ('constexpr %s kTables[] = {\n' % type_name
            + ''.join('    {%s, %d, %d},\n' % (cstr(name), first, count) for name, first, count in tables) + '};\n')


def write_inc(rows, dst):
    """The rows, each with its patterns' programs, and where each table's rows stand."""
    ops = ProgramTable('kLetterRuleOps')
    lines = []
    for r in rows:
        left = ops.add(program(r['left'], 'eol')) if r['left'] else 'nullptr'
        body = ops.add(program(r['taken'], 'save', r['right']))
        over = ops.add(program(r['over'], 'save')) if r['over'] else 'nullptr'
        keys = '{' + ', '.join(str(k) for k in r['keys']) + '}'
        lines.append('    {%s, %s, %s, %s, %s, %s, %s, %d, RowKind::%s, %d, %d, LetterHook::%s, %d, %d, %d, %s, %s, %s, '
                     '{%s, %s}, %s},'
                     % (cstr(r['table']), cstr(r['rule']), cstr(r['taken']), cstr(r['left']), cstr(r['right']),
                        cstr(r['over']), keys, len(r['keys']), r['kind'], r['list'], r['notList'], r['hook'],
                        r['origin'], r['classical'], r['glide'], r['secondary'], r['stop'], r['back'], left, body,
                        over))
    index = table_index([r['table'] for r in rows], 'RowTable', [r['where'] for r in rows])
    with open(dst, 'w', encoding='utf-8') as f:
        f.write('// Generated by make_letter_rules.py from letter_rules.txt; do not edit.\n')
        f.write(ops.declaration())
        f.write('constexpr LetterRow kRows[] = {\n' + '\n'.join(lines) + '\n};\n')
        f.write(index)


def main(argv):
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    try:
        rows = compile_rows(argv[4], name_table(argv[2], 'kPhoneNames'), key_lists(argv[1]))
    except (OSError, ValueError) as e:
        sys.stderr.write('%s\n' % e)
        return 1
    try:
        write_inc(rows, argv[3])
    except ValueError as e:
        sys.stderr.write('%s\n' % e)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
