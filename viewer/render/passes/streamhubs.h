#pragma once
// The transform-feedback capture of the clip pass: four capture streams (buffers, vertex
// arrays to draw them from), the transform-feedback object they are bound to, and the
// queries that count what each stream captured.
//
//   stream 0  ivec4 (16 bytes)  kept faces: three vertex ids and the face index
//   stream 1  ivec4 (16 bytes)  selected faces
//   stream 2  vec3  (12 bytes)  cut contour points, model space (drawn as line pairs)
//   stream 3  vec3  (12 bytes)  per-face measures (face index, value, depth)
//
// The captured streams are what the mesh renderer draws every frame. They hold the faces
// of one model only (the one last bound and clipped), so the hub remembers which model
// that was; the mesh renderer draws them only for that model.
//
// The vertex clip pass (morphs) writes into a fifth capture, the morph buffer: 8-byte
// records (int vertex id, float weight), one per selected vertex, at most one per vertex.
//
// It also moves vertex records between a model and its storage buffer, reads the selected
// faces back, and runs the texture-mask clip pass.
//
// Render thread only, with the GL context of the clip renderer current. The GL objects
// are made by `createObjects` (the clip renderer's constructor) and deleted by
// `releaseObjects` (its destructor).
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "render/scene/rendersingletons.h"

class MeshOperationCls;
class QImage;
class QString;
struct VertItem;

// One record of the morph capture.
struct MorphPair {
    int vertex = 0;
    float weight = 0.0f;
};
static_assert(sizeof(MorphPair) == 8, "morph capture records are 8 bytes");

class streamHubs {
public:
    static constexpr int kStreamCount = 4;
    static constexpr int kIntRecordBytes = 16;
    static constexpr int kFloatRecordBytes = 12;

    static constexpr int kMorphRecordBytes = 8;
    static constexpr std::size_t kContourRecordsPerFace = 4;  // stream 2 capacity per face
    static constexpr std::size_t kMeasureRecordsPerFace = 2;  // stream 3 capacity per face

    std::array<int, kStreamCount> writtenCounts{};   // primitives written per stream by the last pass
    std::array<int, kStreamCount> generatedCounts{}; // primitives generated (more than written: the buffer was full)
    uint32_t morphVao = 0;       // morph capture: int attribute 0 (vertex id), float attribute 1 (weight)
    uint32_t morphBuffer = 0;
    uint32_t morphFeedback = 0;  // feedback object of the vertex clip pass
    std::array<uint32_t, kStreamCount> streamVaos{};
    std::array<uint32_t, kStreamCount> streamBuffers{};
    uint32_t clipFeedback = 0;
    std::array<uint32_t, 2 * kStreamCount> queries{};  // 0..3 generated, 4..7 written
    bool queriesReady = false;

    bool hasObjects() const { return clipFeedback != 0; }
    // Creates the four stream buffers and vertex arrays, the morph buffer and vertex array
    // and the two feedback objects (once).
    void createObjects();
    // Deletes every GL object of the hub (its context must be current).
    void releaseObjects();

    // Sizes stream `index` for `model` (face count records) and binds it at feedback index
    // `index` of `feedback`; its vertex array gets integer attribute 0 (ivec4, stride 16)
    // or float attribute 0 (vec3, stride 12) over the buffer.
    void initIntStreamBuffer(uint32_t feedback, uint32_t vao, uint32_t buffer, int index, const MeshOperationCls& model);
    void initFloatStreamBuffer(uint32_t feedback, uint32_t vao, uint32_t buffer, int index, const MeshOperationCls& model);

    // Sizes the morph capture for `model` (8 bytes × vertex count) and binds it at index 0
    // of the morph feedback object; the morph vertex array gets integer attribute 0
    // (offset 0) and float attribute 1 (offset 4), stride 8.
    void initMorphBuffer(const MeshOperationCls& model);

    // Begins / ends the generated and written queries of the four streams; the end reads
    // the written counts (waiting for them) into writtenCounts.
    void beginStreamQueries();
    void endStreamQueries();

    // Which model the streams were sized for and last captured (null: none). The mesh
    // renderer draws the streams only for this model with this face count.
    const MeshOperationCls* boundModel = nullptr;
    std::size_t boundFaceCount = 0;
    std::size_t boundVertexCount = 0;
    bool captured = false;    // a clip pass has filled the streams since the model was bound
    // The face and vertex counts the stream and morph buffers are allocated for (0: not
    // allocated). Binding another model of the same counts keeps the buffers: their sizes
    // depend on the counts alone and a bind leaves their contents undefined anyway.
    std::size_t allocatedFaceCount = 0;
    std::size_t allocatedVertexCount = 0;
    bool holdsFacesOf(const MeshOperationCls& model) const;
    // The streams and the morph capture are sized for this model as it is now.
    bool holdsBuffersFor(const MeshOperationCls& model) const;

    // ---- reading and writing
    // The selected faces of the last clip pass: exactly writtenCounts[1] records of stream 1
    // (empty when it selected nothing). False (logged, `out` empty) when the mapping fails.
    bool readFeedbackBuffer(std::vector<glm::ivec4>& out);
    // The first `bytes` bytes of capture stream `stream` (0..3) into `out`. False (logged)
    // when the stream is smaller or cannot be mapped.
    bool readStream(int stream, std::size_t bytes, void* out);
    // The first `count` records of stream 3 (face index, value, depth). False (logged,
    // `out` empty) when the mapping fails or count exceeds the buffer.
    bool readMeasureRecords(int count, std::vector<glm::vec3>& out);
    // The first `count` records of the morph capture.
    bool readMorphRecords(int count, std::vector<MorphPair>& out);
    // Copies the model's vertex storage buffer over its CPU vertex records (null: the
    // program's current model). Refused (logged, CPU records untouched) when the buffer is
    // not 64 × the CPU vertex count bytes or the read mapping fails.
    bool readbackVertices(MeshOperationCls* model = nullptr);
    // Replaces the contents of the model's vertex storage buffer (null: current model) by
    // `records` (dynamic copy).
    bool updateVertBuffer(const std::vector<VertItem>& records, MeshOperationCls* model = nullptr);
    // Writes the model's CPU vertex records into its storage buffer in place: through a
    // write mapping, or a sub-data upload when the mapping fails, so that GPU and CPU never
    // disagree. Refused (logged) when the sizes differ.
    bool writeVertices(MeshOperationCls& model);

    // The clip pass in the free-region mode (9) with `mask` as the mask image on texture
    // unit 0 over the model (null: the program's current model), with the camera's matrix
    // and the model matrix. Image row 0 is framebuffer row 0, the top row of the view as
    // shown; red above 0.1 is inside. False (logged) without a model with GPU buffers or
    // the clip program, or with a null image.
    bool runTexturePassByFeedback(const QImage& mask, MeshOperationCls* model = nullptr);
    // The same with the mask read from a file; an unreadable file is refused (logged).
    bool runTexturePassByFeedbackFromFile(const QString& path, MeshOperationCls* model = nullptr);
};
