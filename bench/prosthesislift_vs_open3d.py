#!/usr/bin/python3
"""The prosthesis lift's line tests, this program next to Open3D, on the same lines.

Runs bench_prosthesislift (bench/prosthesislift.cpp: 50,176 lines along the half ball's
axis against its 3,644 faces), which also writes the lines, the prosthesis and its own
thicknesses to a temporary folder; then Open3D's RaycastingScene (Debian's python3-open3d,
an Embree BVH) on the same lines. The program measures the distance between the first two
crossings of the whole line; Open3D casts rays, so each line becomes a ray started well
before the prosthesis, cast once for the first crossing and again from just after it for
the second. Prints the best and the median time of REPEATS runs of each, how many thicknesses agree
within 1e-3 mm, and the ratio. OMP_NUM_THREADS applies to Open3D.

    /usr/bin/python3 bench/prosthesislift_vs_open3d.py build/bench/bench_prosthesislift

Open3D is a peer for this comparison only; the program never uses it.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
import open3d as o3d

REPEATS = 5
BACK = 200.0  # mm before the origin where the rays start (outside the prosthesis)


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/bench/bench_prosthesislift"
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, ORVEX_BENCH_PROSTHESIS_DIR=folder)
        out = subprocess.run([binary, "--benchmark_format=json", f"--benchmark_repetitions={REPEATS}"],
                             env=env, check=True, capture_output=True, text=True).stdout
        runs = [b for b in json.loads(out)["benchmarks"] if b.get("run_type") == "iteration"]
        def times_of(name):
            return [b["real_time"] for b in runs if b["name"].split("/")[0] == name]
        ours, ours_median = min(times_of("BM_LiftLines")), statistics.median(times_of("BM_LiftLines"))
        brute = min(times_of("BM_LiftLinesAllFaces"))
        origins = np.fromfile(os.path.join(folder, "origins.f32"), dtype=np.float32).reshape(-1, 3)
        direction = np.fromfile(os.path.join(folder, "direction.f32"), dtype=np.float32).reshape(3)
        corners = np.fromfile(os.path.join(folder, "corners.f32"), dtype=np.float32).reshape(-1, 3)
        faces = np.fromfile(os.path.join(folder, "faces.i32"), dtype=np.int32).reshape(-1, 3)
        chords = np.fromfile(os.path.join(folder, "chords.f32"), dtype=np.float32)

    d = direction / np.linalg.norm(direction)
    starts = (origins - BACK * d).astype(np.float32)
    dirs = np.broadcast_to(d, starts.shape).astype(np.float32)
    times = []
    thickness = None
    for _ in range(REPEATS):
        start = time.perf_counter()
        scene = o3d.t.geometry.RaycastingScene()
        scene.add_triangles(o3d.core.Tensor(corners), o3d.core.Tensor(faces.astype(np.uint32)))
        first = scene.cast_rays(o3d.core.Tensor(np.hstack([starts, dirs])))["t_hit"].numpy()
        hit = np.isfinite(first)
        again = starts + (np.where(hit, first, 0.0)[:, None] + 1e-4) * dirs
        second = scene.cast_rays(o3d.core.Tensor(np.hstack([again.astype(np.float32), dirs])))["t_hit"].numpy()
        thickness = np.where(hit & np.isfinite(second), second + 1e-4, 0.0)
        times.append((time.perf_counter() - start) * 1000.0)
    best, median = min(times), statistics.median(times)
    agree = int(np.sum(np.abs(thickness - chords) < 1e-3))
    print(f"lines: {len(origins)}, faces: {len(faces)}, crossed by the program: {int(np.sum(chords > 0))}, "
          f"by Open3D: {int(np.sum(thickness > 0))}")
    print(f"program  ProsthesisLineTester (build + 50k chords) {ours:9.2f} ms (median {ours_median:.2f})")
    print(f"program  every face per line                      {brute:9.2f} ms")
    print(f"Open3D   RaycastingScene (build + 2 x cast_rays)   {best:9.2f} ms (median {median:.2f})")
    print(f"thicknesses agreeing within 1e-3 mm: {agree} of {len(origins)}")
    print(f"ratio program / Open3D: {ours / best:.2f} best, {ours_median / median:.2f} median   "
          f"(every face per line / Open3D: {brute / best:.1f})")
    if not np.any(thickness > 0):
        # Seen with Debian 12's python3-open3d 0.16: cast_rays reports no hit even for a ray
        # straight through a single triangle, so its time is not that of the same work.
        print("warning: Open3D found no crossing at all; its RaycastingScene does not work here")


if __name__ == "__main__":
    main()
