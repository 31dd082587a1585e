#!/usr/bin/env python3
"""Writes the damaged handheld replies kept beside the reply parser's tests.

Each case is NAME.bin (the bytes as they arrive) and NAME.events (what the parser must report, one
line a reply, as the tests' recorder writes them). Run from anywhere: python3 make_replies.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def framed(word, body):
    word = word.encode()
    return word + struct.pack('>H', len(word) + 2 + len(body)) + body


def item(storage, size, attribute, name, text=''):
    name, text = name.encode(), text.encode()
    body = struct.pack('>HIIH', storage, size, attribute, len(name)) + name + struct.pack('>H', len(text)) + text
    return framed('i', body)


def end_item(storage):
    return item(storage, 0, 0, '')


def renamed(request, status, name):
    return framed('Renamed', struct.pack('>IBH', request, status, 0) + name.encode())


def deleted(request, status, used, storage, name):
    return framed('Deleted', struct.pack('>IBIH', request, status, used, storage) + name.encode())


def write_response(request, kind, fields=b''):
    return framed('WriteResponse', struct.pack('>IB', request, kind) + fields)


def storage_list(records):
    body = b''
    for sid, used, total, name in records:
        body += struct.pack('>HIIH', sid, used, total, len(name)) + name.encode()
    return framed('StorageList', body)


WRITTEN = (b'\x01' + struct.pack('>I', 5000) + b'\x04' + struct.pack('>H', 7) + b'new.mp3')

CASES = {
    # One stray byte before a short reply: the reply is taken at once, not after 60 more bytes.
    'stray-byte-before-rename': (
        b'\x7f' + renamed(9, 1, 'Mine'),
        ['unreadable', 'renamed 9 1 Mine']),
    # Stray bytes between the items of a listing and a stray "i" outside it: reported, never taken.
    'stray-bytes-in-listing': (
        b'ItemList~' + item(1, 10, 1, 'a.mp3') + b'zz' + item(1, 20, 1, 'b.mp3') + end_item(1) +
        b'i' + deleted(4, 1, 30, 1, 'a.mp3'),
        ['itemlist', 'item 1 a.mp3 10 1 []', 'unreadable', 'item 1 b.mp3 20 1 []', 'end 1', 'unreadable',
         'deleted 4 1 30 1 a.mp3']),
    # A write's replies arriving while the listing is still under way: both are taken.
    'write-replies-inside-listing': (
        b'ItemList~' + item(1, 10, 1, 'a.mp3') + write_response(7, 4) + item(1, 20, 1, 'b.mp3') +
        end_item(1) + write_response(7, 0, WRITTEN),
        ['itemlist', 'item 1 a.mp3 10 1 []', 'write 7 4  []', 'item 1 b.mp3 20 1 []', 'end 1',
         'write 7 0 new.mp3 []']),
    # The start of a reply word that turns into something else is dropped up to the next reply.
    'broken-reply-word': (
        b'Dele' + b'\x00\x07' + b'StorageLis' + b'?' + storage_list([(2, 5, 100, 'SD')]),
        ['unreadable', 'storages 2:5/100:SD']),
    # Totals below the fixed part of a reply: consumed, never read beyond, the next reply taken.
    'short-totals': (
        framed('Deleted', b'')[:7] + b'\x00\x05' + framed('Renamed', b'')[:7] + b'\x00\x01' +
        renamed(3, 1, 'Ok'),
        ['unreadable', 'renamed 3 1 Ok']),
    # An item whose name runs past its total is consumed and not taken; the listing goes on.
    'item-name-past-total': (
        b'ItemList~' + item(1, 5, 0, 'abc')[:13] + b'\x00\xc8' + item(1, 5, 0, 'abc')[15:] + end_item(1),
        ['itemlist', 'unreadable', 'end 1']),
    # A greeting reply whose "~" never comes does not hold up the storage list behind it.
    'greeting-without-tilde': (
        b'Tolvanexor for Palm 1.0' + storage_list([(4, 1, 2, 'C')]),
        ['greeting', 'storages 4:1/2:C']),
}


def main():
    for name, (data, events) in sorted(CASES.items()):
        with open(os.path.join(HERE, name + '.bin'), 'wb') as f:
            f.write(data)
        with open(os.path.join(HERE, name + '.events'), 'w') as f:
            f.write(''.join(e + '\n' for e in events))


if __name__ == '__main__':
    main()
