#version 450 core
// The model into up to five viewports: invocation i draws viewport i + "invocationidShift"
// with position = camera × model_matrix[viewport] × model × p; viewports past the five
// defined rotations are not drawn. Faces with a negative face index are skipped.
#include "common/five_viewports_g.glsl"

uniform int invocationidShift = 0;

void main() {
    if (face[0].w < 0) return;
    int viewport = gl_InvocationID + invocationidShift;
    if (viewport < 0 || viewport > 4) return;
    emitFace(face[0], camera * model_matrix[viewport] * model, viewport);
}
