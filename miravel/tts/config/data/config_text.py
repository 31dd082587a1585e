#!/usr/bin/env python3
"""Compiles the speech output's configuration (config.ini) into the bytes the program carries.

    config_text.py INPUT OUTPUT.inc

Each line of a section is written with a NUL byte as its end, a newline byte closes each section and the
byte 255 closes the text. Lines starting with ';' are comments. A blank line ends a section.

The compiler refuses, naming the file and line, anything the program could not read: a key outside a
section, a line that is neither a section nor key=value, a key given twice in a section, a Voice line
without eight integers, a Phoneme line without fifteen integers, a CallbackFlag that is not hexadecimal.
"""
import re
import sys

INTEGER = re.compile(r'^[+-]?[0-9]+$')


class Refused(Exception):
    pass


def count_integers(value):
    pieces = value.split()
    count = 0
    for piece in pieces:
        if not INTEGER.match(piece):
            break
        count += 1
    return count


def check_value(key, value):
    if re.fullmatch(r'Voice[0-9]+', key):
        if count_integers(value) < 8:
            raise Refused(f"{key} needs eight integers, has '{value}'")
    elif re.fullmatch(r'Phoneme[0-9]+', key):
        if count_integers(value) < 15:
            raise Refused(f"{key} needs fifteen integers, has '{value}'")
    elif key == 'CallbackFlag':
        if not re.fullmatch(r'(0[xX])?[0-9a-fA-F]{1,10}', value) or len(value) > 10:
            raise Refused(f"CallbackFlag '{value}' is not a hexadecimal number of at most 10 characters")


def compile_text(lines):
    out = bytearray()
    in_section = False
    keys = set()
    for number, raw in enumerate(lines, start=1):
        line = raw.rstrip('\r\n')
        try:
            if line.startswith(';'):
                continue
            if line.strip() == '':
                if in_section:
                    out += b'\n'
                    in_section = False
                continue
            data = line.encode('cp1252')
            if 0 in data or 255 in data:
                raise Refused('the bytes 0 and 255 cannot appear in a line')
            if line.startswith('['):
                if not line.endswith(']') or len(line) < 3:
                    raise Refused(f"section line '{line}' does not end with ']'")
                if in_section:
                    out += b'\n'
                in_section = True
                keys = set()
            else:
                if not in_section:
                    raise Refused(f"'{line}' stands outside any section")
                if '=' not in line:
                    raise Refused(f"'{line}' is neither a section nor key=value")
                key, value = line.split('=', 1)
                if not key or key != key.strip():
                    raise Refused(f"'{line}' has no usable key")
                if key in keys:
                    raise Refused(f"key {key} given twice in the section")
                keys.add(key)
                check_value(key, value)
            out += data + b'\0'
        except Refused as refusal:
            raise Refused(f"line {number}: {refusal}") from None
    if in_section:
        out += b'\n'
    out.append(255)
    return bytes(out)


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    source, target = argv[1], argv[2]
    with open(source, encoding='cp1252', newline='') as f:
        lines = f.read().split('\n')
    if lines and lines[-1] == '':
        lines.pop()
    try:
        text = compile_text(lines)
    except Refused as refusal:
        print(f"{source}: {refusal}", file=sys.stderr)
        return 1
    rows = [', '.join(str(b) for b in text[i:i + 24]) for i in range(0, len(text), 24)]
    with open(target, 'w') as f:
        f.write(f"// Generated from {source.split('/')[-1]} by config_text.py; do not edit.\n")
        f.write(',\n'.join(rows) + '\n')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
