#version 450 core
// The model into up to five viewports: invocation i draws viewport i + "invocationidShift"
// with position = camera × model_matrix[viewport] × model × p; viewports past the five
// defined rotations are not drawn. Faces with a negative face index are skipped.
layout(points, invocations = 5) in;
layout(triangle_strip, max_vertices = 3) out;

#include "common/mesh_face_g.glsl"

uniform mat4 camera;
uniform mat4 model;
uniform mat4 model_matrix[5];
uniform int invocationidShift = 0;

void main() {
    if (face[0].w < 0) return;
    int viewport = gl_InvocationID + invocationidShift;
    if (viewport < 0 || viewport > 4) return;
    emitFace(face[0], camera * model_matrix[viewport] * model, viewport);
}
