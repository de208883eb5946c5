#!/usr/bin/env python3
"""Every movie of a corpus folder played once, unchanged, by the sanitizer build of swfrun.

  corpus_sanitize.py --swfrun PATH [--corpus DIR] [--frames F] [--timeout SECONDS] [--jobs J]
                     [--out DIR] [--only TEXT]

Every .swf file under the corpus is played: each folder's test.swf, and on their own the movies
beside it that it loads. Each plays in a scratch copy of its folder, as the conformance runners
play it, with leak detection on, for at least F frames (30); a test.swf plays its own frame count
(num_frames or num_ticks of its test.toml) when that is more, with its recorded input (input.json
beside it) when it has one. A run is
judged as the mutation sweep (sweep.py) judges its runs: a sanitizer report in its output, a
crash (a signal), a usage error (swfrun's status 1: it did not take an option, the movie or its
input.json; named with swfrun's message), an unexpected exit status (other than 0 played and 2
engine error), or a time-out (more processor time than the time-out); a run past the time-out
that printed the action limit's assertion is counted apart, not as a time-out. Each failing movie
is printed with the summary line and the top frames of its first report, and its whole output is
kept in OUT. Exit status 1 when any movie failed, 77 when the corpus is missing (CTest counts the
check as skipped).
"""
import argparse
import concurrent.futures
import os
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "conformance"))

from corpus_movie import MovieCopy, frames_of, settings_of  # noqa: E402
from sweep import KIND_NAMES, play, summary_of, tally  # noqa: E402

SKIPPED = 77
TOP_FRAMES = 4
# A stack line of a sanitizer report: "    #3 0x55d0c1 in qv_scriptIsClipCurrent(...) /path/file.cpp:12:5".
FRAME = re.compile(r"^\s*#\d+ 0x[0-9a-f]+ in (.*)$")
# Frames of the sanitizer's own allocator and interceptors, above the code that called them.
RUNTIME_FRAMES = ("malloc", "calloc", "realloc", "free", "operator new", "operator delete", "__interceptor_",
                  "__asan_", "__ubsan_")


MAIN_MOVIE = "test.swf"


def movies_under(corpus, only):
    """Every .swf file under the corpus whose path holds `only`, sorted, relative to the corpus."""
    found = []
    for here, _, files in os.walk(corpus, followlinks=True):
        for name in files:
            rel = os.path.relpath(os.path.join(here, name), corpus)
            if name.endswith(".swf") and only in rel:
                found.append(rel)
    return sorted(found)


def top_frames(output):
    """The first frames of the first stack in the output, shortened to function and file:line."""
    frames = []
    for line in output.decode("utf-8", "replace").splitlines():
        m = FRAME.match(line)
        if m is None:
            if frames:
                break
            continue
        where = m.group(1)
        if not frames and where.startswith(RUNTIME_FRAMES):
            continue
        # "name(args) /path/to/file.cpp:12:5" -> "name file.cpp:12"
        parts = where.rsplit(" ", 1)
        name = re.sub(r"\(.*\)", "", parts[0]) if len(parts) == 2 else where
        place = re.sub(r"(:\d+):\d+$", r"\1", os.path.basename(parts[1])) if len(parts) == 2 else ""
        frames.append(("%s %s" % (name, place)).strip())
        if len(frames) == TOP_FRAMES:
            break
    return frames


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--swfrun", required=True)
    ap.add_argument("--corpus", default=os.path.join(HERE, "..", "..", "..", "shared", "corpus"))
    ap.add_argument("--frames", type=int, default=30)
    ap.add_argument("--timeout", type=float, default=120.0)
    ap.add_argument("--jobs", type=int, default=int(os.environ.get("SWF_CORPUS_JOBS", "2")))
    ap.add_argument("--out", default=os.environ.get("SWF_CORPUS_OUT", "corpus-sanitize-out"))
    ap.add_argument("--only", default="", help="only movies whose path holds this text")
    args = ap.parse_args()
    args.swfrun = os.path.abspath(args.swfrun)
    corpus = os.path.realpath(args.corpus)
    if not os.path.isdir(corpus):
        print("corpus_sanitize: corpus not found: %s" % corpus)
        return SKIPPED
    movies = movies_under(corpus, args.only)
    if not movies:
        print("corpus_sanitize: no movies under %s" % corpus)
        return 1
    # Leaks are looked for whatever the caller's sanitizer settings say.
    os.environ["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "abort_on_error=0") + ":detect_leaks=1"
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    print("corpus_sanitize: %d movies, at least %d frames, time-out %gs, %d jobs, swfrun %s"
          % (len(movies), args.frames, args.timeout, args.jobs, args.swfrun), flush=True)

    def one(rel):
        folder, name = os.path.split(os.path.join(corpus, rel))
        main = name == MAIN_MOVIE
        frames = max(args.frames, frames_of(settings_of(folder))) if main else args.frames
        with MovieCopy(folder) as copy:
            extra = []
            if main and os.path.isfile(os.path.join(copy, "input.json")):
                extra = ["--input", os.path.join(copy, "input.json")]
            kind, output, seconds = play(args.swfrun, os.path.join(copy, name), frames, args.timeout, extra)
        return rel, frames, kind, output, seconds

    counts = dict.fromkeys(KIND_NAMES, 0)
    limited = 0
    start = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for rel, frames, kind, output, seconds in pool.map(one, movies):
            if kind == "limit":
                limited += 1
                print("corpus_sanitize: stopped at the action limit (no time-out): %s, %.0fs" % (rel, seconds),
                      flush=True)
            elif kind is not None:
                counts[kind] += 1
                called = "time-out" if kind == "hang" else KIND_NAMES[kind]
                name = "%s-%s.txt" % (called.replace(" ", "-"), rel.replace(os.sep, "_")[:-4])
                with open(os.path.join(out, name), "wb") as f:
                    f.write(("%s %s, %d frames, %.1fs\n" % (called, rel, frames, seconds)).encode() + output)
                what = "%.0fs without ending" % seconds if kind == "hang" else summary_of(output)
                print("corpus_sanitize: %s: %s: %s" % (called, rel, what), flush=True)
                for frame in top_frames(output):
                    print("    %s" % frame, flush=True)
    print("corpus_sanitize: %d movies in %.0fs (%d stopped at the action limit): %s"
          % (len(movies), time.monotonic() - start, limited, tally(counts, "time-outs")))
    if any(counts.values()):
        print("corpus_sanitize: the outputs of the failing movies are in %s" % out)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
