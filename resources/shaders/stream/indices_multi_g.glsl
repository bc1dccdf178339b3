#version 450 core
// One of several models into the five viewports of the multi-view layout: invocation i
// draws viewport i with position = camera × model_matrix[i] × model × p; a major model
// ("isMajor") is drawn into viewports 0, 1 and 2 only, the others into 3 and 4 only.
// Faces with a negative face index are skipped.
#include "common/five_viewports_g.glsl"

uniform bool isMajor = true;

void main() {
    if (face[0].w < 0) return;
    int viewport = gl_InvocationID;
    if (isMajor ? viewport > 2 : viewport < 3) return;
    emitFace(face[0], camera * model_matrix[viewport] * model, viewport);
}
