#version 450 core
// Shading of the model in the multi-viewport views.
//   base: the weighted texture (as the model's shading) with the texture on, else grey 0.7;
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
layout(binding = 0) uniform sampler2D face_tex;
layout(binding = 1, rgba32f) readonly uniform imageBuffer face_alphas;
layout(binding = 2, r32f) readonly uniform image2D diff_depth_tex;

uniform mat4 inverse;
uniform bvec4 view_option = bvec4(false, true, false, false);
uniform vec4 area_color = vec4(0.0);
uniform bool diff_view = false;
uniform int gradient_type = 0;

in vec2 uvs[4];
in vec3 normalM;
noperspective in vec3 altitude;
in vec4 tint;
flat in vec4 selection;

out vec4 fragColor;

void main() {
    vec4 w = imageLoad(face_alphas, gl_PrimitiveID);
    vec4 t0 = texture(face_tex, uvs[0]);
    vec4 t1 = texture(face_tex, uvs[1]);
    vec4 t2 = texture(face_tex, uvs[2]);
    vec4 t3 = texture(face_tex, uvs[3]);
    float wSum = w.x + w.y + w.z + w.w;
    vec4 base = vec4(0.7, 0.7, 0.7, 1.0);
    if (view_option.y) base = wSum > 0.0 ? (w.x * t0 + w.y * t1 + w.z * t2 + w.w * t3) / wSum : vec4(1.0);
    if (gl_FrontFacing) base = vec4(0.0, 0.0, 0.0, 1.0);

    vec4 color = vec4(base.rgb, 1.0);
    if (view_option.x) {
        vec3 v = normalize((inverse * vec4(0.0, 0.0, 1.0, 1.0)).xyz);
        vec3 l = vec3(0.0, 0.0, 1.0);
        vec3 n = normalize(normalM);
        float shade = 0.6 + 0.4 * max(dot(n, l), 0.0) + 0.01 * pow(max(dot(v, reflect(l, n)), 0.0), 2.0);
        color = vec4(shade * base.rgb, 1.0);
    }

    color = vec4(mix(color.rgb, tint.rgb, tint.w), 1.0);
    color = mix(color, area_color, area_color.w / 7.0);

    if (view_option.z) {
        float d = min(altitude.x, min(altitude.y, altitude.z));
        color = mix(vec4(24.0, 25.0, 76.0, 255.0) / 255.0, color, smoothstep(-0.001, 0.05, d));
    }

    if (diff_view) {
        float d = imageLoad(diff_depth_tex, ivec2(gl_FragCoord.xy)).r;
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
