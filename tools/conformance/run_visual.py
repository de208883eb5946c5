#!/usr/bin/env python3
"""Picture conformance run: plays every movie of the visual corpus with swfrun, in a scratch copy
of its folder, at the stage size of its reference pictures, and compares the pictures within the
tolerances its test.toml gives.

usage: run_visual.py --swfrun PATH --corpus DIR [--baseline FILE] [--jobs N] [--timeout S]

A movie's test.toml names its pictures under [image_comparisons.NAME] (NAME.expected.png beside
the movie; "output" when the table is missing). A picture with `trigger = N` is the frame after
the N-th step of recorded input (input.json, played with --input, its events up to the N-th
"Wait"; without input, frame N); without a trigger it is the last of num_frames or num_ticks.
Device-font text is drawn with the font the movie brings ([fonts.NAME] path), if any.
Each picture has a tolerance (the largest channel difference) and max_outliers (how many pixels
may differ by more), or a list of such checks under `checks`, all of which must hold. The screen is
RGB565, so on top of a tolerance each channel may differ by the rounding of its 5 or 6 bits (8 for
red and blue, 4 for green). A movie without pictures compares its trace lines with output.txt.
Prints "N passed, M failed" and the failing names. With --baseline the exit status is 1 only when
the pass count is below the number in that file; without the corpus it exits with 77 (skipped)."""
import argparse
import concurrent.futures
import json
import os
import struct
import subprocess
import sys
import zlib

from corpus_movie import MovieCopy, frames_of, settings_of

SKIPPED = 77
ROUNDING = (8, 4, 8)


def unfilter_up(line, prev):
    """Bytewise (line + prev) mod 256, on whole rows as integers (no carries between bytes)."""
    n = len(line)
    low = int.from_bytes(b"\x7f" * n, "big")
    high = int.from_bytes(b"\x80" * n, "big")
    a = int.from_bytes(line, "big")
    b = int.from_bytes(prev, "big")
    return bytearray((((a & low) + (b & low)) ^ ((a ^ b) & high)).to_bytes(n, "big"))


def unfilter(kind, line, prev, bpp):
    """The row of PNG filter `kind` undone against the previous (undone) row."""
    n = len(line)
    if kind == 1:
        for x in range(bpp, n):
            line[x] = (line[x] + line[x - bpp]) & 255
    elif kind == 2:
        line = unfilter_up(line, prev)
    elif kind == 3:
        for x in range(n):
            left = line[x - bpp] if x >= bpp else 0
            line[x] = (line[x] + ((left + prev[x]) >> 1)) & 255
    elif kind == 4:
        for x in range(bpp):
            line[x] = (line[x] + prev[x]) & 255
        for x in range(bpp, n):
            a = line[x - bpp]
            b = prev[x]
            c = prev[x - bpp]
            pa = b - c if b > c else c - b
            pb = a - c if a > c else c - a
            pc = a + b - c - c
            if pc < 0:
                pc = -pc
            line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    return line


def read_png(path):
    """(width, height, rows of RGB bytes) of an 8-bit PNG (alpha dropped), or None."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    pos, idat, palette, header = 8, [], None, None
    while pos + 8 <= len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", chunk[:13])
        elif kind == b"PLTE":
            palette = chunk
        elif kind == b"IDAT":
            idat.append(chunk)
    if header is None:
        return None
    width, height, depth, colour, _, _, interlace = header
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace != 0 or (colour == 3 and palette is None):
        return None
    try:
        raw = zlib.decompress(b"".join(idat))
    except zlib.error:
        return None
    stride = width * channels
    if len(raw) < height * (stride + 1):
        return None
    if colour == 3:
        # Indexes past the palette read black.
        entries = len(palette) // 3
        tables = [bytes(palette[3 * i + c] if i < entries else 0 for i in range(256)) for c in range(3)]
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        line = unfilter(raw[at], bytearray(raw[at + 1:at + 1 + stride]), prev, channels)
        at += 1 + stride
        prev = line
        rgb = bytearray(width * 3)
        if colour == 2:
            rgb[:] = line
        elif colour == 6:
            for c in range(3):
                rgb[c::3] = line[c::4]
        elif colour == 3:
            for c in range(3):
                rgb[c::3] = bytes(line).translate(tables[c])
        else:
            grey = line[::channels]
            for c in range(3):
                rgb[c::3] = grey
        rows.append(bytes(rgb))
    return width, height, rows


def number(table, key, default):
    value = table.get(key, default)
    return value if isinstance(value, (int, float)) and not isinstance(value, bool) else default


def comparisons_of(settings, frames):
    """[(picture name, frame, [(tolerance, max_outliers), ...])] of a movie's settings."""
    table = settings.get("image_comparisons")
    if not isinstance(table, dict):
        table = {"output": {}}
    pictures = []
    for name, spec in sorted(table.items()):
        if not isinstance(spec, dict):
            continue
        trigger = spec.get("trigger")
        frame = trigger if isinstance(trigger, int) and not isinstance(trigger, bool) and trigger >= 1 else frames
        checks = spec.get("checks")
        if isinstance(checks, list) and checks:
            limits = [(number(c, "tolerance", 0), number(c, "max_outliers", 0)) for c in checks if isinstance(c, dict)]
        else:
            limits = [(number(spec, "tolerance", 0), number(spec, "max_outliers", 0))]
        pictures.append((name, frame, limits))
    return pictures


