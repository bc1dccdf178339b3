#version 450 core
// Passes a face record (three vertex indices, face index) on to the geometry stage.
layout(location = 0) in ivec4 faceRecord;
flat out ivec4 face;

void main() { face = faceRecord; }
