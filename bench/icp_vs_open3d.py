#!/usr/bin/python3
"""Trimmed ICP of this program next to Open3D's registration_icp, on the same point sets.

Runs bench_registration (bench/registration.cpp, which samples 100,000- and 500,000-point pairs from the real head
scan and writes them to a temporary folder), then Open3D (Debian's python3-open3d) on the
same files with the same settings: 30 iterations, correspondence distance 25 mm, no early
stop, target normals from the 12 nearest neighbours. Prints time per iteration (the best of
REPEATS runs, since the machine may be shared), final RMSE and the error against the known
motion for both. OMP_NUM_THREADS applies to both programs.

    /usr/bin/python3 bench/icp_vs_open3d.py build/bench/bench_registration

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

ITERATIONS = 30
MAX_DISTANCE = 25.0
SIZES = (100000, 500000)
REPEATS = 3


def angle_degrees(m):
    cosine = (np.trace(m[:3, :3]) - 1.0) / 2.0
    skew = np.array([m[2, 1] - m[1, 2], m[0, 2] - m[2, 0], m[1, 0] - m[0, 1]])
    return np.degrees(np.arctan2(np.linalg.norm(skew) / 2.0, cosine))


def run_ours(binary, folder):
    env = dict(os.environ, ORVEX_BENCH_PAIR_DIR=folder)
    out = subprocess.run([binary, "--benchmark_format=json", f"--benchmark_repetitions={REPEATS}"],
                         env=env, check=True, capture_output=True, text=True).stdout
    rows = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        name = b["name"]
        points = int(name.split("points:")[1].split("/")[0])
        if name.startswith("BM_IcpFixedIterations"):
            method = "plane" if "plane:1" in name else "point"
        else:
            method = "trimmed (defaults)"
        best = rows.get((points, method))
        if best is None or b["real_time"] < best["real_time"]:
            rows[(points, method)] = b
    return rows


def run_open3d(folder, n, method, motion):
    fixed = np.fromfile(os.path.join(folder, f"fixed_{n}.f32"), dtype=np.float32).reshape(-1, 3)
    moving = np.fromfile(os.path.join(folder, f"moving_{n}.f32"), dtype=np.float32).reshape(-1, 3)
    target = o3d.geometry.PointCloud(o3d.utility.Vector3dVector(fixed.astype(np.float64)))
    source = o3d.geometry.PointCloud(o3d.utility.Vector3dVector(moving.astype(np.float64)))
    t0 = time.perf_counter()
    target.estimate_normals(o3d.geometry.KDTreeSearchParamKNN(12))
    normals_ms = 1000.0 * (time.perf_counter() - t0)
    estimation = (o3d.pipelines.registration.TransformationEstimationPointToPlane() if method == "plane"
                  else o3d.pipelines.registration.TransformationEstimationPointToPoint())
    criteria = o3d.pipelines.registration.ICPConvergenceCriteria(0.0, 0.0, ITERATIONS)
    seconds = float("inf")
    for _ in range(REPEATS):
        t0 = time.perf_counter()
        result = o3d.pipelines.registration.registration_icp(source, target, MAX_DISTANCE, np.eye(4),
                                                             estimation, criteria)
        seconds = min(seconds, time.perf_counter() - t0)
    residual = result.transformation @ motion
    return {
        "ms_per_iter": 1000.0 * seconds / ITERATIONS,
        "rmse_mm": result.inlier_rmse,
        "rot_err_deg": angle_degrees(residual),
        "trans_err_mm": float(np.linalg.norm(residual[:3, 3])),
        "normals_ms": normals_ms,
    }


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    with tempfile.TemporaryDirectory() as folder:
        ours = run_ours(sys.argv[1], folder)
        motion = np.loadtxt(os.path.join(folder, "motion.txt"))
        print(f"{'points':>7} {'method':<19} {'program':<8} {'ms/iter':>8} {'RMSE mm':>8} "
              f"{'rot err deg':>11} {'trans err mm':>12} {'normals ms':>10}")
        for n in SIZES:
            for method in ("plane", "point"):
                peer = run_open3d(folder, n, method, motion)
                for label, r in (("ours", ours[(n, method)]), ("Open3D", peer)):
                    print(f"{n:>7} {method:<19} {label:<8} {r['ms_per_iter']:>8.1f} {r['rmse_mm']:>8.4f} "
                          f"{r['rot_err_deg']:>11.5f} {r['trans_err_mm']:>12.5f} {r['normals_ms']:>10.1f}")
            r = ours[(n, "trimmed (defaults)")]
            print(f"{n:>7} {'trimmed (defaults)':<19} {'ours':<8} {'-':>8} {r['rmse_mm']:>8.4f} "
                  f"{r['rot_err_deg']:>11.5f} {r['trans_err_mm']:>12.5f} {r['normals_ms']:>10.1f}"
                  f"   total {r['real_time']:.0f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
