#version 450 core
// Contour lines coloured from a ramp texture.
//   attribute 0: position; attribute 1: x = ramp coordinate (clamped to 0.05..0.99)
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 level;

uniform mat4 camera;
uniform mat4 model;

out float rampCoord;

void main() {
    vec4 p = camera * model * vec4(position, 1.0);
    p /= p.w;
    p.z -= 0.0000005;
    gl_Position = p;
    rampCoord = clamp(level.x, 0.05, 0.99);
}
