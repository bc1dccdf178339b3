#version 450 core
// Textured quads (labels): attribute 0 position, attribute 1 texture coordinate.
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texCoord;

uniform mat4 camera;
uniform mat4 model;

out vec2 uv;

void main() {
    gl_Position = camera * model * vec4(position, 1.0);
    uv = texCoord;
}
