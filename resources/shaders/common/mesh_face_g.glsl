// Geometry shared by the mesh programs: one triangle per face record, its three vertices
// fetched from storage buffer 0 (absolute value of each index); the primitive id is the
// face index. Per vertex it hands on the four UV slots, the model-space normal, the
// distance to the opposite edge (normalised device units, for the wireframe) and a tint
// from v_id (x = fract(v_id/4), y = fract(v_id/16), z = fract(v_id/64), w = |xyz|); per
// triangle a selection colour: (0, mean colour weight, 0, 1) when all three colour weights
// exceed 0.001 in magnitude and all three vertices project inside (-0.999, 0.999),
// otherwise (0, 0, 0, 0).
#include "common/vert_records.glsl"

flat in ivec4 face[];

out vec2 uvs[4];
out vec3 normalM;
noperspective out vec3 altitude;
out vec4 tint;
flat out vec4 selection;

vec4 tintOf(float code) {
    vec3 t = vec3(fract(code / 4.0), fract(code / 16.0), fract(code / 64.0));
    return vec4(t, length(t));
}

// Emits the triangle of face record f with clip positions toClip × p into `viewport`.
void emitFace(ivec4 f, mat4 toClip, int viewport) {
    VertType v[3];
    vec4 clipPos[3];
    vec2 ndc[3];
    bool inside = true;
    bool weighted = true;
    float weightSum = 0.0;
    for (int k = 0; k < 3; ++k) {
        v[k] = verts[abs(f[k])];
        clipPos[k] = toClip * vec4(v[k].vert, 1.0);
        ndc[k] = clipPos[k].xy / clipPos[k].w;
        inside = inside && all(greaterThan(ndc[k], vec2(-0.999))) && all(lessThan(ndc[k], vec2(0.999)));
        weighted = weighted && abs(v[k].color_weight) > 0.001;
        weightSum += v[k].color_weight;
    }
    vec4 sel = (inside && weighted) ? vec4(0.0, weightSum / 3.0, 0.0, 1.0) : vec4(0.0);

    // Altitudes of the projected triangle.
    float area2 = abs((ndc[1].x - ndc[0].x) * (ndc[2].y - ndc[0].y) - (ndc[2].x - ndc[0].x) * (ndc[1].y - ndc[0].y));
    vec3 h = vec3(area2 / max(length(ndc[2] - ndc[1]), 1e-12),
                  area2 / max(length(ndc[2] - ndc[0]), 1e-12),
                  area2 / max(length(ndc[1] - ndc[0]), 1e-12));

    for (int k = 0; k < 3; ++k) {
        gl_Position = clipPos[k];
        gl_PrimitiveID = f.w;
        gl_ViewportIndex = viewport;
        for (int s = 0; s < 4; ++s) uvs[s] = v[k].uvs[s];
        normalM = v[k].norm;
        altitude = vec3(k == 0 ? h.x : 0.0, k == 1 ? h.y : 0.0, k == 2 ? h.z : 0.0);
        tint = tintOf(v[k].v_id);
        selection = sel;
        EmitVertex();
    }
    EndPrimitive();
}
