"""The acted dialogue of Debian's adventure games: each recorded line with the text the game shows for it.

Flight of the Amazon Queen keeps everything in one container, "queen.1c": a table of named entries
(12-byte name, bundle, offset and size, big-endian) and the entries themselves. Its speech files
("*.SB", MPEG audio at 11025 Hz) are named after the text they say:

- a conversation's file ("*.DOG", an AMOS bank) holds its number, Joe's options and the person's
  answers, each a numbered record, and two greetings; the line "020006P2" is conversation 02,
  record 0006 (hexadecimal), the Person's (or Joe's, "J") second part. Parts are separated by a
  gesture code ("*" and two characters, e.g. "*03", "*FL"), and a part with no words still counts.
  "02SSSSJ1" is Joe's opening (record 0 of his options), "02XXXXP1" and "02XXXXJ1" the greetings
  when they meet again.
- a cutscene's file ("*.CUT") holds a numbered list of texts: "C75B_132" is cutscene C75B's
  text 13, part 2 (the name padded with "_" to five characters).

Lines whose file the container lacks are not said (narration, gestures alone); files no text
names (Joe's remarks on things, the intro) are left out. Each conversation's person is a speaker
of their own (named after the conversation's file: "faye" for FAYE2.DOG), Joe one more; a
cutscene's lines name no speaker, so they are one voice of their own.
"""
import re
import struct

QUEEN_PACKAGE = "flight-of-the-amazon-queen"
QUEEN_CONTAINER = "usr/share/scummvm/flight-of-the-amazon-queen/queen.1c"
# The table: "QTBL", a version, the number of entries, then the entries.
TABLE_MAGIC = b"QTBL"
TABLE_COUNT_AT = 13
TABLE_ENTRY = struct.Struct(">12sBII")
# An AMOS bank: "AmBk", its number, flags and length, its kind ("Datas   "), then the data.
BANK_MAGIC = b"AmBk"
BANK_DATA = 0x14
# A conversation's tree: a group of options (a head and five options, 16 bytes each) per branch.
DOG_TREE = 0x34
DOG_GROUP = 96
GESTURE = re.compile(r"\*.{0,2}")


class FormatError(ValueError):
    """A game file that is not what its name says."""


def queen_entries(container):
    """{name: bytes} of every entry of a "queen.1c" container."""
    if container[:4] != TABLE_MAGIC or len(container) < TABLE_COUNT_AT + 2:
        raise FormatError("not a queen.1c container")
    count = struct.unpack_from(">H", container, TABLE_COUNT_AT)[0]
    at = TABLE_COUNT_AT + 2
    if at + count * TABLE_ENTRY.size > len(container):
        raise FormatError("the container's table runs past its end")
    out = {}
    for k in range(count):
        name, _, offset, size = TABLE_ENTRY.unpack_from(container, at + k * TABLE_ENTRY.size)
        if offset + size > len(container):
            raise FormatError("entry %d runs past the container's end" % k)
        out[name.rstrip(b"\0").decode("latin-1")] = container[offset:offset + size]
    return out


def parts(text):
    """The parts of a line between its gesture codes, numbered from 1 (empty ones too)."""
    return list(enumerate(GESTURE.split(text), 1))


def _u16(data, at):
    if at + 2 > len(data):
        raise FormatError("a field past the file's end")
    return struct.unpack_from(">H", data, at)[0]


def _bank(data):
    if data[:4] != BANK_MAGIC or len(data) < DOG_TREE:
        raise FormatError("not an AMOS bank")


def _counted(data, at):
    """A string of a length byte and its characters at `at`, and where it ends."""
    if at >= len(data):
        raise FormatError("a string past the file's end")
    end = at + 1 + data[at]
    if end > len(data):
        raise FormatError("a string runs past the file's end")
    return data[at + 1:end].decode("latin-1"), end


def _records(data, start, end):
    """A conversation's records between two offsets: a 32-bit number, then a counted string, each
    starting on four bytes."""
    out = []
    at = start
    while at + 5 <= end:
        number = struct.unpack_from(">I", data, at)[0]
        text, stop = _counted(data, at + 4)
        out.append((number, text))
        at = (stop + 3) & ~3
    return out


def dog_lines(stem, data):
    """(speech file, text, speaker) of every part of a conversation file's lines."""
    _bank(data)
    groups = abs(struct.unpack_from(">h", data, BANK_DATA)[0])
    number = "%02d" % _u16(data, 0x18)
    person = re.sub(r"\d+$", "", stem).lower()
    joe_at = DOG_TREE + groups * DOG_GROUP
    # After the person's records: the cutscene it may end with, then the greetings.
    person_at, cutscene_at, greetings_at = (BANK_DATA + _u16(data, at) for at in (0x2a, 0x2c, 0x2e))
    if not joe_at <= person_at <= cutscene_at <= greetings_at <= len(data):
        raise FormatError("a conversation's sections out of order")
    out = []
    for who, speaker, (start, end) in (("J", "joe", (joe_at, person_at)), ("P", person, (person_at, cutscene_at))):
        for record, text in _records(data, start, end):
            key = "SSSS" if record == 0 and who == "J" else "%04X" % record
            out += [("%s%s%s%X" % (number, key, who, k), part, speaker) for k, part in parts(text)]
    # The greetings when they meet again: the person's, then Joe's (each starting on two bytes).
    theirs, end = _counted(data, greetings_at)
    ours, _ = _counted(data, end + (end - BANK_DATA) % 2)
    out += [("%sXXXXP%X" % (number, k), part, person) for k, part in parts(theirs)]
    out += [("%sXXXXJ%X" % (number, k), part, "joe") for k, part in parts(ours)]
    return out


def _texts(data, at, end, count):
    """A cutscene's `count` counted strings from `at`, each after the first starting on two bytes,
    when they end exactly at `end`; else None."""
    out = []
    while at < end and len(out) < count:
        if at + 1 + data[at] > end:
            return None
        text, at = _counted(data, at)
        out.append(text)
        at += (at - BANK_DATA) % 2
    return out if at == end and len(out) == count else None


def cut_lines(stem, data):
    """(speech file, text, speaker) of every part of a cutscene file's texts."""
    _bank(data)
    count = abs(struct.unpack_from(">h", data, 0x16)[0])
    start, end = (BANK_DATA + _u16(data, at) for at in (0x1c, 0x1e))
    if end > len(data):
        raise FormatError("a cutscene's texts end past the file's end")
    # The texts follow the offset the header gives by a byte (in a few files by up to four): the
    # first place from which its count of texts ends where the next section begins.
    texts = next((t for t in (_texts(data, start + k, end, count) for k in range(1, 5)) if t is not None), None)
    if texts is None:
        raise FormatError("a cutscene's texts are not where its header says")
    key = stem.upper().ljust(5, "_")
    return [("%s%02d%X" % (key, index, k), part, "cutscene") for index, text in enumerate(texts, 1)
            for k, part in parts(text)]


def queen_lines(container):
    """(speech file's bytes, text, speaker, file name) of every line of Flight of the Amazon Queen
    whose speech file is in the container, in the files' order."""
    entries = queen_entries(container)
    said = {}
    for name in sorted(entries):
        stem, _, kind = name.partition(".")
        reader = {"DOG": dog_lines, "CUT": cut_lines}.get(kind)
        if reader:
            for speech, text, speaker in reader(stem, entries[name]):
                said.setdefault(speech + ".SB", (text, speaker))
    return [(entries[name], text, speaker, name) for name, (text, speaker) in sorted(said.items())
            if name in entries and text.strip()]
