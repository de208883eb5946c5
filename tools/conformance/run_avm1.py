#!/usr/bin/env python3
"""Trace conformance run: plays every movie of the AVM1 corpus with swfrun and compares the
trace lines with the movie's output.txt, line for line. A movie's recorded input (input.json beside
it) is handed to swfrun with --input.

usage: run_avm1.py --swfrun PATH --corpus DIR [--baseline FILE] [--jobs N] [--timeout S]

Prints "N passed, M failed" and the failing names. With --baseline the exit status is 1 only
when the pass count is below the number in that file; without the corpus it exits with 77
(skipped)."""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys

SKIPPED = 77


def frames_of(toml_path):
    frames = 1
    try:
        with open(toml_path, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return frames
    for key in ("num_frames", "num_ticks"):
        m = re.search(r"^\s*" + key + r"\s*=\s*(\d+)", text, re.M)
        if m:
            return max(1, int(m.group(1)))
    return frames


def lines_of(data):
    text = data.decode("utf-8", errors="replace").replace("\r\n", "\n")
    if text.endswith("\n"):
        text = text[:-1]
    return text.split("\n") if text else []


def run_one(swfrun, folder, timeout):
    movie = os.path.join(folder, "test.swf")
    expected_path = os.path.join(folder, "output.txt")
    frames = frames_of(os.path.join(folder, "test.toml"))
    try:
        with open(expected_path, "rb") as f:
            expected = lines_of(f.read())
        command = [swfrun, "--frames", str(frames)]
        input_path = os.path.join(folder, "input.json")
        if os.path.isfile(input_path):
            command += ["--input", input_path]
        done = subprocess.run(command + [movie], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=timeout, check=False)
    except subprocess.TimeoutExpired:
        return False, "time-out"
    except OSError as error:
        return False, str(error)
    got = lines_of(done.stdout)
    if got == expected:
        return True, ""
    for i, (a, b) in enumerate(zip(got, expected)):
        if a != b:
            return False, "line %d: %r, expected %r" % (i + 1, a, b)
    return False, "%d lines, expected %d" % (len(got), len(expected))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--swfrun", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--baseline")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--timeout", type=float, default=5.0)
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()
    if not os.path.isdir(args.corpus):
        print("corpus not found: %s" % args.corpus)
        return SKIPPED
    folders = sorted(d for d in os.listdir(args.corpus)
                     if os.path.isfile(os.path.join(args.corpus, d, "test.swf"))
                     and os.path.isfile(os.path.join(args.corpus, d, "output.txt")))
    results = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        futures = {pool.submit(run_one, args.swfrun, os.path.join(args.corpus, d), args.timeout): d
                   for d in folders}
        for future in concurrent.futures.as_completed(futures):
            results[futures[future]] = future.result()
    failed = [d for d in folders if not results[d][0]]
    passed = len(folders) - len(failed)
    print("%d passed, %d failed" % (passed, len(failed)))
    for d in failed:
        print("  %s%s" % (d, ("  (" + results[d][1] + ")") if args.verbose else ""))
    if args.baseline:
        with open(args.baseline, encoding="utf-8") as f:
            baseline = int(f.read().split()[0])
        if passed < baseline:
            print("pass count %d is below the baseline %d" % (passed, baseline))
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
