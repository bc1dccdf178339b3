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
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --output-on-failure --timeout 1200 -j "$(nproc)" "$@"
