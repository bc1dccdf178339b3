#!/usr/bin/python3
"""Trimmed ICP of this program next to Open3D's registration_icp, on the same point sets.

Runs bench_registration (bench/registration.cpp, which samples 100,000- and 500,000-point pairs from the real head
scan and writes them to a temporary folder) and Open3D (Debian's python3-open3d) on the
same files with the same settings: 30 iterations, correspondence distance 25 mm, no early
stop, target normals from the 12 nearest neighbours. The two sides alternate, RUNS rounds
(at least 5; which side goes first alternates too), so that a change in the machine's load
falls on both; each round gives the ratio program / Open3D of the time per iteration, and the
minimum and median of those ratios are printed with each side's best time, final RMSE and
the error against the known motion. OMP_NUM_THREADS applies to both programs.

    /usr/bin/python3 bench/icp_vs_open3d.py build/bench/bench_registration [--runs N] [--points 100000]

With --sweep it compares instead how far a start may be from the answer: the moving sample
(30,000 points) turned by 0 to 90 degrees about x and about y through its centroid, the
program's settings (trimmed ICP defaults; "before": without the wide first iterations and
with 50 iterations, the earlier settings) beside Open3D's registration_icp from the identity
with the same number of iterations (150) and correspondence distances of 25 and 100 mm. A
start counts as recovered when the rotation error is below 1 degree.

    /usr/bin/python3 bench/icp_vs_open3d.py --sweep build/bench/bench_registration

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

ITERATIONS = 30
MAX_DISTANCE = 25.0
SIZES = (100000, 500000)
RUNS = 5


def angle_degrees(m):
    cosine = (np.trace(m[:3, :3]) - 1.0) / 2.0
    skew = np.array([m[2, 1] - m[1, 2], m[0, 2] - m[2, 0], m[1, 0] - m[0, 1]])
    return np.degrees(np.arctan2(np.linalg.norm(skew) / 2.0, cosine))


def run_ours(binary, folder, sizes, with_defaults=False):
    env = dict(os.environ, ORVEX_BENCH_PAIR_DIR=folder)
    names = "BM_IcpFixedIterations|BM_TrimmedIcpDefaults" if with_defaults else "BM_IcpFixedIterations"
    points = "|".join(str(n) for n in sizes)
    out = subprocess.run([binary, "--benchmark_format=json", f"--benchmark_filter=({names})/points:({points})/"],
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


def load_open3d(folder, n):
    fixed = np.fromfile(os.path.join(folder, f"fixed_{n}.f32"), dtype=np.float32).reshape(-1, 3)
    moving = np.fromfile(os.path.join(folder, f"moving_{n}.f32"), dtype=np.float32).reshape(-1, 3)
    target = o3d.geometry.PointCloud(o3d.utility.Vector3dVector(fixed.astype(np.float64)))
    source = o3d.geometry.PointCloud(o3d.utility.Vector3dVector(moving.astype(np.float64)))
    t0 = time.perf_counter()
    target.estimate_normals(o3d.geometry.KDTreeSearchParamKNN(12))
    normals_ms = 1000.0 * (time.perf_counter() - t0)
    return source, target, normals_ms


def run_open3d(clouds, method, motion):
    source, target, normals_ms = clouds
    estimation = (o3d.pipelines.registration.TransformationEstimationPointToPlane() if method == "plane"
                  else o3d.pipelines.registration.TransformationEstimationPointToPoint())
    criteria = o3d.pipelines.registration.ICPConvergenceCriteria(0.0, 0.0, ITERATIONS)
    t0 = time.perf_counter()
    result = o3d.pipelines.registration.registration_icp(source, target, MAX_DISTANCE, np.eye(4),
                                                         estimation, criteria)
    seconds = time.perf_counter() - t0
    residual = result.transformation @ motion
    return {
        "ms_per_iter": 1000.0 * seconds / ITERATIONS,
        "rmse_mm": result.inlier_rmse,
        "rot_err_deg": angle_degrees(residual),
        "trans_err_mm": float(np.linalg.norm(residual[:3, 3])),
        "normals_ms": normals_ms,
    }


SWEEP_ITERATIONS = 150
SWEEP_DISTANCES = (25.0, 100.0)


def sweep_motion(degrees, axis, centroid):
    a = np.radians(degrees)
    c, s = np.cos(a), np.sin(a)
    r = np.array([[1, 0, 0], [0, c, -s], [0, s, c]]) if axis == 0 else np.array([[c, 0, s], [0, 1, 0], [-s, 0, c]])
    m = np.eye(4)
    m[:3, :3] = r
    m[:3, 3] = centroid - r @ centroid
    return m


def sweep(binary):
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, ORVEX_BENCH_PAIR_DIR=folder)
        out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_filter=BM_IcpStartAngle"],
                             env=env, check=True, capture_output=True, text=True).stdout
        ours = {}
        for b in json.loads(out)["benchmarks"]:
            args = dict(part.split(":") for part in b["name"].split("/")[1:] if ":" in part)
            ours[(int(args["degrees"]), int(args["axis"]), int(args["plane"]), int(args["wide"]))] = b
        fixed = np.fromfile(os.path.join(folder, "sweep_fixed.f32"), dtype=np.float32).reshape(-1, 3)
        moving = np.fromfile(os.path.join(folder, "sweep_moving.f32"), dtype=np.float32).reshape(-1, 3)
    moving = moving.astype(np.float64)
    centroid = moving.mean(axis=0)
    target = o3d.geometry.PointCloud(o3d.utility.Vector3dVector(fixed.astype(np.float64)))
    target.estimate_normals(o3d.geometry.KDTreeSearchParamKNN(12))
    print(f"{'axis':>4} {'deg':>4} {'method':<6} {'ours rot err':>12} {'iter':>5} {'conv':>4} {'before':>9} "
          + " ".join(f"{'O3D ' + str(int(d)) + ' mm':>12}" for d in SWEEP_DISTANCES))
    errors = {}
    for axis in (0, 1):
        for plane in (1, 0):
            method = "plane" if plane else "point"
            for degrees in sorted({k[0] for k in ours}):
                motion = sweep_motion(degrees, axis, centroid)
                source = o3d.geometry.PointCloud(o3d.utility.Vector3dVector(
                    moving @ motion[:3, :3].T + motion[:3, 3]))
                estimation = (o3d.pipelines.registration.TransformationEstimationPointToPlane() if plane
                              else o3d.pipelines.registration.TransformationEstimationPointToPoint())
                peers = []
                for d in SWEEP_DISTANCES:
                    result = o3d.pipelines.registration.registration_icp(
                        source, target, d, np.eye(4), estimation,
                        o3d.pipelines.registration.ICPConvergenceCriteria(max_iteration=SWEEP_ITERATIONS))
                    peers.append(angle_degrees(result.transformation @ motion))
                r = ours[(degrees, axis, plane, 1)]
                mine = r["rot_err_deg"]
                before = ours[(degrees, axis, plane, 0)]["rot_err_deg"]
                print(f"{'xy'[axis]:>4} {degrees:>4} {method:<6} {mine:>12.4f} {int(r['iterations']):>5} "
                      f"{int(r['converged']):>4} {before:>9.4f} " + " ".join(f"{e:>12.4f}" for e in peers))
                for label, err in ([("ours", mine), ("ours before", before)] +
                                   [(f"O3D {int(d)} mm", e) for d, e in zip(SWEEP_DISTANCES, peers)]):
                    errors.setdefault(("xy"[axis], method, label), []).append((degrees, err))
    print("\nlargest start recovered in steps of 15 degrees from 0 (rotation error < 1 degree):")
    for key in sorted(errors):
        largest = -1
        for degrees, err in sorted(errors[key]):
            if not 0 <= err < 1.0:
                break
            largest = degrees
        print(f"  about {key[0]}, {key[1]:<5} {key[2]:<12} {largest:>3} deg")
    return 0


def main():
    args = sys.argv[1:]
    if len(args) == 2 and args[0] == "--sweep":
        return sweep(args[1])
    runs, sizes = RUNS, SIZES
    if "--runs" in args:
        k = args.index("--runs")
        runs = max(5, int(args[k + 1]))
        del args[k:k + 2]
    if "--points" in args:
        k = args.index("--points")
        sizes = tuple(int(x) for x in args[k + 1].split(","))
        del args[k:k + 2]
    if len(args) != 1:
        print(__doc__)
        return 2
    binary = args[0]
    methods = ("plane", "point")
    with tempfile.TemporaryDirectory() as folder:
        ours_runs, peer_runs = [], []
        clouds = None
        for r in range(runs):
            # Alternate which side goes first, so that neither always follows the other.
            for side in ((0, 1) if r % 2 == 0 else (1, 0)):
                if side == 0:
                    ours_runs.append(run_ours(binary, folder, sizes, with_defaults=(r == 0)))
                else:
                    if clouds is None:  # round 0 runs the program first: the files exist
                        clouds = {n: load_open3d(folder, n) for n in sizes}
                        motion = np.loadtxt(os.path.join(folder, "motion.txt"))
                    peer_runs.append({(n, m): run_open3d(clouds[n], m, motion) for n in sizes for m in methods})
        print(f"{runs} alternating rounds; ms/iter is each side's best round, ratio = program / Open3D per round")
        print(f"{'points':>7} {'method':<19} {'program':<8} {'ms/iter':>8} {'RMSE mm':>8} "
              f"{'rot err deg':>11} {'trans err mm':>12} {'normals ms':>10} {'ratio min':>9} {'median':>7}")
        for n in sizes:
            for method in methods:
                ratios = sorted(o[(n, method)]["ms_per_iter"] / p[(n, method)]["ms_per_iter"]
                                for o, p in zip(ours_runs, peer_runs))
                best_ours = min((o[(n, method)] for o in ours_runs), key=lambda b: b["ms_per_iter"])
                best_peer = min((p[(n, method)] for p in peer_runs), key=lambda b: b["ms_per_iter"])
                for label, r in (("ours", best_ours), ("Open3D", best_peer)):
                    extra = (f" {ratios[0]:>9.2f} {statistics.median(ratios):>7.2f}" if label == "ours" else "")
                    print(f"{n:>7} {method:<19} {label:<8} {r['ms_per_iter']:>8.1f} {r['rmse_mm']:>8.4f} "
                          f"{r['rot_err_deg']:>11.5f} {r['trans_err_mm']:>12.5f} {r['normals_ms']:>10.1f}{extra}")
            defaults = [o[(n, "trimmed (defaults)")] for o in ours_runs if (n, "trimmed (defaults)") in o]
            if defaults:
                r = defaults[0]
                print(f"{n:>7} {'trimmed (defaults)':<19} {'ours':<8} {'-':>8} {r['rmse_mm']:>8.4f} "
                      f"{r['rot_err_deg']:>11.5f} {r['trans_err_mm']:>12.5f} {r['normals_ms']:>10.1f}"
                      f"   total {r['real_time']:.0f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
