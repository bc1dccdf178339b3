#version 450 core
// Per input triangle (A, B, D): a line strip of up to four points:
//   A (only with "iscDrawAllLine"), A + A.w·D, B + B.w·D, B (only with "iscDrawAllLine"),
// each with z lowered by 0.02 after projection.
layout(triangles) in;
layout(line_strip, max_vertices = 4) out;

in vec4 analysisPoint[];

uniform mat4 camera;
uniform mat4 model;
uniform bool iscDrawAllLine = false;

void emitPoint(vec3 p) {
    vec4 q = camera * model * vec4(p, 1.0);
    q /= q.w;
    q.z -= 0.02;
    gl_Position = q;
    EmitVertex();
}

void main() {
    vec4 a = analysisPoint[0];
    vec4 b = analysisPoint[1];
    vec3 d = analysisPoint[2].xyz;
    if (iscDrawAllLine) emitPoint(a.xyz);
    emitPoint(a.xyz + a.w * d);
    emitPoint(b.xyz + b.w * d);
    if (iscDrawAllLine) emitPoint(b.xyz);
    EndPrimitive();
}
