#!/usr/bin/env bash
# Installs what the project needs, checks the program's command (scripts/run.sh: built,
# installed, started on its example until its first frame settled), builds, and runs every
# test headless under Xvfb: first the normal configuration (build/), then the sanitizer
# configuration (build-asan/: AddressSanitizer and UndefinedBehaviorSanitizer, the whole
# suite again).
#   ORVEX_SANITIZER_RUN=0   skips the sanitizer configuration (a quicker local run)
#   ORVEX_FUZZ_SECONDS      run time of each fuzz target (default 45)
#   ORVEX_E2E_JOBS          end-to-end tests run at the same time (default: half the cores, at
#                           least two)
# Each phase prints its time and the CPU time (user + system) of its processes
# ("phase <name>: <seconds> s, cpu <seconds> s"), and the end of the run (also a failed one)
# prints them as one table; on a shared machine the CPU time divided by the number of cores
# estimates the time on a machine of that many cores of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# ccache keys on paths relative to the repository root, so a clone in another folder reuses
# the cache (both configurations).
export CCACHE_BASEDIR="$PWD"
# Debug information names the build folder, which ccache would otherwise hash as well.
export CCACHE_NOHASHDIR=1
# Depend mode, as in scripts/build.sh (which says why): also for the sanitizer build below,
# which does not go through that script.
export CCACHE_DEPEND=1
# `times` (a builtin, run in this shell) reports the CPU time of all finished child processes.
cpu_file="$(mktemp)"
phase_start=$SECONDS
phase_cpu=0
phase_table=""
# Sets `cpu` to the CPU seconds of all finished child processes (in this shell: a
# subshell's `times` would count only its own children).
cpu_now() {
  times > "$cpu_file"
  cpu=$(awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%d", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$cpu_file")
}
phase() {
  cpu_now
  echo "phase $1: $((SECONDS - phase_start)) s, cpu $((cpu - phase_cpu)) s"
  phase_table+="$(printf '%-16s %8d %8d' "$1" $((SECONDS - phase_start)) $((cpu - phase_cpu)))"$'\n'
  phase_start=$SECONDS
  phase_cpu=$cpu
}
# The table of the phases, at the end of the run; a phase a failure cut short is listed as
# "(failed)" with the time it had run.
run_start=$SECONDS
print_table() {
  local status=$?
  cpu_now
  if [ "$status" != 0 ]; then
    phase_table+="$(printf '%-16s %8d %8d' "(failed)" $((SECONDS - phase_start)) $((cpu - phase_cpu)))"$'\n'
  fi
  echo
  printf '%-16s %8s %8s\n' phase "wall s" "cpu s"
  printf '%s' "$phase_table"
  printf '%-16s %8d %8d\n' total $((SECONDS - run_start)) "$cpu"
  rm -f "$cpu_file"
}
trap print_table EXIT

