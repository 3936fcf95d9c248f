#!/usr/bin/env python3
"""Draws the status window's pictures as 16-colour XPM files.

Run from anywhere: python3 app/pictures/draw.py
Each picture is drawn on a 32x32 grid; the small variants are drawn from the
same shapes on a 16x16 grid. The output is C++-ready XPM (const char* const).
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

# The classic 16-colour palette, plus transparency.
PALETTE = {
    '.': 'None',
    'k': '#000000',  # black
    'r': '#800000',  # maroon
    'g': '#008000',  # green
    'o': '#808000',  # olive
    'n': '#000080',  # navy
    'p': '#800080',  # purple
    't': '#008080',  # teal
    's': '#C0C0C0',  # silver
    'd': '#808080',  # grey
    'R': '#FF0000',  # red
    'L': '#00FF00',  # lime
    'Y': '#FFFF00',  # yellow
    'B': '#0000FF',  # blue
    'F': '#FF00FF',  # fuchsia
    'A': '#00FFFF',  # aqua
    'W': '#FFFFFF',  # white
}


class Grid:
    def __init__(self, size):
        self.size = size
        self.px = [['.'] * size for _ in range(size)]

    def put(self, x, y, c):
        if 0 <= x < self.size and 0 <= y < self.size:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        """Filled rectangle, both corners inclusive."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.put(x, y0, c)
            self.put(x, y1, c)
        for y in range(y0, y1 + 1):
            self.put(x0, y, c)
            self.put(x1, y, c)

    def line(self, x0, y0, x1, y1, c, width=1):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx = 1 if x0 < x1 else -1
        sy = 1 if y0 < y1 else -1
        err = dx + dy
        while True:
            for ox in range(width):
                for oy in range(width):
                    self.put(x0 + ox, y0 + oy, c)
            if x0 == x1 and y0 == y1:
                break
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def path(self, points, c, width=1):
        for (a, b) in zip(points, points[1:]):
            self.line(a[0], a[1], b[0], b[1], c, width)

    def xpm(self, name):
        used = sorted({c for row in self.px for c in row}, key=lambda c: list(PALETTE).index(c))
        assert len([c for c in used if c != '.']) <= 16
        lines = ['/* XPM */', 'static const char* const %s[] = {' % name,
                 '"%d %d %d 1",' % (self.size, self.size, len(used))]
        lines += ['"%s c %s",' % (c, PALETTE[c]) for c in used]
        rows = ['"%s"' % ''.join(row) for row in self.px]
        lines += [r + ',' for r in rows[:-1]] + [rows[-1], '};', '']
        return '\n'.join(lines)


# --- Upright battery (the charge pictures) ---------------------------------
# On the 32 grid the body spans x 9..22, y 5..30 and the terminal x 13..18,
# y 2..4. The small grid uses its own coordinates, chosen so the shapes stay
# readable at 16 pixels.

def battery(g, level, charge='B'):
    """An upright battery; level is the charged fraction of the inside, 0..1."""
    if g.size == 32:
        bx0, by0, bx1, by1 = 9, 5, 22, 30
        tx0, ty0, tx1 = 13, 2, 18
    else:
        bx0, by0, bx1, by1 = 4, 2, 11, 15
        tx0, ty0, tx1 = 6, 0, 9
    g.rect(tx0, ty0, tx1, by0 - 1, 'd')
    g.frame(tx0, ty0, tx1, by0 - 1, 'k')
    g.rect(bx0, by0, bx1, by1, 'W')
    g.frame(bx0, by0, bx1, by1, 'k')
    inside = by1 - by0 - 1
    rows = int(round(inside * level))
    if level > 0 and rows == 0:
        rows = 1
    if rows:
        g.rect(bx0 + 1, by1 - rows, bx1 - 1, by1 - 1, charge)
        # A highlight down the left keeps the cell from looking flat.
        g.rect(bx0 + 1, by1 - rows, bx0 + 1, by1 - 1, 'A' if charge == 'B' else 'W')
        g.rect(bx1 - 1, by1 - rows, bx1 - 1, by1 - 1, 'n' if charge == 'B' else 'o')
    # Shade the right edge of the case.
    g.rect(bx1 + 1, by0 + 1, bx1 + 1, by1 + 1, 'd')
    g.rect(bx0 + 1, by1 + 1, bx1 + 1, by1 + 1, 'd')


