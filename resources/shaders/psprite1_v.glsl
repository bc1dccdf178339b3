#version 450 core
// Round point sprites at free positions (model space).
//   attribute 0: position; attribute 1: colour code
#include "common/point_sprite.glsl"

layout(location = 0) in vec3 position;
layout(location = 1) in int colorCode;

uniform mat4 camera;
uniform mat4 model;

out vec4 pointColor;

void main() {
    gl_Position = biasedPoint(camera * model * vec4(position, 1.0));
    gl_PointSize = 8.0;
    pointColor = codeColor(colorCode);
}
