#version 450 core
// Round point sprites at vertices of the model, chosen by index.
//   attribute 0: vertex index into storage buffer 0; attribute 1: colour code
//   colour codes: 0 transparent, 1 (0, 240, 117), 2 (0, 124, 195), other (239, 155, 160)
struct VertType {
    vec3 vert;
    float v_id;
    vec3 norm;
    float color_weight;
    vec2 uvs[4];
};
layout(std430, binding = 0) buffer BufferVerts { VertType verts[]; };

layout(location = 0) in int vertIndex;
layout(location = 1) in int colorCode;

uniform mat4 camera;
uniform mat4 model;
uniform bool isOrth = false;

out vec4 pointColor;

vec4 codeColor(int code) {
    if (code == 0) return vec4(0.0);
    if (code == 1) return vec4(0.0, 240.0, 117.0, 255.0) / 255.0;
    if (code == 2) return vec4(0.0, 124.0, 195.0, 255.0) / 255.0;
    return vec4(239.0, 155.0, 160.0, 255.0) / 255.0;
}

void main() {
    vec4 p = camera * model * vec4(verts[vertIndex].vert, 1.0);
    p /= p.w;
    p.z -= isOrth ? 0.0005 : 0.0000005;
    gl_Position = p;
    gl_PointSize = 8.0;
    pointColor = codeColor(colorCode);
}
