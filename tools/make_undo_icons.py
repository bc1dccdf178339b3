#!/usr/bin/env python3
"""Writes the undo and redo pictures of the tool panel's top bar,
resources/images/icons/{undo,redo}{Unable,Enable,Pushed}.png: 32 x 32, 8-bit RGBA.

Each shows a curved arrow (an arc over the top, the head at its left end for undo, at its
right end for redo), drawn with 4 x 4 supersampling: grey when the action is unavailable,
light when available, blue while pressed.

Usage: make_undo_icons.py [output folder]   (default: resources/images/icons)
"""
import math
import os
import struct
import sys
import zlib

SIZE = 32
SUB = 4
COLOURS = {"Unable": (90, 99, 107), "Enable": (214, 221, 228), "Pushed": (59, 143, 214)}
CX, CY, R, HALF_WIDTH = 17.0, 19.0, 8.5, 1.6


def in_triangle(p, a, b, c):
    def side(p1, p2, p3):
        return (p1[0] - p3[0]) * (p2[1] - p3[1]) - (p2[0] - p3[0]) * (p1[1] - p3[1])
    d1, d2, d3 = side(p, a, b), side(p, b, c), side(p, c, a)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def covered(x, y):
    """Undo arrow (head at the left), y down."""
    dx, dy = x - CX, y - CY
    dist = math.hypot(dx, dy)
    angle = math.degrees(math.atan2(-dy, dx))  # 0 right, 90 up
    on_arc = abs(dist - R) <= HALF_WIDTH and -30.0 <= angle <= 180.0
    # Head at the arc's left end (angle 180), pointing down.
    tip = (CX - R, CY + 7.0)
    head = in_triangle((x, y), (CX - R - 5.0, CY), (CX - R + 5.0, CY), tip)
    return on_arc or head


def picture(colour, mirror):
    rows = []
    for py in range(SIZE):
        row = bytearray()
        for px in range(SIZE):
            hits = 0
            for sy in range(SUB):
                for sx in range(SUB):
                    x = px + (sx + 0.5) / SUB
                    y = py + (sy + 0.5) / SUB
                    if mirror:
                        x = SIZE - x
                    hits += covered(x, y)
            alpha = int(round(255 * hits / (SUB * SUB)))
            row.extend(bytes(colour) + bytes([alpha]))
        rows.append(bytes(row))
    return rows


def png(rows):
    raw = bytearray()
    for r in rows:
        raw.append(0)
        raw.extend(r)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, len(rows), 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "resources", "images", "icons")
    os.makedirs(out, exist_ok=True)
    for name, mirror in (("undo", False), ("redo", True)):
        for state, colour in COLOURS.items():
            with open(os.path.join(out, name + state + ".png"), "wb") as f:
                f.write(png(picture(colour, mirror)))


if __name__ == "__main__":
    main()
