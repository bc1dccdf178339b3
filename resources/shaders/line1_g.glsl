#version 450 core
// Five invocations; invocation i draws into viewport i + "invocationidShift" with
// position = camera × model_matrix[viewport] × model × p. Viewports past the five defined
// rotations are not drawn.
layout(lines, invocations = 5) in;
layout(line_strip, max_vertices = 2) out;

uniform mat4 camera;
uniform mat4 model;
uniform mat4 model_matrix[5];
uniform int invocationidShift = 0;

void main() {
    int viewport = gl_InvocationID + invocationidShift;
    if (viewport < 0 || viewport > 4) return;
    for (int k = 0; k < 2; ++k) {
        vec4 p = camera * model_matrix[viewport] * model * gl_in[k].gl_Position;
        p /= p.w;
        p.z -= 0.0000005;
        gl_Position = p;
        gl_ViewportIndex = viewport;
        EmitVertex();
    }
    EndPrimitive();
}
