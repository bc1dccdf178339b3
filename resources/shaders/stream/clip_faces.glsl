// The face clip selection's body, shared by the two programs that differ only in how many
// points one face may emit (clip_tri_g.glsl, clip_line_g.glsl): everything but #version and
// the layouts. The renderer draws each face as one point through this stage; see
// clip_tri_g.glsl for the streams.

#include "common/vert_records.glsl"

flat in ivec4 face[];

layout(stream = 0) flat out ivec4 istream1;
layout(stream = 1) flat out ivec4 istream2;
layout(stream = 2) out vec3 fstream1;
layout(stream = 3) out vec3 fstream2;

uniform mat4 camera;
uniform mat4 model;
uniform mat4 rt_model = mat4(1.0);
uniform mat3 world_csys;
uniform mat3 model_csys;
uniform int isAreaFlag = 0;
// 1: a trimmed face (negative face index) inside the free mask is captured as selected
// (stream 1 only), so that a trim pass sees the faces it trims again. Set by the trimming
// pass only; every pass starts with 0.
uniform int selectTrimmed = 0;

uniform vec4 rectPlane[4];
uniform int line_strip[31];
// The line cut along points instead (model space): the first `line_point_count` of
// `line_points`; 0 (every pass sets it) cuts along the vertex ids of "line_strip".
uniform vec3 line_points[31];
uniform int line_point_count = 0;
uniform vec2 sphere;
uniform vec4 ellipse;
uniform vec2 line_pts_x;
uniform vec2 line_pts_y;
uniform vec2 line_pts_z;
uniform int polygons_strip[16];
uniform float tube_radius = 10.0;
uniform vec4 isohypse_norm;
uniform vec3 rayLine_pts[2];
uniform vec3 segmentProject_pts[3];
layout(binding = 0) uniform sampler2D mask_tex;
// 1: the free-mask shape selects only faces flagged in `seenFace` (one int per face record,
// non-zero when the face is seen through the mask); the others are kept. Set by the
// free-area measures' second pass only; every pass starts with 0.
uniform int useSeenFaces = 0;
layout(std430, binding = 3) readonly buffer SeenFaces { int seenFace[]; };

ivec4 F;      // the face record
vec3 P[3];    // its vertices, model space

// ------------------------------------------------------------------ outputs

void keep() {
    istream1 = F;
    EmitStreamVertex(0);
    EndStreamPrimitive(0);
}
void select() {
    istream2 = F;
    EmitStreamVertex(1);
    EndStreamPrimitive(1);
}
void contour(vec3 p) {
    fstream1 = p;
    EmitStreamVertex(2);
    EndStreamPrimitive(2);
}
void measureRecord(vec3 r) {
    fstream2 = r;
    EmitStreamVertex(3);
    EndStreamPrimitive(3);
}

// ------------------------------------------------------------------ helpers

vec3 world(vec3 p) { return (model * vec4(p, 1.0)).xyz; }
vec3 registered(vec3 p) { return (rt_model * vec4(p, 1.0)).xyz; }
vec3 vertexPos(int id) { return verts[abs(id)].vert; }

float tetra(vec3 a, vec3 b, vec3 c, vec3 d) { return abs(determinant(mat3(b - a, c - a, d - a))) / 6.0; }

// Area of the triangle, or with the volume flag the volume of the prism between the
// triangle and its corners moved along n by their distance to the plane at -3000
// (pi + n |pi·n + 3000| / |n|), as three tetrahedra.
float calVolume(vec3 p1, vec3 p2, vec3 p3, vec3 n, bool volume) {
    if (!volume) return length(cross(p3 - p2, p3 - p1)) / 2.0;
    float len = max(length(n), 1e-12);
    vec3 q1 = p1 + n * abs(dot(p1, n) + 3000.0) / len;
    vec3 q2 = p2 + n * abs(dot(p2, n) + 3000.0) / len;
    vec3 q3 = p3 + n * abs(dot(p3, n) + 3000.0) / len;
    return tetra(p1, p2, p3, q1) + tetra(p2, p3, q1, q2) + tetra(p3, q1, q2, q3);
}

