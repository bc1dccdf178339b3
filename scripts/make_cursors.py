#!/usr/bin/env python3
"""Draws the program's tool cursors and writes them as Windows cursor files (".cur").

Each cursor is a 32 x 32 picture, white strokes with a black outline on a transparent
ground, drawn so that the point the tool acts on lies at the picture's centre (16, 16),
which is also the hot spot stored in the file. The files go to resources/images/cur/
(embedded as ":/images/cur/<name>.cur").

Usage: python3 scripts/make_cursors.py [output folder]
Only the standard library is used; run it again after changing a drawing.
"""
import math
import os
import struct
import sys

SIZE = 32
SAMPLES = 4  # per axis, for anti-aliased edges
HOT = (16, 16)

WHITE = (255, 255, 255)
RED = (230, 60, 60)
GREEN = (60, 200, 90)
BLUE = (70, 140, 240)


# ---------------------------------------------------------------- distance functions
# Each returns the signed distance (pixels) from a point to the shape's ink: <= 0 inside.

def _seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    ll = dx * dx + dy * dy
    t = 0.0 if ll == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / ll))
    qx, qy = ax + t * dx, ay + t * dy
    return math.hypot(px - qx, py - qy)


def seg(a, b, width=2.0):
    return lambda x, y: _seg_dist(x, y, a[0], a[1], b[0], b[1]) - width / 2


def polyline(points, width=2.0):
    parts = [seg(points[i], points[i + 1], width) for i in range(len(points) - 1)]
    return lambda x, y: min(p(x, y) for p in parts)


def ring(c, r, width=2.0, dashes=0, start=0.0, end=2 * math.pi):
    def f(x, y):
        a = math.atan2(y - c[1], x - c[0]) % (2 * math.pi)
        if not (start <= a <= end or start <= a + 2 * math.pi <= end):
            return 1e9
        if dashes and int(a / (2 * math.pi) * dashes * 2) % 2:
            return 1e9
        return abs(math.hypot(x - c[0], y - c[1]) - r) - width / 2
    return f


def disc(c, r):
    return lambda x, y: math.hypot(x - c[0], y - c[1]) - r


def polygon(points):
    n = len(points)

    def f(x, y):
        inside = False
        d = 1e9
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[(i + 1) % n]
            d = min(d, _seg_dist(x, y, ax, ay, bx, by))
            if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                inside = not inside
        return -d if inside else d
    return f


def rect_outline(x0, y0, x1, y1, width=2.0, dashed=False):
    edges = [((x0, y0), (x1, y0)), ((x1, y0), (x1, y1)), ((x1, y1), (x0, y1)), ((x0, y1), (x0, y0))]

    def f(x, y):
        best = 1e9
        for a, b in edges:
            d = _seg_dist(x, y, a[0], a[1], b[0], b[1]) - width / 2
            if dashed:
                along = abs(x - a[0]) + abs(y - a[1])
                if int(along / 3) % 2:
                    continue
            best = min(best, d)
        return best
    return f


def arrow_head(tip, direction, length=5.0, half_width=3.5):
    dx, dy = direction
    n = math.hypot(dx, dy)
    dx, dy = dx / n, dy / n
    bx, by = tip[0] - dx * length, tip[1] - dy * length
    return polygon([tip, (bx - dy * half_width, by + dx * half_width), (bx + dy * half_width, by - dx * half_width)])


def crosshair(gap=2.0, arm=5.0):
    cx, cy = HOT
    return [seg((cx - gap - arm, cy), (cx - gap, cy), 1.5), seg((cx + gap, cy), (cx + gap + arm, cy), 1.5),
            seg((cx, cy - gap - arm), (cx, cy - gap), 1.5), seg((cx, cy + gap), (cx, cy + gap + arm), 1.5)]


# ---------------------------------------------------------------- the cursors
# A cursor is a list of (shape, colour) drawn in order; every shape gets a black outline.

def centre_dot(colour=WHITE):
    return [(disc(HOT, 1.5), colour)]


