#!/usr/bin/env python3
"""Draws the small pictures of the programs and writes them as PNG files.

dist/pictures/*.png  picture buttons, close pictures, moon phases, number kinds
dist/cal.ico         the calendar program's icon (16, 24, 32 and 48 pixels)
dist/cal.png         the same calendar at 48 x 48 for the desktop entry
dist/icons/hicolor/NxN/apps/kivora.png  the calendar for the desktop's icon
                     theme, 16 to 256 pixels (64, 128 and 256 are the 32
                     pixel drawing at two, four and eight times its size)

Every picture is drawn from a few shapes given by signed distance functions
and sampled 8 x 8 times per pixel, so edges on whole pixels stay crisp and
slanted or round edges are smoothed. One palette and one outline width keep
the set consistent. Pure Python (zlib, struct); the output is the same on
every run.

    python3 scripts/make-pictures.py
"""

import math
import struct
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PICTURES = ROOT / "dist" / "pictures"
SS = 8  # samples per pixel along each axis

# Palette
INK = (0x26, 0x2B, 0x36)        # outlines and glyphs
BLUE = (0x24, 0x57, 0xA8)
LIGHT_BLUE = (0xCF, 0xE4, 0xF6)
RED = (0xC8, 0x28, 0x1E)
DARK_RED = (0x8A, 0x1A, 0x12)
YELLOW = (0xF2, 0xC1, 0x2E)
WHITE = (0xFF, 0xFF, 0xFF)
PAPER = (0xFB, 0xF8, 0xF0)
GREY = (0x9A, 0xA3, 0xAD)
LIGHT_GREY = (0xD8, 0xDD, 0xE4)
MID_GREY = (0x8A, 0x8F, 0x98)
BROWN = (0x8E, 0x3E, 0x2C)
DARK_BROWN = (0x5E, 0x26, 0x1A)
MOON_LIT = (0xF7, 0xE3, 0x7C)
MOON_DARK = (0x55, 0x60, 0x7C)
MOON_RIM = (0x33, 0x3A, 0x4E)

# ---------------------------------------------------------------------------
# Shapes: functions (x, y) -> signed distance in pixels, negative inside.


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def box(x0, y0, x1, y1, radius=0.0):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius

    def f(x, y):
        dx, dy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(dx, 0.0), max(dy, 0.0))
        return outside + min(max(dx, dy), 0.0) - radius
    return f


def segment(ax, ay, bx, by, width):
    """A line of the given width with round ends."""
    vx, vy = bx - ax, by - ay
    vv = vx * vx + vy * vy

    def f(x, y):
        t = 0.0 if vv == 0 else max(0.0, min(1.0, ((x - ax) * vx + (y - ay) * vy) / vv))
        return math.hypot(x - ax - t * vx, y - ay - t * vy) - width / 2
    return f


def polygon(points):
    pts = list(points)

    def f(x, y):
        d = float("inf")
        inside = False
        n = len(pts)
        for i in range(n):
            ax, ay = pts[i]
            bx, by = pts[(i + 1) % n]
            vx, vy = bx - ax, by - ay
            vv = vx * vx + vy * vy
            t = max(0.0, min(1.0, ((x - ax) * vx + (y - ay) * vy) / vv))
            d = min(d, math.hypot(x - ax - t * vx, y - ay - t * vy))
            if (ay > y) != (by > y) and x < ax + (y - ay) * vx / (by - ay):
                inside = not inside
        return -d if inside else d
    return f


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def intersect(*shapes):
    return lambda x, y: max(s(x, y) for s in shapes)


def subtract(a, b):
    return lambda x, y: max(a(x, y), -b(x, y))


def grow(shape, d):
    return lambda x, y: shape(x, y) - d


def outline(shape, width=1.0):
    """The band of the given width just inside the shape's edge."""
    return lambda x, y: max(shape(x, y), -(shape(x, y) + width))


def arc(cx, cy, r, width, a0, a1):
    """A ring segment from angle a0 to a1 (degrees, counter-clockwise on screen)."""
    def f(x, y):
        ang = math.degrees(math.atan2(cy - y, x - cx)) % 360
        lo, hi = a0 % 360, a1 % 360
        within = lo <= ang <= hi if lo <= hi else (ang >= lo or ang <= hi)
        if within:
            return abs(math.hypot(x - cx, y - cy) - r) - width / 2
        ends = []
        for a in (a0, a1):
            px = cx + r * math.cos(math.radians(a))
            py = cy - r * math.sin(math.radians(a))
            ends.append(math.hypot(x - px, y - py) - width / 2)
        return min(ends)
    return f


