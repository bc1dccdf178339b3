#version 450 core
// Adds weight × "sight_norm" to the position of one vertex of storage buffer 0 per point.
// Drawn as points with rasterisation discarded.
//   attribute 0: vertex index; attribute 1: weight
#include "common/vert_records.glsl"

layout(location = 0) in int vertIndex;
layout(location = 1) in float weight;

uniform vec3 sight_norm;

void main() {
    verts[vertIndex].vert += weight * sight_norm;
    gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
}
