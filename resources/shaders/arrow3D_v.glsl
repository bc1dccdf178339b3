#version 450 core
// 3D arrows: one point per arrow, built in the geometry stage.
//   attribute 0: start point; 1: unit direction; 2: (width, length, colour value); 3: index
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 direction;
layout(location = 2) in vec3 arrowParams;
layout(location = 3) in int arrowIndex;

out vec3 startPoint;
out vec3 arrowDir;
out vec3 params;
flat out int index;

void main() {
    startPoint = position;
    arrowDir = direction;
    params = arrowParams;
    index = arrowIndex;
}
