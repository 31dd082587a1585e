#!/usr/bin/env python3
"""recog-corpus's reading of people's recordings: the files it takes, the words it gives them and
the background it pads them with."""
import array
import os
import tempfile
import unittest
from importlib.machinery import SourceFileLoader

HERE = os.path.dirname(os.path.abspath(__file__))
corpus = SourceFileLoader("recog_corpus", os.path.join(HERE, "recog-corpus")).load_module()


class PeoplesRecordings(unittest.TestCase):
    def test_every_sound_file_is_taken_whatever_its_kind(self):
        with tempfile.TemporaryDirectory() as d:
            for name in ("chapeau.wav", "ball.ogg", "7.au", "readme.txt", "bouche.wav"):
                open(os.path.join(d, name), "wb").close()
            # ktuberling's other languages are .wav: they are outside words too.
            self.assertEqual(corpus.sound_files(d), ["7.au", "ball.ogg", "bouche.wav", "chapeau.wav"])

    def test_a_bare_au_file_is_read_as_8_khz_mu_law(self):
        with tempfile.TemporaryDirectory() as d:
            bare, sun = os.path.join(d, "0.au"), os.path.join(d, "1.au")
            with open(bare, "wb") as f:
                f.write(b"\x6d\xf5\x6a\xec")
            with open(sun, "wb") as f:
                f.write(b".snd\x00\x00\x00\x18")
            self.assertEqual(corpus.input_format(bare), ["-t", "ul", "-r", "8000", "-c", "1"])
            self.assertEqual(corpus.input_format(sun), [])
            self.assertEqual(corpus.input_format(os.path.join(d, "x.ogg")), [])

    def test_comments_become_the_words_a_person_says(self):
        cases = {"Power Generator Under Attack": "power generator under attack", " Civilian Rescued ": "civilian rescued",
                 "Cleanse & destroy!": "cleanse destroy", "Player Entering Warzone": "player entering warzone",
                 "It's 'on'": "it's on", "Non-stop": "non stop", "...": ""}
        for text, said in cases.items():
            self.assertEqual(corpus.spoken_text(text), said, text)

    def test_the_background_is_the_quietest_stretch_played_back_and_forth(self):
        rate = 1000  # 10 samples a step, 40 a stretch
        loud = [3000 if i % 2 else -3000 for i in range(60)]
        quiet = [i % 7 - 3 for i in range(40)]
        samples = array.array("h", loud + quiet + loud)
        stretch = corpus.quietest_stretch(samples, rate)
        self.assertEqual(list(stretch), quiet)
        padded = corpus.background(stretch, 100)
        self.assertEqual(len(padded), 100)
        self.assertEqual(list(padded[:40]), quiet)
        self.assertEqual(list(padded[40:80]), quiet[::-1])  # no jump where the copies meet
        self.assertEqual(list(corpus.background(array.array("h"), 3)), [0, 0, 0])
        self.assertEqual(len(corpus.quietest_stretch(array.array("h", [1] * 30), rate)), 0)

    def test_the_speech_lies_where_it_is_within_45_db_of_the_loudest_step(self):
        rate = 1000
        samples = array.array("h", [1] * 30 + [10000] * 20 + [1] * 30)
        self.assertEqual(corpus.speech_bounds(samples, rate), (30, 50))


if __name__ == "__main__":
    unittest.main()
