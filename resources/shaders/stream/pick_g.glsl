#version 450 core
// Pick pass: one triangle per face record whose face index is not negative; every vertex
// carries (face index, height along the model's z axis from "center").
layout(points) in;
layout(triangle_strip, max_vertices = 3) out;

#include "common/vert_records.glsl"

flat in ivec4 face[];

uniform mat4 camera;
uniform mat4 model;
uniform mat3 model_csys;
uniform vec3 center;

flat out float faceId;
out float height;

void main() {
    ivec4 f = face[0];
    if (f.w < 0) return;
    for (int k = 0; k < 3; ++k) {
        vec3 p = verts[abs(f[k])].vert;
        gl_Position = camera * model * vec4(p, 1.0);
        gl_PrimitiveID = f.w;
        faceId = float(f.w);
        height = dot(p - center, model_csys[2]);
        EmitVertex();
    }
    EndPrimitive();
}
