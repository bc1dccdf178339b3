#version 450 core
// Lines, pulled towards the viewer by 0.0000005 plus "deepth".
layout(location = 0) in vec3 position;

uniform mat4 camera;
uniform mat4 model;
uniform float deepth = 0.0;

void main() {
    vec4 p = camera * model * vec4(position, 1.0);
    p /= p.w;
    p.z -= 0.0000005 + deepth;
    gl_Position = p;
}
