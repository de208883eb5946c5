#!/usr/bin/env python3
"""Instruction counts of the benchmark movies under callgrind, checked against a budget.

usage: perf.py --swfrun PATH --generator PATH [--budget FILE] [--check | --update]
               [--only NAME[,NAME...]] [--movie SWF ...] [--jobs N]

The generator (perf_movies) writes the benchmark movies and names them. Each is played by swfrun
under `valgrind --tool=callgrind` and the figure printed is:
  script NAME  instructions an iteration: (Ir of the HIGH run - Ir of the LOW run) / (HIGH - LOW)
  scene NAME   instructions a frame at 320x240 with --full-redraw: (Ir of 13 frames - Ir of 3) / 10
  font NAME    instructions of vf5_LoadFont (the device-font open at start)
--movie measures further movies a frame as the scenes are measured (not budgeted).
--check fails (exit 1) when a figure rises more than 10% over its budget line or a budgeted
benchmark is missing; --update writes the figures measured into the budget file (the lines of
the benchmarks not run stay).
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

TOLERANCE = 0.10
SCENE_LOW = 3
SCENE_HIGH = 13


def callgrind(swfrun, args, toggle=None):
    command = ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"]
    if toggle:
        command.append("--toggle-collect=" + toggle)
    command += [swfrun, "--quiet"] + args
    run = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    match = re.search(r"Collected\s*:\s*(\d+)", run.stderr)
    # Status 2 (the engine stopped the movie with an error) still measures what was played.
    if run.returncode not in (0, 2) or not match:
        raise RuntimeError("callgrind failed on %s:\n%s" % (" ".join(args), run.stderr[-2000:]))
    return int(match.group(1))


def per_frame(swfrun, movie):
    def run(frames):
        return callgrind(swfrun, ["--full-redraw", "--size", "320x240", "--frames", str(frames), movie])
    return (run(SCENE_HIGH) - run(SCENE_LOW)) / (SCENE_HIGH - SCENE_LOW)


def measure(swfrun, folder, entry):
    kind, name = entry[0], entry[1]
    if kind == "script":
        low, high = int(entry[2]), int(entry[3])
        a = callgrind(swfrun, [os.path.join(folder, "%s.%d.swf" % (name, low))])
        b = callgrind(swfrun, [os.path.join(folder, "%s.%d.swf" % (name, high))])
        return (b - a) / (high - low), "an iteration"
    if kind == "scene":
        return per_frame(swfrun, os.path.join(folder, name + ".swf")), "a frame"
    if kind == "font":
        return callgrind(swfrun, [os.path.join(folder, name + ".swf")], toggle="vf5_LoadFont*"), "to open"
    if kind == "movie":
        return per_frame(swfrun, entry[2]), "a frame"
    raise RuntimeError("unknown benchmark kind " + kind)


def read_budget(path):
    budget = {}
    if path and os.path.exists(path):
        with open(path) as f:
            for line in f:
                fields = line.split("#", 1)[0].split()
                if len(fields) == 2:
                    budget[fields[0]] = float(fields[1])
    return budget


def write_budget(path, budget, measured):
    merged = dict(budget)
    merged.update(measured)
    lines = []
    if os.path.exists(path):
        with open(path) as f:
            lines = [line for line in f if line.startswith("#")]
    with open(path, "w") as f:
        f.writelines(lines)
        for name in sorted(merged):
            f.write("%s %d\n" % (name, round(merged[name])))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--swfrun", required=True)
    parser.add_argument("--generator", required=True)
    parser.add_argument("--budget")
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--check", action="store_true")
    mode.add_argument("--update", action="store_true")
    parser.add_argument("--only", default="")
    parser.add_argument("--movie", action="append", default=[])
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()
    if (args.check or args.update) and not args.budget:
        parser.error("--check and --update need --budget")

    with tempfile.TemporaryDirectory(prefix="swfperf") as folder:
        listing = subprocess.run([args.generator, folder], check=True, stdout=subprocess.PIPE, text=True).stdout
        entries = [line.split() for line in listing.splitlines() if line.strip()]
        only = set(filter(None, args.only.split(",")))
        if only:
            entries = [e for e in entries if e[1] in only]
        for path in args.movie:
            entries.append(["movie", os.path.basename(os.path.dirname(os.path.abspath(path))) or path, path])
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            futures = [(e, pool.submit(measure, args.swfrun, folder, e)) for e in entries]
            results = [(e, f.result()) for e, f in futures]

    budget = read_budget(args.budget)
    measured = {}
    failed = False
    for entry, (figure, unit) in results:
        name = entry[1]
        line = "%-22s %14.0f instructions %s" % (name, figure, unit)
        if entry[0] != "movie":
            measured[name] = figure
            if name in budget:
                change = figure / budget[name] - 1.0 if budget[name] > 0 else 0.0
                line += "  (budget %d, %+.1f%%)" % (budget[name], change * 100.0)
                if args.check and change > TOLERANCE:
                    line += "  OVER BUDGET"
                    failed = True
            elif args.check:
                line += "  (no budget line)"
        print(line, flush=True)
    if args.check and not only:
        for name in sorted(set(budget) - set(measured)):
            print("%-22s missing: the generator made no such benchmark" % name)
            failed = True
    if args.update:
        write_budget(args.budget, budget, measured)
        print("budget written to " + args.budget)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
