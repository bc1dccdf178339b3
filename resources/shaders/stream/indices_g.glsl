#version 450 core
// The model: one triangle per face record whose face index is not negative (see
// common/mesh_face_g.glsl for what each vertex carries).
layout(points) in;
layout(triangle_strip, max_vertices = 3) out;

#include "common/mesh_face_g.glsl"

uniform mat4 camera;
uniform mat4 model;

void main() {
    if (face[0].w < 0) return;
    emitFace(face[0], camera * model, 0);
}
