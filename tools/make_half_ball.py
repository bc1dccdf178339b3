#!/usr/bin/env python3
"""Writes the chest prosthesis model resources/mesh/halfBall300cc.obj.

A hemisphere of radius 52.5 mm (about 303 ml) with its flat side in the plane y = 0 and its
dome towards -y, as 3644 triangles with three vertices of their own each (10932 "v" lines,
"f" lines with plain vertex numbers). The dome is made of 27 latitude rings whose vertex
counts follow the ring circumference (so the triangles are close to equilateral); the
equator ring takes up the rounding so that the dome and the flat cap together have exactly
3644 triangles. Triangles wind counter-clockwise seen from outside.

Usage: make_half_ball.py [output path]   (default: resources/mesh/halfBall300cc.obj)
"""
import math
import os
import sys

RADIUS = 52.5
RINGS = 27
FACES = 3644


def ring_counts():
    # dome: n1 + sum(n[i-1] + n[i]) triangles; cap fan: n[k]; total 2 * sum(n). Ring i gets
    # about scale * sin(theta_i) vertices; the scale is the one for which the equator's share
    # of the remainder comes closest to its own circumference.
    want = FACES // 2
    thetas = [i * (math.pi / 2) / RINGS for i in range(1, RINGS + 1)]
    best = None
    for step in range(2000, 6000):
        scale = step / 20.0
        counts = [max(3, round(scale * math.sin(t))) for t in thetas[:-1]]
        last = want - sum(counts)
        if last >= 3 and (best is None or abs(last - scale) < best[0]):
            best = (abs(last - scale), counts + [last])
    return thetas, best[1]


def ring(theta, count, stagger):
    pts = []
    for j in range(count):
        phi = 2 * math.pi * (j + stagger) / count
        pts.append((phi, (RADIUS * math.sin(theta) * math.cos(phi), -RADIUS * math.cos(theta),
                          RADIUS * math.sin(theta) * math.sin(phi))))
    return pts


def zipper(a, b):
    """Triangles between two closed rings of (angle, point); len(a) + len(b) of them."""
    tris = []
    i = j = 0
    p, q = len(a), len(b)
    ang = lambda r, k: r[k % len(r)][0] + 2 * math.pi * (k // len(r))
    while i < p or j < q:
        if j == q or (i < p and ang(a, i + 1) < ang(b, j + 1)):
            tris.append((a[i % p][1], a[(i + 1) % p][1], b[j % q][1]))
            i += 1
        else:
            tris.append((a[i % p][1], b[(j + 1) % q][1], b[j % q][1]))
            j += 1
    return tris


def sub(u, v):
    return (u[0] - v[0], u[1] - v[1], u[2] - v[2])


def cross(u, v):
    return (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])


def dot(u, v):
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]


def oriented(tri, outward):
    a, b, c = tri
    n = cross(sub(b, a), sub(c, a))
    return tri if dot(n, outward) > 0 else (a, c, b)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), '..', 'resources', 'mesh', 'halfBall300cc.obj')
    thetas, counts = ring_counts()
    rings = [ring(t, n, 0.5 * (i % 2)) for i, (t, n) in enumerate(zip(thetas, counts))]
    pole = (0.0, -RADIUS, 0.0)
    tris = []
    for j in range(counts[0]):
        tris.append(oriented((pole, rings[0][j][1], rings[0][(j + 1) % counts[0]][1]), (0.0, -1.0, 0.0)))
    for lower, upper in zip(rings, rings[1:]):
        for t in zipper(lower, upper):
            centroid = tuple(sum(c) / 3 for c in zip(*t))
            tris.append(oriented(t, centroid))
    equator = rings[-1]
    for j in range(len(equator)):
        tris.append(oriented(((0.0, 0.0, 0.0), equator[j][1], equator[(j + 1) % len(equator)][1]), (0.0, 1.0, 0.0)))
    assert len(tris) == FACES, len(tris)
    with open(out, 'w', newline='\n') as f:
        f.write('# chest prosthesis: hemisphere r=%.1f mm, flat side y=0, dome towards -y, %d faces\n'
                % (RADIUS, FACES))
        for t in tris:
            for p in t:
                f.write('v %.6f %.6f %.6f\n' % tuple(0.0 if abs(x) < 5e-7 else x for x in p))
        for k in range(len(tris)):
            f.write('f %d %d %d\n' % (3 * k + 1, 3 * k + 2, 3 * k + 3))


if __name__ == '__main__':
    main()