def cursors():
    c = HOT
    out = {}
    out["圆形选"] = [(ring(c, 11, 1.8, dashes=12), WHITE)] + [(s, WHITE) for s in crosshair()]
    out["矩形选"] = [(rect_outline(4, 7, 28, 25, 1.8, dashed=True), WHITE)] + [(s, WHITE) for s in crosshair()]
    out["线形选"] = [(polyline([(3, 26), (10, 14), (16, 16), (23, 6), (29, 9)], 2.0), WHITE)] + centre_dot(GREEN)
    out["截面距离"] = [(polygon([(3, 20), (14, 12), (29, 12), (18, 20)]), BLUE),
                   (seg((16, 3), (16, 29), 1.6), WHITE), (arrow_head((16, 3), (0, -1), 4, 3), WHITE),
                   (arrow_head((16, 29), (0, 1), 4, 3), WHITE)] + centre_dot(RED)
    out["投影距离"] = [(seg((4, 27), (28, 27), 1.6), WHITE), (seg((16, 5), (16, 25), 1.6), WHITE),
                   (arrow_head((16, 26), (0, 1), 4, 3), WHITE), (disc((16, 5), 2.2), RED)] + centre_dot(RED)
    out["直线距离"] = [(seg((5, 27), (27, 5), 1.8), WHITE), (seg((2, 24), (8, 30), 1.6), WHITE),
                   (seg((24, 2), (30, 8), 1.6), WHITE)] + centre_dot(RED)
    out["角度"] = [(seg((16, 16), (30, 16), 1.8), WHITE), (seg((16, 16), (26, 3), 1.8), WHITE),
                 (ring(c, 7, 1.6, start=math.radians(290), end=math.radians(360)), GREEN)] + centre_dot(RED)
    out["文字标注"] = [(seg((9, 6), (23, 6), 2.4), WHITE), (seg((16, 6), (16, 26), 2.4), WHITE),
                   (seg((12, 26), (20, 26), 2.0), WHITE)] + centre_dot(RED)
    out["擦除"] = [(polygon([(16, 16), (24, 8), (31, 15), (23, 23)]), WHITE),
                 (polygon([(16, 16), (20, 12), (27, 19), (23, 23)]), RED)]
    pencil = [(polygon([(16, 16), (18, 10), (29, 0.5), (31.5, 3), (22, 14)]), WHITE),
              (polygon([(16, 16), (17.2, 12.4), (19.6, 14.8)]), (40, 40, 40))]
    out["画笔"] = pencil
    out["画笔_pressed"] = pencil + [(ring(c, 4, 1.4), GREEN)]
    out["祛痘"] = [(ring(c, 9, 1.8), WHITE), (disc(c, 3), (200, 120, 90))]
    out["祛痘_pressed"] = [(ring(c, 9, 1.8), GREEN), (ring(c, 5.5, 1.2), GREEN), (disc(c, 2), WHITE)]
    # Spot removal: a dashed ring around small brown spots, crossed out.
    out["祛斑"] = [(ring(c, 10, 1.8, dashes=10), WHITE), (disc((13, 14), 2.0), (150, 95, 60)),
                 (disc((19, 17), 1.6), (150, 95, 60)), (seg((10, 22), (22, 10), 1.6), RED)]
    out["旋转"] = [(ring(c, 10, 2.2, start=math.radians(30), end=math.radians(330)), WHITE),
                 (arrow_head((24.7, 10.5), (0.2, 1), 6, 4), WHITE)] + centre_dot()
    move = []
    for d in ((1, 0), (-1, 0), (0, 1), (0, -1)):
        move.append((seg((16 + d[0] * 2, 16 + d[1] * 2), (16 + d[0] * 10, 16 + d[1] * 10), 2.0), WHITE))
        move.append((arrow_head((16 + d[0] * 15, 16 + d[1] * 15), d, 5.5, 4), WHITE))
    out["移动"] = move + centre_dot()
    out["缩放"] = [(ring(c, 8, 2.2), WHITE), (seg((22, 22), (30, 30), 3.5), WHITE),
                 (seg((12, 16), (20, 16), 1.8), WHITE), (seg((16, 12), (16, 20), 1.8), WHITE)]
    # A syringe lying from the top right down to the needle tip at the centre.
    def syringe(plunger_in):
        shift = 3 if plunger_in else 0
        return [(seg((16, 16), (21, 11), 1.2), WHITE),
                (polygon([(20, 10), (22, 12), (29 - shift, 5 + shift), (27 - shift, 3 + shift)]), BLUE),
                (seg((29 - shift, 3 + shift), (31 - shift, 5 + shift), 1.2), WHITE),
                (seg((30 - shift, 4 + shift), (32, 2), 1.6), WHITE),
                (polygon([(21, 11), (22, 12), (24, 10), (23, 9)]), RED if plunger_in else WHITE)]
    out["injector_nor"] = syringe(False)
    out["injector_push"] = syringe(True) + [(ring(c, 3, 1.0), RED)]
    return out


# ---------------------------------------------------------------- raster and file

def render(shapes):
    """Returns SIZE x SIZE rows of (r, g, b, a), row 0 at the top."""
    pixels = []
    offsets = [(i + 0.5) / SAMPLES for i in range(SAMPLES)]
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for oy in offsets:
                for ox in offsets:
                    x, y = px + ox, py + oy
                    colour = None
                    for shape, fill in shapes:
                        d = shape(x, y)
                        if d <= 0.0:
                            colour = fill
                        elif d <= 1.2:
                            colour = (0, 0, 0)
                    if colour is not None:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1.0
            n = SAMPLES * SAMPLES
            a = acc[3] / n
            if a > 0:
                row.append((round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(a * 255)))
            else:
                row.append((0, 0, 0, 0))
        pixels.append(row)
    return pixels


def cur_bytes(pixels, hot):
    """A Windows cursor file with one 32-bit image (BGRA rows bottom-up and an AND mask)."""
    xor = bytearray()
    for row in reversed(pixels):
        for r, g, b, a in row:
            xor += bytes((b, g, r, a))
    mask_row_bytes = ((SIZE + 31) // 32) * 4
    andmask = bytearray()
    for row in reversed(pixels):
        bits = bytearray(mask_row_bytes)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        andmask += bits
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(xor) + len(andmask), 0, 0, 0, 0)
    image = header + xor + andmask
    icondir = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, hot[0], hot[1], len(image), 6 + 16)
    return icondir + entry + image


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources", "images", "cur")
    os.makedirs(folder, exist_ok=True)
    for name, shapes in cursors().items():
        path = os.path.join(folder, name + ".cur")
        with open(path, "wb") as f:
            f.write(cur_bytes(render(shapes), HOT))
        print(path)


if __name__ == "__main__":
    main()
