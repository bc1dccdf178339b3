#version 450 core
// Vertex clip selection for the morphs: one point per vertex id, rasterisation discarded.
// The subroutine "clipvert" (one per mode) writes (vertex id, weight) on stream 0 for the
// vertices it selects:
//   sphere  "clip_sphere" = (centre vertex id, radius): d = distance - radius; when d < 0,
//           weight = 1 / (1 + e^(-10 (|d / radius| - 0.5)))
//   tube    polyline "line_strip" (up to 16 vertex ids, ends at a segment shorter than
//           0.01), radius "tube_radius": d = perpendicular distance - radius within a
//           segment's span, else distance to the segment's start - radius; the first d < 0
//           gives the weight as above
//   ray     a ray from the vertex along its normal against faces 1 .. "faceNum" - 1 of the
//           second model (storage buffers 1 and 2), both directions, triangles facing away
//           from the ray skipped; weight = t of the nearest hit (|t| < 0.05 counts as 0),
//           0 when nothing is hit; every vertex is written
layout(points) in;
layout(points, max_vertices = 1) out;

#include "common/vert_records.glsl"
layout(std430, binding = 1) buffer BufferVertsDiff { VertType vertsDiff[]; };
layout(std430, binding = 2) buffer BufferFaceType { ivec4 facesDiff[]; };

in int vertId[];

flat out int vert_active;
out float morphs;

uniform mat4 camera;
uniform mat4 model;
uniform vec2 clip_sphere;
uniform int line_strip[16];
uniform float tube_radius = 10.0;
uniform int faceNum = 0;

int V;     // the vertex id
vec3 P;    // its position, model space

void emitWeight(float weight) {
    vert_active = V;
    morphs = weight;
    EmitVertex();
    EndPrimitive();
}

float smoothWeight(float d, float radius) {
    return 1.0 / (1.0 + exp(-10.0 * (abs(d / radius) - 0.5)));
}

subroutine void ClipVertex();
subroutine uniform ClipVertex clipvert;

subroutine(ClipVertex) void none() {}

subroutine(ClipVertex) void sphere() {
    float radius = clip_sphere.y;
    float d = distance(P, verts[abs(int(clip_sphere.x))].vert) - radius;
    if (d < 0.0) emitWeight(smoothWeight(d, radius));
}

subroutine(ClipVertex) void tube() {
    for (int i = 0; i < 15; ++i) {
        vec3 a = verts[abs(line_strip[i])].vert;
        vec3 b = verts[abs(line_strip[i + 1])].vert;
        vec3 ab = b - a;
        if (length(ab) < 0.01) break;
        float s = dot(P - a, ab) / dot(ab, ab);
        float d = ((s >= 0.0 && s <= 1.0) ? length(P - (a + s * ab)) : distance(P, a)) - tube_radius;
        if (d < 0.0) {
            emitWeight(smoothWeight(d, tube_radius));
            return;
        }
    }
}

subroutine(ClipVertex) void clipfc_ptray_line() {
    vec3 dir = verts[V].norm;
    float best = 1e30;
    bool hit = false;
    for (int f = 1; f < faceNum; ++f) {
        ivec4 face = facesDiff[f];
        if (face.w < 0) continue;
        vec3 a = vertsDiff[abs(face.x)].vert;
        vec3 e1 = vertsDiff[abs(face.y)].vert - a;
        vec3 e2 = vertsDiff[abs(face.z)].vert - a;
        if (dot(cross(e1, e2), dir) > 0.0) continue;  // facing away from the ray
        vec3 h = cross(dir, e2);
        float det = dot(e1, h);
        if (abs(det) <= 0.0001) continue;
        float inv = 1.0 / det;
        vec3 s = P - a;
        float u = inv * dot(s, h);
        if (u < 0.0 || u > 1.0) continue;
        vec3 q = cross(s, e1);
        float v = inv * dot(dir, q);
        if (v < 0.0 || u + v > 1.0) continue;
        float t = inv * dot(e2, q);
        if (abs(t) < 0.05) t = 0.0;
        if (abs(t) < abs(best)) {
            best = t;
            hit = true;
        }
    }
    emitWeight(hit ? best : 0.0);
}

void main() {
    V = abs(vertId[0]);
    P = verts[V].vert;
    clipvert();
}
