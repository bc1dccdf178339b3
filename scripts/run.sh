#!/usr/bin/env bash
# Installs what the project needs, builds, installs into install/ and starts the program on
# its example model. Without a display it runs on an Xvfb of its own, whose display the
# command prints ("the program runs on DISPLAY=:N"; reach it with e.g. a VNC server or
# xdotool on that display); the Xvfb ends with the program.
#   ORVEX_RUN_CHECK=1   a check of this command (the test command runs it first): the same
#                       steps, then the program starts on its example under an Xvfb of its
#                       own and is ended once its first frame has settled (its log's
#                       "view settled: frame N"). build/test-artifacts/run-check.txt gets
#                       settled=1 or 0, the frame and the seconds the command took; the exit
#                       status is 0 only when the frame settled. The program's output is in
#                       build/test-artifacts/run-check.log.
#   ORVEX_RUN_CHECK_LIMIT  seconds the check waits for that frame after the start (default 600)
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
bash scripts/setup.sh
# What the installation holds and runs (the target `orvex_installation`, cmake/OrvexInstall.cmake),
# not the test suite, in the test command's configuration: after either command the other
# recompiles nothing.
bash scripts/build.sh --target orvex_installation
cmake --install build --prefix "$PWD/install"
export QSG_RENDER_LOOP=threaded
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="$(mktemp -d)"; chmod 700 "$XDG_RUNTIME_DIR"
fi
if [ "${ORVEX_RUN_CHECK:-0}" != 1 ]; then
  if [ -n "${DISPLAY:-}" ]; then
    exec "$PWD/install/bin/ORVEX" "$@"
  fi
  # An X server of its own on a display free at the time it starts, which it names.
  export QT_QPA_PLATFORM=xcb
  xvfb_dir="$(mktemp -d)"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3> "$xvfb_dir/display" 2> "$xvfb_dir/xvfb.log" &
  xvfb_pid=$!
  end_xvfb() {
    kill -TERM "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    rm -rf "$xvfb_dir"
  }
  trap end_xvfb EXIT
  waited=$SECONDS
  while [ ! -s "$xvfb_dir/display" ]; do
    if ! kill -0 "$xvfb_pid" 2>/dev/null || [ $((SECONDS - waited)) -ge 60 ]; then
      cat "$xvfb_dir/xvfb.log" >&2
      echo "run: Xvfb did not start" >&2
      exit 1
    fi
    sleep 0.1
  done
  export DISPLAY=":$(head -1 "$xvfb_dir/display")"
  echo "run: no display was set; the program runs on DISPLAY=$DISPLAY (an Xvfb of its own, 1920x1080)"
  status=0
  "$PWD/install/bin/ORVEX" "$@" || status=$?
  exit "$status"
fi

# ---- the check
artifacts="$PWD/build/test-artifacts"
mkdir -p "$artifacts"
log="$artifacts/run-check.log"
report="$artifacts/run-check.txt"
rm -f "$report"
limit="${ORVEX_RUN_CHECK_LIMIT:-600}"
check_dir="$(mktemp -d)"
# A folder of its own for temporary files: the program's single-instance name lives there,
# so a copy of the program already running for this user is not asked to open the example
# instead.
mkdir -p "$check_dir/tmp"
export TMPDIR="$check_dir/tmp"
export QT_QPA_PLATFORM=xcb
# A session bus that is not there, as for the tests: without an address the D-Bus library
# would fork a child to start one.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$check_dir/no-session-bus"
xvfb_pid=""
program_pid=""
finish() {
  local pid
  for pid in $program_pid $xvfb_pid; do
    kill -TERM "$pid" 2>/dev/null || continue
    # At most 10 s for a clean end, then it is killed.
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  program_pid=""
  xvfb_pid=""
  rm -rf "$check_dir"
}
trap finish EXIT
# An X server of its own (a display free at the time it starts, which it names).
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3> "$check_dir/display" 2> "$check_dir/xvfb.log" &
xvfb_pid=$!
while [ ! -s "$check_dir/display" ]; do
  if ! kill -0 "$xvfb_pid" 2>/dev/null || [ $((SECONDS - start)) -ge "$limit" ]; then
    cat "$check_dir/xvfb.log" >&2
    echo "run check: Xvfb did not start" >&2
    exit 1
  fi
  sleep 0.1
done
export DISPLAY=":$(head -1 "$check_dir/display")"
started=$SECONDS
"$PWD/install/bin/ORVEX" "$@" > "$log" 2>&1 &
program_pid=$!
settled=""
while :; do
  settled="$(grep -a -m 1 -o "view settled: frame [0-9]*" "$log" || true)"
  [ -n "$settled" ] && break
  kill -0 "$program_pid" 2>/dev/null || break
  [ $((SECONDS - started)) -lt "$limit" ] || break
  sleep 0.2  # between looks at the log only; the loop ends on the line
done
seconds=$((SECONDS - start))
frame="${settled##* }"
why="no settled frame within $limit s of the start"
if [ -z "$settled" ] && ! kill -0 "$program_pid" 2>/dev/null; then
  status=0
  wait "$program_pid" || status=$?
  program_pid=""
  why="the program ended (exit status $status) before a frame settled"
fi
finish
trap - EXIT
{
  echo "settled=$([ -n "$settled" ] && echo 1 || echo 0)"
  echo "frame=${frame:-}"
  echo "seconds=$seconds"
} > "$report"
if [ -z "$settled" ]; then
  tail -40 "$log" >&2
  echo "run check: $why (its output: $log)" >&2
  exit 1
fi
echo "run check: $settled, $seconds s from the command's start (settled=1 in $report)"
