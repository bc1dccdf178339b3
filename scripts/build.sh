#!/usr/bin/env bash
# Configures and builds into build/ (Ninja, ccache). Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
# ccache keys on paths relative to the repository root, so a clone in another folder reuses the cache.
export CCACHE_BASEDIR="$PWD"
# Debug information names the build folder, which ccache would otherwise hash as well.
export CCACHE_NOHASHDIR=1
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build build -j "$jobs"
