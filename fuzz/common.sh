# Shared set-up of the fuzz runners (sourced): paths, time budget, compiler and flags.
#   root      repository root        seconds   run time (first argument, default 60)
#   out       build-fuzz/ folder     fuzz_cxx  clang++ with libFuzzer, ASan and UBSan
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
out="$root/build-fuzz"
if ! command -v clang++ > /dev/null; then
  echo "fuzz: clang++ not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi
mkdir -p "$out"
fuzz_cxx=(clang++ -std=c++17 -O1 -g -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
  -DGLM_FORCE_CTOR_INIT -DGLM_ENABLE_EXPERIMENTAL -DQT_NO_VERSION_TAGGING -I"$root" -I"$root/viewer")
