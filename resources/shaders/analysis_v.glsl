#version 450 core
// Analysis drawing: vec4 points (xyz position, w offset) pass through unchanged.
layout(location = 0) in vec4 point;
out vec4 analysisPoint;

void main() { analysisPoint = point; }
