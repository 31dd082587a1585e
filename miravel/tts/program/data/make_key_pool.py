#!/usr/bin/env python3
"""Compiles key_pool.txt, the constant key sequences of the English rule program, into C++ tables.

    make_key_pool.py KEY_POOL.TXT INP_CODES.INC OUT.INC [LITERALS.INC [KEYS.H]]
    make_key_pool.py --self-test INP_CODES.INC [KEYS.H]

KEYS.H defaults to the program's include/miravel/tts/program/keys.h beside this folder.

OUT.INC gets the distinct byte strings (one constant each, shared by every entry with those bytes, laid
out in ascending order of their bytes compared number by number as decimal text), and one entry per
line of the source: its form, stream, written key part and constant. LITERALS.INC gets, for every
entry, the same keys as a compile-time literal of keys.h, so that a test can hold the two against each
other.

The value names come from the program's own tables: phone, morph and stream names from keys.h, the
characters of the inp keys from inp_codes.txt. A key part that names no value, is not written the way
the naming rule writes its keys, or a section whose count differs from the one it declares, stops the
build with a message that names the line.
"""
import os
import re
import sys

from make_inp_codes import read_inp_codes
from name_tables import name_table

# The words of the ASCII characters that are not letters, digits or the underscore.
CHAR_WORDS = {
    ' ': 'Space', '.': 'Dot', ',': 'Comma', '?': 'Qmark', '!': 'Excl', ';': 'Semi', '-': 'Dash',
    '(': 'LPar', ')': 'RPar', "'": 'Apos', '`': 'Grave', '*': 'Star', '@': 'At', '[': 'LBr',
    ']': 'RBr', '%': 'Pct', '/': 'Slash', '"': 'Quote', '#': 'Hash', '+': 'Plus',
}
TYPED_BYTES = 199      # kind -1: one byte per value
TYPED_SHORTS = 202     # kind -4: two bytes per value, sign and magnitude


class PoolError(Exception):
    pass


def write_char(code):
    """The written form of one character (a Windows-1252 code), or None when it has none."""
    if code > 127:
        return 'x%02X' % code
    c = chr(code)
    if c.isascii() and (c.isalnum() or c == '_'):
        return c
    return CHAR_WORDS.get(c)


def write_name(name):
    """Rule 4: a value name written character by character; None when a character has no form."""
    parts = [write_char(ord(c)) for c in name]
    return None if None in parts else ''.join(parts)


class Stream:
    def __init__(self, number, name, values=None):
        self.number = number
        self.name = name
        self.values = values          # value names of the key field, or None for numeric keys
        self.written = {}             # written name -> first index that carries it
        for index, value in enumerate(values or []):
            w = write_name(value)
            if w is not None and w not in self.written:
                self.written[w] = index

    @property
    def numeric(self):
        return self.values is None

    def write_key(self, index):
        w = write_name(self.values[index])
        if w is None or self.written.get(w) != index:
            raise PoolError('%s key %d has no written form' % (self.name, index))
        return w


def one_key_name(w):
    """Rule 5: an inp part that is a character word or x and two hex digits stands for one key."""
    return w in CHAR_WORDS.values() or re.fullmatch(r'x[0-9A-F]{2}', w) is not None


def write_keys(stream, keys):
    """Rules 5 to 7: the key part of a byte-key or numeric sequence."""
    if not keys:
        return 'none'
    if stream.numeric:
        if any(k < 0 for k in keys):
            raise PoolError('negative numeric keys have no written form')
        return '_'.join(str(k) for k in keys)
    names = [stream.write_key(k) for k in keys]
    if len(names) > 1 and any('_' in n for n in names):
        raise PoolError('%s keys %s cannot be joined by underscores' % (stream.name, names))
    if stream.name == 'inp' and all(len(n) == 1 and n.isalnum() for n in names):
        text = ''.join(names)
        if len(names) > 1 and one_key_name(text):
            raise PoolError('inp keys %s would be written %s, the name of one key' % (' '.join(names), text))
        return text
    return '_'.join(names)


