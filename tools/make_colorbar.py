#!/usr/bin/env python3
"""Writes the colour bar of the difference and gradient colour maps,
resources/images/colorbarDatas.png: 16 columns x 256 rows, 8-bit RGB.

Row i is the colour of index i (the renderer reads column 0 of rows 0..255). Index 0 is for
the most negative difference, 128 for none, 255 for the most positive: a ramp from dark blue
through blue, cyan, green and yellow to red and dark red.

Usage: make_colorbar.py [output path]   (default: resources/images/colorbarDatas.png)
"""
import os
import struct
import sys
import zlib

WIDTH = 16
ROWS = 256

# (position in 0..1, (r, g, b)) stops of the ramp.
STOPS = [
    (0.000, (0, 0, 128)),
    (0.125, (0, 0, 255)),
    (0.375, (0, 255, 255)),
    (0.500, (0, 255, 0)),
    (0.625, (255, 255, 0)),
    (0.875, (255, 0, 0)),
    (1.000, (128, 0, 0)),
]


def colour(t):
    for (t0, c0), (t1, c1) in zip(STOPS, STOPS[1:]):
        if t <= t1:
            w = 0.0 if t1 == t0 else (t - t0) / (t1 - t0)
            return tuple(int(round(a + (b - a) * w)) for a, b in zip(c0, c1))
    return STOPS[-1][1]


def png(width, rows):
    raw = bytearray()
    for r in rows:
        raw.append(0)  # filter: none
        raw.extend(bytes(r) * width)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, len(rows), 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "resources", "images", "colorbarDatas.png")
    rows = [colour(i / (ROWS - 1)) for i in range(ROWS)]
    with open(out, "wb") as f:
        f.write(png(WIDTH, rows))


if __name__ == "__main__":
    main()
