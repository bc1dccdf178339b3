#version 450 core
// One quad per vertex index: the four "plane_verts" moved onto the plane through the vertex
// along "plane_norm", emitted for i = 3, 2, 1, 0 as one triangle strip.
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;

#include "common/vert_records.glsl"

in int vertId[];

uniform mat4 camera;
uniform mat4 model;
uniform vec3 plane_norm;
uniform vec3 plane_verts[4];

void main() {
    vec3 v = verts[vertId[0]].vert;
    vec3 c = dot(plane_norm, v) * plane_norm;
    for (int i = 3; i >= 0; --i) {
        gl_Position = camera * model * vec4(c + plane_verts[i], 1.0);
        EmitVertex();
    }
    EndPrimitive();
}
