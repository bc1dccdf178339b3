#!/usr/bin/env bash
# Builds the model stream fuzz target with clang (libFuzzer, AddressSanitizer, UBSan) and
# runs it for a bounded time.
#   fuzz/run.sh [seconds]       default 60
# Seeds: the installation's example model (build/install/bin/kiq/example.kiq, made by the
# test step's install) when present, and a small valid model written here.
source "$(dirname "$0")/common.sh"
mkdir -p "$out/corpus" "$out/seeds"
# shellcheck disable=SC2046
"${fuzz_cxx[@]}" $(pkg-config --cflags Qt5Core Qt5Gui) \
  "$root/fuzz/modelstream_fuzz.cpp" "$root/viewer/core/io/modelstream.cpp" -o "$out/modelstream_fuzz"

example="$root/build/install/bin/kiq/example.kiq"
[ -f "$example" ] && cp "$example" "$out/seeds/example.kiq"
# A tetrahedron with the placeholder vertex and face, 70 landmark slots and the landmark block.
/usr/bin/python3 - "$out/seeds/small.kiq" <<'PY'
import struct, sys
verts = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 1, 1)]
faces = [(0, 0, 0), (1, 2, 3), (1, 3, 4), (2, 4, 3), (1, 4, 2)]
b = struct.pack('<4I', len(verts), len(faces), len(faces), 70)
for p in verts:
    b += struct.pack('<16f', *p, 0, 0, 0, 1, 0, 0.5, 0.5, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1)
for i, f in enumerate(faces):
    b += struct.pack('<4i', *f, i)
for i in range(len(faces)):
    b += struct.pack('<4f', 1, 0, 0, 0)
fmi = [1, 2, 3, 4] + [0] * 66
b += struct.pack('<70i', *fmi) + struct.pack('<2I', 70, 70)
b += struct.pack('<70i', *([1] * 70)) + struct.pack('<140f', *([0.25] * 140))
open(sys.argv[1], 'wb').write(b)
PY
"$out/modelstream_fuzz" -max_total_time="$seconds" -max_len=1048576 -rss_limit_mb=4096 \
  -print_final_stats=1 "$out/corpus" "$out/seeds"