def quality_of(settings):
    options = settings.get("player_options")
    renderer = options.get("with_renderer") if isinstance(options, dict) else None
    quality = renderer.get("quality") if isinstance(renderer, dict) else None
    return "low" if quality == "low" else "high"


def font_of(settings, folder):
    """The TrueType file the movie brings for its device-font text ([fonts.NAME] path), or None."""
    fonts = settings.get("fonts")
    for name in sorted(fonts) if isinstance(fonts, dict) else []:
        path = fonts[name].get("path") if isinstance(fonts[name], dict) else None
        if isinstance(path, str) and os.path.isfile(os.path.join(folder, path)):
            return os.path.join(folder, path)
    return None


def input_until(events, waits):
    """The recorded events up to the given number of "Wait" events."""
    kept, seen = [], 0
    for event in events:
        if seen >= waits:
            break
        kept.append(event)
        if isinstance(event, dict) and event.get("type") == "Wait":
            seen += 1
    return kept


def differing(actual, want, tolerance):
    """How many pixels differ beyond the tolerance and the RGB565 rounding."""
    bad = 0
    limits = [tolerance + r for r in ROUNDING]
    for got_row, want_row in zip(actual, want):
        if got_row == want_row:
            continue
        over = set()
        for c in range(3):
            limit = limits[c]
            for x, (g, w) in enumerate(zip(got_row[c::3], want_row[c::3])):
                if g - w > limit or w - g > limit:
                    over.add(x)
        bad += len(over)
    return bad


def lines_of(data):
    text = data.decode("utf-8", errors="replace").replace("\r\n", "\n")
    if text.endswith("\n"):
        text = text[:-1]
    return text.split("\n") if text else []


def run_traces(swfrun, folder, frames, timeout):
    """A movie without pictures: its trace lines against output.txt."""
    name = os.path.basename(folder)
    try:
        with open(os.path.join(folder, "output.txt"), "rb") as f:
            expected = lines_of(f.read())
        with MovieCopy(folder) as copy:
            done = subprocess.run([swfrun, "--frames", str(frames), os.path.join(copy, "test.swf")],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout, check=False,
                                  cwd=copy)
    except subprocess.TimeoutExpired:
        return name, False, "timeout"
    except OSError as error:
        return name, False, str(error)
    if lines_of(done.stdout) != expected:
        return name, False, "trace lines differ"
    return name, True, ""


def run_one(swfrun, folder, timeout):
    """(name, passed, reason)."""
    name = os.path.basename(folder)
    settings = settings_of(folder)
    frames = frames_of(settings)
    pictures = comparisons_of(settings, frames)
    if "image_comparisons" not in settings and not os.path.isfile(os.path.join(folder, "output.expected.png")):
        return run_traces(swfrun, folder, frames, timeout)
    events = None
    if os.path.isfile(os.path.join(folder, "input.json")):
        try:
            with open(os.path.join(folder, "input.json"), encoding="utf-8") as f:
                events = json.load(f)
        except (OSError, ValueError):
            return name, False, "unreadable input.json"
        if not isinstance(events, list):
            return name, False, "input.json is not a list of events"
    reasons = []
    with MovieCopy(folder) as copy:
        for picture, frame, limits in pictures:
            expected = read_png(os.path.join(folder, picture + ".expected.png"))
            if expected is None:
                reasons.append("%s: no readable reference picture" % picture)
                continue
            width, height, want = expected
            out = os.path.join(copy, "swfconf-%s.png" % picture)
            command = [swfrun, "--quiet", "--frames", str(frame), "--size", "%dx%d" % (width, height), "--png", out,
                       "--quality", quality_of(settings)]
            font = font_of(settings, copy)
            if font is not None:
                command += ["--font", font]
            if events is not None:
                # Only the input recorded up to the picture's step goes in, so the run ends there.
                input_path = os.path.join(copy, "swfconf-input.json")
                with open(input_path, "w", encoding="utf-8") as f:
                    json.dump(input_until(events, frame), f)
                command += ["--input", input_path]
            try:
                subprocess.run(command + [os.path.join(copy, "test.swf")], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=timeout, check=False, cwd=copy)
            except subprocess.TimeoutExpired:
                reasons.append("%s: timeout" % picture)
                continue
            except OSError as error:
                reasons.append("%s: %s" % (picture, error))
                continue
            actual = read_png(out)
            if actual is None:
                reasons.append("%s: no picture" % picture)
                continue
            if actual[0] != width or actual[1] != height:
                reasons.append("%s: size %dx%d" % (picture, actual[0], actual[1]))
                continue
            for tolerance, outliers in limits:
                bad = differing(actual[2], want, tolerance)
                if bad > outliers:
                    reasons.append("%s: %d pixels differ beyond %d" % (picture, bad, tolerance))
                    break
    if reasons:
        return name, False, "; ".join(reasons)
    return name, True, ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--swfrun", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--baseline")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--timeout", type=float, default=10)
    args = parser.parse_args()
    # Movies play with their scratch folder as the working folder.
    args.swfrun = os.path.abspath(args.swfrun)
    if not os.path.isdir(args.corpus):
        print("visual corpus not found: " + args.corpus)
        return SKIPPED
    folders = sorted(os.path.join(args.corpus, d) for d in os.listdir(args.corpus)
                     if os.path.isfile(os.path.join(args.corpus, d, "test.swf")))
    # Processes, not threads: reading and comparing pictures is Python work.
    with concurrent.futures.ProcessPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        results = list(pool.map(run_one, [args.swfrun] * len(folders), folders, [args.timeout] * len(folders)))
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
