#!/usr/bin/env python3
"""Trace conformance run: plays every movie of the AVM1 corpus with swfrun and compares the
trace lines with the movie's output.txt, line for line (numbers within the epsilon of the movie's
[approximations] in test.toml, where it has them). Each movie plays in a scratch copy of its
folder. A movie's recorded input (input.json beside it) is handed to swfrun with --input.

usage: run_avm1.py --swfrun PATH --corpus DIR [--baseline FILE] [--failures FILE] [--jobs N]
                   [--timeout S] [--verbose]

Prints "N passed, M failed" and the failing names. With --failures (the table of failing movies,
avm1_failures.md) it also prints the pass rate over the movies that no documented rule, missing
feature or environment difference blocks, and names the movies the table no longer describes:
listed ones that pass now, and failing ones it does not list (a report, not a failure: the table
is brought up to date by hand). With --baseline the exit status is 1 only when the pass count is
below the number in that file; without the corpus it exits with 77 (skipped)."""
import argparse
import concurrent.futures
import math
import os
import re
import subprocess
import sys

from corpus_movie import MovieCopy, frames_of, settings_of

SKIPPED = 77
# Kinds of a failing movie in the table; all but "fault" are not this player's faults.
KINDS = ("rule", "missing", "environment", "fault")
NOT_FAULTS = ("rule", "missing", "environment")


def lines_of(data):
    text = data.decode("utf-8", errors="replace").replace("\r\n", "\n")
    if text.endswith("\n"):
        text = text[:-1]
    return text.split("\n") if text else []


def run_one(swfrun, folder, timeout):
    expected_path = os.path.join(folder, "output.txt")
    settings = settings_of(folder)
    frames = frames_of(settings)
    try:
        with open(expected_path, "rb") as f:
            expected = lines_of(f.read())
        with MovieCopy(folder) as copy:
            command = [swfrun, "--frames", str(frames)]
            input_path = os.path.join(copy, "input.json")
            if os.path.isfile(input_path):
                command += ["--input", input_path]
            done = subprocess.run(command + [os.path.join(copy, "test.swf")], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, timeout=timeout, check=False, cwd=copy)
    except subprocess.TimeoutExpired:
        return False, "time-out"
    except OSError as error:
        return False, str(error)
    got = lines_of(done.stdout)
    same = line_matcher(settings.get("approximations"))
    for i, (a, b) in enumerate(zip(got, expected)):
        if not same(a, b):
            return False, "line %d: %r, expected %r" % (i + 1, a, b)
    if len(got) != len(expected):
        return False, "%d lines, expected %d" % (len(got), len(expected))
    return True, ""


def as_number(text):
    try:
        value = float(text)
    except ValueError:
        return None
    return value if math.isfinite(value) else None


def line_matcher(approximations):
    """Line equality, within the movie's [approximations] when it has them: lines that are a bare
    number (bare_numbers = true), or the numbers that number_patterns capture (the rest of the
    line equal), may differ by epsilon."""
    if not isinstance(approximations, dict):
        return lambda a, b: a == b
    epsilon = approximations.get("epsilon", 0)
    epsilon = float(epsilon) if isinstance(epsilon, (int, float)) and not isinstance(epsilon, bool) else 0.0
    bare = approximations.get("bare_numbers") is True
    patterns = []
    for text in approximations.get("number_patterns", []) if isinstance(approximations.get("number_patterns"), list) else []:
        try:
            patterns.append(re.compile(text))
        except (re.error, TypeError):
            pass

    def close(x, y):
        a, b = as_number(x), as_number(y)
        return a is not None and b is not None and abs(a - b) <= epsilon

    def same(a, b):
        if a == b:
            return True
        if bare and close(a, b):
            return True
        for pattern in patterns:
            got, want = list(pattern.finditer(a)), list(pattern.finditer(b))
            if not got or len(got) != len(want):
                continue
            if pattern.sub("#", a) != pattern.sub("#", b):
                continue
            if all(close(x.group(k), y.group(k)) for x, y in zip(got, want) for k in range(1, pattern.groups + 1)):
                return True
        return False

    return same


def read_table(path):
    """{movie: (kind, first cause)} from the markdown table rows "| movie | kind | first cause |".
    Raises ValueError on a row of an unknown kind or a movie listed twice."""
    table = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line.startswith("|"):
                continue
            cells = [c.strip() for c in line.strip("|").split("|", 2)]
            if len(cells) < 3 or cells[0] in ("movie", "") or set(cells[0]) <= set("-: "):
                continue
            movie, kind, cause = cells[0].strip("`"), cells[1], cells[2]
            if kind not in KINDS:
                raise ValueError("%s:%d: kind %r is none of %s" % (path, number, kind, ", ".join(KINDS)))
            if movie in table:
                raise ValueError("%s:%d: %s is listed twice" % (path, number, movie))
            table[movie] = (kind, cause)
    return table


def report_table(table, folders, failed):
    """Prints the pass rate over the movies that only faults may block, and where the table is out
    of date."""
    failing = set(failed)
    blocked = [d for d in failed if d in table and table[d][0] in NOT_FAULTS]
    counted = len(folders) - len(blocked)
    passed = len(folders) - len(failed)
    rate = 100.0 * passed / counted if counted else 100.0
    kinds = {k: sum(1 for d in failed if d in table and table[d][0] == k) for k in KINDS}
    print("%d passed of %d movies not blocked by a documented rule, missing feature or environment "
          "(%.1f%%); failing: %s" % (passed, counted, rate,
                                     ", ".join("%d %s" % (kinds[k], k) for k in KINDS)))
    stale = sorted(d for d in table if d in folders and d not in failing)
    unlisted = [d for d in failed if d not in table]
    unknown = sorted(d for d in table if d not in folders)
    if stale:
        print("listed in the failures table but passing now: " + ", ".join(stale))
    if unlisted:
        print("failing but not in the failures table: " + ", ".join(unlisted))
    if unknown:
        print("in the failures table but not in the corpus: " + ", ".join(unknown))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--swfrun", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--baseline")
    parser.add_argument("--failures")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--timeout", type=float, default=5.0)
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()
    # Movies play with their scratch folder as the working folder.
    args.swfrun = os.path.abspath(args.swfrun)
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
    table = None
    if args.failures:
        try:
            table = read_table(args.failures)
        except (OSError, ValueError) as error:
            print("failures table not read: %s" % error)
            return 1
        report_table(table, set(folders), failed)
    for d in failed:
        note = ""
        if table is not None and d in table:
            note = " [%s]" % table[d][0]
        print("  %s%s%s" % (d, note, ("  (" + results[d][1] + ")") if args.verbose else ""))
    if args.baseline:
        with open(args.baseline, encoding="utf-8") as f:
            baseline = int(f.read().split()[0])
        if passed < baseline:
            print("pass count %d is below the baseline %d" % (passed, baseline))
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