float faceDepth() { return world(P[0]).z; }

void measureTriangle(vec3 a, vec3 b, vec3 c, float sign) {
    measureRecord(vec3(float(F.w), sign * calVolume(a, b, c, model_csys[2], isAreaFlag != 0), faceDepth()));
}

// Signed distances d of the three vertices; emits the two crossing points (model space)
// of a crossed face and returns whether it was crossed.
bool crossingPoints(vec3 d, out vec3 c1, out vec3 c2) {
    int found = 0;
    vec3 pts[2];
    for (int i = 0; i < 3; ++i) {
        int j = (i + 1) % 3;
        if ((d[i] < 0.0) != (d[j] < 0.0)) {
            float t = d[i] / (d[i] - d[j]);
            if (found < 2) pts[found] = mix(P[i], P[j], t);
            ++found;
        }
    }
    c1 = pts[0];
    c2 = pts[1];
    return found >= 2;
}

// The plane through a and b (world space) that contains the view axis.
vec3 viewPlaneNormal(vec3 a, vec3 b) {
    vec3 n = cross(b - a, world_csys[2]);
    float len = length(n);
    return len > 0.0 ? n / len : vec3(0.0);
}

// Crossing points of the face with the world-space segment a-b seen along the view axis,
// within the segment's span. Returns false when the face is not crossed there.
bool segmentCut(vec3 a, vec3 b, out vec3 c1, out vec3 c2, out float cutLength) {
    vec3 n = viewPlaneNormal(a, b);
    vec3 w[3] = vec3[3](world(P[0]), world(P[1]), world(P[2]));
    vec3 d = vec3(dot(n, w[0] - a), dot(n, w[1] - a), dot(n, w[2] - a));
    cutLength = 0.0;
    if (!crossingPoints(d, c1, c2)) return false;
    vec3 ab = b - a;
    float s1 = dot(world(c1) - a, ab) / dot(ab, ab);
    float s2 = dot(world(c2) - a, ab) / dot(ab, ab);
    float s = 0.5 * (s1 + s2);
    if (s < 0.0 || s > 1.0) return false;
    cutLength = length(world(c1) - world(c2));
    return true;
}

float maskAt(vec3 p) {
    vec4 clip = camera * model * vec4(p, 1.0);
    vec2 ndc = clip.xy / clip.w;
    return texture(mask_tex, ndc * 0.5 + 0.5).r;
}
bool inNdc(vec3 p) {
    vec4 clip = camera * model * vec4(p, 1.0);
    vec2 ndc = clip.xy / clip.w;
    return all(greaterThan(ndc, vec2(-0.999))) && all(lessThan(ndc, vec2(0.999)));
}
// Walks from `inside` towards `outside` in steps of 0.02 until the mask ends.
vec3 maskEdge(vec3 inside, vec3 outside) {
    for (int k = 1; k < 50; ++k) {
        vec3 p = mix(inside, outside, 0.02 * float(k));
        if (maskAt(p) <= 0.1) return p;
    }
    return outside;
}

// ------------------------------------------------------------------ modes

subroutine void ClipFace();
subroutine uniform ClipFace clipfc;

subroutine(ClipFace) void none() { keep(); }

