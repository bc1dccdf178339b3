#version 450 core
// Points of one colour, pulled 0.00005 towards the viewer.
layout(location = 0) in vec3 position;

uniform mat4 camera;
uniform mat4 model;
uniform vec4 color = vec4(1.0);

out vec4 pointColor;

void main() {
    vec4 p = camera * model * vec4(position, 1.0);
    p /= p.w;
    p.z -= 0.00005;
    gl_Position = p;
    gl_PointSize = 8.0;
    pointColor = color;
}
