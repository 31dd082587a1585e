"""The letter patterns as programs of the matcher in letter_pattern.h, made at build time.

A pattern reaches here as the regular expression make_letter_rules.translate writes for it (a small part of
the ECMAScript syntax: literals, classes, groups, negative lookahead, alternation, ^ $ and the greedy
quantifiers * + ?). It becomes a list of operations that a backtracking matcher runs in the order
ECMAScript tries them, so that a row holds, and takes as many letters, exactly as the regular expression
says. Nothing is compiled when the program runs.

Operations (the codes of letter_pattern.h), each a tuple (code, set, a, b):
    SET      the letter at the position is one of `set` (a mask over the symbols below); step past it
    SPLIT    try from `a`; failing that, from `b`
    JUMP     go on at `a`
    BOL EOL  the position is the subject's start / end
    NOTAHEAD the program from the next operation up to its MATCH does not match here; go on at `a`
    SAVE     note the position (the end of the letters a row takes)
    MATCH    the pattern holds
"""

SET, SPLIT, JUMP, BOL, EOL, NOTAHEAD, SAVE, MATCH = range(8)
CODES = ['kPatternSet', 'kPatternSplit', 'kPatternJump', 'kPatternBol', 'kPatternEol', 'kPatternNotAhead',
         'kPatternSave', 'kPatternMatch']

# The letters of a letter string (letter_rule_table.h) and its bounds, each a bit of a set; every other
# character is symbol 63.
SYMBOLS = "abcdefghijklmnopqrstuvwxyz'ABY#<>"
OTHER = 63


def symbol(c):
    i = SYMBOLS.find(c)
    return i if i >= 0 else OTHER


class Parser:
    """Reads a regular expression into a tree: ('alt', [seq...]), ('seq', [node...]), ('set', mask),
    ('bol',), ('eol',), ('not', alt), ('star'|'plus'|'opt', node)."""

    def __init__(self, text):
        self.text = text
        self.at = 0

    def fail(self, why):
        raise ValueError("pattern '%s': %s at %d" % (self.text, why, self.at))

    def peek(self):
        return self.text[self.at] if self.at < len(self.text) else ''

    def take(self, s):
        if not self.text.startswith(s, self.at):
            return False
        self.at += len(s)
        return True

    def parse(self):
        tree = self.alternation()
        if self.at != len(self.text):
            self.fail('unexpected character')
        return tree

    def alternation(self):
        branches = [self.sequence()]
        while self.take('|'):
            branches.append(self.sequence())
        return ('alt', branches)

    def sequence(self):
        items = []
        while self.peek() not in ('', '|', ')'):
            atom = self.atom()
            q = self.peek()
            if q in ('*', '+', '?'):
                self.at += 1
                if atom[0] in ('bol', 'eol', 'not'):
                    self.fail('a quantifier on an assertion')
                if nullable(atom):
                    self.fail('a quantifier on what may match nothing')
                if self.peek() in ('*', '+', '?'):
                    self.fail('a lazy or doubled quantifier')
                atom = ({'*': 'star', '+': 'plus', '?': 'opt'}[q], atom)
            items.append(atom)
        return ('seq', items)

    def atom(self):
        if self.take('(?:'):
            inner = self.alternation()
        elif self.take('(?!'):
            inner = ('not', self.alternation())
        elif self.take('('):
            self.fail('a capturing group')
        elif self.take('['):
            return self.bracket()
        elif self.take('^'):
            return ('bol',)
        elif self.take('$'):
            return ('eol',)
        else:
            c = self.peek()
            if not c or c in '*+?{}\\.':
                self.fail('unexpected character')
            self.at += 1
            return ('set', 1 << symbol(c))
        if not self.take(')'):
            self.fail("no ')'")
        return inner

    def bracket(self):
        negated = self.take('^')
        chars = set()
        first = True
        while first or self.peek() != ']':
            first = False
            c = self.peek()
            if not c or c == '\\':
                self.fail('an unfinished class')
            self.at += 1
            if self.peek() == '-' and self.text[self.at + 1:self.at + 2] not in ('', ']'):
                hi = self.text[self.at + 1]
                self.at += 2
                chars.update(chr(k) for k in range(ord(c), ord(hi) + 1))
            else:
                chars.add(c)
        self.at += 1
        mask = 0
        # Every character outside the symbols is symbol 63: a class must treat them all alike.
        outside = {(chr(k) in chars) != negated for k in range(256) if symbol(chr(k)) == OTHER}
        if len(outside) != 1:
            self.fail('a class that tells characters outside the letter string apart')
        for k in range(256):
            if (chr(k) in chars) != negated:
                mask |= 1 << symbol(chr(k))
        return ('set', mask)


