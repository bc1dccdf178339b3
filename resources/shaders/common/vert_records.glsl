// The model's vertex records at storage binding 0: 64 bytes each (std430), the same bytes
// as the CPU vertex record.
struct VertType {
    vec3 vert;           // position, model space
    float v_id;          // tint code
    vec3 norm;           // normal
    float color_weight;  // selection weight
    vec2 uvs[4];         // four texture-coordinate slots
};
layout(std430, binding = 0) buffer BufferVerts { VertType verts[]; };
