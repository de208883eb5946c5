#!/usr/bin/env python3
"""The utilities' built-in pictures: drawn here, kept as PNG, embedded as RGB565.

  art.py draw DIR               draws boot.png, splash_a.png, splash_b.png into DIR
  art.py check DIR              fails unless the PNGs in DIR hold what `draw` draws
  art.py embed PNG NAME OUT.cpp writes OUT.cpp defining `const uint16_t NAME[76800]`

Pictures are 320 x 240, flat colours, large block letters. Only the standard library
is used (zlib for PNG), so the build needs nothing beyond python3.
"""
import struct
import sys
import zlib

WIDTH, HEIGHT = 320, 240

# 5 x 7 block letters, one string per row, '#' set.
GLYPHS = {
    'A': [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    'E': ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    'F': ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    'G': [".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".###."],
    'I': ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"],
    'L': ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    'N': ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    'O': [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    'P': ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    'R': ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    'S': [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    'T': ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    'W': ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"],
    ' ': ["....."] * 7,
}


class Canvas:
    def __init__(self, colour):
        self.px = [[colour] * WIDTH for _ in range(HEIGHT)]

    def put(self, x, y, colour):
        if 0 <= x < WIDTH and 0 <= y < HEIGHT:
            self.px[y][x] = colour

    def rect(self, x0, y0, w, h, colour):
        for y in range(y0, y0 + h):
            for x in range(x0, x0 + w):
                self.put(x, y, colour)

    def round_rect(self, x0, y0, w, h, r, colour):
        for y in range(y0, y0 + h):
            for x in range(x0, x0 + w):
                cx = min(max(x, x0 + r), x0 + w - 1 - r)
                cy = min(max(y, y0 + r), y0 + h - 1 - r)
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.put(x, y, colour)

    def ring(self, cx, cy, r_out, r_in, colour, gap_top=0):
        for y in range(cy - r_out, cy + r_out + 1):
            for x in range(cx - r_out, cx + r_out + 1):
                d = (x - cx) ** 2 + (y - cy) ** 2
                if r_in * r_in <= d <= r_out * r_out:
                    if gap_top and y < cy and abs(x - cx) < gap_top:
                        continue
                    self.put(x, y, colour)

    def triangle(self, a, b, c, colour):
        xs = [a[0], b[0], c[0]]
        ys = [a[1], b[1], c[1]]

        def side(p, q, x, y):
            return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])

        for y in range(min(ys), max(ys) + 1):
            for x in range(min(xs), max(xs) + 1):
                s1, s2, s3 = side(a, b, x, y), side(b, c, x, y), side(c, a, x, y)
                if (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0):
                    self.put(x, y, colour)

    def text(self, cy, message, scale, colour):
        """Draws `message` centred horizontally with its top at `cy`."""
        advance = 6 * scale
        width = advance * len(message) - scale
        x0 = (WIDTH - width) // 2
        for i, ch in enumerate(message):
            for gy, row in enumerate(GLYPHS[ch]):
                for gx, cell in enumerate(row):
                    if cell == '#':
                        self.rect(x0 + i * advance + gx * scale, cy + gy * scale, scale, scale, colour)


NAVY, WHITE, TEAL, AMBER, CHARCOAL, SKY = (
    (27, 42, 73), (240, 244, 248), (31, 122, 140), (242, 169, 59), (43, 45, 66), (140, 200, 230))


def draw_boot():
    c = Canvas(NAVY)
    # A pocket console: body, screen, pad and two buttons.
    c.round_rect(85, 30, 150, 110, 18, WHITE)
    c.rect(120, 45, 80, 60, TEAL)
    c.rect(100, 72, 6, 18, NAVY)
    c.rect(94, 78, 18, 6, NAVY)
    c.ring(212, 76, 5, 0, AMBER)
    c.ring(222, 90, 5, 0, AMBER)
    c.rect(135, 118, 50, 6, NAVY)
    c.text(160, "STARTING", 4, WHITE)
    for i in range(3):
        c.rect(118 + i * 30, 204, 24, 8, AMBER if i == 0 else SKY)
    return c


def draw_splash_a():
    c = Canvas(TEAL)
    # The power sign: an open ring with a bar through its gap.
    c.ring(160, 85, 48, 36, WHITE, gap_top=14)
    c.rect(154, 28, 12, 58, WHITE)
    c.text(170, "POWER OFF", 4, WHITE)
    return c


def draw_splash_b():
    c = Canvas(CHARCOAL)
    # An hourglass.
    c.rect(126, 28, 68, 10, AMBER)
    c.rect(126, 132, 68, 10, AMBER)
    c.triangle((132, 40), (188, 40), (160, 85), WHITE)
    c.triangle((160, 85), (132, 130), (188, 130), WHITE)
    c.triangle((148, 115), (172, 115), (160, 95), AMBER)
    c.rect(136, 118, 48, 12, AMBER)
    c.text(170, "PLEASE WAIT", 4, WHITE)
    return c


PICTURES = {"boot.png": draw_boot, "splash_a.png": draw_splash_a, "splash_b.png": draw_splash_b}


def png_bytes(canvas):
    raw = bytearray()
    for row in canvas.px:
        raw.append(0)  # filter: none
        for r, g, b in row:
            raw += bytes((r, g, b))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def read_png(path):
    """Reads an 8-bit RGB or RGBA, non-interlaced PNG of 320 x 240 into rows of (r, g, b)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    pos, idat, header = 8, bytearray(), None
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length:
            raise ValueError(f"{path}: truncated chunk")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    if header is None:
        raise ValueError(f"{path}: no header")
    width, height, depth, colour, _, _, interlace = header
    if (width, height) != (WIDTH, HEIGHT) or depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f"{path}: want 320x240 8-bit RGB/RGBA, non-interlaced")
    bpp = 3 if colour == 2 else 4
    stride = width * bpp
    raw = zlib.decompress(bytes(idat))
    if len(raw) != height * (stride + 1):
        raise ValueError(f"{path}: wrong image data size")
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
            elif kind != 0:
                raise ValueError(f"{path}: bad filter {kind}")
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        prev = line
    return rows


def rgb565(r, g, b):
    return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)


def main(argv):
    if len(argv) == 3 and argv[1] == "draw":
        for name, draw in PICTURES.items():
            with open(f"{argv[2]}/{name}", "wb") as f:
                f.write(png_bytes(draw()))
        return 0
    if len(argv) == 3 and argv[1] == "check":
        bad = [n for n, draw in PICTURES.items() if read_png(f"{argv[2]}/{n}") != draw().px]
        for n in bad:
            print(f"{n} differs from what art.py draws", file=sys.stderr)
        return 1 if bad else 0
    if len(argv) == 5 and argv[1] == "embed":
        rows = read_png(argv[2])
        values = [rgb565(*p) for row in rows for p in row]
        lines = [f"// Made by utilities/art/art.py from {argv[2].split('/')[-1]}; do not edit.",
                 '#include "frame.h"', "",
                 f"extern const uint16_t {argv[3]}[kPicturePixels] = {{"]
        for i in range(0, len(values), 16):
            lines.append("  " + ",".join(f"0x{v:04x}" for v in values[i:i + 16]) + ",")
        lines.append("};")
        with open(argv[4], "w") as f:
            f.write("\n".join(lines) + "\n")
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