def nullable(node):
    kind = node[0]
    if kind == 'set':
        return False
    if kind in ('bol', 'eol', 'not', 'star', 'opt'):
        return True
    if kind == 'plus':
        return nullable(node[1])
    if kind == 'seq':
        return all(nullable(n) for n in node[1])
    return any(nullable(n) for n in node[1])  # alt


class Emitter:
    def __init__(self):
        self.ops = []

    def op(self, code, mask=0, a=0, b=0):
        self.ops.append([code, mask, a, b])
        return len(self.ops) - 1

    def emit(self, node):
        kind = node[0]
        if kind == 'set':
            self.op(SET, node[1])
        elif kind == 'bol':
            self.op(BOL)
        elif kind == 'eol':
            self.op(EOL)
        elif kind == 'seq':
            for n in node[1]:
                self.emit(n)
        elif kind == 'alt':
            branches = node[1]
            jumps = []
            for i, branch in enumerate(branches):
                if i + 1 < len(branches):
                    split = self.op(SPLIT)
                    self.ops[split][2] = split + 1
                    self.emit(branch)
                    jumps.append(self.op(JUMP))
                    self.ops[split][3] = len(self.ops)
                else:
                    self.emit(branch)
            for j in jumps:
                self.ops[j][2] = len(self.ops)
        elif kind == 'not':
            look = self.op(NOTAHEAD)
            self.emit(node[1])
            self.op(MATCH)
            self.ops[look][2] = len(self.ops)
        elif kind == 'star':  # greedy: another turn first
            split = self.op(SPLIT)
            self.ops[split][2] = split + 1
            self.emit(node[1])
            self.op(JUMP, a=split)
            self.ops[split][3] = len(self.ops)
        elif kind == 'plus':
            start = len(self.ops)
            self.emit(node[1])
            self.op(SPLIT, a=start, b=len(self.ops) + 1)
        elif kind == 'opt':
            split = self.op(SPLIT)
            self.ops[split][2] = split + 1
            self.emit(node[1])
            self.ops[split][3] = len(self.ops)
        else:
            raise ValueError('unknown node %r' % (kind,))


def program(*parts):
    """The program of a pattern made of `parts`, in order: regular expressions (None or '' for none) and the
    markers 'save' (SAVE) and 'eol' (EOL); it ends with MATCH."""
    e = Emitter()
    for part in parts:
        if part == 'save':
            e.op(SAVE)
        elif part == 'eol':
            e.op(EOL)
        elif part:
            e.emit(Parser(part).parse())
    e.op(MATCH)
    return e.ops


class ProgramTable:
    """The programs of one generated file, laid end to end in one array."""

    def __init__(self, name):
        self.name = name
        self.ops = []

    def add(self, ops):
        """The C++ expression for the program's first operation."""
        at = len(self.ops)
        for code, mask, a, b in ops:
            self.ops.append((code, mask, a, b))
        return '%s + %d' % (self.name, at)

    def declaration(self):
        lines = ['constexpr PatternOp %s[] = {' % self.name]
        for code, mask, a, b in self.ops:
            lines.append('    {0x%xull, %d, %d, %s},' % (mask, a, b, CODES[code]))
        lines.append('};')
        return '\n'.join(lines) + '\n'
