// Inputs, uniforms and steps shared by the fragment stages of the mesh programs.
layout(binding = 0) uniform sampler2D face_tex;
layout(binding = 1, rgba32f) readonly uniform imageBuffer face_alphas;
layout(binding = 2, r32f) readonly uniform image2D diff_depth_tex;

uniform mat4 inverse;
uniform bvec4 view_option = bvec4(false, true, false, false);  // lighting, texture, wireframe, -
uniform vec4 area_color = vec4(0.0);
uniform bool diff_view = false;
uniform int gradient_type = 0;

in vec2 uvs[4];
in vec3 normalM;
noperspective in vec3 altitude;
in vec4 tint;
flat in vec4 selection;

out vec4 fragColor;

// The texture sampled at the four UV slots, weighted by the face's slot weights (image
// unit 1, one texel per face); `plain` with the texture off or without weights. Black on
// front-facing triangles: the visible side of the surface is its back face.
vec4 baseColor(vec4 plain) {
    vec4 w = imageLoad(face_alphas, gl_PrimitiveID);
    vec4 t0 = texture(face_tex, uvs[0]);
    vec4 t1 = texture(face_tex, uvs[1]);
    vec4 t2 = texture(face_tex, uvs[2]);
    vec4 t3 = texture(face_tex, uvs[3]);
    float wSum = w.x + w.y + w.z + w.w;
    vec4 base = plain;
    if (view_option.y) base = wSum > 0.0 ? (w.x * t0 + w.y * t1 + w.z * t2 + w.w * t3) / wSum : vec4(1.0);
    if (gl_FrontFacing) base = vec4(0.0, 0.0, 0.0, 1.0);
    return base;
}

// The tint (weight tint.w, alpha 1), then "area_color" with weight area_color.w / 7.
vec4 tintAndArea(vec4 color) {
    color = vec4(mix(color.rgb, tint.rgb, tint.w), 1.0);
    return mix(color, area_color, area_color.w / 7.0);
}

// With the wireframe on: from (24, 25, 76) at the edges to the colour inside.
vec4 wireframe(vec4 color) {
    if (!view_option.z) return color;
    float d = min(altitude.x, min(altitude.y, altitude.z));
    return mix(vec4(24.0, 25.0, 76.0, 255.0) / 255.0, color, smoothstep(-0.001, 0.05, d));
}

// The pixel's value of the difference image (image unit 2).
float differenceValue() { return imageLoad(diff_depth_tex, ivec2(gl_FragCoord.xy)).r; }
