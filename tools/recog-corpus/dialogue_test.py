#!/usr/bin/env python3
"""recog-corpus's acted dialogue: the game container's table, its conversations' and cutscenes'
texts matched with their speech files, the words taken from them and the folder made of them (on a
small container this test builds, its speech spoken by espeak-ng)."""
import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import wave
from importlib.machinery import SourceFileLoader

HERE = os.path.dirname(os.path.abspath(__file__))
corpus = SourceFileLoader("recog_corpus", os.path.join(HERE, "recog-corpus")).load_module()
dialogue = corpus.dialogue


def bank(data):
    """An AMOS bank of `data` (its header, then the data from offset 0x14)."""
    return b"AmBk" + struct.pack(">HHI", 1, 1, len(data) + 8) + b"Datas   " + data


def counted(text):
    return bytes([len(text)]) + text.encode("latin-1")


def records(items, base):
    """A conversation's records at offset `base`: a 32-bit number and a counted string, each on four bytes."""
    out = b""
    for number, text in items:
        out += struct.pack(">I", number) + counted(text)
        out += b"\0" * (-(base + len(out)) % 4)
    return out


def dog(number, groups, joe, person, greetings):
    """A conversation file: `groups` of option records (empty here), Joe's and the person's records,
    no cutscene, then the two greetings (the second starting on two bytes)."""
    joe_at = 0x34 + groups * 96
    joe_part = records(joe, joe_at)
    person_at = joe_at + len(joe_part)
    person_part = records(person, person_at)
    cutscene_at = person_at + len(person_part)
    greetings_at = cutscene_at + 8
    first = counted(greetings[0])
    tail = first + b"\0" * ((greetings_at + len(first)) % 2) + counted(greetings[1])
    header = struct.pack(">hHH", -groups, 7, number) + b"\0" * 16
    header += struct.pack(">HHH", person_at - 0x14, cutscene_at - 0x14, greetings_at - 0x14) + b"\0" * 4
    whole = bank(header + b"\0" * (groups * 96) + joe_part + person_part + b"\0" * 8 + tail)
    assert len(whole) == greetings_at + len(tail)
    return whole


def cut(texts, skip=0):
    """A cutscene file: its texts after the offset its header gives by 1 + `skip` bytes, each
    padded to end on two bytes, then the next section."""
    start = 0x40
    body = b"\0" * (1 + skip)
    for text in texts:
        body += counted(text)
        body += b"\0" * ((start + len(body)) % 2)
    end = start + len(body)
    header = struct.pack(">hhhHHH", 2, -len(texts), 0, 0, start - 0x14, end - 0x14)
    data = bank(header + b"\0" * (start - 0x20))
    return data + body + b"\0\0"


def container(entries):
    """A "queen.1c" of named entries: "QTBL", a version, the count, the table, then the entries."""
    names = sorted(entries)
    at = 15 + 21 * len(names)
    table, blobs = b"", b""
    for name in names:
        table += struct.pack(">12sBII", name.encode(), 1, at + len(blobs), len(entries[name]))
        blobs += entries[name]
    return b"QTBL" + b"CEM10" + struct.pack(">IH", 1, len(names)) + table + blobs


class GameFiles(unittest.TestCase):
    def test_the_table_names_each_entry_and_a_bad_one_is_refused(self):
        data = container({"A.DOG": b"abc", "020006J1.SB": b"\xff\xe3xyz"})
        self.assertEqual(dialogue.queen_entries(data), {"A.DOG": b"abc", "020006J1.SB": b"\xff\xe3xyz"})
        for bad in (b"QTBX" + data[4:], data[:-1], data[:20]):
            with self.assertRaises(dialogue.FormatError):
                dialogue.queen_entries(bad)

    def test_a_conversation_names_each_part_of_each_line(self):
        data = dog(2, 3, joe=[(0, "*19Hello.*17You must be Bob?*17"), (6, "Nice hat.*03")],
                   person=[(0, "Hello again.*02"), (6, "*FLThanks.*02It was cheap.*05")],
                   greetings=("*01Hi Joe.", "Howdy Bob.*02"))
        lines = dialogue.dog_lines("BOB2", data)
        said = {name: (text, who) for name, text, who in lines if text.strip()}
        self.assertEqual(said, {
            "02SSSSJ2": ("Hello.", "joe"), "02SSSSJ3": ("You must be Bob?", "joe"),
            "020006J1": ("Nice hat.", "joe"),
            "020000P1": ("Hello again.", "bob"), "020006P2": ("Thanks.", "bob"), "020006P3": ("It was cheap.", "bob"),
            "02XXXXP2": ("Hi Joe.", "bob"), "02XXXXJ1": ("Howdy Bob.", "joe")})
        with self.assertRaises(dialogue.FormatError):
            dialogue.dog_lines("BOB2", b"AmBX" + data[4:])

    def test_a_cutscene_numbers_its_texts_wherever_they_start(self):
        texts = ["*", "Why did you hit him?*00", "*FLHe had it coming.*03Nobody does that.*01", "*FR"]
        for skip in (0, 2, 3):
            lines = dialogue.cut_lines("c75b", cut(texts, skip))
            said = {name: text for name, text, who in lines if text.strip()}
            self.assertEqual(said, {"C75B_021": "Why did you hit him?", "C75B_032": "He had it coming.",
                                    "C75B_033": "Nobody does that."}, skip)
            self.assertEqual({who for _, _, who in lines}, {"cutscene"})
        self.assertEqual(dialogue.cut_lines("c2", cut(["Hey!"]))[0][0], "C2___011")
        broken = bytearray(cut(texts))
        struct.pack_into(">H", broken, 0x1e, 0x10)  # the texts' end before their start
        with self.assertRaises(dialogue.FormatError):
            dialogue.cut_lines("c75b", bytes(broken))

    def test_only_lines_with_words_and_a_speech_file_are_taken(self):
        data = container({
            "BOB2.DOG": dog(2, 1, joe=[(6, "Nice hat.*03")], person=[(6, "Thanks.*02*FL")], greetings=("0", "0")),
            "C3.CUT": cut(["Look!", "...narrated..."]),
            "020006J1.SB": b"joe", "020006P1.SB": b"bob", "020006P2.SB": b"gesture alone",
            "C3___011.SB": b"look", "COMIC011.SB": b"no text names it"})
        got = [(speech, text, who, name) for speech, text, who, name in dialogue.queen_lines(data)]
        self.assertEqual(got, [(b"joe", "Nice hat.", "joe", "020006J1.SB"), (b"bob", "Thanks.", "bob", "020006P1.SB"),
                               (b"look", "Look!", "cutscene", "C3___011.SB")])

    def test_words_are_taken_only_where_the_text_tells_them(self):
        cases = {"Hello Mary-Lou.": "hello mary lou", "The Super Soldier Treatment^_.": "the super soldier treatment",
                 "C H A R O N": "c h a r o n", "It's 100 miles an hour,": "", "<gulp> ": "", "&#($!!, he got away!": "",
                 "Mmmmmft?!": "", "grrblt frrdln": "", "Aaaaaargh!": "", "Yesss!": "", "...": ""}
        for text, words in cases.items():
            self.assertEqual(corpus.dialogue_words(text), words, text)