def exclamation(g):
    if g.size == 32:
        g.rect(26, 8, 29, 21, 'R')
        g.rect(26, 25, 29, 28, 'R')
        g.frame(25, 7, 30, 22, 'r')
        g.frame(25, 24, 30, 29, 'r')
    else:
        g.rect(13, 4, 14, 10, 'R')
        g.rect(13, 12, 14, 13, 'R')


def cross(g):
    if g.size == 32:
        g.line(3, 4, 27, 28, 'R', 3)
        g.line(27, 4, 3, 28, 'R', 3)
    else:
        g.line(1, 2, 13, 14, 'R', 2)
        g.line(13, 2, 1, 14, 'R', 2)


def batt1(size):
    g = Grid(size)
    battery(g, 1.0)
    return g


def batt2(size):
    g = Grid(size)
    battery(g, 0.5)
    return g


def batt3(size):
    g = Grid(size)
    battery(g, 0.12)
    exclamation(g)
    return g


def batt4(size):
    g = Grid(size)
    battery(g, 0.04)
    cross(g)
    return g


def yellow_battery(size):
    """The mains icon's own picture: the battery half filled yellow."""
    g = Grid(size)
    battery(g, 0.5, charge='Y')
    return g


# --- Mains plug ------------------------------------------------------------

def plug_picture(size):
    """The mains plug with its cable."""
    g = Grid(size)
    if size == 32:
        cx, cy = big_plug(g, 9, 8, prongs='s')
        g.path([(cx, cy), (cx, cy + 3), (cx - 3, cy + 7), (cx - 8, cy + 8), (cx - 11, cy + 6),
                (cx - 11, cy + 3), (cx - 8, cy + 1)], 'k', 2)
        g.path([(cx + 1, cy + 7), (cx + 6, cy + 9), (cx + 14, cy + 9)], 'k', 2)
        g.path([(cx - 3, cy + 7), (cx + 1, cy + 7)], 'k', 2)
    else:
        cx, cy = small_plug(g, 4, 4, prongs='s')
        g.path([(cx, cy), (cx, cy + 2), (cx - 3, cy + 4), (cx - 4, cy + 4)], 'k')
        g.path([(cx, cy + 2), (cx + 3, cy + 4), (cx + 7, cy + 4)], 'k')
    return g


def big_plug(g, x, y, prongs='s', body='d'):
    """A 14-pixel-wide plug body with two prongs; returns the cable's start."""
    g.rect(x + 3, y - 7, x + 4, y - 1, prongs)
    g.rect(x + 9, y - 7, x + 10, y - 1, prongs)
    g.frame(x + 2, y - 8, x + 5, y - 1, 'k')
    g.frame(x + 8, y - 8, x + 11, y - 1, 'k')
    g.rect(x + 3, y - 7, x + 4, y - 1, prongs)
    g.rect(x + 9, y - 7, x + 10, y - 1, prongs)
    g.rect(x, y, x + 13, y + 8, body)
    g.frame(x, y, x + 13, y + 8, 'k')
    g.rect(x + 1, y + 1, x + 12, y + 1, 's')
    g.rect(x + 1, y + 1, x + 1, y + 7, 's')
    g.put(x, y, '.')
    g.put(x + 13, y, '.')
    g.rect(x + 4, y + 9, x + 9, y + 12, body)
    g.frame(x + 4, y + 9, x + 9, y + 12, 'k')
    g.rect(x + 5, y + 13, x + 8, y + 13, 'k')
    return (x + 6, y + 14)


def small_plug(g, x, y, prongs='s', body='d'):
    g.rect(x + 1, y - 3, x + 1, y - 1, prongs)
    g.rect(x + 4, y - 3, x + 4, y - 1, prongs)
    g.rect(x, y, x + 5, y + 3, body)
    g.frame(x, y, x + 5, y + 3, 'k')
    g.rect(x + 2, y + 4, x + 3, y + 4, 'k')
    return (x + 2, y + 5)


# --- The program's icon ------------------------------------------------------