subroutine(ClipFace) void clipfc_rect() {
    vec3 q[3] = vec3[3](registered(P[0]), registered(P[1]), registered(P[2]));
    bool inside[3];
    int count = 0;
    for (int k = 0; k < 3; ++k) {
        inside[k] = true;
        for (int i = 0; i < 4; ++i) inside[k] = inside[k] && (dot(rectPlane[i].xyz, q[k]) + rectPlane[i].w < 0.0);
        count += inside[k] ? 1 : 0;
    }
    if (count == 0) {
        keep();
        return;
    }
    if (count == 3) {
        measureRecord(vec3(float(F.w), 0.0, 0.0));
        return;
    }
    // The lone vertex: the inside one when one is inside, the outside one when two are.
    int lone = 0;
    for (int k = 0; k < 3; ++k)
        if (inside[k] == (count == 1)) lone = k;
    contour(vec3(float(F.w), float(lone), float(count == 1 ? 1 : 2)));
    for (int e = 1; e <= 2; ++e) {
        int other = (lone + e) % 3;
        for (int i = 0; i < 4; ++i) {
            float da = dot(rectPlane[i].xyz, q[lone]) + rectPlane[i].w;
            float db = dot(rectPlane[i].xyz, q[other]) + rectPlane[i].w;
            if ((da < 0.0) != (db < 0.0)) contour(mix(P[lone], P[other], da / (da - db)));
        }
    }
}

vec3 linePoint(int i) {
    if (line_point_count <= 0) return vertexPos(line_strip[i]);
    return line_points[min(i, line_point_count - 1)];
}

subroutine(ClipFace) void clipfc_line() {
    bool measured = false;
    // A strip of points has exactly its segments; a short one among them is skipped.
    int segments = line_point_count > 0 ? min(line_point_count - 1, 30) : 30;
    for (int i = 0; i < segments; ++i) {
        vec3 a = world(linePoint(i));
        vec3 b = world(linePoint(i + 1));
        if (length(b - a) < 0.01) {
            if (line_point_count > 0) continue;
            break;
        }
        vec3 c1, c2;
        float cutLength;
        if (!segmentCut(a, b, c1, c2, cutLength)) continue;
        contour(c1);
        contour(c2);
        if (!measured) {
            measured = true;
            measureRecord(vec3(float(F.w), cutLength, world(P[0]).z + world(P[1]).z + world(P[2]).z));
        }
    }
    keep();
}

subroutine(ClipFace) void clipfc_isohypse() {
    for (int n = 0; n < 2000; ++n) {
        // Level n: 0, 2.1, 4.3, 6.6, ... (steps from 2.1 growing by 0.1), in closed form so
        // that far levels carry no summed rounding.
        float level = 2.1 * float(n) + 0.05 * float(n) * float(n - 1);
        vec3 d;
        for (int k = 0; k < 3; ++k) d[k] = dot(vec4(P[k], 1.0), isohypse_norm) + level;
        if (all(greaterThan(d, vec3(0.0)))) break;
        vec3 c1, c2;
        if (crossingPoints(d, c1, c2)) {
            contour(c1);
            contour(c2);
            measureRecord(vec3(level, 0.0, 0.0));
            measureRecord(vec3(level, 0.0, 0.0));
            break;
        }
    }
    keep();
}

subroutine(ClipFace) void clipfc_sphere() {
    vec3 c = vertexPos(int(sphere.x));
    for (int k = 0; k < 3; ++k) {
        if (distance(P[k], c) < sphere.y) {
            select();
            return;
        }
    }
    keep();
}

subroutine(ClipFace) void clipfc_ellipse() {
    vec3 c = world(vertexPos(int(ellipse.x)));
    vec3 axis = world_csys[2];
    int count = 0;
    for (int k = 0; k < 3; ++k) {
        vec3 r = world(P[k]) - c;
        r -= dot(r, axis) * axis;
        vec2 m = vec2(dot(r, world_csys[1]) * ellipse.y, dot(r, world_csys[0]) * ellipse.z);
        count += length(m) < ellipse.w ? 1 : 0;
    }
    if (count == 3) {
        select();
        measureTriangle(P[0], P[1], P[2], 1.0);
    } else {
        keep();
    }
}

