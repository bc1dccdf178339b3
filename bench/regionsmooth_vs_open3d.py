#!/usr/bin/python3
"""Region smoothing, this program next to Open3D, on the same mesh.

Runs bench_regionsmooth (bench/regionsmooth.cpp: 9 passes over the 100,003 vertices of an
example head), which also writes the vertices and faces to a temporary folder; then
Open3D (Debian's python3-open3d) filter_smooth_simple with 9 iterations on those arrays.
Prints the best time of REPEATS runs of each and the ratio.

    /usr/bin/python3 bench/regionsmooth_vs_open3d.py build/bench/bench_regionsmooth

The program's pass averages the neighbours of each listed vertex (the vertex itself left
out) over a vertex list; Open3D's averages each vertex with its neighbours over the whole
mesh. Open3D is a peer for this comparison only; the program never uses it.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
import open3d as o3d

REPEATS = 3


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/bench/bench_regionsmooth"
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, ORVEX_BENCH_SMOOTH_DIR=folder)
        out = subprocess.run([binary, "--benchmark_format=json", f"--benchmark_repetitions={REPEATS}"],
                             env=env, check=True, capture_output=True, text=True).stdout
        runs = [b for b in json.loads(out)["benchmarks"] if b.get("run_type") == "iteration"]
        ours = min(b["real_time"] for b in runs)  # milliseconds
        verts = np.fromfile(os.path.join(folder, "verts.f32"), dtype=np.float32).reshape(-1, 3)
        faces = np.fromfile(os.path.join(folder, "faces.i32"), dtype=np.int32).reshape(-1, 3)

    mesh = o3d.geometry.TriangleMesh(o3d.utility.Vector3dVector(verts.astype(np.float64)),
                                     o3d.utility.Vector3iVector(faces))
    best = float("inf")
    for _ in range(REPEATS):
        start = time.perf_counter()
        mesh.filter_smooth_simple(number_of_iterations=9)
        best = min(best, (time.perf_counter() - start) * 1000.0)
    print(f"mesh: {len(verts)} vertices, {len(faces)} faces")
    print(f"program  regionmorphs::smoothRegion x 9   {ours:9.1f} ms")
    print(f"Open3D   filter_smooth_simple(9)          {best:9.1f} ms")
    print(f"ratio program / Open3D: {ours / best:.2f}")


if __name__ == "__main__":
    main()
