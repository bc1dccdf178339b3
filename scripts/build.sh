#!/usr/bin/env bash
# Configures and builds into build/ (Ninja, ccache). The program's command (scripts/run.sh)
# and the test command (scripts/test.sh) both build through here, with the same
# configuration, so that either one reuses the objects the other compiled in build/.
#   --target <name>   builds only that target (repeatable; default: everything)
# Other arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
# ccache keys on paths relative to the repository root, so a clone in another folder reuses the cache.
export CCACHE_BASEDIR="$PWD"
# Debug information names the build folder, which ccache would otherwise hash as well.
export CCACHE_NOHASHDIR=1
# On a miss ccache compiles without a preprocessor run of its own (depend mode): it takes the
# headers from the dependency file the build has the compiler write anyway. About 7 % less
# compile time with an empty cache; hits, also from a clone in another folder, are as before.
export CCACHE_DEPEND=1
targets=()
cmake_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --target) targets+=(--target "$2"); shift 2 ;;
    *) cmake_args+=("$1"); shift ;;
  esac
done
jobs=$(nproc)
# Debug information of level 1 (functions and line tables: a stack still names function,
# file and line) instead of the full level: objects a fifth of the size, which every test
# executable links, and less compile time. A build for stepping through locals passes the
# default flags again (e.g. -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g -DNDEBUG").
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  ${cmake_args[@]+"${cmake_args[@]}"}
cmake --build build -j "$jobs" ${targets[@]+"${targets[@]}"}
