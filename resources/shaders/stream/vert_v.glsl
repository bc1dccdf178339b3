#version 450 core
// Passes a vertex index (attribute 0) on to the geometry stage.
layout(location = 0) in int vertIndex;
out int vertId;

void main() { vertId = vertIndex; }
