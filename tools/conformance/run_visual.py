#!/usr/bin/env python3
"""Picture conformance run: plays every movie of the visual corpus with swfrun at the stage
size of its reference picture (output.expected.png) for its num_frames, and compares the last
frame with the reference within the movie's tolerance.

usage: run_visual.py --swfrun PATH --corpus DIR [--baseline FILE] [--jobs N] [--timeout S]

The screen is RGB565, so on top of the movie's tolerance each channel may differ by the
rounding of its 5 or 6 bits (8 for red and blue, 4 for green). max_outliers pixels may differ
beyond that. Prints "N passed, M failed" and the failing names. With --baseline the exit status
is 1 only when the pass count is below the number in that file; without the corpus it exits
with 77 (skipped)."""
import argparse
import concurrent.futures
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

SKIPPED = 77
ROUNDING = (8, 4, 8)


def read_png(path):
    """(width, height, rows of (r, g, b) tuples) of an 8-bit PNG, or None."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    pos, idat, palette, header = 8, b"", None, None
    while pos + 8 <= len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", chunk[:13])
        elif kind == b"PLTE":
            palette = [tuple(chunk[i:i + 3]) for i in range(0, len(chunk) - 2, 3)]
        elif kind == b"IDAT":
            idat += chunk
    if header is None:
        return None
    width, height, depth, colour, _, _, interlace = header
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace != 0 or (colour == 3 and palette is None):
        return None
    try:
        raw = zlib.decompress(idat)
    except zlib.error:
        return None
    stride = width * channels
    if len(raw) < height * (stride + 1):
        return None
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind = raw[at]
        line = bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = prev[x]
            c = prev[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        row = []
        for x in range(width):
            px = line[x * channels:(x + 1) * channels]
            if colour == 0 or colour == 4:
                row.append((px[0], px[0], px[0]))
            elif colour == 3:
                row.append(palette[px[0]] if px[0] < len(palette) else (0, 0, 0))
            else:
                row.append(tuple(px[:3]))
        rows.append(row)
        prev = line
    return width, height, rows


def settings_of(toml_path):
    try:
        with open(toml_path, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        text = ""

    def number(key, default):
        m = re.search(r"^\s*" + key + r"\s*=\s*(\d+)", text, re.M)
        return int(m.group(1)) if m else default

    m = re.search(r'quality\s*=\s*"(\w+)"', text)
    quality = "low" if m and m.group(1) == "low" else "high"
    return (max(1, number("num_frames", number("num_ticks", 1))), number("tolerance", 0), number("max_outliers", 0),
            quality)


def run_one(swfrun, folder, timeout):
    """(name, passed, reason)."""
    name = os.path.basename(folder)
    expected = read_png(os.path.join(folder, "output.expected.png"))
    if expected is None:
        return name, False, "no readable output.expected.png"
    width, height, want = expected
    frames, tolerance, outliers, quality = settings_of(os.path.join(folder, "test.toml"))
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out.png")
        command = [swfrun, "--quiet", "--frames", str(frames), "--size", "%dx%d" % (width, height), "--png", out,
                   "--quality", quality, os.path.join(folder, "test.swf")]
        try:
            subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=timeout,
                           check=False)
        except subprocess.TimeoutExpired:
            return name, False, "timeout"
        actual = read_png(out)
    if actual is None:
        return name, False, "no picture"
    if actual[0] != width or actual[1] != height:
        return name, False, "size %dx%d" % (actual[0], actual[1])
    bad = 0
    for y in range(height):
        got_row, want_row = actual[2][y], want[y]
        for x in range(width):
            g, w = got_row[x], want_row[x]
            for ch in range(3):
                if abs(g[ch] - w[ch]) > tolerance + ROUNDING[ch]:
                    bad += 1
                    break
    if bad > outliers:
        return name, False, "%d pixels differ" % bad
    return name, True, ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--swfrun", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--baseline")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--timeout", type=float, default=10)
    args = parser.parse_args()
    if not os.path.isdir(args.corpus):
        print("visual corpus not found: " + args.corpus)
        return SKIPPED
    folders = sorted(os.path.join(args.corpus, d) for d in os.listdir(args.corpus)
                     if os.path.isfile(os.path.join(args.corpus, d, "test.swf")))
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        results = list(pool.map(lambda f: run_one(args.swfrun, f, args.timeout), folders))
    passed = [r for r in results if r[1]]
    failed = [r for r in results if not r[1]]
    print("%d passed, %d failed" % (len(passed), len(failed)))
    for name, _, reason in failed:
        print("FAIL %s: %s" % (name, reason))
    if args.baseline:
        try:
            with open(args.baseline, encoding="utf-8") as f:
                baseline = int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            baseline = 0
        if len(passed) < baseline:
            print("pass count %d is below the baseline %d" % (len(passed), baseline))
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