def read_keys(stream, part, none_is_empty=True):
    """The inverse of write_keys; refuses a part that names no value or is not written as the rule writes
    its keys (so that one spelling never stands for two sequences). Among byte keys to match, none is
    the four letters n o n e."""
    if part == 'none' and none_is_empty:
        return []
    if stream.numeric:
        if not re.fullmatch(r'\d+(_\d+)*', part):
            raise PoolError('%r is not a list of decimal %s keys' % (part, stream.name))
        keys = [int(x) for x in part.split('_')]
        if any(k > 32767 for k in keys):
            raise PoolError('%r holds a key above 32767' % part)
    elif stream.name == 'inp' and (one_key_name(part) or '_' not in part):
        pieces = [part] if one_key_name(part) else list(part)
        keys = [lookup(stream, p, part) for p in pieces]
    else:
        keys = [lookup(stream, p, part) for p in part.split('_')]
    if (write_keys(stream, keys) if keys else 'none') != part:
        raise PoolError('ambiguous spelling %r: its keys are written %r' % (part, write_keys(stream, keys)))
    return keys


def lookup(stream, piece, part):
    if piece not in stream.written:
        raise PoolError('%r in %r is no value name of the %s key' % (piece, part, stream.name))
    return stream.written[piece]


def sign_magnitude16(v):
    if not -32767 <= v <= 32767:
        raise PoolError('%d does not fit a 16-bit key' % v)
    m = -v | 0x8000 if v < 0 else v
    return [m >> 8, m & 0xFF]


def read_tables(keys_h, inp_codes_txt):
    try:
        codes = read_inp_codes(inp_codes_txt)
    except ValueError as e:
        raise PoolError('%s: %s' % (inp_codes_txt, e))
    try:
        phones, morphs, streams = (name_table(keys_h, t) for t in ('kPhoneNames', 'kMorphNames', 'kStreamNames'))
    except ValueError as e:
        raise PoolError(str(e))
    inp = ['GAP'] + [chr(c) for c in codes]    # each name one character, by its Windows-1252 code
    values = {'inp': inp, 'phone': phones, 'morph': morphs}
    return [Stream(i, n, values.get(n)) for i, n in enumerate(streams)]


class Entry:
    def __init__(self, form, stream, part, data, line):
        self.form, self.stream, self.part, self.data, self.line = form, stream, part, data, line
        self.keys = None     # the keys, for the literal
        self.constant = None


def encode(streams, form, stream, line_text):
    """(bytes, keys, stream) of one entry."""
    by_name = {s.name: s for s in streams}
    if form == 'streams':
        if line_text == 'all':
            return list(range(len(streams))), None, None
        if line_text == 'none':
            return [], None, None
        if line_text not in by_name:
            raise PoolError('%r is no stream' % line_text)
        return [by_name[line_text].number], None, None
    if form == 'typed':
        fields = line_text.split(' ')
        if len(fields) != 2 or fields[0] not in by_name:
            raise PoolError('a typed sequence is "STREAM KEYS", not %r' % line_text)
        s = by_name[fields[0]]
        keys = read_keys(s, fields[1])
        if s.numeric:
            return [TYPED_SHORTS] + [b for k in keys for b in sign_magnitude16(k)], keys, s
        return [TYPED_BYTES] + keys, keys, s
    keys = read_keys(stream, line_text, none_is_empty=(form == 'numeric'))
    if form == 'numeric':
        return [b for k in keys for b in sign_magnitude16(k)], keys, stream
    return keys, keys, stream


