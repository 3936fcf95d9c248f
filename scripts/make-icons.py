#!/usr/bin/env python3
"""Writes the desktop icons in data/icons/ from the program's own pictures:
the 16-pixel picture (app/pictures/plim16.xpm) as the 16x16 PNG, the 32-pixel
one (app/pictures/plim.xpm) as the 32x32 PNG and, taken to 48x48 pixel for
pixel (every other row and column twice), as the 48x48 PNG, and as the
scalable SVG, one square per pixel. Nearest-neighbour steps keep pixel art
sharp; at 48 the 32-pixel picture keeps the cable's curl that the 16-pixel
one has no room for.

Run from anywhere: python3 scripts/make-icons.py [OUTPUT-FOLDER]
(the folder defaults to data/icons). With --check it writes nothing and
exits with status 1 when data/icons differs from what it would write.
Only the standard library is used, and the output is the same on every run.
"""

import filecmp
import os
import re
import struct
import sys
import tempfile
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
PICTURES = os.path.join(ROOT, "app", "pictures")
ICONS = os.path.join(ROOT, "data", "icons")


def read_xpm(path):
    """Returns the picture as rows of (r, g, b, a) pixels."""
    with open(path) as f:
        strings = re.findall(r'"((?:[^"\\]|\\.)*)"', f.read())
    width, height, ncolors, cpp = (int(v) for v in strings[0].split()[:4])
    colors = {}
    for line in strings[1:1 + ncolors]:
        key, rest = line[:cpp], line[cpp:].split()
        value = rest[rest.index("c") + 1]
        if value.lower() == "none":
            colors[key] = (0, 0, 0, 0)
        else:
            colors[key] = (int(value[1:3], 16), int(value[3:5], 16), int(value[5:7], 16), 255)
    rows = []
    for line in strings[1 + ncolors:1 + ncolors + height]:
        rows.append([colors[line[i:i + cpp]] for i in range(0, width * cpp, cpp)])
    return rows


def scaled(rows, size):
    """Nearest-neighbour scaling to size x size."""
    n = len(rows)
    return [[rows[y * n // size][x * n // size] for x in range(size)] for y in range(size)]


def png(rows):
    height, width = len(rows), len(rows[0])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def svg(rows):
    """One path per colour, each pixel run of a row one rectangle."""
    size = len(rows)
    runs = {}
    for y, row in enumerate(rows):
        x = 0
        while x < len(row):
            px = row[x]
            end = x
            while end < len(row) and row[end] == px:
                end += 1
            if px[3]:
                runs.setdefault(px[:3], []).append("M%d %dh%dv1h-%dz" % (x, y, end - x, end - x))
            x = end
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d"'
             ' shape-rendering="crispEdges">' % (size, size, size, size)]
    for color in sorted(runs):
        lines.append('<path fill="#%02X%02X%02X" d="%s"/>' % (color + ("".join(runs[color]),)))
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def draw_all(icons):
    small = read_xpm(os.path.join(PICTURES, "plim16.xpm"))
    large = read_xpm(os.path.join(PICTURES, "plim.xpm"))
    for size, rows in ((16, small), (32, large), (48, scaled(large, 48))):
        write(os.path.join(icons, "%dx%d" % (size, size), "plim.png"), png(rows))
    write(os.path.join(icons, "scalable", "plim.svg"), svg(large).encode())


def differences(a, b):
    """Files that differ or exist on one side only, between two folders."""
    found = []
    for dirpath, dirnames, filenames in os.walk(a):
        for name in filenames:
            rel = os.path.relpath(os.path.join(dirpath, name), a)
            other = os.path.join(b, rel)
            if not os.path.isfile(other) or not filecmp.cmp(os.path.join(a, rel), other, shallow=False):
                found.append(rel)
    return found


def main():
    if sys.argv[1:] == ["--check"]:
        with tempfile.TemporaryDirectory() as fresh:
            draw_all(fresh)
            stale = differences(fresh, ICONS) + differences(ICONS, fresh)
        if stale:
            sys.stderr.write("data/icons is not what scripts/make-icons.py draws from app/pictures: %s\n"
                             % ", ".join(sorted(set(stale))))
            return 1
        return 0
    draw_all(sys.argv[1] if len(sys.argv) > 1 else ICONS)
    return 0


if __name__ == "__main__":
    sys.exit(main())
