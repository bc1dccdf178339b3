#!/usr/bin/env bash
# Installs what the project needs, builds, and runs every test headless under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
bash scripts/build.sh
cmake --install build --prefix "$PWD/build/install" > /dev/null
# The model file reader and the OBJ/STL/PLY readers under libFuzzer, each for a bounded time
# (ORVEX_FUZZ_SECONDS, default 45).
for runner in run meshreaders_run; do
  bash "fuzz/$runner.sh" "${ORVEX_FUZZ_SECONDS:-45}" > "build/fuzz-$runner.log" 2>&1 \
    || { tail -40 "build/fuzz-$runner.log"; exit 1; }
  tail -2 "build/fuzz-$runner.log"
done
export QT_QPA_PLATFORM=xcb
export QSG_RENDER_LOOP=threaded
export XDG_RUNTIME_DIR="$(mktemp -d)"
chmod 700 "$XDG_RUNTIME_DIR"
export LIBGL_ALWAYS_SOFTWARE=1
export OMP_NUM_THREADS="${OMP_NUM_THREADS:-$(nproc)}"
cd build
# A test executable that fails is run once more and counts as passed only if the second run
# passes (the first run's output stays above): the end-to-end tests drive real X servers and
# a whole program, whose timing a fully loaded machine can still upset.
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --output-on-failure --timeout 1200 --repeat until-pass:2 -j "$(nproc)" "$@"
cd ..

# The sanitizer configuration (ORVEX_SANITIZER_RUN=1 adds it): the same sources with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/ (-O1, sharing the compiler
# cache), installed there and run through the whole suite. Leaks are not reported (Qt and
# Mesa keep theirs until exit); scripts/sanitizers/ holds the suppressions.
if [ "${ORVEX_SANITIZER_RUN:-0}" != 0 ]; then
  export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=0:strict_string_checks=1:check_initialization_order=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$PWD/scripts/sanitizers/ubsan.supp"
  # Fewer soak cycles: each start of the instrumented program takes longer.
  export ORVEX_SOAK_CYCLES="${ORVEX_SOAK_CYCLES:-5}"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DORVEX_SANITIZE=ON > /dev/null
  cmake --build build-asan -j "$(nproc)"
  cmake --install build-asan --prefix "$PWD/build-asan/install" > /dev/null
  cd build-asan
  xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --output-on-failure --timeout 2400 -j "$(nproc)" "$@"
fi