# Runs the suite of the configuration in folder $1 under one Xvfb for the tests that need a
# display: the end-to-end tests (label e2e) beside the others, ORVEX_E2E_JOBS of them at a
# time; their programs mostly wait for frames and input, and each has its own X server.
# Further arguments go to both ctest runs. The output goes to $1/ctest.log.
run_suite() {
  local dir="$1" timeout="$2"
  shift 2
  local e2e_jobs="${ORVEX_E2E_JOBS:-$(( $(nproc) > 3 ? $(nproc) / 2 : 2 ))}"
  (cd "$dir" && xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
      timeout="$1" e2e_jobs="$2"
      shift 2
      ctest --output-on-failure --timeout "$timeout" --repeat until-pass:2 -j "$(nproc)" -LE e2e "$@" \
        > ctest-other.log 2>&1 &
      other=$!
      ctest --output-on-failure --timeout "$timeout" --repeat until-pass:2 -j "$e2e_jobs" -L e2e "$@" \
        > ctest-e2e.log 2>&1 &
      e2e=$!
      status=0
      wait "$other" || status=1
      wait "$e2e" || status=1
      cat ctest-other.log ctest-e2e.log > ctest.log
      exit "$status"
    ' suite "$timeout" "$e2e_jobs" "$@") || { cat "$dir/ctest.log"; return 1; }
  cat "$dir/ctest.log"
}

# The README's first command, checked on this checkout (scripts/run.sh with ORVEX_RUN_CHECK=1):
# it builds and installs what the installation holds, in build/ with the flags of the build
# below (which then compiles only the rest), starts the program on its example under an Xvfb
# of its own and ends it once its first frame has settled; a command that does not get there
# fails the run. Its time and frame: build/test-artifacts/run-check.txt.
ORVEX_RUN_CHECK=1 bash scripts/run.sh
phase run-check
# The configuration scripts/build.sh gives (the program's command builds the same, so the
# two commands share build/'s objects).
bash scripts/build.sh
cmake --install build --prefix "$PWD/build/install" > /dev/null
phase build
# The model file reader, the OBJ/STL/PLY readers and the CT zip reader under libFuzzer with
# AddressSanitizer and UndefinedBehaviorSanitizer (any report ends the run as a failure),
# each for a bounded time. They run side by side (each on one core), beside the normal suite
# below; their result counts after it.
fuzz_runners=(run meshreaders_run ctzip_run)
fuzz_pids=()
for runner in "${fuzz_runners[@]}"; do
  bash "fuzz/$runner.sh" "${ORVEX_FUZZ_SECONDS:-45}" > "build/fuzz-$runner.log" 2>&1 &
  fuzz_pids+=($!)
done
wait_fuzz() {
  local fuzz_status=0 i runner
  for i in "${!fuzz_runners[@]}"; do
    runner="${fuzz_runners[$i]}"
    if wait "${fuzz_pids[$i]}"; then
      tail -2 "build/fuzz-$runner.log"
    else
      tail -40 "build/fuzz-$runner.log"
      fuzz_status=1
    fi
  done
  return "$fuzz_status"
}
export QT_QPA_PLATFORM=xcb
export QSG_RENDER_LOOP=threaded
export XDG_RUNTIME_DIR="$(mktemp -d)"
chmod 700 "$XDG_RUNTIME_DIR"
# No session bus for the tests' own windows either (the driven programs get the same from
# support/programdriver.h): without an address the D-Bus library forks a child to start a
# bus, which an instrumented process may never see return.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/no-session-bus"
export LIBGL_ALWAYS_SOFTWARE=1
export OMP_NUM_THREADS="${OMP_NUM_THREADS:-$(nproc)}"
# Several tests run at once, each with that many OpenMP threads: threads that wait for work
# sleep instead of spinning on cores the other tests need.
export OMP_WAIT_POLICY="${OMP_WAIT_POLICY:-PASSIVE}"
# A test executable that fails is run once more and counts as passed only if the second run
# passes (the first run's output stays above): the end-to-end tests drive real X servers and
# a whole program, whose timing a fully loaded machine can still upset.
suite_status=0
run_suite build 1200 "$@" || suite_status=$?
wait_fuzz || exit 1
[ "$suite_status" = 0 ] || exit "$suite_status"
phase fuzz-and-tests

# The sanitizer configuration: the same sources with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/, installed there (the end-to-end tests drive that
# instrumented program) and run through the whole suite. Leaks are not reported (Qt and Mesa
# keep theirs until exit); scripts/sanitizers/ holds the suppressions, each for code that is
# not ours. It is built with clang (as the fuzz targets are), which instruments in about half
# the time of g++, at -O1 with line tables only: reports still name function, file and line,
# and compiling and linking skip the full debug information. The compiler cache is shared.
if [ "${ORVEX_SANITIZER_RUN:-1}" != 0 ]; then
  # Allocation and release stacks of 10 frames (30 by default): every allocation records its
  # stack, Qt and Mesa allocate a lot, and a report still names the caller's own frames.
  # Shadow memory is cleared by writing zeros, never by remapping it (a threshold of 1 TiB):
  # the shadow of a large block is written when the block is mapped, and remapping the
  # block's part of it to clear it made the poisoning at the block's release fault in every
  # page again. The software renderer allocates such blocks for each draw (see also
  # scripts/sanitizers/largeblockpages.cpp). The shadow's contents, and so every check, are
  # the same.
  export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=0:strict_string_checks=1:check_initialization_order=1:malloc_context_size=10:clear_shadow_mmap_threshold=1099511627776:suppressions=$PWD/scripts/sanitizers/asan.supp"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$PWD/scripts/sanitizers/ubsan.supp"
  # Fewer soak cycles: each start of the instrumented program takes several times longer.
  export ORVEX_SOAK_CYCLES="${ORVEX_SOAK_CYCLES:-5}"
  # A build-asan/ configured for another compiler starts afresh.
  if [ -f build-asan/CMakeCache.txt ] && ! grep -q "^CMAKE_CXX_COMPILER:.*clang++" build-asan/CMakeCache.txt; then
    rm -rf build-asan/CMakeCache.txt build-asan/CMakeFiles
  fi
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
    -DORVEX_SANITIZE=ON > /dev/null
  cmake --build build-asan -j "$(nproc)"
  cmake --install build-asan --prefix "$PWD/build-asan/install" > /dev/null
  phase sanitizer-build
  # A second run forgives a timing upset, not a sanitizer report: any report in the output
  # (also of a first run that a second run passed) fails the test command.
  run_suite build-asan 2400 "$@" || status=$?
  if grep -E -m 5 "ERROR: AddressSanitizer|: runtime error: |SUMMARY: UndefinedBehaviorSanitizer" build-asan/ctest.log; then
    echo "sanitizer reports in build-asan/ctest.log" >&2
    exit 1
  fi
  [ "${status:-0}" = 0 ] || exit "$status"
  phase sanitizer-tests
fi
