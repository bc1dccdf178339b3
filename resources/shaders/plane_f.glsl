#version 450 core
out vec4 fragColor;

void main() { fragColor = vec4(0.2, 0.3, 0.3, 0.2); }
