#!/usr/bin/env python3
"""Writes the make-up pictures of the eyebrow, double-eyelid and nose-highlight overlays and
the double-eyelid panel icons, under resources/images/makeup/:

  eyebrow/R_<n>.png, eyebrow/L_<n>.png        n = 1..20, 450 x 250
  doubleeyelid/L_<n>.png, doubleeyelid/R_<n>.png  n = 1..6, 460 x 170
  nose/<n>.png                                 n = 1..2, 120 x 260
  icon/L_<n>.png                               n = 1..6, 115 x 43 (panel icons)

These are plain stand-ins drawn from the control points the program warps them by (8-bit
RGBA, transparent background, 4 x 4 supersampled edges):
  - an eyebrow is a dark-brown tapered stroke along the quadratic curve through its three
    control points, thick at the inner end (the first point of the right-side pictures "R_",
    the last of the left-side pictures "L_") and thin at the outer end;
  - a double-eyelid fold is a dark curve 3 px wide through its three control points; the
    "L_" pictures go with the right-side points, the "R_" pictures with the left-side ones;
  - a nose highlight is a soft white band between the two upper and the two lower control
    points, strongest along its middle line.
Every control point lies on an opaque part of its picture.

Usage: make_makeup_pictures.py [output folder]   (default: resources/images/makeup)
"""
import math
import os
import struct
import sys
import zlib

import numpy as np

EYEBROW_RIGHT = [
    [(82, 172), (230, 97), (379, 184)], [(52, 159), (206, 98), (355, 165)],
    [(45, 145), (219, 96), (376, 175)], [(55, 179), (216, 123), (381, 172)],
    [(69, 157), (231, 101), (399, 145)], [(61, 145), (213, 97), (374, 168)],
    [(67, 155), (218, 93), (350, 190)], [(72, 151), (205, 88), (326, 168)],
    [(80, 139), (204, 89), (298, 174)], [(69, 172), (220, 96), (363, 144)],
    [(93, 151), (242, 80), (364, 164)], [(89, 151), (223, 99), (346, 154)],
    [(68, 154), (202, 96), (340, 184)], [(76, 190), (234, 113), (404, 169)],
    [(106, 144), (244, 90), (379, 126)], [(71, 187), (208, 113), (361, 175)],
    [(86, 154), (230, 104), (352, 159)], [(113, 168), (247, 115), (379, 166)],
    [(66, 164), (230, 102), (379, 174)], [(71, 148), (213, 104), (345, 171)],
]
EYEBROW_LEFT = [
    [(21, 186), (181, 101), (328, 168)], [(64, 170), (227, 100), (372, 157)],
    [(29, 178), (200, 95), (366, 138)], [(37, 175), (226, 123), (373, 175)],
    [(19, 145), (203, 105), (357, 151)], [(40, 169), (206, 96), (361, 137)],
    [(48, 194), (201, 88), (339, 156)], [(83, 167), (218, 85), (347, 145)],
    [(122, 169), (235, 88), (354, 136)], [(74, 142), (237, 99), (365, 167)],
    [(68, 165), (211, 78), (346, 143)], [(76, 156), (222, 99), (351, 149)],
    [(32, 190), (174, 96), (320, 146)], [(21, 165), (205, 111), (355, 186)],
    [(48, 126), (191, 92), (318, 142)], [(39, 177), (209, 111), (347, 185)],
    [(59, 159), (201, 104), (343, 154)], [(46, 167), (186, 114), (318, 167)],
    [(42, 177), (212, 107), (358, 155)], [(80, 173), (219, 102), (360, 142)],
]
EYELID_RIGHT = [
    [(35, 113), (217, 30), (396, 121)], [(78, 113), (223, 24), (378, 117)],
    [(65, 131), (194, 29), (341, 128)], [(109, 109), (233, 38), (383, 108)],
    [(7, 123), (136, 36), (382, 123)], [(10, 116), (172, 30), (392, 125)],
]
EYELID_LEFT = [
    [(33, 117), (205, 20), (391, 120)], [(70, 120), (226, 22), (367, 114)],
    [(68, 121), (215, 23), (345, 127)], [(69, 111), (214, 34), (352, 111)],
    [(36, 123), (289, 30), (418, 123)], [(42, 125), (268, 24), (421, 121)],
]
NOSE = [
    [(32, 57), (21, 222), (87, 222), (82, 57)],
    [(44, 53), (46, 191), (67, 191), (60, 53)],
]

SUB = 4
BROW_COLOUR = (58, 38, 26)
FOLD_COLOUR = (62, 36, 34)
ICON_SKIN = (236, 206, 186)


