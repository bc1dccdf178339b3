#version 450 core
flat in vec4 arrowColor;
out vec4 fragColor;

void main() { fragColor = arrowColor; }
