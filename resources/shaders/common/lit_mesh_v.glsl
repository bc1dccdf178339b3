// Vertex stage of the lit meshes (prosthesis, organs): world position and the normal
// transformed by the inverse transpose of "model".
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;

uniform mat4 camera;
uniform mat4 model;

out vec3 worldPos;
out vec3 worldNormal;

void main() {
    vec4 w = model * vec4(position, 1.0);
    worldPos = w.xyz;
    worldNormal = mat3(transpose(inverse(model))) * normal;
    gl_Position = camera * w;
}
