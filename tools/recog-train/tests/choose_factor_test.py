#!/usr/bin/env python3
"""choose-factor on small recog-eval --list outputs: the factor is chosen from the listed results."""
import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "choose-factor")


def listing(commands_right, commands, oov_rejected, oov):
    """A --list output: eight-column result lines, then the summary recog-eval prints after them."""
    lines = []
    for i in range(commands):
        ok = i < commands_right
        lines.append("\t".join(["ok" if ok else "WRONG", "command", "wav/c%d.wav" % i, "m4", "clean", "play",
                                "play" if ok else "(rejected: play)", "112.0"]))
    for i in range(oov):
        ok = i < oov_rejected
        lines.append("\t".join(["ok" if ok else "WRONG", "oov", "wav/o%d.wav" % i, "f3", "20", "garden",
                                "(rejected: stop)" if ok else "stop", "131.5"]))
    lines += ["per command (right / said):", "  play                       3 /   4",
              "commands heard as their command: 3 of 4 (75.0 %)"]
    return "\n".join(lines) + "\n"


class ChooseFactor(unittest.TestCase):
    def choose(self, outputs, *goals):
        with tempfile.TemporaryDirectory() as tmp:
            args = list(goals)
            for factor, text in outputs:
                path = os.path.join(tmp, "f%d.txt" % factor)
                with open(path, "w") as f:
                    f.write(text)
                args.append("%d=%s" % (factor, path))
            done = subprocess.run([sys.executable, TOOL] + args, capture_output=True, text=True, check=True)
            return int(done.stdout.strip()), done.stderr

    def test_the_weaker_figure_against_its_goal_decides(self):
        cases = [
            # (figures at each factor as (commands right, of, oov turned down, of), goals, chosen)
            ([(108, (80, 100, 99, 100)), (112, (96, 100, 95, 100)), (116, (99, 100, 85, 100))], [], 112),
            ([(108, (80, 100, 99, 100)), (112, (96, 100, 95, 100)), (116, (99, 100, 85, 100))],
             ["--commands", "80", "--oov", "99"], 108),
            ([(120, (90, 100, 90, 100)), (124, (95, 100, 80, 100))], ["--oov", "80"], 124),
            # Equally good factors: the first is kept.
            ([(108, (95, 100, 90, 100)), (112, (95, 100, 90, 100))], [], 108),
        ]
        for figures, goals, chosen in cases:
            with self.subTest(figures=figures, goals=goals):
                got, report = self.choose([(f, listing(*c)) for f, c in figures], *goals)
                self.assertEqual(got, chosen)
                self.assertIn("factor %d: %.1f %% commands" % (figures[0][0], figures[0][1][0]), report)

    def test_most_commands_within_the_outside_words_goals(self):
        figures = [(108, (20, 100, 99, 100)), (110, (30, 100, 93, 100)), (112, (40, 100, 91, 100)),
                   (114, (50, 100, 85, 100))]
        outputs = [(f, listing(*c)) for f, c in figures]
        # The weaker figure would go for the far-off commands; the bound keeps 90 % turned down.
        self.assertEqual(self.choose(outputs, "--commands", "60")[0], 114)
        self.assertEqual(self.choose(outputs, "--commands", "60", "--most-commands")[0], 112)
        # When no factor turns down enough, the weaker figure decides again.
        self.assertEqual(self.choose(outputs, "--commands", "60", "--oov", "99.5", "--most-commands")[0],
                         self.choose(outputs, "--commands", "60", "--oov", "99.5")[0])

    def test_one_decoding_is_judged_again_at_each_factor(self):
        # Decoded at 140: each result's own factor says from where it is accepted.
        rows = [("ok", "command", "play", "play", "110.0"), ("ok", "command", "stop", "stop", "118.0"),
                ("ok", "command", "mute", "mute", "126.0"), ("WRONG", "command", "help", "stop", "112.0"),
                ("WRONG", "oov", "garden", "stop", "114.0"), ("WRONG", "oov", "window", "play", "122.0"),
                ("ok", "oov", "river", "(rejected: play)", "150.0"), ("ok", "oov", "cloud", "(nothing)", "-")]
        text = "".join("\t".join([ok, kind, "wav/%d.wav" % i, "m4", "clean", said, heard, factor]) + "\n"
                       for i, (ok, kind, said, heard, factor) in enumerate(rows))
        got, report = self.choose([(112, text), (120, text), (128, text)], "--decoded-at", "140",
                                  "--commands", "60", "--oov", "70")
        self.assertIn("factor 112: 25.0 % commands, 100.0 % outside words turned down", report)
        self.assertIn("factor 120: 50.0 % commands, 75.0 % outside words turned down", report)
        self.assertIn("factor 128: 75.0 % commands, 50.0 % outside words turned down", report)
        self.assertEqual(got, 120)
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "f.txt")
            with open(path, "w") as f:
                f.write(text)
            done = subprocess.run([sys.executable, TOOL, "--decoded-at", "116", "120=" + path], capture_output=True,
                                  text=True)
            self.assertNotEqual(done.returncode, 0)

    def test_peoples_recordings_are_outside_words_or_have_a_goal_of_their_own(self):
        def people(turned_down, of):
            return "".join("\t".join(["ok" if i < turned_down else "WRONG", "realoov", "real/r%d.wav" % i,
                                      "klettres-de", "clean", "haus", "(rejected: stop)" if i < turned_down else "stop",
                                      "125.0"]) + "\n" for i in range(of))
        outputs = [(112, listing(96, 100, 100, 100) + people(95, 100)),
                   (116, listing(100, 100, 100, 100) + people(94, 100))]
        # Among the outside words: 112 turns down 97.5 %, 116 97.0 %; the commands decide.
        got, report = self.choose(outputs)
        self.assertEqual(got, 116)
        self.assertIn("factor 112: 96.0 % commands, 97.5 % outside words turned down", report)
        # A goal of their own: 95 % of people's, which 116 misses.
        got, report = self.choose(outputs, "--real-oov", "95")
        self.assertEqual(got, 112)
        self.assertIn("factor 112: 96.0 % commands, 100.0 % outside words turned down, 95.0 % of people's turned down",
                      report)

    def test_lines_that_are_not_results_are_not_counted(self):
        text = listing(9, 10, 9, 10) + "ok\tcommand\tshort line\n" + "WRONG\toov\ta\tb\tc\td\te\tf\tg\n"
        _, report = self.choose([(116, text)])
        self.assertIn("factor 116: 90.0 % commands, 90.0 % outside words turned down", report)


if __name__ == "__main__":
    unittest.main()