def read_pool(path, streams):
    by_name = {s.name: s for s in streams}
    entries, sections, distinct = [], [], None
    where = path
    for number, raw in enumerate(open(path, encoding='utf-8'), 1):
        where = '%s:%d' % (path, number)
        line = raw.rstrip('\n')
        if not line or line.startswith('#'):
            continue
        try:
            m = re.fullmatch(r'section (streams|numeric|typed|keys)(?: (\S+))? (\d+)', line)
            if m:
                form, sname, count = m.group(1), m.group(2), int(m.group(3))
                stream = None
                if form in ('numeric', 'keys'):
                    if sname not in by_name:
                        raise PoolError('section %s needs a stream, not %r' % (form, sname))
                    stream = by_name[sname]
                    if (form == 'numeric') != stream.numeric:
                        raise PoolError('stream %s has no %s keys' % (sname, form))
                elif sname is not None:
                    raise PoolError('section %s takes no stream' % form)
                sections.append([form, stream, count, 0, where])
                continue
            m = re.fullmatch(r'distinct (\d+)', line)
            if m:
                distinct = (int(m.group(1)), where)
                continue
            if not sections or distinct:
                raise PoolError('an entry outside a section')
            form, stream = sections[-1][0], sections[-1][1]
            data, keys, s = encode(streams, form, stream, line)
            e = Entry(form, s, line.split(' ')[-1], data, where)
            e.keys = keys
            entries.append(e)
            sections[-1][3] += 1
        except PoolError as err:
            raise PoolError('%s: %s' % (where, err))
    for form, stream, declared, held, at in sections:
        if declared != held:
            raise PoolError('%s: section declares %d entries and holds %d' % (at, declared, held))
    if distinct is None:
        raise PoolError('%s: no "distinct" line' % path)
    constants = sorted({tuple(e.data) for e in entries}, key=lambda d: [str(b) for b in d])
    if len(constants) != distinct[0]:
        raise PoolError('%s: declares %d distinct sequences, the entries have %d'
                        % (distinct[1], distinct[0], len(constants)))
    index = {c: i for i, c in enumerate(constants)}
    for e in entries:
        e.constant = index[tuple(e.data)]
    return entries, constants


FORMS = {'streams': 'Streams', 'numeric': 'Numeric', 'typed': 'Typed', 'keys': 'Keys'}


def cpp_string(data):
    """A C++ string literal of Windows-1252 bytes (octal escapes, so no digit can join an escape)."""
    out = ''
    for b in data:
        c = chr(b)
        out += c if 32 <= b < 127 and c not in '"\\?' else '\\%03o' % b
    return '"%s"' % out


def literal(e, streams):
    """The entry's keys as a compile-time literal of keys.h."""
    if e.form == 'streams':
        return 'keys::streams(%s)' % cpp_string(' '.join(streams[b].name for b in e.data).encode())
    s = e.stream
    if s.numeric:
        text = cpp_string(' '.join(str(k) for k in e.keys).encode())
        return ('keys::typedShorts(%s)' if e.form == 'typed' else 'keys::numbers(%s)') % text
    if s.name == 'inp':
        text = cpp_string(bytes(ord(s.values[k]) for k in e.keys))
        return ('keys::typedLetters(%s)' if e.form == 'typed' else 'keys::letters(%s)') % text
    text = cpp_string(' '.join(s.values[k] for k in e.keys).encode())
    if s.name == 'phone':
        return ('keys::typedPhones(%s)' if e.form == 'typed' else 'keys::phones(%s)') % text
    return 'keys::morphs(%s)' % text


def write_outputs(entries, constants, streams, out_path, literals_path):
    area, offsets = [], []
    for c in constants:
        offsets.append(len(area))
        area.extend(c)
    with open(out_path, 'w') as out:
        out.write('// Generated by make_key_pool.py from key_pool.txt; do not edit.\n')
        out.write('inline constexpr std::uint8_t kKeyPoolBytes[%d] = {' % max(len(area), 1))
        for i, b in enumerate(area or [0]):
            out.write(('\n    ' if i % 24 == 0 else ' ') + '%d,' % b)
        out.write('\n};\n')
        out.write('inline constexpr KeyPoolConstant kKeyPoolConstants[%d] = {' % len(constants))
        for i, (off, c) in enumerate(zip(offsets, constants)):
            out.write(('\n    ' if i % 8 == 0 else ' ') + '{%d, %d},' % (off, len(c)))
        out.write('\n};\n')
        out.write('inline constexpr KeyPoolEntry kKeyPoolEntries[%d] = {\n' % len(entries))
        for e in entries:
            out.write('    {KeyForm::%s, %d, "%s", %d},\n'
                      % (FORMS[e.form], e.stream.number if e.stream else -1, e.part, e.constant))
        out.write('};\n')
    if literals_path:
        with open(literals_path, 'w') as out:
            out.write('// Generated by make_key_pool.py from key_pool.txt; do not edit.\n')
            for e in entries:
                out.write('POOL_LITERAL(KeyForm::%s, %d, "%s", %s)\n'
                          % (FORMS[e.form], e.stream.number if e.stream else -1, e.part, literal(e, streams)))


