#!/usr/bin/python3
"""Automatic volume distances, this program next to CloudCompare, on the same pair.

Runs bench_autovolume (bench/autovolume.cpp: the region form on a 120,000-vertex pair),
which also writes the current vertices, the registered second mesh and its distances to a
temporary folder; then CloudCompare (Debian's cloudcompare) on those files:

    CloudCompare -SILENT -NO_TIMESTAMP -C_EXPORT_FMT ASC -ADD_HEADER -O current.ply -O second.ply -C2M_DIST

(under xvfb-run when there is no display). Prints both times, their ratio and the share of
region vertices whose distance is within 0.01 mm of CloudCompare's (the two programs orient
the sign differently, so the sign is mapped by comparing magnitudes).

    /usr/bin/python3 bench/autovolume_vs_cloudcompare.py build/bench/bench_autovolume

CloudCompare's time includes its start and the reading and writing of the files; ours is
the construction only. CloudCompare is a peer for this comparison only.
"""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np


def cloudcompare_command(folder):
    command = ["CloudCompare", "-SILENT", "-NO_TIMESTAMP", "-C_EXPORT_FMT", "ASC", "-ADD_HEADER",
               "-O", os.path.join(folder, "current.ply"), "-O", os.path.join(folder, "second.ply"), "-C2M_DIST"]
    if not os.environ.get("DISPLAY") and shutil.which("xvfb-run"):
        command = ["xvfb-run", "-a"] + command
    return command


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/bench/bench_autovolume"
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, ORVEX_BENCH_AUTOVOLUME_DIR=folder)
        out = subprocess.run([binary, "--benchmark_format=json"], env=env, check=True,
                             capture_output=True, text=True).stdout
        run = [b for b in json.loads(out)["benchmarks"] if b.get("run_type") == "iteration"][0]
        ours = run["real_time"]  # milliseconds
        distances = np.fromfile(os.path.join(folder, "distances.f32"), dtype=np.float32)
        region = np.fromfile(os.path.join(folder, "region.u8"), dtype=np.uint8).astype(bool)

        start = time.perf_counter()
        subprocess.run(cloudcompare_command(folder), check=True, capture_output=True, cwd=folder)
        theirs = (time.perf_counter() - start) * 1000.0
        results = [p for p in glob.glob(os.path.join(folder, "*C2M_DIST*")) if p.endswith((".asc", ".txt"))]
        if not results:
            sys.exit("CloudCompare wrote no distance file: " + ", ".join(os.listdir(folder)))
        with open(results[0]) as f:
            header = f.readline().lstrip("/").split()
        column = next(i for i, name in enumerate(header) if "C2M" in name)
        cc = np.loadtxt(results[0], comments="//", usecols=(column,)).astype(np.float32)

    if cc.shape[0] != distances.shape[0]:
        sys.exit(f"CloudCompare gave {cc.shape[0]} distances for {distances.shape[0]} vertices")
    ours_r = np.abs(distances[region])
    cc_r = np.abs(cc[region])
    share = float(np.mean(np.abs(ours_r - cc_r) <= 0.01))
    print(f"pair: {distances.shape[0]} vertices, {int(region.sum())} in the region, sets {int(run['sets'])}")
    print(f"program     AutoVolume (region form)  {ours:9.1f} ms")
    print(f"CloudCompare -C2M_DIST (whole run)     {theirs:9.1f} ms")
    print(f"ratio program / CloudCompare: {ours / theirs:.2f}")
    print(f"region vertices within 0.01 mm of CloudCompare (sign mapped): {100.0 * share:.1f} %")


if __name__ == "__main__":
    main()
