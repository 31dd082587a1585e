#!/usr/bin/env python3
"""sphinx-judge: the grammar it writes, and its garbage loop's weight deciding what pocketsphinx turns down.

The tests that hear the held-out set that CTest's fixture speaks (RECOG_MODEL_CORPUS, from
recog-corpus --small) are skipped without it or without pocketsphinx; so is recog-eval's (RECOG_EVAL) end
on a signal while pocketsphinx judges.
"""
import csv
import importlib.machinery
import importlib.util
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sphinx-judge")
PHRASES = ["next song", "play", "turn on screen", "volume up"]


def load_tool():
    loader = importlib.machinery.SourceFileLoader("sphinx_judge", TOOL)
    found = importlib.util.spec_from_loader("sphinx_judge", loader)
    module = importlib.util.module_from_spec(found)
    loader.exec_module(module)
    return module


def transitions(text):
    """(from, to, probability, word or None) of a grammar's text, with its start and final states."""
    lines = text.splitlines()
    assert lines[0].startswith("FSG_BEGIN") and lines[-1] == "FSG_END", text
    head = dict(l.split() for l in lines[1:4])
    out = []
    for line in lines[4:-1]:
        parts = line.split()
        assert parts[0] == "TRANSITION", line
        out.append((int(parts[1]), int(parts[2]), float(parts[3]), parts[4] if len(parts) > 4 else None))
    return int(head["NUM_STATES"]), int(head["START_STATE"]), int(head["FINAL_STATE"]), out


class Grammar(unittest.TestCase):
    def test_the_phrases_and_the_loop_share_the_start_by_the_weight(self):
        tool = load_tool()
        for weight, loop_words in ((0.0, tool.FILLERS), (1e-2, tool.FILLERS), (2e3, tool.FILLERS),
                                   (1e-2, tool.PHONE_LOOP)):
            with self.subTest(weight=weight, loop_words=len(loop_words)):
                states, start, final, arcs = transitions(tool.grammar(PHRASES, weight, loop_words))
                # Every state but the final one leaves with a probability of 1 in all.
                for state in range(states):
                    leaving = sum(p for a, _, p, _ in arcs if a == state)
                    self.assertAlmostEqual(leaving, 0.0 if state == final else 1.0, places=9, msg=state)
                garbage = [p for a, _, p, w in arcs if a == start and w and w.startswith("garbage_")]
                self.assertAlmostEqual(sum(garbage), weight / (1 + weight), places=9)
                # Each phrase is one path of its words from the start to the end, as likely as another.
                firsts = [(b, p, w) for a, b, p, w in arcs if a == start and not w.startswith("garbage_")]
                self.assertEqual(len(firsts), len(PHRASES))
                for phrase in PHRASES:
                    words = phrase.split()
                    at = [(b, p) for b, p, w in firsts if w == words[0]]
                    self.assertEqual(len(at), 1, phrase)
                    state, p = at[0]
                    self.assertAlmostEqual(p, 1 / len(PHRASES) / (1 + weight), places=9)
                    for word in words[1:]:
                        state = [b for a, b, _, w in arcs if a == state and w == word][0]
                    self.assertEqual(state, final, phrase)
                # The loop takes one filler word or more, then ends.
                if weight:
                    loop = {b for a, b, _, w in arcs if a == start and w.startswith("garbage_")}
                    self.assertEqual(len(loop), 1)
                    (loop,) = loop
                    self.assertEqual({w for a, b, _, w in arcs if a == loop and b == loop}, set(loop_words))
                    self.assertEqual([(b, w) for a, b, _, w in arcs if a == loop and b != loop], [(final, None)])
                else:
                    self.assertFalse([w for *_, w in arcs if w and w.startswith("garbage_")])

    def test_a_weight_that_is_no_number_above_0_is_refused(self):
        with tempfile.TemporaryDirectory() as tmp:
            phrases, files = os.path.join(tmp, "phrases"), os.path.join(tmp, "files")
            for path in (phrases, files):
                with open(path, "w") as f:
                    f.write("play\n")
            for weight in ("0", "-1", "inf", "nan", "much"):
                done = subprocess.run([sys.executable, TOOL, phrases, files, "--garbage", weight],
                                      capture_output=True, text=True)
                self.assertNotEqual(done.returncode, 0, weight)
                self.assertIn("--garbage takes a weight above 0", done.stderr, weight)


