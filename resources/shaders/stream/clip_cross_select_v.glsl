#version 450 core
// Which faces a plane pass can cut: one point per face record, rasterisation discarded, no
// outputs. Section ("levels" 0): a face whose corners (registered by "rt_model") lie on both
// sides of the plane "isohypse_norm", or touch it within a bound far above the rounding of
// the face clip program's own test, appends its record index to "crossingFace". Contour
// lines ("levels" 1): the same for any of the contour levels behind the plane (level n at
// 2.1 n + 0.05 n (n - 1) mm, n < 2000, as the face clip program cuts them). The renderer
// then runs the plane pass on those records only (the other faces write nothing there but
// "kept").
// Faces with a negative face index or a corner outside the vertex records are left out:
// the face clip program writes nothing for them either.
#include "common/vert_records.glsl"

layout(location = 0) in ivec4 faceRecord;

uniform mat4 rt_model = mat4(1.0);
uniform vec4 isohypse_norm;
uniform int vertCount;
uniform int levels = 0;
uniform uint capacity;  // entries of crossingFace

layout(std430, binding = 4) buffer CrossingFaces {
    uint crossingCount;
    uint crossingFace[];
};

void main() {
    if (faceRecord.w < 0) return;
    bool below = false, above = false;
    vec3 n = isohypse_norm.xyz;
    float w = isohypse_norm.w;
    float lo = 1e30, hi = -1e30, bound = 0.0;
    for (int k = 0; k < 3; ++k) {
        int id = abs(faceRecord[k]);
        if (id >= vertCount) return;
        vec3 q = (rt_model * vec4(verts[id].vert, 1.0)).xyz;
        float d = dot(n, q) + w;
        float slack = 1e-4 * (abs(w) + abs(n.x * q.x) + abs(n.y * q.y) + abs(n.z * q.z)) + 1e-6;
        below = below || d <= slack;
        above = above || d >= -slack;
        lo = min(lo, d);
        hi = max(hi, d);
        bound = max(bound, slack);
    }
    if (levels != 0) {
        // A level L cuts the face when d + L changes sign over its corners: L in [-hi, -lo).
        float a = -hi - bound - 1e-3, b = -lo + bound + 1e-3;
        float x = max(a, 0.0);
        int first = int(ceil((sqrt(2.05 * 2.05 + 0.2 * x) - 2.05) / 0.1));
        first = max(first - 1, 0);
        while (first < 2000 && 2.1 * float(first) + 0.05 * float(first) * float(first - 1) < a) ++first;
        if (first >= 2000 || 2.1 * float(first) + 0.05 * float(first) * float(first - 1) > b) return;
    } else if (!(below && above)) {
        return;
    }
    uint slot = atomicAdd(crossingCount, 1u);
    if (slot < capacity) crossingFace[slot] = uint(gl_VertexID);
}
