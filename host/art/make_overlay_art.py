#!/usr/bin/python3
"""Draws the overlay pictures of swfplay (flat style) at the names and sizes the overlay's layout
uses, into host/art/imgflash/. Run it again after changing a picture; the PNG files are committed.

Needs python3-pil and the DejaVu fonts (fonts-dejavu-core).
"""
import os
import sys

from PIL import Image, ImageDraw, ImageFont

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "imgflash")
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

NAVY = (24, 34, 56)
PANEL = (38, 52, 82)
LINE = (70, 92, 132)
ACCENT = (59, 167, 255)
ORANGE = (255, 176, 32)
WHITE = (255, 255, 255)
GREY = (150, 160, 180)
MAGENTA = (255, 0, 255)
GREEN = (80, 200, 120)


def font(size):
    return ImageFont.truetype(FONT, size)


def save(img, name):
    path = os.path.join(OUT, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    img.save(path, optimize=True)


def centred(draw, box, text, size, fill):
    f = font(size)
    l, t, r, b = draw.textbbox((0, 0), text, font=f)
    x = box[0] + (box[2] - box[0] - (r - l)) // 2 - l
    y = box[1] + (box[3] - box[1] - (b - t)) // 2 - t
    draw.text((x, y), text, font=f, fill=fill)


def volume():
    bg = Image.new("RGB", (320, 28), NAVY)
    d = ImageDraw.Draw(bg)
    d.rectangle([0, 0, 319, 1], fill=ACCENT)
    # Speaker icon.
    d.polygon([(10, 11), (15, 11), (21, 6), (21, 22), (15, 17), (10, 17)], fill=WHITE)
    d.rectangle([64, 4, 266, 24], outline=LINE)
    save(bg, "vol/vol_bg1.png")

    bar = Image.new("RGB", (200, 19), NAVY)
    d = ImageDraw.Draw(bar)
    for i in range(20):
        x = i * 10
        g = int(120 + 135 * i / 19)
        d.rectangle([x + 1, 2, x + 8, 16], fill=(40, g, 255 - g // 3))
    save(bar, "vol/vol_bar1.png")

    nums = Image.new("RGB", (220, 32), NAVY)
    d = ImageDraw.Draw(nums)
    for row in range(2):
        for col in range(10):
            value = (row * 10 + col + 1) * 5
            centred(d, (col * 22, row * 16, col * 22 + 22, row * 16 + 16), str(value), 10, WHITE)
    save(nums, "vol/vol_num1.png")

    mute = Image.new("RGB", (26, 20), NAVY)
    d = ImageDraw.Draw(mute)
    d.polygon([(2, 7), (7, 7), (13, 2), (13, 18), (7, 13), (2, 13)], fill=GREY)
    d.line([(16, 5), (24, 15)], fill=(230, 70, 70), width=3)
    d.line([(24, 5), (16, 15)], fill=(230, 70, 70), width=3)
    save(mute, "vol/vol_mute1.png")


def popup():
    bg = Image.new("RGB", (320, 240), MAGENTA)
    d = ImageDraw.Draw(bg)
    d.rounded_rectangle([25, 40, 294, 205], radius=14, fill=NAVY, outline=ACCENT, width=3)
    d.line([(40, 165), (279, 165)], fill=LINE, width=1)
    save(bg, "popup_bg.png")

    q = Image.new("RGB", (60, 60), NAVY)
    d = ImageDraw.Draw(q)
    d.ellipse([6, 4, 54, 52], fill=ORANGE)
    centred(d, (6, 4, 54, 52), "?", 34, NAVY)
    save(q, "pop_q.png")


MENU_CELLS = [
    # name, x, y, w, h, icon
    ("on_list.png", 0, 179, 48, 27, "list"),
    ("on_plus.png", 48, 179, 48, 27, "plus"),
    ("on_set.png", 256, 179, 64, 27, "set"),
    ("rotate.png", 0, 206, 48, 34, "rotate"),
    ("on_minus.png", 48, 206, 48, 34, "minus"),
    ("on_exit.png", 256, 206, 64, 34, "exit"),
]


def icon(d, kind, box, colour):
    x0, y0, x1, y1 = box
    cx, cy = (x0 + x1) // 2, (y0 + y1) // 2
    if kind == "list":
        for i in range(3):
            d.rectangle([cx - 10, cy - 7 + i * 6, cx + 10, cy - 5 + i * 6], fill=colour)
    elif kind == "plus":
        d.ellipse([cx - 8, cy - 8, cx + 6, cy + 6], outline=colour, width=2)
        d.line([(cx - 4, cy - 1), (cx + 2, cy - 1)], fill=colour, width=2)
        d.line([(cx - 1, cy - 4), (cx - 1, cy + 2)], fill=colour, width=2)
        d.line([(cx + 5, cy + 5), (cx + 10, cy + 10)], fill=colour, width=3)
    elif kind == "minus":
        d.ellipse([cx - 8, cy - 8, cx + 6, cy + 6], outline=colour, width=2)
        d.line([(cx - 4, cy - 1), (cx + 2, cy - 1)], fill=colour, width=2)
        d.line([(cx + 5, cy + 5), (cx + 10, cy + 10)], fill=colour, width=3)
    elif kind == "rotate":
        d.arc([cx - 9, cy - 9, cx + 9, cy + 9], start=200, end=500, fill=colour, width=3)
        d.polygon([(cx + 9, cy - 4), (cx + 13, cy + 3), (cx + 4, cy + 2)], fill=colour)
    elif kind == "set":
        d.ellipse([cx - 9, cy - 9, cx + 9, cy + 9], outline=colour, width=3)
        d.ellipse([cx - 3, cy - 3, cx + 3, cy + 3], fill=colour)
        for dx, dy in ((0, -12), (0, 12), (-12, 0), (12, 0)):
            d.rectangle([cx + dx - 2, cy + dy - 2, cx + dx + 2, cy + dy + 2], fill=colour)
    elif kind == "exit":
        d.rectangle([cx - 10, cy - 9, cx + 2, cy + 9], outline=colour, width=2)
        d.line([(cx - 2, cy), (cx + 12, cy)], fill=colour, width=2)
        d.polygon([(cx + 12, cy - 5), (cx + 17, cy), (cx + 12, cy + 5)], fill=colour)


def menu():
    bar = Image.new("RGB", (320, 24), NAVY)
    d = ImageDraw.Draw(bar)
    d.line([(0, 23), (319, 23)], fill=ACCENT)
    d.polygon([(8, 6), (20, 12), (8, 18)], fill=ORANGE)
    save(bar, "titlebar.png")

    bg = Image.new("RGB", (320, 61), NAVY)
    d = ImageDraw.Draw(bg)
    d.line([(0, 0), (319, 0)], fill=ACCENT)
    d.rectangle([97, 6, 254, 54], fill=PANEL, outline=LINE)
    for name, x, y, w, h, kind in MENU_CELLS:
        box = (x, y - 179, x + w - 1, y - 179 + h - 1)
        d.rectangle(box, outline=LINE)
        icon(d, kind, box, GREY)
    save(bg, "menu_bg.png")

    for name, x, y, w, h, kind in MENU_CELLS:
        img = Image.new("RGB", (w, h), ACCENT)
        d = ImageDraw.Draw(img)
        d.rectangle([0, 0, w - 1, h - 1], outline=WHITE)
        icon(d, kind, (0, 0, w - 1, h - 1), WHITE)
        save(img, name)

    ind = Image.new("RGB", (198, 12), NAVY)
    d = ImageDraw.Draw(ind)
    for level in range(1, 5):
        x = level * 19 + 103
        d.rectangle([x + 1, 2, x + 15, 10], outline=WHITE)
        d.rectangle([x + 16, 4, x + 17, 8], fill=WHITE)
        colour = (230, 70, 70) if level == 1 else GREEN
        for i in range(level):
            d.rectangle([x + 3 + i * 3, 4, x + 4 + i * 3, 8], fill=colour)
    save(ind, "indicator_o.png")


ROWS = ["B", "A", "X", "Y", "L", "R"]
CHOICES = [
    # name, label, x, width (normal), light x, light dy, light width
    ("enter", "Enter", 209, 52, 170, 3, 95),
    ("s", "S", 252, 22, 190, 5, 75),
    ("space", "Space", 209, 52, 170, 4, 95),
    ("backspace", "Backspace", 154, 104, 137, 4, 128),
    ("d", "D", 252, 22, 190, 5, 75),
    ("a", "A", 252, 22, 190, 5, 75),
]


def settings():
    bg = Image.new("RGB", (320, 240), NAVY)
    d = ImageDraw.Draw(bg)
    centred(d, (0, 0, 320, 14), "KEY SETTINGS", 10, GREY)
    for i, row in enumerate(ROWS):
        y = 15 + 29 * i
        d.rounded_rectangle([24, y + 1, 289, y + 26], radius=6, fill=PANEL)
        d.ellipse([32, y + 4, 52, y + 24], fill=LINE)
        centred(d, (32, y + 4, 52, y + 24), row, 12, WHITE)
    d.rounded_rectangle([20, 199, 158, 224], radius=6, fill=PANEL, outline=LINE)
    d.rounded_rectangle([160, 199, 298, 224], radius=6, fill=PANEL, outline=LINE)
    save(bg, "setting/setting.png")

    for name, label, x, w, lx, ldy, lw in CHOICES:
        img = Image.new("RGB", (w, 20), PANEL)
        d = ImageDraw.Draw(img)
        d.rounded_rectangle([0, 0, w - 1, 19], radius=4, outline=GREY, fill=PANEL)
        centred(d, (0, 0, w, 20), label, 11, WHITE)
        save(img, "setting/%s.png" % name)

        light_h = 22 if ldy >= 4 else 24
        img = Image.new("RGB", (lw, light_h), ACCENT)
        d = ImageDraw.Draw(img)
        d.rounded_rectangle([0, 0, lw - 1, light_h - 1], radius=5, fill=ORANGE)
        centred(d, (0, 0, lw, light_h), label, 13, NAVY)
        save(img, "setting/%s-light.png" % name)

    for row in ROWS:
        img = Image.new("RGB", (266, 27), ACCENT)
        d = ImageDraw.Draw(img)
        d.rounded_rectangle([0, 0, 265, 26], radius=6, fill=ACCENT)
        d.ellipse([8, 3, 28, 23], fill=WHITE)
        centred(d, (8, 3, 28, 23), row, 12, ACCENT)
        # Arrows where the pen changes the key: x 120-134 and 265-281 on the screen.
        d.polygon([(96, 13), (110, 6), (110, 20)], fill=WHITE)
        d.polygon([(257, 13), (243, 6), (243, 20)], fill=WHITE)
        save(img, "setting/%s-active.png" % row.lower())

    for name, w in (("ok_on", 139), ("cancel_on", 139)):
        img = Image.new("RGB", (w, 26), ORANGE)
        d = ImageDraw.Draw(img)
        d.rounded_rectangle([0, 0, w - 1, 25], radius=6, fill=ORANGE, outline=WHITE)
        save(img, "setting/%s.png" % name)


def main():
    volume()
    popup()
    menu()
    settings()
    return 0


if __name__ == "__main__":
    sys.exit(main())
