#version 450 core
// Shading of the model.
//   1. base = white, or with the texture on (view_option.y) the texture sampled at the four
//      UV slots weighted by the face's slot weights (image unit 1);
//   2. front-facing triangles are black (the visible side of the surface is its back face);
//   3. lighting (view_option.x): eye (0, 0, 1000) and light (0, -100, 1000) taken into model
//      space with "inverse"; (0.3 + 0.7·max(n·l, 0) + 0.03·max(v·reflect(-l, n), 0)^32) × base;
//      without the texture the base is first scaled by 0.7;
//   4. tint from v_id (weight tint.w), then "area_color" with weight area_color.w / 7;
//   5. wireframe (view_option.z): from colour (24, 25, 76) at the edges;
//   6. difference colour map ("diff_view") from image unit 2, -2.88 = no value;
//   7. selection gradient by "gradient_type";
//   8. colour divided by its alpha, then its alpha multiplied by "alpha".
layout(binding = 0) uniform sampler2D face_tex;
layout(binding = 1, rgba32f) readonly uniform imageBuffer face_alphas;
layout(binding = 2, r32f) readonly uniform image2D diff_depth_tex;

uniform mat4 inverse;
uniform bvec4 view_option = bvec4(false, true, false, false);
uniform vec4 area_color = vec4(0.0);
uniform float alpha = 1.0;
uniform bool diff_view = false;
uniform int gradient_type = 0;
uniform vec4 colrBarIdxVec[256];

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
    vec4 base = vec4(1.0);
    if (view_option.y && wSum > 0.0) base = (w.x * t0 + w.y * t1 + w.z * t2 + w.w * t3) / wSum;
    if (gl_FrontFacing) base = vec4(0.0, 0.0, 0.0, 1.0);

    vec4 color;
    if (view_option.x) {
        if (!view_option.y) base *= 0.7;
        vec3 eyeM = (inverse * vec4(0.0, 0.0, 1000.0, 1.0)).xyz;
        vec3 lightM = (inverse * vec4(0.0, -100.0, 1000.0, 1.0)).xyz;
        vec3 v = normalize(eyeM);
        vec3 l = normalize(lightM);
        vec3 n = normalize(normalM);
        float shade = 0.3 + 0.7 * max(dot(n, l), 0.0) + 0.03 * pow(max(dot(v, reflect(-l, n)), 0.0), 32.0);
        color = vec4(shade * base.rgb, 1.0);
    } else {
        color = vec4(base.rgb, 1.0);
    }

    color = vec4(mix(color.rgb, tint.rgb, tint.w), 1.0);
    color = mix(color, area_color, area_color.w / 7.0);

    if (view_option.z) {
        float d = min(altitude.x, min(altitude.y, altitude.z));
        color = mix(vec4(24.0, 25.0, 76.0, 255.0) / 255.0, color, smoothstep(-0.001, 0.05, d));
    }

    if (diff_view) {
        float d = imageLoad(diff_depth_tex, ivec2(gl_FragCoord.xy)).r;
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
    fragColor = color;
}