def self_test(streams):
    """The naming rule both ways on the worked examples."""
    by = {s.name: s for s in streams}
    inp, phone = by['inp'], by['phone']
    i = lambda text: [inp.written[ch] for ch in text]
    cases = [
        (phone, 'cAt', [phone.values.index('c@')]),
        (phone, 'b_e_r_i', [phone.values.index(n) for n in 'beri']),
        (phone, 'r_aAt_z', [phone.values.index(n) for n in ('r', 'a@', 'z')]),
        (phone, 'Hash', [phone.values.index('#')]),
        (inp, 'which', i('which')),
        (inp, 'xE5', [inp.values.index('\xe5')]),
        (inp, 'At', [inp.values.index('@')]),
        (inp, 'at', i('at')),
        (inp, 'Apos_s', [inp.values.index("'"), inp.written['s']]),
        (inp, 'd_e_e_Space_c_e_a', i('dee') + [inp.values.index(' ')] + i('cea')),
        (inp, '00', i('00')),
        (inp, 'Grave', [76]),
        (by['syllable'], '1_0', [1, 0]),
        (by['syllable'], 'none', []),
    ]
    failures = []
    for stream, written, keys in cases:
        if read_keys(stream, written) != keys:
            failures.append('reading %s %s gave %s' % (stream.name, written, read_keys(stream, written)))
        if write_keys(stream, keys) != written:
            failures.append('writing %s %s gave %s' % (stream.name, keys, write_keys(stream, keys)))
    for name, want in (('+t', 'Plust'), ('alt?', 'altQmark'), ('??', 'QmarkQmark'), ('wh?', 'whQmark')):
        if write_name(name) != want:
            failures.append('value name %r written %r' % (name, write_name(name)))
    for stream, bad in ((inp, 'A_t'), (inp, 'a_t'), (inp, 'x_E_5'), (inp, 'Zap_Space'), (phone, 'c@'),
                        (phone, 'Zz'), (by['syllable'], '1_a')):
        try:
            read_keys(stream, bad)
            failures.append('%s %s was accepted' % (stream.name, bad))
        except PoolError:
            pass
    if sign_magnitude16(-1) != [0x80, 0x01] or sign_magnitude16(0) != [0, 0] or sign_magnitude16(300) != [1, 44]:
        failures.append('sign and magnitude')
    for f in failures:
        sys.stderr.write('make_key_pool self-test: %s\n' % f)
    return 1 if failures else 0


def main(argv):
    default_keys_h = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'include', 'miravel',
                                  'tts', 'program', 'keys.h')
    try:
        if argv[1:2] == ['--self-test'] and len(argv) in (3, 4):
            return self_test(read_tables(argv[3] if len(argv) == 4 else default_keys_h, argv[2]))
        if len(argv) not in (4, 5, 6):
            sys.stderr.write(__doc__)
            return 2
        streams = read_tables(argv[5] if len(argv) == 6 else default_keys_h, argv[2])
        entries, constants = read_pool(argv[1], streams)
        write_outputs(entries, constants, streams, argv[3], argv[4] if len(argv) >= 5 else None)
    except (PoolError, OSError) as e:
        sys.stderr.write('make_key_pool: %s\n' % e)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
