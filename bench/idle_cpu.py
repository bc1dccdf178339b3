#!/usr/bin/python3
"""CPU time of the installed program while its window sits idle.

The program is started by hand (no arguments: the installation's example model) on a
private Xvfb screen with the software OpenGL renderer, in a private environment. Once the
model is shown (the log line "view settled" after "Open Model Success!"), nothing is done
for SECONDS (environment, default 20) seconds, and the CPU time the process used in that
span (user + system, all its threads, from /proc/PID/stat) is divided by the span: the
share of one core an idle window costs. The figure is printed; the script fails (exit 1)
when it is LIMIT_PERCENT (environment, default 5) or more.

    /usr/bin/python3 bench/idle_cpu.py build/install
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from benchprogram import private_program_env, start_xvfb

SECONDS = float(os.environ.get("SECONDS", "20"))
LIMIT_PERCENT = float(os.environ.get("LIMIT_PERCENT", "5"))
START_LIMIT_S = 300.0


def cpu_seconds(pid):
    """User + system time of the process and all its threads so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks  # utime, stime (fields 14, 15)


def main():
    install = sys.argv[1] if len(sys.argv) > 1 else "build/install"
    program = os.path.join(install, "bin", "ORVEX")
    if not os.path.exists(program):
        sys.exit("no installed program at " + program)
    server, display = start_xvfb()
    root = tempfile.mkdtemp(prefix="idle-bench-")
    proc = None
    try:
        env = private_program_env(root, display)
        proc = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                start_new_session=True)
        shown = threading.Event()
        frames = []

        def read_log():
            opened = False
            for raw in proc.stdout:  # read to the end, so that the program never blocks on its log
                line = raw.decode(errors="replace")
                if "Open Model Success!" in line:
                    opened = True
                elif opened and "view settled" in line:
                    frames.append(line.strip())
                    shown.set()

        threading.Thread(target=read_log, daemon=True).start()
        if not shown.wait(START_LIMIT_S):
            sys.exit("the example model was not shown within %d s" % START_LIMIT_S)
        before_cpu, before = cpu_seconds(proc.pid), time.monotonic()
        time.sleep(SECONDS)
        used, span = cpu_seconds(proc.pid) - before_cpu, time.monotonic() - before
        percent = 100.0 * used / span
        print("idle window with the example model: %.2f s of CPU in %.1f s = %.1f %% of one core (limit %.0f %%)"
              % (used, span, percent, LIMIT_PERCENT))
        print("last 'view settled' line: " + frames[-1])
        return 0 if percent < LIMIT_PERCENT else 1
    finally:
        if proc and proc.poll() is None:
            os.killpg(proc.pid, signal.SIGTERM)
            try:
                proc.wait(20)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
        server.terminate()
        server.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