# ---------------------------------------------------------------------------
# Canvas


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(w * h)]  # premultiplied

    def fill(self, shape, color, alpha=1.0):
        r, g, b = (c / 255.0 for c in color)
        step = 1.0 / SS
        offsets = [(i + 0.5) * step for i in range(SS)]
        for j in range(self.h):
            for i in range(self.w):
                # Skip pixels far from the shape quickly.
                centre = shape(i + 0.5, j + 0.5)
                if centre > 1.0:
                    continue
                if centre < -1.0:
                    cov = 1.0
                else:
                    hits = 0
                    for oy in offsets:
                        for ox in offsets:
                            if shape(i + ox, j + oy) <= 0:
                                hits += 1
                    cov = hits / (SS * SS)
                if cov <= 0:
                    continue
                a = cov * alpha
                p = self.px[j * self.w + i]
                p[0] = r * a + p[0] * (1 - a)
                p[1] = g * a + p[1] * (1 - a)
                p[2] = b * a + p[2] * (1 - a)
                p[3] = a + p[3] * (1 - a)
        return self

    def rgba(self):
        out = []
        for p in self.px:
            a = p[3]
            if a <= 0:
                out.append((0, 0, 0, 0))
            else:
                out.append(tuple(int(round(min(1.0, c / a) * 255)) for c in p[:3]) + (int(round(a * 255)),))
        return out


