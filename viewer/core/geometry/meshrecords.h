#pragma once
// The records of a triangle mesh that algorithms below the mesh object read: the vertex
// and face records (the byte layout of the ".kiq" model file and of the GPU storage
// buffers), the landmark slots and the body-part type codes. The mesh object
// (core/mesh/meshoperationcls.h) holds its lists in these records.
#include <cstddef>
#include <cstdint>

#include <glm/glm.hpp>

static_assert(sizeof(int) == 4 && sizeof(float) == 4, "32-bit int and float expected");

// Vertex record, 64 bytes; the shaders read the same bytes as `VertType` from the shader
// storage buffer at binding 0.
struct VertItem {
    glm::vec3 vert{0.0f};          // position, model coordinates
    float v_id = 0.0f;             // carried unchanged (never written by the mesh object)
    glm::vec3 norm{0.0f};          // unit vertex normal
    float color_weight = 0.0f;     // per-vertex colouring weight; 0 after loading
    glm::vec2 uvs[4] = {glm::vec2(0.0f), glm::vec2(0.0f), glm::vec2(0.0f), glm::vec2(0.0f)};
                                   // four texture-coordinate slots (u, v); a vertex on a
                                   // texture seam carries one pair per chart that meets it
};
static_assert(sizeof(VertItem) == 64, "VertItem must stay 64 bytes (file and GPU layout)");
static_assert(offsetof(VertItem, vert) == 0, "VertItem layout");
static_assert(offsetof(VertItem, v_id) == 12, "VertItem layout");
static_assert(offsetof(VertItem, norm) == 16, "VertItem layout");
static_assert(offsetof(VertItem, color_weight) == 28, "VertItem layout");
static_assert(offsetof(VertItem, uvs) == 32, "VertItem layout");

// Texture coordinate that meshes without a texture hold in every slot.
constexpr float kNoTextureUV = 0.1f;

// Face record, 16 bytes: corners a, b, c in winding order and the face's own position in
// the face array. Normal and adjacency code take |a|, |b|, |c|, so a negated corner still
// names its vertex; a negative `index` marks a face removed by a clip tool.
struct FaceItem {
    int32_t a = 0;
    int32_t b = 0;
    int32_t c = 0;
    int32_t index = 0;
    // Corner k (0 = a, 1 = b, 2 = c); 3 gives `index`.
    int32_t& operator[](int k) { return (&a)[k]; }
    const int32_t& operator[](int k) const { return (&a)[k]; }
    bool operator==(const FaceItem& o) const {
        return a == o.a && b == o.b && c == o.c && index == o.index;
    }
};
static_assert(sizeof(FaceItem) == 16, "FaceItem must stay 16 bytes (file and GPU layout)");
static_assert(offsetof(FaceItem, index) == 12, "FaceItem layout");

// Landmark slots (`fmi`): 0..67 follow the 68-point face landmark scheme, 68 is the top of
// the forehead and 69 a nose point. Chest scans use slots 0..4 for the chest marks and
// `bboxFmiStart`..+5 for the extreme vertices of the bounding box.
constexpr int kFmiCount = 70;
constexpr int kFmiForehead = 68;
constexpr int kFmiNose = 69;
constexpr int kChestMarkCount = 5;

// Body-part type codes (process-wide; see the body-part flags of the settings layer).
namespace bodytype {
inline bool isFace(int code) { return code == 0 || code == 1 || code == 5 || code == 6 || code == 7; }
inline bool isChest(int code) { return code == 2; }
inline bool isHip(int code) { return code == 3; }
}  // namespace bodytype