void lineTriangle() {
    vec3 a = vec3(line_pts_x[0], line_pts_y[0], line_pts_z[0]);
    vec3 b = vec3(line_pts_x[1], line_pts_y[1], line_pts_z[1]);
    vec3 c1, c2;
    float cutLength;
    if (length(b - a) > 0.0 && segmentCut(a, b, c1, c2, cutLength)) {
        measureRecord(c1);
        measureRecord(c2);
    }
    keep();
}
subroutine(ClipFace) void clipfc_line_triangle() { lineTriangle(); }

subroutine(ClipFace) void clipfc_polygon() {
    vec3 pts[16];
    int n = 0;
    pts[0] = world(vertexPos(polygons_strip[0]));
    n = 1;
    for (int i = 1; i < 16; ++i) {
        vec3 p = world(vertexPos(polygons_strip[i]));
        if (length(p - pts[n - 1]) < 0.1) break;
        pts[n++] = p;
    }
    if (n < 2) {
        keep();
        return;
    }
    vec3 w[3] = vec3[3](world(P[0]), world(P[1]), world(P[2]));
    bool allPositive = true;
    bool allNegative = true;
    for (int i = 0; i < n; ++i) {
        vec3 a = pts[i];
        vec3 b = pts[(i + 1) % n];
        // A strip closed by its first vertex ends on that vertex: the wrap edge back to
        // it has no length and no plane.
        if (length(b - a) < 0.1) continue;
        vec3 nrm = viewPlaneNormal(a, b);
        for (int k = 0; k < 3; ++k) {
            float d = dot(nrm, w[k] - a);
            allPositive = allPositive && d > 0.0;
            allNegative = allNegative && d < 0.0;
        }
    }
    if (allPositive || allNegative) {
        select();
        measureTriangle(P[0], P[1], P[2], 1.0);
    } else {
        keep();
    }
}

subroutine(ClipFace) void clipfc_free() {
    if (F == ivec4(0)) {
        keep();
        return;
    }
    if (useSeenFaces != 0 && (F.w >= seenFace.length() || seenFace[F.w] == 0)) {
        keep();
        return;
    }
    for (int k = 0; k < 3; ++k) {
        if (!inNdc(P[k])) {
            keep();
            return;
        }
    }
    bool inside[3];
    int count = 0;
    for (int k = 0; k < 3; ++k) {
        inside[k] = maskAt(P[k]) > 0.1;
        count += inside[k] ? 1 : 0;
    }
    if (count == 0) {
        keep();
        return;
    }
    select();
    if (count == 3) {
        measureTriangle(P[0], P[1], P[2], 1.0);
        return;
    }
    int lone = 0;
    for (int k = 0; k < 3; ++k)
        if (inside[k] == (count == 1)) lone = k;
    int b = (lone + 1) % 3;
    int c = (lone + 2) % 3;
    vec3 e1, e2;
    if (count == 1) {
        // Only `lone` is inside: the part of the triangle at that corner.
        e1 = maskEdge(P[lone], P[b]);
        e2 = maskEdge(P[lone], P[c]);
        measureTriangle(P[lone], e1, e2, 1.0);
    } else {
        // Only `lone` is outside: the whole triangle without the outside corner.
        e1 = maskEdge(P[b], P[lone]);
        e2 = maskEdge(P[c], P[lone]);
        float whole = calVolume(P[0], P[1], P[2], model_csys[2], isAreaFlag != 0);
        float corner = calVolume(P[lone], e1, e2, model_csys[2], isAreaFlag != 0);
        measureRecord(vec3(float(F.w), whole - corner, faceDepth()));
    }
    contour(e1);
    contour(e2);
}

subroutine(ClipFace) void clipfc_tube() {
    for (int i = 0; i < 30; ++i) {
        vec3 a = vertexPos(line_strip[i]);
        vec3 b = vertexPos(line_strip[i + 1]);
        vec3 ab = b - a;
        if (length(ab) < 0.01) break;
        for (int k = 0; k < 3; ++k) {
            float s = dot(P[k] - a, ab) / dot(ab, ab);
            float d = (s >= 0.0 && s <= 1.0) ? length(P[k] - (a + s * ab)) : distance(P[k], a);
            if (d < tube_radius) {
                select();
                return;
            }
        }
    }
    keep();
}

