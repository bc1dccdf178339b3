#version 330 core
// Skull-view meshes: position, normal, texture coordinate and colour of one vertex. The
// fragment stage lights in the mesh's model space, so the position and normal are passed
// on untransformed.
layout(location = 0) in vec3 vPosition;
layout(location = 1) in vec3 vNormal;
layout(location = 2) in vec2 vTex;
layout(location = 3) in vec3 vColor;

uniform mat4 model;
uniform mat4 camera;

out vec3 fragPosition;  // model space
out vec3 fragNormal;    // model space, unit
out vec2 fragTex;
out vec3 fragColor;     // 0..1

void main() {
    gl_Position = camera * model * vec4(vPosition, 1.0);
    fragPosition = vPosition;
    fragNormal = normalize(vNormal);
    fragTex = vTex;
    fragColor = vColor / 255.0;
}
