#version 450 core
layout(binding = 0) uniform sampler2D tex;
in float rampCoord;
out vec4 fragColor;

void main() { fragColor = texture(tex, vec2(0.5, rampCoord)); }
