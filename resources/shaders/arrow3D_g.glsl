#version 450 core
// Builds one arrow per point: a triangular prism (shaft) and a triangular pyramid (head)
// along the direction n from the start point p0, grown by "animationVal" (a):
//   shaft = (length - 0.3)·a and head = 0.3·a when length > 0.3, else 0.667·length·a and
//   0.333·length·a; width = params.x, three times that for the arrow "choseIndex";
//   colour = colrBarIdxVec[int(params.z · a)].
layout(points) in;
layout(triangle_strip, max_vertices = 17) out;

in vec3 startPoint[];
in vec3 arrowDir[];
in vec3 params[];
flat in int index[];

uniform mat4 camera;
uniform mat4 model;
uniform vec4 colrBarIdxVec[256];
uniform float animationVal = 1.0;
uniform int choseIndex = -1;

flat out vec4 arrowColor;

const float kSin30 = 0.5;
const float kTan30 = 0.57735027;

// The cross-section triangle around `base` whose first corner is `width` off the axis.
void sectionCorners(vec3 base, vec3 n, vec3 r, float width, out vec3 c1, out vec3 c2, out vec3 c3) {
    c1 = base + width * r;
    vec3 d = c1 - base;
    vec3 cr = cross(n, d);
    vec3 side = length(cr) > 0.0 ? normalize(cr) : vec3(0.0);
    float len = length(d);
    c2 = c1 + (1.0 + kSin30) * (side * len * kTan30 - d);
    c3 = c1 + (1.0 + kSin30) * (-side * len * kTan30 - d);
}

void emitPoint(vec3 p) {
    gl_Position = camera * model * vec4(p, 1.0);
    EmitVertex();
}

void main() {
    vec3 p0 = startPoint[0];
    vec3 n = arrowDir[0];
    vec3 prm = params[0];
    float a = animationVal;

    float shaft, head;
    if (prm.y > 0.3) {
        shaft = (prm.y - 0.3) * a;
        head = 0.3 * a;
    } else {
        shaft = 0.667 * prm.y * a;
        head = 0.333 * prm.y * a;
    }
    float width = (index[0] == choseIndex) ? 3.0 * prm.x : prm.x;
    arrowColor = colrBarIdxVec[clamp(int(prm.z * a), 0, 255)];

    vec3 r = (abs(n.y) < 0.00001 && abs(n.z) < 0.00001) ? vec3(0.0, 0.0, 1.0)
                                                          : vec3(0.0, -n.z, n.y) / length(vec2(n.y, n.z));

    vec3 p1, p2, p3;
    sectionCorners(p0, n, r, width, p1, p2, p3);
    vec3 e = shaft * n;
    // Prism: p1, p2, p3, p2', p3', p1', p3, p1, p2, p1', p2'
    emitPoint(p1); emitPoint(p2); emitPoint(p3);
    emitPoint(p2 + e); emitPoint(p3 + e); emitPoint(p1 + e);
    emitPoint(p3); emitPoint(p1); emitPoint(p2);
    emitPoint(p1 + e); emitPoint(p2 + e);
    EndPrimitive();

    vec3 q0 = p0 + e;
    vec3 q1, q2, q3;
    sectionCorners(q0, n, r, head, q1, q2, q3);
    vec3 apex = q0 + 5.0 * head * n;
    emitPoint(q1); emitPoint(q2); emitPoint(q3); emitPoint(apex); emitPoint(q1); emitPoint(q2);
    EndPrimitive();
}