@unittest.skipUnless(all(shutil.which(t) for t in ("espeak-ng", "lame", "sox")), "espeak-ng, lame or sox is missing")
class DialogueFolder(unittest.TestCase):
    def make(self, packages, out):
        subprocess.run([os.path.join(HERE, "recog-corpus"), out, "--dialogue", "--packages", packages, "--jobs", "2"],
                       check=True, capture_output=True)
        with open(os.path.join(out, "manifest.tsv"), encoding="utf-8") as f:
            return [line.rstrip("\n").split("\t") for line in f]

    def test_a_game_package_becomes_lines_with_their_words_the_same_every_time(self):
        with tempfile.TemporaryDirectory() as d:
            spoken = {}
            for name, text in (("020006J1", "nice hat"), ("070006P1", "thanks a lot")):
                subprocess.run(["espeak-ng", "-w", os.path.join(d, "s.wav"), text], check=True)
                subprocess.run(["sox", os.path.join(d, "s.wav"), "-r", "11025", os.path.join(d, "r.wav")], check=True)
                subprocess.run(["lame", "--quiet", os.path.join(d, "r.wav"), os.path.join(d, "s.mp3")], check=True)
                with open(os.path.join(d, "s.mp3"), "rb") as f:
                    spoken[name + ".SB"] = f.read()
            folder = os.path.join(d, "packages", dialogue.QUEEN_PACKAGE, os.path.dirname(dialogue.QUEEN_CONTAINER))
            os.makedirs(folder)
            with open(os.path.join(d, "packages", dialogue.QUEEN_PACKAGE, dialogue.QUEEN_CONTAINER), "wb") as f:
                f.write(container(dict(spoken, **{
                    "JOE1.DOG": dog(2, 1, joe=[(6, "Nice hat!*03")], person=[], greetings=("0", "0")),
                    "FAYE2.DOG": dog(7, 1, joe=[], person=[(6, "Thanks a lot.*02")], greetings=("0", "0"))})))
            rows = self.make(os.path.join(d, "packages"), os.path.join(d, "out"))
            self.assertEqual(rows[0], ["file", "text", "voice", "pitch", "speed", "noise", "split", "kind", "code",
                                       "first", "last", "synth", "channel", "level", "phones"])
            self.assertEqual([r[:3] + r[6:9] + r[11:14] for r in rows[1:]], [
                ["wav/queen-020006J1.wav", "nice hat", "queen-joe", "train", "dialogue", "0", "dialogue-queen",
                 "none", "0"],
                ["wav/queen-070006P1.wav", "thanks a lot", "queen-faye", "test", "dialogue", "0", "dialogue-queen",
                 "none", "0"]])
            # A word's phones as espeak-ng says it, "|" between two words.
            self.assertEqual(rows[1][14].count("|"), 1)
            self.assertEqual(rows[2][14].count("|"), 2)
            for r in rows[1:]:
                with wave.open(os.path.join(d, "out", r[0]), "rb") as w:
                    self.assertEqual((w.getframerate(), w.getsampwidth(), w.getnchannels()), (11025, 2, 1))
                    # The speech lies within the file, after its lead-in of background.
                    self.assertTrue(int(0.4 * 11025) <= int(r[9]) < int(r[10]) <= w.getnframes())
            again = self.make(os.path.join(d, "packages"), os.path.join(d, "again"))
            self.assertEqual(again, rows)
            for r in rows[1:]:
                with open(os.path.join(d, "out", r[0]), "rb") as a, open(os.path.join(d, "again", r[0]), "rb") as b:
                    self.assertEqual(a.read(), b.read())


if __name__ == "__main__":
    unittest.main()
