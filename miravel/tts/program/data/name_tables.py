"""Reads the value-name tables of keys.h (kPhoneNames, kMorphNames, kStreamNames) for the table
compilers, so that every compiler spells phones, morphs and streams as the program does."""
import re


def name_table(keys_h, table):
    """The names of one table of keys.h, in value order."""
    text = open(keys_h, encoding='utf-8').read()
    m = re.search(r'%s\[\d+\]\s*=\s*\{(.*?)\};' % table, text, re.S)
    if not m:
        raise ValueError('%s: no table %s' % (keys_h, table))
    return re.findall(r'"([^"]*)"', m.group(1))
