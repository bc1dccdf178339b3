#version 430 core
// Skull-view meshes: base colour (mesh colour x 0.8, or the texture, or the vertex colour
// when the texture switch is on), Phong lighting when the light switch is on, with the
// light and the eye at the scene point (0, 0, 100). All lighting vectors are in the mesh's
// model space: `inverse` (the inverse model matrix) brings the scene point there.
in vec3 fragPosition;
in vec3 fragNormal;
in vec2 fragTex;
in vec3 fragColor;

uniform mat4 inverse;
uniform float alpha = 1.0;
uniform vec3 mesh_color = vec3(1.0);
uniform bvec4 view_option = bvec4(false, true, false, false);
uniform bool hasTexture = false;
uniform bool vColorValid = false;
layout(binding = 0) uniform sampler2D face_tex;

out vec4 outColor;

void main() {
    if (abs(alpha) < 1e-5) discard;
    vec3 colour = mesh_color * 0.8;
    if (view_option[1]) {
        if (hasTexture)
            colour = texture(face_tex, fragTex).rgb;
        else if (vColorValid)
            colour = fragColor;
    }
    if (view_option[0]) {
        vec3 lightPosition = (inverse * vec4(0.0, 0.0, 100.0, 1.0)).xyz;
        vec3 viewPosition = lightPosition;
        vec3 N = normalize(fragNormal);
        vec3 L = normalize(lightPosition - fragPosition);
        vec3 V = normalize(viewPosition - fragPosition);
        float s = pow(max(dot(V, reflect(-L, N)), 0.0), 32.0);
        colour *= 0.2 + 0.5 * max(dot(N, L), 0.0) + 0.3 * s;
    }
    outColor = vec4(colour, alpha);
}
