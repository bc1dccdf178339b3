#pragma once
// The ".kiq" model stream: a little-endian binary file without magic number or version.
//
//   header     nVert, nFace, nSel, nFmi (uint32 each)                    16 bytes
//   vertices   nVert VertItem records                                    64 * nVert
//   faces      nFace FaceItem records (a, b, c, index)                   16 * nFace
//   selectors  nSel UV-slot selectors (4 float32)                        16 * nSel
//   landmarks  nFmi vertex indices (int32)                               4 * nFmi
//   ---- landmark block (present when the first landmark index is not 0)
//   counts     nFmiFace, nUV (uint32 each)                               8 bytes
//   faces      nFmiFace landmark face indices (int32)                    4 * nFmiFace
//   (u, v)     nUV barycentric pairs (float32 u, float32 v)              8 * nUV
//
// The landmark tail (landmark indices + landmark block) starts at
// 16 + 64*nVert + 16*nFace + 16*nSel. Bytes after the landmark block are ignored.
// The texture lives beside the model: same path with ".jpg" in place of ".kiq"; the crash
// backup writes the same stream as ".kiqe" with its texture as ".jpeg".
#include "core/mesh/meshoperationcls.h"

#include <cstdint>
#include <string>
#include <vector>

// What a model stream holds, as read from the file (no post-processing).
struct ModelStreamContent {
    std::vector<VertItem> verts;
    std::vector<FaceItem> faces;
    std::vector<UVSelector> uvSelectors;
    std::vector<int> fmi;
    std::vector<int> fmiFace;       // empty when the file has no landmark block
    std::vector<glm::vec2> fmiUV;   // empty when the file has no landmark block
    uint32_t fileFmiCount = 0;      // landmark slots the header declares
    uint64_t tailOffset = 0;        // byte offset of the landmark tail in the file
    bool landmarkBlockRead = false; // the landmark block was present and read
    std::vector<std::string> notes; // repairs made while reading (one line each)
};

// Byte offset of the landmark tail for the given counts.
constexpr uint64_t modelStreamTailOffset(uint64_t nVert, uint64_t nFace, uint64_t nSel) {
    return 16u * (nFace + nSel + 4u * nVert + 1u);
}

// Parses a whole model stream held in memory / read from a file.
//   On success `out` holds the file's content, checked: every count fits the bytes that
//   are left, every face corner names a vertex (|index| < nVert), nVert and nFace are not
//   0, at least one landmark slot. Repairs that keep the mesh usable are listed in
//   out.notes: selectors resized to one per face, landmark indices outside the vertices
//   cleared (0 = not set), a landmark block that does not match the landmark list (or
//   names faces outside the mesh) dropped, so that the landmarks are placed on their
//   vertices again.
//   On failure returns false with the reason in `error`; `out` is left empty.
bool parseModelStream(const uint8_t* data, uint64_t size, ModelStreamContent& out, std::string& error);
bool readModelStream(const std::string& path, ModelStreamContent& out, std::string& error);

// Writes a mesh's records as a model stream (the landmark block is always written, with
// zero counts when the lists are empty). The bytes go to a temporary file that replaces
// `path` only when everything was written; on false (reason in `error`) an existing file
// at `path` is unchanged.
bool writeModelStream(const MeshOperationCls& mesh, const std::string& path, std::string& error);

// "<dir>/<name>.jpg" for "<dir>/<name>.kiq" (the last suffix replaced); any other path
// gets ".jpg" appended.
std::string modelTexturePath(const std::string& kiqPath);
