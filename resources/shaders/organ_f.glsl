#version 450 core
// Organ mesh: (0.6 + 0.4·max(n·l, 0) + 0.01·max(v·reflect(l, n), 0)^2) × grey 0.7,
// alpha "alpha"; l = (0.1, 0.1, 1); v from the world position towards the first column of
// "camera".
uniform mat4 camera;
uniform float alpha = 1.0;

in vec3 worldPos;
in vec3 worldNormal;
out vec4 fragColor;

void main() {
    vec3 n = normalize(worldNormal);
    vec3 l = normalize(vec3(0.1, 0.1, 1.0));
    vec3 v = normalize(camera[0].xyz - worldPos);
    float shade = 0.6 + 0.4 * max(dot(n, l), 0.0) + 0.01 * pow(max(dot(v, reflect(l, n)), 0.0), 2.0);
    fragColor = vec4(vec3(shade * 0.7), alpha);
}
