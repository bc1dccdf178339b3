#version 450 core
// Shading of the model in the multi-viewport views.
//   base: the texture through the face's UV slots with the texture on, else grey 0.7;
//   front-facing triangles black;
//   lighting (view_option.x): light direction (0, 0, 1), view direction from the
//     model-space origin to "inverse" × (0, 0, 1);
//     (0.6 + 0.4·max(n·l, 0) + 0.01·max(v·reflect(l, n), 0)^2) × base;
//   tint, "area_color" and wireframe as the model's shading;
//   "diff_view": d = the pixel's difference value; d > 0 mixes towards mix(green, red, |d|),
//     otherwise towards mix(green, blue, |d|), weight 0.4;
//   selection s: (r + 0.2·s.y, g - 0.2·s.y, b - 0.2·s.y) when s.y > 0,
//     else (r + 0.2·s.y, g + 0.2·s.y, b - 0.2·s.y);
//   "gradient_type" 1: alpha 0.5.
#include "common/mesh_shading_f.glsl"

void main() {
    vec4 base = baseColor(vec4(0.7, 0.7, 0.7, 1.0));
    vec4 color = vec4(base.rgb, 1.0);
    if (view_option.x) {
        vec3 v = normalize((inverse * vec4(0.0, 0.0, 1.0, 1.0)).xyz);
        vec3 l = vec3(0.0, 0.0, 1.0);
        vec3 n = normalize(normalM);
        float shade = 0.6 + 0.4 * max(dot(n, l), 0.0) + 0.01 * pow(max(dot(v, reflect(l, n)), 0.0), 2.0);
        color = vec4(shade * base.rgb, 1.0);
    }
    color = wireframe(tintAndArea(color));

    if (diff_view) {
        float d = differenceValue();
        vec4 green = vec4(0.0, 1.0, 0.0, 1.0);
        vec4 toward = d > 0.0 ? mix(green, vec4(1.0, 0.0, 0.0, 1.0), abs(d)) : mix(green, vec4(0.0, 0.0, 1.0, 1.0), abs(d));
        color = mix(color, toward, 0.4);
    }

    float sy = selection.y;
    if (sy > 0.0)
        color.rgb += vec3(0.2, -0.2, -0.2) * sy;
    else
        color.rgb += vec3(0.2, 0.2, -0.2) * sy;
    if (gradient_type == 1) color.a = 0.5;
    fragColor = color;
}
