#!/usr/bin/env bash
# Builds the mesh-reader fuzz target (OBJ, STL, PLY) with clang (libFuzzer, AddressSanitizer,
# UBSan) and runs it for a bounded time.
#   fuzz/meshreaders_run.sh [seconds]       default 60
# Seeds: small OBJ, STL (ASCII and binary) and PLY (ASCII and binary) files written here;
# the first byte of each seed picks the reader (0 OBJ, 1 STL, 2 PLY). The words of the three
# formats (fuzz/meshreaders.dict) steer the mutations towards keywords and number shapes.
# Inputs that once broke a reader are kept among the seeds.
source "$(dirname "$0")/common.sh"
mkdir -p "$out/meshreaders_corpus" "$out/meshreaders_seeds"
# shellcheck disable=SC2046
"${fuzz_cxx[@]}" $(pkg-config --cflags Qt5Core) \
  "$root/fuzz/meshreaders_fuzz.cpp" "$root/viewer/core/io/meshgeometryreaders.cpp" \
  "$root/viewer/core/io/meshgeometryreaders_stlply.cpp" "$root/viewer/core/io/tinyobjloaderimpl.cpp" \
  $(pkg-config --libs Qt5Core) -lgmp -lmpfr -o "$out/meshreaders_fuzz"

/usr/bin/python3 - "$out/meshreaders_seeds" <<'PY'
import os, struct, sys
d = sys.argv[1]
v = [(1, 0, 0), (-1, 0, 0), (0, 1, 0), (0, -1, 0), (0, 0, 1), (0, 0, -1)]
f = [(0, 2, 4), (0, 5, 2), (0, 4, 3), (0, 3, 5), (1, 4, 2), (1, 2, 5), (1, 3, 4), (1, 5, 3)]
obj = 'mtllib a.mtl\nusemtl skin\n' + ''.join('v %g %g %g\n' % p for p in v)
obj += 'vt 0.1 0.1\nvt 0.9 0.1\nvt 0.5 0.9\n' + ''.join('f %d/1 %d/2 %d/3\n' % tuple(i + 1 for i in t) for t in f)
obj += 'f 1 3 2 4\n'
open(os.path.join(d, 'obj'), 'wb').write(b'\x00' + obj.encode())
asc = 'solid s\n' + ''.join('facet normal 0 0 0\nouter loop\n' + ''.join('vertex %g %g %g\n' % v[i] for i in t)
                            + 'endloop\nendfacet\n' for t in f) + 'endsolid s\n'
open(os.path.join(d, 'stl_ascii'), 'wb').write(b'\x01' + asc.encode())
b = bytes(range(80)) + struct.pack('<I', len(f))
for t in f:
    b += struct.pack('<3f', 0, 0, 0) + b''.join(struct.pack('<3f', *v[i]) for i in t) + b'\0\0'
open(os.path.join(d, 'stl_binary'), 'wb').write(b'\x01' + b)
head = 'ply\nformat %s 1.0\nelement vertex 6\nproperty float x\nproperty float y\nproperty float z\n' \
       'element face 8\nproperty list uchar int vertex_indices\nend_header\n'
ply = head % 'ascii' + ''.join('%g %g %g\n' % p for p in v) + ''.join('3 %d %d %d\n' % t for t in f)
open(os.path.join(d, 'ply_ascii'), 'wb').write(b'\x02' + ply.encode())
pb = (head % 'binary_little_endian').encode() + b''.join(struct.pack('<3f', *p) for p in v)
pb += b''.join(struct.pack('<B3i', 3, *t) for t in f)
open(os.path.join(d, 'ply_binary'), 'wb').write(b'\x02' + pb)
# Inputs that once broke a reader, kept so every run tries them again: skin-weight joints
# the parser reads as NaN (0.E901).
import base64
open(os.path.join(d, 'regress_vw_nan'), 'wb').write(base64.b64decode(
    'bDAgMAoyMTQ3NDgzNjQ4CnZ3IDEgMC5FOTAxICAuMSAwLjkgMAoyMTQ3NDgzNjQ4CnZ3IDEgMC45IDAuMTQ3NDgzNjQ4Cn'
    'Z3IDEgMC45IDAuMSAxIDAuOSAwCjIxNDc0ODMxIDEgMC4gMC4x4M/f3DAg'))
PY
"$out/meshreaders_fuzz" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=4096 -artifact_prefix="$out/" \
  -dict="$root/fuzz/meshreaders.dict" \
  -print_final_stats=1 "$out/meshreaders_corpus" "$out/meshreaders_seeds"