def png(path, rgba):
    """rgba: uint8 array (h, w, 4)."""
    h, w, _ = rgba.shape
    raw = b"".join(b"\x00" + rgba[y].tobytes() for y in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def grid(w, h):
    """Sample positions (pixel centres of the supersampled grid), shape (h*SUB, w*SUB)."""
    ys = (np.arange(h * SUB) + 0.5) / SUB
    xs = (np.arange(w * SUB) + 0.5) / SUB
    return np.meshgrid(xs, ys)


def downsample(cover, w, h):
    return cover.reshape(h, SUB, w, SUB).mean(axis=(1, 3))


def curve(points, samples=240):
    """Quadratic curve through p0 (t = 0), p1 (t = 0.5) and p2 (t = 1)."""
    p0, p1, p2 = (np.array(p, dtype=float) for p in points)
    c = 2.0 * p1 - 0.5 * (p0 + p2)
    t = np.linspace(0.0, 1.0, samples)[:, None]
    return (1 - t) ** 2 * p0 + 2 * (1 - t) * t * c + t ** 2 * p2, t[:, 0]


def stroke(w, h, points, half_width):
    """Coverage (h, w) of discs of radius half_width(t) along the curve."""
    X, Y = grid(w, h)
    cover = np.zeros_like(X)
    pts, ts = curve(points)
    for (px, py), t in zip(pts, ts):
        r = half_width(t)
        x0, x1 = max(0, int((px - r - 1) * SUB)), min(X.shape[1], int((px + r + 1) * SUB) + 1)
        y0, y1 = max(0, int((py - r - 1) * SUB)), min(X.shape[0], int((py + r + 1) * SUB) + 1)
        if x0 >= x1 or y0 >= y1:
            continue
        d = np.hypot(X[y0:y1, x0:x1] - px, Y[y0:y1, x0:x1] - py)
        cover[y0:y1, x0:x1] = np.maximum(cover[y0:y1, x0:x1], (d <= r).astype(float))
    return downsample(cover, w, h)


def rgba(cover, colour, alpha):
    h, w = cover.shape
    out = np.zeros((h, w, 4), dtype=np.uint8)
    out[..., 0], out[..., 1], out[..., 2] = colour
    out[..., 3] = np.clip(np.round(cover * alpha), 0, 255).astype(np.uint8)
    out[out[..., 3] == 0] = 0
    return out


def eyebrow(points, thick_at_start):
    def half_width(t):
        s = t if thick_at_start else 1.0 - t  # 0 at the inner end
        # full at the inner end, a slight swell in the middle, tapering to 3 px outside
        return 3.0 + 11.0 * (1.0 - s) ** 0.8 + 2.0 * math.sin(math.pi * s)
    return rgba(stroke(450, 250, points, half_width), BROW_COLOUR, 225)


def fold(points, w=460, h=170, width=3.0):
    return rgba(stroke(w, h, points, lambda t: width / 2.0), FOLD_COLOUR, 240)


def nose_band(points):
    w, h = 120, 260
    X, Y = grid(w, h)
    p0, p1, p2, p3 = (np.array(p, dtype=float) for p in points)
    top, bottom = (p0 + p3) / 2.0, (p1 + p2) / 2.0
    hw_top, hw_bottom = np.linalg.norm(p3 - p0) / 2.0, np.linalg.norm(p2 - p1) / 2.0
    axis = bottom - top
    length = np.linalg.norm(axis)
    axis /= length
    normal = np.array([-axis[1], axis[0]])
    along = (X - top[0]) * axis[0] + (Y - top[1]) * axis[1]
    across = np.abs((X - top[0]) * normal[0] + (Y - top[1]) * normal[1])
    t = np.clip(along / length, 0.0, 1.0)
    hw = hw_top + (hw_bottom - hw_top) * t
    profile = np.clip(1.0 - (across / (1.4 * hw)) ** 2, 0.0, 1.0)
    ends = np.clip(1.0 - np.maximum(-along, along - length) / 8.0, 0.0, 1.0)
    cover = downsample(profile * ends, w, h)
    return rgba(cover, (255, 255, 255), 190)


def icon(points):
    """Panel icon of a double-eyelid picture: the fold on skin, a quarter of the size."""
    w, h = 115, 43
    small = [(x / 4.0, y / 4.0) for x, y in points]
    cover = stroke(w, h, small, lambda t: 1.2)
    out = np.zeros((h, w, 4), dtype=np.uint8)
    for k in range(3):
        out[..., k] = np.round(ICON_SKIN[k] * (1 - cover) + FOLD_COLOUR[k] * cover).astype(np.uint8)
    out[..., 3] = 255
    return out


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join("resources", "images", "makeup")
    for n, (r, l) in enumerate(zip(EYEBROW_RIGHT, EYEBROW_LEFT), start=1):
        png(os.path.join(root, "eyebrow", "R_%d.png" % n), eyebrow(r, True))
        png(os.path.join(root, "eyebrow", "L_%d.png" % n), eyebrow(l, False))
    for n, (r, l) in enumerate(zip(EYELID_RIGHT, EYELID_LEFT), start=1):
        png(os.path.join(root, "doubleeyelid", "L_%d.png" % n), fold(r))
        png(os.path.join(root, "doubleeyelid", "R_%d.png" % n), fold(l))
        png(os.path.join(root, "icon", "L_%d.png" % n), icon(r))
    for n, points in enumerate(NOSE, start=1):
        png(os.path.join(root, "nose", "%d.png" % n), nose_band(points))


if __name__ == "__main__":
    main()
