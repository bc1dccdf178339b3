#!/usr/bin/python3
"""Compaction after a clip, this program next to Open3D, on the same mesh and mask.

Runs bench_faceremoval (bench/faceremoval.cpp: a 500,000-vertex model with 20 % of its
faces marked removed), which also writes the vertices, faces and mask to a temporary
folder; then Open3D (Debian's python3-open3d) on those arrays:
remove_triangles_by_mask followed by remove_unreferenced_vertices. Prints the best time of
REPEATS runs of each, the kept counts and the ratio. OMP_NUM_THREADS applies to both.

    /usr/bin/python3 bench/faceremoval_vs_open3d.py build/bench/bench_faceremoval

The program's step also builds the L1 nearest-vertex search over the kept vertices and the
vertex-to-face lists and carries the landmarks over; Open3D's does none of these.
Open3D is a peer for this comparison only; the program never uses it.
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
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/bench/bench_faceremoval"
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, ORVEX_BENCH_REMOVAL_DIR=folder)
        out = subprocess.run([binary, "--benchmark_format=json", f"--benchmark_repetitions={REPEATS}"],
                             env=env, check=True, capture_output=True, text=True).stdout
        runs = [b for b in json.loads(out)["benchmarks"] if b.get("run_type") == "iteration"]
        ours = min(b["real_time"] for b in runs)  # milliseconds
        kept_ours = int(runs[0]["kept_verts"])
        verts = np.fromfile(os.path.join(folder, "verts.f32"), dtype=np.float32).reshape(-1, 3)
        faces = np.fromfile(os.path.join(folder, "faces.i32"), dtype=np.int32).reshape(-1, 3)
        mask = np.fromfile(os.path.join(folder, "mask.u8"), dtype=np.uint8).astype(bool)

    base = o3d.geometry.TriangleMesh(o3d.utility.Vector3dVector(verts.astype(np.float64)),
                                     o3d.utility.Vector3iVector(faces))
    best = float("inf")
    for _ in range(REPEATS):
        mesh = o3d.geometry.TriangleMesh(base)
        start = time.perf_counter()
        mesh.remove_triangles_by_mask(mask)
        mesh.remove_unreferenced_vertices()
        best = min(best, (time.perf_counter() - start) * 1000.0)
    print(f"mesh: {len(verts)} vertices, {len(faces)} faces, {int(mask.sum())} removed")
    # The program keeps its placeholder vertex 0 (used by face 0) besides the used vertices.
    print(f"program  FaceRemoval::plan        {ours:9.1f} ms  kept vertices {kept_ours - 1}")
    print(f"Open3D   remove_triangles_by_mask + remove_unreferenced_vertices "
          f"{best:9.1f} ms  kept vertices {len(mesh.vertices)}")
    print(f"ratio program / Open3D: {ours / best:.2f}")


if __name__ == "__main__":
    main()
