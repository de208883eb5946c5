#!/usr/bin/env python3
"""Mutation sweep: every movie of a corpus folder, mutated N times each, played by swfrun.

  sweep.py --swfrun PATH [--corpus DIR] [--n N] [--seed S] [--frames F] [--timeout SECONDS]
           [--jobs J] [--out DIR] [--only TEXT] [--shard K/M]

Each mutation is made from the movie (a CWS movie is inflated to FWS first, so that the
mutations reach the tags) by a random generator seeded from the sweep seed, the movie's path and
the mutation's number: byte flips, runs of random bytes, a truncation, or two of these. The seed
is printed, so a run can be repeated exactly. Each mutated movie is played for F frames by swfrun
(the sanitizer build); a run that uses more processor time than the time-out (or more than five
times the time-out on the wall clock) is a hang, one whose output holds a sanitizer report counts
as such, one that dies by a signal is a crash, one that ends with swfrun's usage status (1: an
option, movie or --input file it did not take) is a usage error, named with swfrun's message, and
any other status but 0 (played) and 2 (engine error, refused movie) is counted as an unexpected
status. A run past the time-out that
printed the action limit's assertion is a script stopped at the limit frame after frame: counted
apart, not a hang. Each failing input is kept in
OUT/failures with its output beside it. Exit status 1 when anything failed.
"""
import argparse
import concurrent.futures
import os
import random
import signal
import shutil
import subprocess
import sys
import tempfile
import time
import zlib

SANITIZER_MARKERS = (b"ERROR: AddressSanitizer", b"ERROR: LeakSanitizer", b"runtime error:",
                     b"ERROR: UndefinedBehaviorSanitizer", b"AddressSanitizer:DEADLYSIGNAL")
PLAYED = (0, 2)
# swfrun's status for what it did not take: an option, the movie file or the --input file.
USAGE = 1
# What a failing run is called in the reports, by kind.
KIND_NAMES = {"hang": "hang", "crash": "crash", "sanitizer": "sanitizer", "usage": "usage error",
              "status": "unexpected status"}
# The assertion line of the action limit: a run past the time-out that printed it is a script
# stopped at the limit frame after frame (slow in the sanitizer build), not a hang.
ACTION_LIMIT = b"QV_ASSERT(scriptEngine/qv_scriptProcess,963)"
# Line-buffered standard output, so that what a killed run printed is not lost in its buffer.
LINE_BUFFERED = ["stdbuf", "-oL"] if shutil.which("stdbuf") else []


def inflate(movie):
    """FWS bytes of a CWS movie (the header's signature changed, the body inflated)."""
    if len(movie) >= 8 and movie[:3] == b"CWS":
        try:
            body = zlib.decompressobj().decompress(movie[8:])
        except zlib.error:
            return movie
        return b"FWS" + movie[3:8] + body
    return movie


def mutate(movie, rng):
    data = bytearray(movie)
    kinds = rng.choice((("flip",), ("bytes",), ("cut",), ("flip", "bytes"), ("bytes", "cut"), ("flip", "cut")))
    for kind in kinds:
        if len(data) <= 8:
            break
        if kind == "flip":
            for _ in range(rng.randint(1, 8)):
                i = rng.randrange(8, len(data))
                data[i] ^= 1 << rng.randrange(8)
        elif kind == "bytes":
            for _ in range(rng.randint(1, 4)):
                start = rng.randrange(8, len(data))
                for i in range(start, min(len(data), start + rng.randint(1, 16))):
                    data[i] = rng.randrange(256)
        else:
            del data[rng.randrange(8, len(data)):]
    return bytes(data), "+".join(kinds)


def play(swfrun, path, frames, timeout, extra=()):
    """(kind, output, seconds): kind is None (played), 'limit', 'hang', 'sanitizer', 'crash' (a
    signal), 'usage' (swfrun did not take its arguments) or 'status' (another exit status).
    `extra` holds further swfrun options (such as --input FILE)."""
    start = time.monotonic()
    env = dict(os.environ)
    env.setdefault("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0")
    # stdbuf works by a preloaded library, which AddressSanitizer would otherwise refuse.
    env["ASAN_OPTIONS"] += ":verify_asan_link_order=0"
    env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1")
    # The time-out counts processor time (the shell's CPU limit ends the run with SIGXCPU): on a
    # machine shared with other work the wall clock runs two or three times faster. The wall
    # clock still ends a run that waits without using the processor, at five times the limit.
    limit = max(1, int(timeout))
    command = ["sh", "-c", 'ulimit -t %d; exec "$@"' % limit, "sh"] + LINE_BUFFERED + \
        [swfrun, "--frames", str(frames), "--quiet"] + list(extra) + [path]
    try:
        p = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=5 * timeout, env=env,
                           cwd=os.path.dirname(path))
    except subprocess.TimeoutExpired as e:
        output = e.stdout or b""
        return ("limit" if ACTION_LIMIT in output else "hang"), output, time.monotonic() - start
    seconds = time.monotonic() - start
    if p.returncode in (-signal.SIGXCPU, -signal.SIGKILL):
        return ("limit" if ACTION_LIMIT in p.stdout else "hang"), p.stdout, seconds
    if any(m in p.stdout for m in SANITIZER_MARKERS):
        return "sanitizer", p.stdout, seconds
    if p.returncode < 0:
        return "crash", p.stdout + b"\nended by signal %d\n" % -p.returncode, seconds
    if p.returncode == USAGE:
        return "usage", p.stdout, seconds
    if p.returncode not in PLAYED:
        return "status", p.stdout + b"\nexit status %d\n" % p.returncode, seconds
    return None, p.stdout, seconds


