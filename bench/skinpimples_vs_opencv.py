#!/usr/bin/python3
"""The pimple view's image work, this program next to the same OpenCV calls from Python.

Runs bench_skinpimples (bench/skinpimples.cpp: the pimple region and the spot marking on a
4096 x 4096 texture of the example head, one run), which also writes the texture, the
skin-colour mask and the landmark outlines, seeds and face rectangles to a temporary
folder; then the same OpenCV calls through Debian's python3-opencv (cv2, OpenCV 4.6) on
those inputs, one run. Each side makes one untimed warm-up run first (OpenCV's thread pool,
first touch of the buffers). Prints both times and the ratio.

    /usr/bin/python3 bench/skinpimples_vs_opencv.py build/bench/bench_skinpimples

The peer clears lips and nose with cv2.fillPoly of the enlarged outlines where the program
clears them row by row with its own scan (no OpenCV call); everything else is the same
sequence of calls. OpenCV's Python binding is a peer for this comparison only.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

import cv2
import numpy as np


def enlarged(points, s):
    p = np.array(points, dtype=np.float64)
    c = p.mean(axis=0)
    return np.trunc(p + s * (p - c)).astype(np.int32)


def pimples(texture, skin_colour, regions):
    h, w = skin_colour.shape
    blurred = cv2.GaussianBlur(texture, (7, 7), 2)
    barrier = 255 - cv2.copyMakeBorder(skin_colour, 1, 1, 1, 1, cv2.BORDER_CONSTANT, value=0)
    for slot in regions["slots"]:
        for seed in slot["seeds"]:
            if 0 <= seed[0] < w and 0 <= seed[1] < h:
                cv2.floodFill(blurred, barrier, tuple(seed), (0, 0, 255), (50, 50, 50), (50, 50, 50),
                              4 | cv2.FLOODFILL_FIXED_RANGE)
    skin = cv2.inRange(blurred, (0, 0, 254), (0, 0, 255))
    filled = skin.copy()
    for r in range(h):
        if skin[r, 0] == 0:
            cv2.floodFill(skin, None, (0, r), 255, 0, 0, 4)
        if skin[r, w - 1] == 0:
            cv2.floodFill(skin, None, (w - 1, r), 255, 0, 0, 4)
    skin = cv2.bitwise_or(cv2.bitwise_not(skin), filled)
    result = np.zeros((h, w), np.uint8)
    band = np.zeros((h, w), np.uint8)
    for slot in regions["slots"]:
        cv2.fillPoly(result, [np.array(slot["jaw"], np.int32)], 255, cv2.LINE_8)
        cv2.fillPoly(band, [np.array(slot["band"], np.int32)], 255, cv2.LINE_8)
    np.copyto(result, skin, where=band > 0)
    for slot in regions["slots"]:
        cv2.fillPoly(result, [enlarged(slot["lips"], 0.5)], 0, cv2.LINE_8)
        cv2.fillPoly(result, [enlarged(slot["nose"], 1.0)], 0, cv2.LINE_8)
        for eye in slot["eyes"]:
            (cx, cy), (ew, eh), angle = cv2.fitEllipse(np.array(eye, np.int32))
            cv2.ellipse(result, ((cx, cy), (ew * 2.5, eh * 1.8), angle), 0, cv2.FILLED, cv2.LINE_8)
    return result


def mark_spots(image, mask, rects):
    total = 0
    kernel = cv2.getStructuringElement(cv2.MORPH_RECT, (5, 5))
    for x, y, rw, rh in rects:
        x0, y0 = max(round(x), 0), max(round(y), 0)
        x1 = min(round(x) + round(rw), image.shape[1])
        y1 = min(round(y) + round(rh), image.shape[0])
        if x1 <= x0 or y1 <= y0:
            continue
        region, m = image[y0:y1, x0:x1], mask[y0:y1, x0:x1]
        masked = cv2.bitwise_and(region, region, mask=m)
        green = cv2.extractChannel(masked, 1)
        green = cv2.adaptiveThreshold(green, 255, cv2.ADAPTIVE_THRESH_MEAN_C, cv2.THRESH_BINARY, 21, 3)
        green = cv2.morphologyEx(green, cv2.MORPH_CLOSE, kernel)
        contours, _ = cv2.findContours(green, cv2.RETR_LIST, cv2.CHAIN_APPROX_SIMPLE)
        for c in contours:
            area = cv2.contourArea(c)
            if 20 < area < 150:
                (cx, cy), _ = cv2.minEnclosingCircle(c)
                total += 1
                if m[int(cy), int(cx)] > 125:
                    cv2.circle(region, (round(cx), round(cy)), 4, (255, 0, 0, 0), 1, cv2.LINE_8)
    contours, _ = cv2.findContours(mask.copy(), cv2.RETR_LIST, cv2.CHAIN_APPROX_SIMPLE)
    cv2.drawContours(image, contours, -1, (0, 255, 0, 0), 1, cv2.LINE_8)
    return total


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/bench/bench_skinpimples"
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, ORVEX_BENCH_PIMPLES_DIR=folder, QT_QPA_PLATFORM="offscreen")
        report = os.path.join(folder, "bench.json")
        subprocess.run([binary, f"--benchmark_out={report}", "--benchmark_out_format=json"], env=env, check=True,
                       capture_output=True)
        with open(report) as f:
            run = [b for b in json.load(f)["benchmarks"] if b.get("run_type") == "iteration"][0]
        ours, our_spots = run["real_time"], int(run["spots"])  # milliseconds
        texture = cv2.imread(os.path.join(folder, "texture.png"), cv2.IMREAD_COLOR)
        skin_colour = cv2.imread(os.path.join(folder, "skin.png"), cv2.IMREAD_GRAYSCALE)
        with open(os.path.join(folder, "regions.json")) as f:
            regions = json.load(f)

    def run():
        image = cv2.cvtColor(texture, cv2.COLOR_BGR2BGRA)
        return mark_spots(image, pimples(texture, skin_colour, regions), regions["rects"])

    run()  # warm-up, as the program's benchmark does; not timed
    start = time.perf_counter()
    spots = run()
    peer = (time.perf_counter() - start) * 1000.0
    print(f"texture: {texture.shape[1]} x {texture.shape[0]}, {len(regions['rects'])} face rectangles")
    print(f"program  getPimplesMask + drawSpotsInRegions   {ours:9.1f} ms  ({our_spots} spots)")
    print(f"Python   the same OpenCV calls (cv2 {cv2.__version__})  {peer:9.1f} ms  ({spots} spots)")
    print(f"ratio program / Python: {ours / peer:.2f}")


if __name__ == "__main__":
    main()
