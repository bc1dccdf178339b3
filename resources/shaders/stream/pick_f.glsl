#version 450 core
// Writes (face id, height, 0, 1) into the RG32F pick target.
flat in float faceId;
in float height;
out vec4 fragColor;

void main() { fragColor = vec4(faceId, height, 0.0, 1.0); }