def png_bytes(canvas):
    rows = bytearray()
    pixels = canvas.rgba()
    for j in range(canvas.h):
        rows.append(0)
        for i in range(canvas.w):
            rows.extend(pixels[j * canvas.w + i])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", canvas.w, canvas.h, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
            + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def ico_bytes(canvases):
    """An icon file with one 32-bit DIB image (with its AND mask) per size."""
    images = []
    for c in canvases:
        pixels = c.rgba()
        header = struct.pack("<IiiHHIIiiII", 40, c.w, c.h * 2, 1, 32, 0, 0, 0, 0, 0, 0)
        xor = bytearray()
        for j in reversed(range(c.h)):
            for i in range(c.w):
                r, g, b, a = pixels[j * c.w + i]
                xor.extend((b, g, r, a))
        mask_row = ((c.w + 31) // 32) * 4
        mask = bytearray()
        for j in reversed(range(c.h)):
            row = bytearray(mask_row)
            for i in range(c.w):
                if pixels[j * c.w + i][3] == 0:
                    row[i // 8] |= 0x80 >> (i % 8)
            mask.extend(row)
        images.append(header + bytes(xor) + bytes(mask))
    out = struct.pack("<HHH", 0, 1, len(canvases))
    offset = 6 + 16 * len(canvases)
    for c, data in zip(canvases, images):
        out += struct.pack("<BBBBHHII", c.w % 256, c.h % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


# ---------------------------------------------------------------------------
# Pictures


def outlined(c, shape, fill, line=INK, width=1.0):
    c.fill(shape, line)
    c.fill(grow(shape, -width), fill)


def close_picture():
    """Close picture of the side panels: a white cross on a red disc."""
    c = Canvas(16, 16)
    disc = circle(8, 8, 7.5)
    outlined(c, disc, RED, DARK_RED)
    c.fill(union(segment(5.2, 5.2, 10.8, 10.8, 2.0), segment(10.8, 5.2, 5.2, 10.8, 2.0)), WHITE)
    return c


def triangle(x_tip, x_base, top=3.5, bottom=12.5):
    """A triangle pointing left or right, its tip on the middle line."""
    return polygon([(x_tip, 8.0), (x_base, top), (x_base, bottom)])


def month_prev():
    return Canvas(16, 16).fill(triangle(4.0, 11.5), INK)


def month_next():
    return Canvas(16, 16).fill(triangle(12.0, 4.5), INK)


def month_prev6():
    return Canvas(16, 16).fill(union(triangle(1.5, 8.0), triangle(7.5, 14.0)), INK)


def month_next6():
    return Canvas(16, 16).fill(union(triangle(14.5, 8.0), triangle(8.5, 2.0)), INK)


def month_today():
    """Back to the current month: a red dot."""
    c = Canvas(16, 16)
    outlined(c, circle(8, 8, 4.5), RED, DARK_RED)
    return c


def telkind_home():
    c = Canvas(16, 16)
    body = box(3, 7.5, 13, 15)
    outlined(c, body, PAPER)
    c.fill(box(6.5, 10, 9.5, 15), BROWN)                  # door
    c.fill(box(10.5, 2.5, 12.5, 6.5), DARK_RED)            # chimney
    roof = polygon([(0.5, 8.5), (8, 1.0), (15.5, 8.5)])
    outlined(c, roof, RED, DARK_RED)
    return c


def telkind_office():
    c = Canvas(16, 16)
    outlined(c, box(3, 1, 13, 15), BLUE)
    for y in (3, 6, 9):
        for x in (5, 9):
            c.fill(box(x, y, x + 2, y + 2), LIGHT_BLUE)
    c.fill(box(7, 12, 9, 15), LIGHT_BLUE)                 # entrance
    return c


def telkind_handy():
    c = Canvas(16, 16)
    c.fill(box(4, 0.5, 12, 15.5, 1.8), INK)
    c.fill(box(5.5, 2.5, 10.5, 7.5, 0.5), LIGHT_BLUE)     # screen
    for row in range(3):
        for col in range(3):
            c.fill(box(5.5 + col * 2, 9 + row * 2, 6.5 + col * 2, 10 + row * 2), LIGHT_GREY)
    return c


MOON_FRACTIONS = [0.12, 0.25, 0.50, 0.72, 0.88, 1.00]


def moon(k):
    """Moon picture k: the lit part of the disc, always on the right side.

    The terminator is the half-ellipse x = (1 - 2f) * sqrt(R^2 - y^2) for the
    lit fraction f: a crescent for small f, half at 0.5, gibbous above it,
    the full disc at 1.
    """
    size, cx, cy, r = 24, 12.0, 12.0, 10.5
    f = MOON_FRACTIONS[k]
    c = Canvas(size, size)
    disc = circle(cx, cy, r)
    c.fill(disc, MOON_RIM)
    inner = grow(disc, -1.0)
    c.fill(inner, MOON_DARK)
    ri = r - 1.0
    q = 1.0 - 2.0 * f

    def lit(x, y):
        dy = y - cy
        if abs(dy) >= ri:
            return 1.0
        edge = q * math.sqrt(ri * ri - dy * dy)
        return edge - (x - cx)  # negative on the lit side of the terminator
    c.fill(intersect(inner, lit), MOON_LIT)
    return c


def printer():
    c = Canvas(16, 16)
    outlined(c, box(3.5, 1, 12.5, 7), WHITE)                       # paper in
    outlined(c, box(1, 5.5, 15, 12, 1.5), GREY)                    # body
    outlined(c, box(3.5, 9.5, 12.5, 15), WHITE)                    # paper out
    c.fill(box(5, 11.5, 11, 12.3), MID_GREY)
    c.fill(box(5, 13.2, 9.5, 14), MID_GREY)
    c.fill(circle(12.6, 7.6, 0.9), (0x3C, 0xB0, 0x4A))             # power lamp
    return c


def search():
    c = Canvas(16, 16)
    c.fill(segment(9.8, 9.8, 14.2, 14.2, 3.0), INK)
    c.fill(circle(6.5, 6.5, 5.5), INK)
    c.fill(circle(6.5, 6.5, 3.8), LIGHT_BLUE)
    c.fill(circle(5.4, 5.2, 1.2), WHITE, 0.8)
    return c


def week():
    """The weekly view: a sheet with a blue head and one row a day."""
    c = Canvas(16, 16)
    outlined(c, box(1.5, 1, 14.5, 15), WHITE)
    c.fill(box(1.5, 1, 14.5, 4), BLUE)
    for y in (6, 8, 10, 12):
        c.fill(box(2.5, y, 13.5, y + 1), LIGHT_GREY)
    c.fill(box(5, 4, 6, 14), MID_GREY)                             # day-number column
    c.fill(box(2.5, 13, 5, 14), RED)                               # a red Sunday mark
    return c


# Calendar sheet geometry per icon size, on whole pixels so that it stays
# crisp: page box, border, bottom of the red head, ring x positions, ring
# width and top, grid origin, pitch, dot size, columns and rows.
CALENDAR = {
    16: dict(page=(1, 2, 15, 15), border=1, head=6, rings=(4.5, 11.5), ring_w=1.0, ring_top=0.75,
             grid=(4, 8), pitch=(3, 3), dot=2, cols=3, rows=2, radius=1.0),
    24: dict(page=(1, 3, 23, 23), border=1, head=8, rings=(7, 17), ring_w=2.0, ring_top=1.0,
             grid=(3, 10), pitch=(4, 4), dot=2, cols=5, rows=3, radius=1.5),
    32: dict(page=(2, 4, 30, 31), border=2, head=11, rings=(10, 22), ring_w=2.0, ring_top=1.25,
             grid=(6, 13), pitch=(3, 4), dot=2, cols=7, rows=4, radius=2.0),
    48: dict(page=(3, 6, 45, 46), border=2, head=16, rings=(15.5, 32.5), ring_w=3.0, ring_top=1.75,
             grid=(8, 19), pitch=(5, 5), dot=3, cols=7, rows=5, radius=2.5),
    22: dict(page=(1, 3, 21, 21), border=1, head=8, rings=(7, 15), ring_w=2.0, ring_top=1.0,
             grid=(4, 10), pitch=(3, 3), dot=2, cols=5, rows=3, radius=1.5),
}


def scaled(g, k):
    """A drawing's geometry at k times its size (whole k keeps edges crisp)."""
    def mul(v):
        if isinstance(v, tuple):
            return tuple(x * k for x in v)
        return v * k
    return {key: (v if key in ("cols", "rows") else mul(v)) for key, v in g.items()}


for _size, _k in ((64, 2), (128, 4), (256, 8)):
    CALENDAR[_size] = scaled(CALENDAR[32], _k)

# The sizes of the icon theme's folders.
THEME_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def calendar_page(size):
    """A calendar sheet: binder rings, a red head and a grid of days whose
    first column (Sunday) is red and one day is marked blue."""
    g = CALENDAR[size]
    c = Canvas(size, size)
    x0, y0, x1, y1 = g["page"]
    page = box(x0, y0, x1, y1, g["radius"])
    outlined(c, page, WHITE, INK, g["border"])
    inner = grow(page, -g["border"])
    c.fill(intersect(inner, box(0, 0, size, g["head"])), RED)
    for x in g["rings"]:
        c.fill(segment(x, g["ring_top"], x, y0 + (g["head"] - y0) * 0.45, g["ring_w"]), INK)
    gx, gy = g["grid"]
    px, py = g["pitch"]
    d = g["dot"]
    for row in range(g["rows"]):
        for col in range(g["cols"]):
            colour = RED if col == 0 else MID_GREY
            if size > 16 and (row, col) == (g["rows"] // 2, g["cols"] - 3):
                colour = BLUE
            x, y = gx + col * px, gy + row * py
            c.fill(box(x, y, x + d, y + d), colour)
    return c


def mesira():
    return calendar_page(16)


def diary():
    c = Canvas(16, 16)
    c.fill(box(4, 2, 14, 15), PAPER)                               # page edges
    c.fill(box(4, 14, 14, 15), LIGHT_GREY)
    outlined(c, box(2.5, 1, 13, 14, 0.8), BROWN, DARK_BROWN)       # cover
    c.fill(box(3.5, 1.5, 5, 13.5), DARK_BROWN)                     # spine
    outlined(c, box(6.5, 3.5, 11.5, 7), PAPER, DARK_BROWN)         # label
    c.fill(box(10, 13, 11.2, 16), RED)                             # ribbon
    return c


def diary_list():
    """List of the month's diary days."""
    c = Canvas(16, 16)
    for y in (2.5, 6.5, 10.5):
        c.fill(box(1.5, y, 4, y + 2.5), BLUE)
        c.fill(box(5.5, y + 0.5, 14.5, y + 2), INK)
    return c


def layout():
    """Widens a panel over the whole window and back: a double arrow between two bars."""
    c = Canvas(16, 16)
    c.fill(box(0.5, 2, 2, 14), INK)
    c.fill(box(14, 2, 15.5, 14), INK)
    c.fill(box(5, 7.2, 11, 8.8), BLUE)
    c.fill(polygon([(2.8, 8), (6.3, 4.5), (6.3, 11.5)]), BLUE)
    c.fill(polygon([(13.2, 8), (9.7, 4.5), (9.7, 11.5)]), BLUE)
    return c


def undo():
    c = Canvas(16, 16)
    cx, cy, r = 8.5, 9.0, 4.5
    c.fill(arc(cx, cy, r, 2.2, -70, 180), BLUE)
    tip = cx - r
    c.fill(polygon([(tip - 3.6, cy - 0.6), (tip + 3.6, cy - 0.6), (tip, cy + 4.0)]), BLUE)
    return c


def save():
    c = Canvas(16, 16)
    outlined(c, polygon([(1, 1), (13, 1), (15, 3), (15, 15), (1, 15)]), BLUE)
    c.fill(box(4, 1, 12, 6), LIGHT_GREY)
    c.fill(box(9, 2, 11, 5), INK)
    c.fill(box(3.5, 8.5, 12.5, 15), WHITE)
    c.fill(box(5, 10.5, 11, 11.3), MID_GREY)
    c.fill(box(5, 12.5, 11, 13.3), MID_GREY)
    return c


def alarm_bell():
    c = Canvas(16, 16)
    bell = union(circle(8, 6.5, 4.5),
                 polygon([(3.5, 6.5), (12.5, 6.5), (14, 12), (2, 12)]),
                 box(1.5, 11, 14.5, 13, 1.0))
    c.fill(circle(8, 14, 1.8), INK)                                # clapper
    outlined(c, bell, YELLOW)
    c.fill(circle(8, 1.6, 1.2), INK)                               # knob
    c.fill(circle(6.2, 5.6, 1.1), WHITE, 0.7)                       # shine
    return c


def dialer():
    """The phone pad: a desk telephone."""
    c = Canvas(16, 16)
    base = polygon([(4, 7.5), (12, 7.5), (15, 15), (1, 15)])
    outlined(c, base, GREY)
    handset = union(box(1, 2.5, 15, 5.5, 1.5), box(1, 2.5, 4.5, 7, 1.2), box(11.5, 2.5, 15, 7, 1.2))
    c.fill(handset, INK)
    for row in range(2):
        for col in range(3):
            c.fill(box(5 + col * 2.3, 9.5 + row * 2.3, 6.3 + col * 2.3, 10.8 + row * 2.3), WHITE)
    return c


def csv_arrow():
    """Decoration of the CSV window: the column list feeds the fields on the left."""
    c = Canvas(32, 32)
    arrow = polygon([(3, 16), (15, 5), (15, 11), (29, 11), (29, 21), (15, 21), (15, 27)])
    outlined(c, arrow, BLUE, INK, 1.5)
    return c


PICTURE_SET = {
    "close.png": close_picture,
    "month_prev.png": month_prev,
    "month_next.png": month_next,
    "month_prev6.png": month_prev6,
    "month_next6.png": month_next6,
    "month_today.png": month_today,
    "telkind_home.png": telkind_home,
    "telkind_office.png": telkind_office,
    "telkind_handy.png": telkind_handy,
    "print.png": printer,
    "search.png": search,
    "week.png": week,
    "mesira.png": mesira,
    "diary.png": diary,
    "diary_list.png": diary_list,
    "layout.png": layout,
    "undo.png": undo,
    "save.png": save,
    "alarm.png": alarm_bell,
    "dialer.png": dialer,
    "csv_arrow.png": csv_arrow,
}
for _k in range(6):
    PICTURE_SET[f"moon{_k}.png"] = (lambda k: lambda: moon(k))(_k)


def write_if_changed(path, data):
    if not path.exists() or path.read_bytes() != data:
        path.write_bytes(data)
        print(f"wrote {path.relative_to(ROOT)}")


def main():
    PICTURES.mkdir(parents=True, exist_ok=True)
    for name, draw in PICTURE_SET.items():
        write_if_changed(PICTURES / name, png_bytes(draw()))
    icons = [calendar_page(s) for s in (16, 24, 32, 48)]
    write_if_changed(ROOT / "dist" / "cal.ico", ico_bytes(icons))
    write_if_changed(ROOT / "dist" / "cal.png", png_bytes(icons[-1]))
    for size in THEME_SIZES:
        folder = ROOT / "dist" / "icons" / "hicolor" / f"{size}x{size}" / "apps"
        folder.mkdir(parents=True, exist_ok=True)
        write_if_changed(folder / "kivora.png", png_bytes(calendar_page(size)))


if __name__ == "__main__":
    main()
