#!/usr/bin/env python3
"""How the mutation sweep and the corpus check judge a run of swfrun: stand-in programs end as
swfrun can end (played, engine error, usage error, sanitizer report, signal, another status),
and corpus_sanitize.py names each kind over a small corpus of its own."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from sweep import play, summary_of  # noqa: E402

USAGE_LINES = "swfrun: input.json: event 2 has no type\nusage: swfrun [--frames N] MOVIE.swf\n       swfrun --help\n"
# Shell bodies of stand-in swfrun programs, by what they do.
ENDINGS = {
    "played": "exit 0",
    "engine": "echo 'swfrun: engine error -1: x' >&2; exit 2",
    "usage": "printf '%s' '" + USAGE_LINES + "' >&2; exit 1",
    "sanitizer": "echo 'a.cpp:3:5: runtime error: shift exponent 40' >&2; "
                 "echo 'SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior a.cpp:3:5' >&2; exit 1",
    "signal": "kill -SEGV $$",
    "status": "echo 'swfrun: odd' >&2; exit 3",
}


class JudgeTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="judge-test-")
        self.dir = self.scratch.name

    def tearDown(self):
        self.scratch.cleanup()

    def stand_in(self, ending):
        path = os.path.join(self.dir, "swfrun-" + ending)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + ENDINGS[ending] + "\n")
        os.chmod(path, 0o755)
        return path

    def test_each_ending_is_its_own_kind(self):
        movie = os.path.join(self.dir, "m.swf")
        with open(movie, "wb") as f:
            f.write(b"FWS")
        rows = [("played", None, None), ("engine", None, None),
                ("usage", "usage", "swfrun: input.json: event 2 has no type"),
                ("sanitizer", "sanitizer", "a.cpp:3:5: runtime error: shift exponent 40"),
                ("signal", "crash", "ended by signal 11"), ("status", "status", "swfrun: odd")]
        for ending, kind, summary in rows:
            got, output, _ = play(self.stand_in(ending), movie, 1, 20)
            self.assertEqual(kind, got, ending)
            if summary is not None:
                self.assertEqual(summary, summary_of(output), ending)

    def test_corpus_check_names_a_usage_error_as_such(self):
        corpus = os.path.join(self.dir, "corpus")
        for name in ("a", "b"):
            os.makedirs(os.path.join(corpus, "avm1", name))
            with open(os.path.join(corpus, "avm1", name, "test.swf"), "wb") as f:
                f.write(b"FWS")
        out = os.path.join(self.dir, "out")
        for ending, line, status in [
                ("usage", "corpus_sanitize: usage error: avm1/a/test.swf: swfrun: input.json: event 2 has no type", 1),
                ("signal", "corpus_sanitize: crash: avm1/a/test.swf: ended by signal 11", 1),
                ("played", "0 sanitizer reports, 0 crashes, 0 time-outs, 0 usage errors, 0 unexpected statuses", 0)]:
            p = subprocess.run([sys.executable, os.path.join(HERE, "corpus_sanitize.py"), "--swfrun",
                                self.stand_in(ending), "--corpus", corpus, "--out", out, "--frames", "1"],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            self.assertEqual(status, p.returncode, p.stdout)
            self.assertIn(line, p.stdout)
            if ending == "usage":
                self.assertNotIn("crash: ", p.stdout)
                self.assertIn("0 crashes, 0 time-outs, 2 usage errors", p.stdout)
                self.assertTrue(os.path.isfile(os.path.join(out, "usage-error-avm1_a_test.txt")))


if __name__ == "__main__":
    unittest.main()
