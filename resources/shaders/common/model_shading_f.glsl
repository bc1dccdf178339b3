// The model's shading (programs 14 and 15; they differ in the lighting directions):
//   1. base = white, or with the texture on the texture through the face's UV slots;
//   2. front-facing triangles are black;
//   3. lighting (view_option.x): (0.3 + 0.7·max(n·l, 0) + 0.03·max(v·reflect(-l, n), 0)^32)
//      × base, the base first scaled by 0.7 without the texture;
//   4. tint from v_id, then "area_color" with weight area_color.w / 7;
//   5. wireframe (view_option.z);
//   6. difference colour map ("diff_view") from image unit 2, -2.88 = no value;
//   7. selection gradient by "gradient_type";
//   8. colour divided by its alpha, then its alpha multiplied by "alpha".
#include "common/mesh_shading_f.glsl"

uniform float alpha = 1.0;
uniform vec4 colrBarIdxVec[256];

vec4 shadeModel(vec3 v, vec3 l) {
    vec4 base = baseColor(vec4(1.0));
    vec4 color = vec4(base.rgb, 1.0);
    if (view_option.x) {
        if (!view_option.y) base *= 0.7;
        vec3 n = normalize(normalM);
        float shade = 0.3 + 0.7 * max(dot(n, l), 0.0) + 0.03 * pow(max(dot(v, reflect(-l, n)), 0.0), 32.0);
        color = vec4(shade * base.rgb, 1.0);
    }
    color = wireframe(tintAndArea(color));

    if (diff_view) {
        float d = differenceValue();
        if (abs(d + 2.88) > 1e-4) {
            int index = clamp(int((d + 1.0) / 2.0 * 256.0), 0, 255);
            color = mix(color, colrBarIdxVec[index], 0.6);
        }
    }

    vec4 s = selection;
    if (gradient_type == 0) {
        if (s.w > 0.5) color.g += s.y * 0.3;
    } else if (gradient_type == 1) {
        color = mix(color / 2.0, vec4(color.rgb / 2.0, 0.0), 0.3);
    } else if (gradient_type == 2) {
        if (s.w > 0.5) color.r += s.y * 0.3;
    } else if (gradient_type == 3) {
        if (s.y > 0.0)
            color.rgb += vec3(0.1, -0.1, -0.1) * s.y;
        else
            color.rgb += vec3(0.1, 0.1, -0.1) * s.y;
    } else if (gradient_type == 4) {
        int index = clamp(int((1.0 - s.y) / 2.0 * 256.0), 0, 255);
        color = mix(color, colrBarIdxVec[index], 0.2);
    }

    if (color.a > 0.0) color /= color.a;
    color.a *= alpha;
    return color;
}
