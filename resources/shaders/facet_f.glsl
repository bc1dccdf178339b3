#version 450 core
uniform vec4 tri_color = vec4(1.0, 1.0, 1.0, 0.5);
out vec4 fragColor;

void main() { fragColor = tri_color; }
