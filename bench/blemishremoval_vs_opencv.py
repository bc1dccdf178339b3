#!/usr/bin/python3
"""Blemish removal, this program next to the same OpenCV steps from Python.

Runs bench_blemishremoval (bench/blemishremoval.cpp: brighten to 230, smooth, blend, detect
dark blobs, clone over each blemish in the skin, on a 4096 x 4096 texture of the example
head, one run), which also writes the texture, the skin region and the nose-bridge points
and face ellipse to a temporary folder; then the same OpenCV steps through Debian's
python3-opencv (cv2, OpenCV 4.6) on those inputs, one run. Each side makes one untimed
warm-up run first. Prints both times and the ratio.

    /usr/bin/python3 bench/blemishremoval_vs_opencv.py build/bench/bench_blemishremoval

The program runs the brighten-smooth step and the blob detection side by side; the peer runs
them one after the other (as one Python thread would).
"""
import json
import math
import os
import subprocess
import sys
import tempfile
import time

import cv2
import numpy as np


def brighten(bgr, skin, ellipse, target=230):
    hsv = cv2.cvtColor(bgr, cv2.COLOR_BGR2HSV)
    h, s, v = cv2.split(hsv)
    hist = cv2.calcHist([v], [0], skin, [256], [0, 256])
    peak = int(np.argmax(hist))
    (cx, cy), (w, hh), angle = ellipse
    box = cv2.boundingRect(cv2.boxPoints(((cx, cy), (w, hh), angle)).astype(np.float32))
    k = int(max(box[2] // 30, box[3] // 30)) + 1
    blur = cv2.boxFilter(v, cv2.CV_32F, (k, k))
    q = 1.0 - blur / 255.0
    value = v.astype(np.float32) + (target - peak) * (1.0 - q * q)
    v = np.clip(np.rint(value), 0, 255).astype(np.uint8)
    return cv2.cvtColor(cv2.merge([h, s, v]), cv2.COLOR_HSV2BGR)


def smooth(src):
    b = cv2.bilateralFilter(src, 15, 12.5, 12.5)
    hp = cv2.addWeighted(b, 1.0, src, -1.0, 128.0)
    g = cv2.GaussianBlur(hp, (1, 1), 0)
    t = cv2.addWeighted(src, 1.0, g, 2.0, -255.0)
    return cv2.addWeighted(src, 0.5, t, 0.5, 0.0)


def detector():
    p = cv2.SimpleBlobDetector_Params()
    p.minThreshold, p.maxThreshold, p.minDistBetweenBlobs = 0, 200, 0
    p.filterByArea, p.minArea, p.maxArea = True, 10, 600
    p.filterByCircularity, p.minCircularity, p.maxCircularity = True, 0.4, 1.1
    p.filterByConvexity, p.minConvexity, p.maxConvexity = True, 0.5, 1.1
    return cv2.SimpleBlobDetector_create(p)


def inter(a, b):
    x0, y0 = max(a[0], b[0]), max(a[1], b[1])
    x1, y1 = min(a[0] + a[2], b[0] + b[2]), min(a[1] + a[3], b[1] + b[3])
    return (x0, y0, max(0, x1 - x0), max(0, y1 - y0))


def patch(out, key, skin, ref):
    x, y = key.pt
    if skin[int(y), int(x)] == 0:
        return False
    s = 2.0 * key.size
    I = (0, 0, out.shape[1], out.shape[0])
    N = inter((int(x - 5 * s), int(y - 5 * s), int(10 * s), int(10 * s)), I)
    S = inter((int(x - s), int(y - s), int(2 * s), int(2 * s)), I)
    dx, dy = ref[0] - x, ref[1] - y
    n = math.hypot(dx, dy)
    dx, dy = (dx / n, dy / n) if n > 0 else (0.0, 0.0)
    for j in range(4):
        C = inter((int(S[0] + dx * 1.5 * s), int(S[1] + dy * 1.5 * s), S[2], S[3]), I)
        if C[2] == 0 or C[3] == 0 or not skin[C[1]:C[1] + C[3], C[0]:C[0] + C[2]].any():
            return False
        if j < 3:
            dx, dy = -dy, dx
    if C[2] < 3 or C[3] < 3:
        return False
    at = (int(round(x - N[0])), int(round(y - N[1])))
    ix, iy = at[0] - (C[2] - 2) // 2, at[1] - (C[3] - 2) // 2
    if ix < 0 or iy < 0 or ix + C[2] - 2 > N[2] or iy + C[3] - 2 > N[3]:
        return False
    src = out[C[1]:C[1] + C[3], C[0]:C[0] + C[2]].copy()
    dst = out[N[1]:N[1] + N[3], N[0]:N[0] + N[2]].copy()
    blend = cv2.seamlessClone(src, dst, np.full(src.shape[:2], 255, np.uint8), at, cv2.NORMAL_CLONE)
    out[N[1]:N[1] + N[3], N[0]:N[0] + N[2]] = blend
    return True


def remove(tex, skin, inputs):
    e = inputs["ellipse"]
    base = smooth(brighten(tex, skin, ((e[0], e[1]), (e[2], e[3]), e[4])))
    out = cv2.addWeighted(tex, 0.3, base, 0.7, 0.0)
    keys = detector().detect(tex)
    nose = inputs["noseBridge"]
    patched = 0
    for k in keys:
        slot = 1 if k.pt[1] <= tex.shape[0] / 2 else 0  # body type 1
        if slot < len(nose) and patch(out, k, skin, nose[slot]):
            patched += 1
    return len(keys), patched


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/bench/bench_blemishremoval"
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, ORVEX_BENCH_BLEMISH_DIR=folder, QT_QPA_PLATFORM="offscreen")
        report = os.path.join(folder, "bench.json")
        subprocess.run([binary, f"--benchmark_out={report}", "--benchmark_out_format=json"], env=env, check=True,
                       capture_output=True)
        with open(report) as f:
            run = [b for b in json.load(f)["benchmarks"] if b.get("run_type") == "iteration"][0]
        ours, our_found, our_patched = run["real_time"], int(run["blemishes"]), int(run["patched"])
        texture = cv2.imread(os.path.join(folder, "texture.png"), cv2.IMREAD_COLOR)
        skin = cv2.imread(os.path.join(folder, "skin.png"), cv2.IMREAD_GRAYSCALE)
        with open(os.path.join(folder, "inputs.json")) as f:
            inputs = json.load(f)

    remove(texture, skin, inputs)  # warm-up, as the program's benchmark does; not timed
    start = time.perf_counter()
    found, patched = remove(texture, skin, inputs)
    peer = (time.perf_counter() - start) * 1000.0
    print(f"texture: {texture.shape[1]} x {texture.shape[0]}")
    print(f"program  removeBlemishes                        {ours:9.1f} ms  ({our_found} found, {our_patched} patched)")
    print(f"Python   the same OpenCV steps (cv2 {cv2.__version__})  {peer:9.1f} ms  ({found} found, {patched} patched)")
    print(f"ratio program / Python: {ours / peer:.2f}")


if __name__ == "__main__":
    main()
