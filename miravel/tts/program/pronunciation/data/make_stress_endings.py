#!/usr/bin/env python3
"""Compiles the root-ending stress rows (stress_endings.txt) into stress_endings.inc.

One row a line, blank-separated, "#" starts a comment:

    TABLE RULE LEFT ENDING ACTION [CONDITION ...]

Rows of one table are tried in file order; the first whose letters and conditions hold decides. ENDING
is the root's last letters, LEFT the letters right before them ("-" for none: ENDING "-" holds for any
root). Patterns are written as the letter-to-sound rows write them:

    a..z          that letter (lower case)
    V C N L       a vowel letter, a consonant letter, a letter that is no consonant, any letter
    V~[ab] C~[ab] a vowel / consonant letter other than a, b
    ^             the start of the root
    !( )          not followed by; ( ) | ? * + [ ] as usual

ACTION: fromEnd:K:N, alt:K:N (the placements of the stress procedures), final, startFinal, french,
startFrench, finalWithSecondary, fail (the procedure fails), next (the rows of this rule are passed over).
CONDITION: origin=N, origin!=N, rootSyl<N, rootSyl=N, rootSyl>=N, syllableCount>=N (all must hold for
the row to hold), and the effects secondary, morph, syllable, firstSyllable2, notBeforeLy,
consonantsBeforeEll, read by the code.

Refuses (exit 1, naming the file and line) an unknown action or condition and a pattern that does not
compile.

    make_stress_endings.py stress_endings.inc stress_endings.txt
"""
import re
import sys

VOWEL = 'aeiouA'
CONSONANT = 'b-df-hj-np-tv-xzB'
ACTIONS = ['fromEnd', 'alt', 'final', 'startFinal', 'french', 'startFrench', 'finalWithSecondary', 'fail', 'next']
FLAGS = ['secondary', 'morph', 'syllable', 'firstSyllable2', 'notBeforeLy', 'consonantsBeforeEll']
COMPARE = re.compile(r'^(origin|rootSyl|syllableCount)(=|!=|<|>=)(\d+)$')


def translate(pattern):
    """The pattern as an ECMAScript regular expression over the letter string ('<' opens it)."""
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
        elif c == '!' and pattern[i + 1:i + 2] == '(':
            out.append('(?!')
            i += 1
        elif c == '(':
            out.append('(?:')
        elif c.islower() or c in ')|?*+[]':
            out.append(c)
        else:
            raise ValueError("'%s' has no meaning in a pattern" % c)
        i += 1
    regex = ''.join(out)
    re.compile(regex)
    return regex


def cstr(s):
    return '"' + s.replace('\\', '\\\\').replace('"', '\\"') + '"'


def compile_rows(path):
    rows = []
    for number, line in enumerate(open(path, encoding='utf-8'), 1):
        text = line.split('#', 1)[0].split()
        if not text:
            continue
        where = '%s: line %d: ' % (path, number)
        if len(text) < 5:
            raise ValueError(where + 'a row needs table, rule, left, ending and action')
        table, rule, left, ending, action = text[:5]
        try:
            l = translate(left) if left != '-' else ''
            e = translate(ending) if ending != '-' else ''
        except (ValueError, re.error) as err:
            raise ValueError(where + str(err))
        # The whole row as one expression: group 1 is the ending, '>' the root's end.
        regex = '(?:%s)(%s)>' % (l, e)
        name, _, rest = action.partition(':')
        if name not in ACTIONS:
            raise ValueError(where + "unknown action '%s'" % action)
        k, n = 0, 0
        if name in ('fromEnd', 'alt'):
            m = re.match(r'^(\d):(\d)$', rest)
            if not m:
                raise ValueError(where + "'%s' needs a value and a count" % action)
            k, n = int(m.group(1)), int(m.group(2))
        elif rest:
            raise ValueError(where + "unknown action '%s'" % action)
        tests, flags = [], []
        for option in text[5:]:
            m = COMPARE.match(option)
            if m:
                tests.append('{StressTest::%s, StressCompare::%s, %s}'
                             % (m.group(1), {'=': 'equal', '!=': 'unequal', '<': 'below', '>=': 'atLeast'}[m.group(2)],
                                m.group(3)))
            elif option in FLAGS:
                flags.append('kStressRow_' + option)
            else:
                raise ValueError(where + "unknown condition '%s'" % option)
        if len(tests) > 2:
            raise ValueError(where + 'at most two comparisons')
        while len(tests) < 2:
            tests.append('{StressTest::none, StressCompare::equal, 0}')
        rows.append('{%s, %s, %s, StressAction::%s, %d, %d, {%s}, %s},'
                    % (cstr(table), rule, cstr(regex), name, k, n, ', '.join(tests), ' | '.join(flags) or '0'))
    return rows


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    try:
        rows = compile_rows(argv[2])
    except (OSError, ValueError) as e:
        sys.stderr.write('%s\n' % e)
        return 1
    with open(argv[1], 'w', encoding='utf-8') as f:
        f.write('// Generated by make_stress_endings.py from stress_endings.txt; do not edit.\n')
        f.write('\n'.join(rows) + '\n')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
