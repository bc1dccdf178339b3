#version 450 core
// Per input triangle: two quads, one for each of the first two points p: the corners
// c + "plane_verts"[i] (i = 3 down to 0) with c = dot("plane_norm", p)·"plane_norm".
layout(triangles) in;
layout(triangle_strip, max_vertices = 8) out;

in vec4 analysisPoint[];

uniform mat4 camera;
uniform mat4 model;
uniform vec3 plane_norm;
uniform vec3 plane_verts[4];

void main() {
    for (int k = 0; k < 2; ++k) {
        vec3 c = dot(plane_norm, analysisPoint[k].xyz) * plane_norm;
        for (int i = 3; i >= 0; --i) {
            gl_Position = camera * model * vec4(c + plane_verts[i], 1.0);
            EmitVertex();
        }
        EndPrimitive();
    }
}