subroutine(ClipFace) void clipfc_cross() {
    vec3 d;
    for (int k = 0; k < 3; ++k) d[k] = dot(vec4(registered(P[k]), 1.0), isohypse_norm);
    vec3 c1, c2;
    if (crossingPoints(d, c1, c2)) {
        contour(c1);
        contour(c2);
        select();
    }
    keep();
}

const float RAY_EDGE_MARGIN = 1e-4;

subroutine(ClipFace) void clipfc_line_ray() {
    vec3 o = rayLine_pts[0];
    vec3 dir = rayLine_pts[1];
    vec3 a = registered(P[0]);
    vec3 e1 = registered(P[1]) - a;
    vec3 e2 = registered(P[2]) - a;
    vec3 h = cross(dir, e2);
    float det = dot(e1, h);
    if (abs(det) > 0.0001) {
        float inv = 1.0 / det;
        vec3 s = o - a;
        float u = inv * dot(s, h);
        vec3 q = cross(s, e1);
        float v = inv * dot(dir, q);
        // A line through a corner or along an edge meets the faces around it: the test
        // reaches a little past the edges (RAY_EDGE_MARGIN of the face's own coordinates), so
        // that rounding cannot leave such a line without a hit on any of them.
        if (u >= -RAY_EDGE_MARGIN && v >= -RAY_EDGE_MARGIN && u + v <= 1.0 + RAY_EDGE_MARGIN)
            contour(vec3(inv * dot(e2, q), float(F.w), 0.0));
    }
    keep();
}

subroutine(ClipFace) void clipfc_project_segment() {
    vec3 n = segmentProject_pts[0];
    vec3 s1 = segmentProject_pts[1];
    vec3 s2 = segmentProject_pts[2];
    vec3 d = vec3(dot(n, P[0] - s1), dot(n, P[1] - s1), dot(n, P[2] - s1));
    vec3 c1, c2;
    if (crossingPoints(d, c1, c2)) {
        vec3 seg = s2 - s1;
        float len2 = max(dot(seg, seg), 1e-20);
        float t1 = dot(c1 - s1, seg) / len2;
        float t2 = dot(c2 - s1, seg) / len2;
        bool before1 = t1 < 0.0, after1 = t1 > 1.0;
        bool before2 = t2 < 0.0, after2 = t2 > 1.0;
        bool out1 = before1 || after1;
        bool out2 = before2 || after2;
        bool emit = true;
        vec3 a = c1, b = c2;
        if ((before1 && before2) || (after1 && after2)) {
            emit = false;
        } else if (out1 && out2) {
            a = s1;
            b = s2;
        } else if (out1) {
            a = before1 ? s1 : s2;
        } else if (out2) {
            b = before2 ? s1 : s2;
        }
        if (emit) {
            contour(a);
            contour(b);
            select();
        }
    }
    keep();
}

// The free-mask rule without measures: all three corners inside the view and at least
// one inside the mask.
void selectTrimmedInMask() {
    for (int k = 0; k < 3; ++k)
        if (!inNdc(P[k])) return;
    for (int k = 0; k < 3; ++k) {
        if (maskAt(P[k]) > 0.1) {
            select();
            return;
        }
    }
}

void main() {
    F = face[0];
    if (F.w < 0) {
        if (selectTrimmed != 0) {
            for (int k = 0; k < 3; ++k) P[k] = vertexPos(F[k]);
            selectTrimmedInMask();
        }
        return;
    }
    for (int k = 0; k < 3; ++k) P[k] = vertexPos(F[k]);
    clipfc();
}
