#!/usr/bin/env bash
# Builds the CT zip reader fuzz target (the skull view's DICOM import) with clang (libFuzzer,
# AddressSanitizer, UBSan) and runs it for a bounded time.
#   fuzz/ctzip_run.sh [seconds]       default 60
# Seeds, written by fuzz/ctzip_seeds.cpp from the test fixture's synthetic series: a small
# good series as a zip and as single slices, and the zips that once ended or starved the
# program (a damaged transfer-syntax entry, slices claiming 60000 x 60000 pixels, entries of
# 1 GiB of zeros, 64 overlapping entries) or held it for minutes (checkerboards of bone and
# air, noise, 1000 entries claiming 64 MiB each, a truncated slice, a failing checksum). The
# first byte of each input picks the zip reader (even) or the single-slice check (odd).
source "$(dirname "$0")/common.sh"
mkdir -p "$out/ctzip_corpus" "$out/ctzip_seeds"
gdcm_libs=(-lgdcmMSFF -lgdcmDSED -lgdcmDICT -lgdcmIOD -lgdcmCommon)
elpp=(-DELPP_THREAD_SAFE -DELPP_NO_DEFAULT_LOG_FILE -DELPP_DISABLE_DEFAULT_CRASH_HANDLING -DELPP_DISABLE_LOGS)
# The logging library (its logs disabled here) is no code under test: compiled once, plain.
if [ ! -f "$out/ctzip_easylogging.o" ]; then
  clang++ -std=c++17 -O1 -fPIC -w "${elpp[@]}" -c /usr/include/easylogging++.cc -o "$out/ctzip_easylogging.o"
fi
# shellcheck disable=SC2046
"${fuzz_cxx[@]}" $(pkg-config --cflags Qt5Core Qt5Gui minizip) -I/usr/include/gdcm-3.0 "${elpp[@]}" \
  "$root/fuzz/ctzip_fuzz.cpp" "$root/viewer/core/skull/dicomzip.cpp" "$root/viewer/core/skull/dicomslice.cpp" \
  "$root/viewer/core/geometry/isosurface.cpp" "$root/viewer/core/geometry/vertexnormals.cpp" \
  "$out/ctzip_easylogging.o" \
  $(pkg-config --libs Qt5Core Qt5Gui minizip) "${gdcm_libs[@]}" -lz -o "$out/ctzip_fuzz"
# The seed writer: plain clang, no instrumentation.
# shellcheck disable=SC2046
clang++ -std=c++17 -O1 -fPIC -DGLM_FORCE_CTOR_INIT -DQT_NO_VERSION_TAGGING -I"$root" -I"$root/viewer" -I"$root/tests" \
  $(pkg-config --cflags Qt5Core minizip) -I/usr/include/gdcm-3.0 \
  "$root/fuzz/ctzip_seeds.cpp" "$root/tests/support/dicomzipfixture.cpp" \
  $(pkg-config --libs Qt5Core minizip) "${gdcm_libs[@]}" -lz -o "$out/ctzip_seeds_writer"
"$out/ctzip_seeds_writer" "$out/ctzip_seeds"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# Each input runs at the program's limits scaled down by eight (fuzz/ctzip_fuzz.cpp): an input
# that takes more than a minute or 2 GB is a finding.
TMPDIR="$scratch" "$out/ctzip_fuzz" -max_total_time="$seconds" -max_len=1200000 -rss_limit_mb=2048 -timeout=60 \
  -artifact_prefix="$out/ctzip-" -print_final_stats=1 "$out/ctzip_corpus" "$out/ctzip_seeds"