@unittest.skipUnless(shutil.which("pocketsphinx_batch") and os.environ.get("RECOG_MODEL_CORPUS"),
                     "needs pocketsphinx and the held-out set of RECOG_MODEL_CORPUS")
class Weight(unittest.TestCase):
    def test_the_weight_decides_what_is_turned_down(self):
        corpus = os.environ["RECOG_MODEL_CORPUS"]
        with open(os.path.join(corpus, "manifest.tsv"), encoding="utf-8") as f:
            rows = [r for r in csv.DictReader(f, delimiter="\t") if r["noise"] == "clean"][::2]
        said = {kind: [os.path.join(corpus, r["file"]) for r in rows if r["kind"] == kind]
                for kind in ("command", "oov")}
        phrases = sorted({r["text"] for r in rows if r["kind"] == "command"})
        self.assertTrue(said["command"] and said["oov"])

        def unheard(kind, *options):
            with tempfile.TemporaryDirectory() as tmp:
                with open(os.path.join(tmp, "phrases"), "w") as f:
                    f.write("\n".join(phrases) + "\n")
                with open(os.path.join(tmp, "files"), "w") as f:
                    f.write("\n".join(said[kind]) + "\n")
                done = subprocess.run([sys.executable, TOOL, os.path.join(tmp, "phrases"), os.path.join(tmp, "files")] +
                                      list(options), capture_output=True, text=True, check=True)
            heard = done.stdout.split("\n")[:-1]
            self.assertEqual(len(heard), len(said[kind]))
            return sum(1 for h in heard if not h)

        alone = {kind: unheard(kind) for kind in said}
        # (loop, a weight next to nothing, one that is all but everything, recog-eval's)
        for loop, tiny, huge, used in (([], "1e-6", "1e8", "2e3"), (["--phone-loop"], "1e-12", "1e8", "1e-2")):
            for kind in said:
                with self.subTest(loop=loop, kind=kind):
                    # The first turns down no more than the phrases alone leave unheard, the second
                    # every file.
                    self.assertLessEqual(unheard(kind, "--garbage", tiny, *loop), alone[kind] + 1)
                    self.assertEqual(unheard(kind, "--garbage", huge, *loop), len(said[kind]))
            with self.subTest(loop=loop, weight=used):
                # recog-eval's turns down outside words that the phrases alone take, and far more of
                # them than of the commands.
                oov, commands = (unheard(kind, "--garbage", used, *loop) for kind in ("oov", "command"))
                self.assertGreater(oov, alone["oov"] + 10)
                self.assertGreater(oov / len(said["oov"]), commands / len(said["command"]) + 0.25)


def processes_naming(text):
    """The processes whose command line names `text`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(os.path.join("/proc", pid, "cmdline"), "rb") as f:
                if text.encode() in f.read():
                    found.append(int(pid))
        except (FileNotFoundError, ProcessLookupError, PermissionError, ValueError):
            pass
    return found


@unittest.skipUnless(shutil.which("pocketsphinx_batch") and os.environ.get("RECOG_MODEL_CORPUS") and
                     os.environ.get("RECOG_EVAL"), "needs pocketsphinx, RECOG_MODEL_CORPUS and RECOG_EVAL")
class RecogEvalEnded(unittest.TestCase):
    def test_a_signal_while_pocketsphinx_judges_ends_the_judge_and_takes_its_lists_away(self):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=number.name), tempfile.TemporaryDirectory() as scratch:
                run = subprocess.Popen([os.environ["RECOG_EVAL"], os.environ["RECOG_MODEL_CORPUS"], "--pocketsphinx"],
                                       env=dict(os.environ, TMPDIR=scratch), stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE, start_new_session=True)
                try:
                    # Until the judge has its lists and its own folder beside them, and hears the files.
                    for _ in range(3000):
                        if processes_naming(scratch + "/tmp"):
                            break
                        if run.poll() is not None:
                            self.fail("recog-eval ended first: " + run.stderr.read().decode())
                        time.sleep(0.02)
                    else:
                        self.fail("the judge never started")
                    run.send_signal(number)
                    run.wait(timeout=60)
                finally:
                    if run.poll() is None:
                        os.killpg(run.pid, signal.SIGKILL)
                        run.wait()
                    run.stderr.close()
                self.assertEqual(run.returncode, -number)
                self.assertEqual(processes_naming(scratch), [])
                self.assertEqual(os.listdir(scratch), [])


if __name__ == "__main__":
    unittest.main()