def program_icon(size):
    """An upright battery, grey top with a red plus, lower half yellow with a
    red minus; a grey plug with yellow prongs at its upper left whose grey
    cable curls down below it."""
    g = Grid(size)
    if size == 32:
        bx0, by0, bx1, by1 = 14, 4, 28, 30
        g.rect(18, 1, 24, 3, 'd')
        g.frame(18, 1, 24, 3, 'k')
        g.rect(bx0, by0, bx1, by1, 's')
        g.frame(bx0, by0, bx1, by1, 'k')
        mid = (by0 + by1) // 2
        g.rect(bx0 + 1, mid, bx1 - 1, by1 - 1, 'Y')
        g.rect(bx0 + 1, by0 + 1, bx1 - 1, mid - 1, 'd')
        g.rect(bx0 + 1, by0 + 1, bx0 + 2, mid - 1, 's')
        g.rect(bx0 + 1, mid, bx0 + 2, by1 - 1, 'W')
        g.rect(bx1 - 1, mid, bx1 - 1, by1 - 1, 'o')
        g.rect(bx0, mid, bx1, mid, 'k')
        # plus on the grey top, minus on the yellow
        cx = (bx0 + bx1) // 2
        g.rect(cx - 3, 9, cx + 3, 10, 'R')
        g.rect(cx - 1, 7, cx, 12, 'R')
        g.rect(cx - 3, 22, cx + 3, 23, 'R')
        # the plug at the upper left, its cable curling down below it
        px, py = 1, 8
        g.rect(px + 2, py - 6, px + 3, py - 1, 'Y')
        g.rect(px + 7, py - 6, px + 8, py - 1, 'Y')
        g.frame(px + 1, py - 7, px + 4, py - 1, 'k')
        g.frame(px + 6, py - 7, px + 9, py - 1, 'k')
        g.rect(px + 2, py - 6, px + 3, py - 1, 'Y')
        g.rect(px + 7, py - 6, px + 8, py - 1, 'Y')
        g.rect(px, py, px + 10, py + 6, 'd')
        g.frame(px, py, px + 10, py + 6, 'k')
        g.rect(px + 1, py + 1, px + 9, py + 1, 's')
        g.rect(px + 3, py + 7, px + 7, py + 9, 'd')
        g.frame(px + 3, py + 7, px + 7, py + 9, 'k')
        # cable: down from the plug, one curl, and away under the battery
        cable = [(5, 18), (5, 20), (4, 21), (2, 22), (1, 24), (1, 26), (2, 28), (4, 29), (6, 29),
                 (8, 28), (9, 26), (9, 24), (8, 22), (6, 22), (5, 24), (5, 26), (6, 28), (8, 30),
                 (12, 30)]
        g.path([(x + 1, y + 1) for (x, y) in cable], 'k')
        g.path(cable, 'd', 2)
    else:
        bx0, by0, bx1, by1 = 7, 2, 14, 15
        g.rect(9, 0, 12, 1, 'd')
        g.frame(9, 0, 12, 1, 'k')
        g.rect(bx0, by0, bx1, by1, 'd')
        g.frame(bx0, by0, bx1, by1, 'k')
        mid = 9
        g.rect(bx0 + 1, mid, bx1 - 1, by1 - 1, 'Y')
        g.rect(bx0, mid - 1, bx1, mid - 1, 'k')
        g.rect(9, 5, 12, 5, 'R')
        g.rect(10, 4, 11, 6, 'R')
        g.rect(9, 11, 12, 12, 'R')
        g.rect(9, 12, 12, 12, 'Y')
        g.rect(1, 0, 1, 2, 'Y')
        g.rect(4, 0, 4, 2, 'Y')
        g.rect(0, 3, 5, 6, 'd')
        g.frame(0, 3, 5, 6, 'k')
        g.path([(2, 7), (2, 9), (1, 11), (2, 13), (4, 12), (4, 10), (3, 11), (4, 14), (6, 15)], 'd')
    return g


PICTURES = [
    ('batt1', batt1), ('batt2', batt2), ('batt3', batt3), ('batt4', batt4),
    ('batthalf', yellow_battery), ('plug', plug_picture), ('plim', program_icon),
]
SMALL = {'batt1', 'batt2', 'batt3', 'batt4', 'plim'}


def main():
    for name, draw in PICTURES:
        for size in (32, 16) if name in SMALL else (32,):
            fname = name if size == 32 else name + '16'
            with open(os.path.join(HERE, fname + '.xpm'), 'w') as f:
                f.write(draw(size).xpm(fname + '_xpm'))


if __name__ == '__main__':
    main()
