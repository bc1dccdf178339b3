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
// Render thread only, with the GL context of the clip renderer current. The GL objects
// are made by `createObjects` (the clip renderer's constructor) and deleted by
// `releaseObjects` (its destructor).
#include <array>
#include <cstddef>
#include <cstdint>

class MeshOperationCls;

class streamHubs {
public:
    static constexpr int kStreamCount = 4;
    static constexpr int kIntRecordBytes = 16;
    static constexpr int kFloatRecordBytes = 12;

    std::array<int, kStreamCount> writtenCounts{};   // primitives written per stream by the last pass
    std::array<uint32_t, kStreamCount> streamVaos{};
    std::array<uint32_t, kStreamCount> streamBuffers{};
    uint32_t clipFeedback = 0;
    std::array<uint32_t, 2 * kStreamCount> queries{};  // 0..3 generated, 4..7 written
    bool queriesReady = false;

    bool hasObjects() const { return clipFeedback != 0; }
    // Creates the four stream buffers and vertex arrays and the feedback object (once).
    void createObjects();
    // Deletes every GL object of the hub (its context must be current).
    void releaseObjects();

    // Sizes stream `index` for `model` (face count records) and binds it at feedback index
    // `index` of `feedback`; its vertex array gets integer attribute 0 (ivec4, stride 16)
    // or float attribute 0 (vec3, stride 12) over the buffer.
    void initIntStreamBuffer(uint32_t feedback, uint32_t vao, uint32_t buffer, int index, const MeshOperationCls& model);
    void initFloatStreamBuffer(uint32_t feedback, uint32_t vao, uint32_t buffer, int index, const MeshOperationCls& model);

    // Begins / ends the generated and written queries of the four streams; the end reads
    // the written counts (waiting for them) into writtenCounts.
    void beginStreamQueries();
    void endStreamQueries();

    // Which model the streams were sized for and last captured (null: none). The mesh
    // renderer draws the streams only for this model with this face count.
    const MeshOperationCls* boundModel = nullptr;
    std::size_t boundFaceCount = 0;
    bool captured = false;    // a clip pass has filled the streams since the model was bound
    bool holdsFacesOf(const MeshOperationCls& model) const;
};

// The program's stream hub, created on first use.
streamHubs* getStreamHubs();