def tally(counts, hangs="hangs"):
    """The failing runs counted by kind, as the closing lines give them; `hangs` names the hangs."""
    return "%d sanitizer reports, %d crashes, %d %s, %d usage errors, %d unexpected statuses" % (
        counts["sanitizer"], counts["crash"], counts["hang"], hangs, counts["usage"], counts["status"])


def summary_of(output):
    """The line that says what went wrong: the sanitizer's summary or runtime error, else swfrun's
    own first message, else the last line."""
    lines = [l for l in output.decode("utf-8", "replace").splitlines() if l.strip()]
    return next((l for l in lines if "SUMMARY" in l or "runtime error" in l),
                next((l for l in lines if l.startswith("swfrun: ")), lines[-1] if lines else ""))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--swfrun", required=True)
    ap.add_argument("--corpus", default=os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "corpus"))
    ap.add_argument("--n", type=int, default=int(os.environ.get("SWF_SWEEP_N", "10")))
    ap.add_argument("--seed", type=int, default=int(os.environ.get("SWF_SWEEP_SEED", "20261217")))
    ap.add_argument("--frames", type=int, default=30)
    ap.add_argument("--timeout", type=float, default=120.0)
    ap.add_argument("--jobs", type=int, default=int(os.environ.get("SWF_SWEEP_JOBS", "2")))
    ap.add_argument("--out", default=os.environ.get("SWF_SWEEP_OUT", "sweep-out"))
    ap.add_argument("--only", default="", help="only movies whose path holds this text")
    ap.add_argument("--shard", default="0/1", help="K/M: only the runs whose number modulo M is K (splits a sweep)")
    args = ap.parse_args()
    args.swfrun = os.path.abspath(args.swfrun)

    corpus = os.path.realpath(args.corpus)
    movies = sorted(os.path.join(d, f) for d, _, fs in os.walk(corpus, followlinks=True) for f in fs
                    if f.endswith(".swf") and args.only in os.path.join(d, f))
    if not movies:
        print("sweep: no movies under %s" % corpus)
        return 1
    out = os.path.abspath(args.out)
    failures = os.path.join(out, "failures")
    os.makedirs(failures, exist_ok=True)
    work = tempfile.mkdtemp(prefix="sweep-", dir=out)
    print("sweep: seed %d, %d movies x %d mutations (shard %s), %d frames, time-out %gs, %d jobs, swfrun %s"
          % (args.seed, len(movies), args.n, args.shard, args.frames, args.timeout, args.jobs, args.swfrun), flush=True)

    def one(job):
        movie, n = job
        rel = os.path.relpath(movie, corpus)
        rng = random.Random("%d:%s:%d" % (args.seed, rel, n))
        with open(movie, "rb") as f:
            data, how = mutate(inflate(f.read()), rng)
        name = rel.replace(os.sep, "_")[:-4] + "-m%d.swf" % n
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(data)
        kind, output, seconds = play(args.swfrun, path, args.frames, args.timeout)
        if kind not in (None, "limit"):
            shutil.copy(path, os.path.join(failures, "%s-%s" % (kind, name)))
            with open(os.path.join(failures, "%s-%s.txt" % (kind, name[:-4])), "wb") as f:
                f.write(("%s %s (%s), seed %d, %.1fs\n" % (kind, rel, how, args.seed, seconds)).encode() + output)
        os.remove(path)
        return rel, n, how, kind, seconds, output

    counts = dict.fromkeys(KIND_NAMES, 0)
    limited = 0
    runs = 0
    slowest = (0.0, "")
    start = time.monotonic()
    k, m = (int(x) for x in args.shard.split("/"))
    jobs = [job for i, job in enumerate((mv, n) for mv in movies for n in range(args.n)) if i % m == k]
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for rel, n, how, kind, seconds, output in pool.map(one, jobs):
            runs += 1
            if seconds > slowest[0]:
                slowest = (seconds, "%s #%d" % (rel, n))
            if kind == "limit":
                limited += 1
                print("sweep: stopped at the action limit (no hang): %s #%d (%s), %.0fs" % (rel, n, how, seconds), flush=True)
            elif kind is not None:
                counts[kind] += 1
                print("sweep: %s: %s #%d (%s): %s" % (KIND_NAMES[kind], rel, n, how, summary_of(output)), flush=True)
            if runs % 200 == 0:
                print("sweep: %d/%d runs, %.0fs" % (runs, len(jobs), time.monotonic() - start), flush=True)
    shutil.rmtree(work, ignore_errors=True)
    print("sweep: seed %d: %d runs of %d movies in %.0fs (slowest %.1fs: %s; %d stopped at the action limit): %s"
          % (args.seed, runs, len(movies), time.monotonic() - start, slowest[0], slowest[1], limited, tally(counts)))
    if any(counts.values()):
        print("sweep: failing inputs kept in %s" % failures)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
