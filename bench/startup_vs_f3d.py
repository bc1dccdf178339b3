#!/usr/bin/python3
"""Start-up to the first frame of the 566k-vertex head: this program next to f3d.

The head is the real scan subdivided three times (565,890 vertices, 1,131,776 faces, with
its MTL and texture), written by bench_meshimport_head --write-head into a temporary folder.
Both programs run on one private Xvfb screen with the software OpenGL renderer, in
alternating processes (this program, f3d, this program, ...), ROUNDS times each:

  - this program: the installed executable started with the OBJ path (the one-argument
    form), timed from the start of the process to the log line "view settled" that follows
    "loadThirdPartyMesh Success!" (the frame that shows the model has been drawn); the
    process is then ended;
  - f3d: `f3d --output FILE --resolution 1920,1080 HEAD.obj`, timed to its exit (it reads
    the file, renders one frame off screen and writes it).

ROUNDS (environment, default 5) sets the number of runs of each side. Prints the minimum
and the median of both sides and their ratios (this program / f3d,
below 1 = faster).

    /usr/bin/python3 bench/startup_vs_f3d.py build/bench/bench_meshimport_head build/install

f3d (Debian package f3d, installed by scripts/setup.sh) is a peer for this comparison
only; the program never uses it.
"""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from benchprogram import private_program_env, start_xvfb

ROUNDS = int(os.environ.get("ROUNDS", "5"))
LIMIT_S = 300.0


def base_env(display):
    env = dict(os.environ)
    env.update({"DISPLAY": display, "LIBGL_ALWAYS_SOFTWARE": "1"})
    return env


def time_program(program, head, display):
    root = tempfile.mkdtemp(prefix="startup-bench-")
    try:
        env = private_program_env(root, display)
        t0 = time.monotonic()
        proc = subprocess.Popen([program, head], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                start_new_session=True)
        opened = False
        elapsed = None
        for raw in proc.stdout:
            line = raw.decode(errors="replace")
            if "loadThirdPartyMesh Success!" in line:
                opened = True
            elif opened and "view settled" in line:
                elapsed = time.monotonic() - t0
                break
            if time.monotonic() - t0 > LIMIT_S:
                break
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        if elapsed is None:
            raise RuntimeError("the program did not show the head")
        return elapsed
    finally:
        shutil.rmtree(root, ignore_errors=True)


def time_f3d(head, display, out_png):
    t0 = time.monotonic()
    subprocess.run(["f3d", "--output", out_png, "--resolution", "1920,1080", head], env=base_env(display),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=LIMIT_S)
    return time.monotonic() - t0


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    writer, install = sys.argv[1], sys.argv[2]
    program = os.path.join(install, "bin", "ORVEX")
    if shutil.which("f3d") is None:
        sys.exit("f3d is not installed (Debian package f3d)")
    folder = tempfile.mkdtemp(prefix="head566k-")
    server = None
    try:
        head = subprocess.run([writer, "--write-head", folder], check=True, capture_output=True,
                              text=True).stdout.strip()
        if not head:
            sys.exit("the shared head data are absent")
        server, display = start_xvfb()
        ours, peer = [], []
        for _ in range(ROUNDS):
            ours.append(time_program(program, head, display))
            peer.append(time_f3d(head, display, os.path.join(folder, "f3d.png")))
        print("first frame of %s, %d alternating runs each (s)" % (os.path.basename(head), ROUNDS))
        print("  this program: min %.2f  median %.2f   %s" % (min(ours), statistics.median(ours),
                                                           " ".join("%.2f" % t for t in ours)))
        print("  f3d --output: min %.2f  median %.2f   %s" % (min(peer), statistics.median(peer),
                                                           " ".join("%.2f" % t for t in peer)))
        print("  ratio (program / f3d): min %.2f  median %.2f" % (min(ours) / min(peer),
                                                                 statistics.median(ours) / statistics.median(peer)))
    finally:
        if server:
            server.kill()
            server.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
