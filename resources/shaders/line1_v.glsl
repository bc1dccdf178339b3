#version 450 core
// Lines into up to five viewports: positions pass on in model space.
layout(location = 0) in vec3 position;

void main() { gl_Position = vec4(position, 1.0); }
