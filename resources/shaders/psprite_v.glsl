#version 450 core
// Round point sprites at vertices of the model, chosen by index.
//   attribute 0: vertex index into storage buffer 0; attribute 1: colour code
#include "common/vert_records.glsl"
#include "common/point_sprite.glsl"

layout(location = 0) in int vertIndex;
layout(location = 1) in int colorCode;

uniform mat4 camera;
uniform mat4 model;

out vec4 pointColor;

void main() {
    gl_Position = biasedPoint(camera * model * vec4(verts[vertIndex].vert, 1.0));
    gl_PointSize = 8.0;
    pointColor = codeColor(colorCode);
}
