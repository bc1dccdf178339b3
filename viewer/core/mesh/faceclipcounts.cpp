/*
 * Reads and rewrites the trim count held in the signs of a face record, and applies one trim step
 * to a list of selected faces. For each selected record the step finds the face, reads its count,
 * moves it by one and writes the record back in place. The list keeps its length and order.
 */
#include "faceclipcounts.h"

#include <cstdlib>
#include <unordered_map>
#include <vector>

int faceClipCount(const FaceItem& face) {
    return (face.a < 0 ? 4 : 0) + (face.b < 0 ? 2 : 0) + (face.c < 0 ? 1 : 0);
}

FaceItem withFaceClipCount(const FaceItem& face, int k) {
    FaceItem out;
    out.a = std::abs(face.a);
    out.b = std::abs(face.b);
    out.c = std::abs(face.c);
    out.index = std::abs(face.index);
    if (k > 0) {
        // For k = 5 the indices a and c turn negative and b stays positive, which reads back as 4
        // + 1.
        if (k & 4) out.a = -out.a;
        if (k & 2) out.b = -out.b;
        if (k & 1) out.c = -out.c;
    }
    if (k != 0) out.index = -out.index;
    return out;
}

FaceClipStepResult applyFaceClipStep(FaceItem* faces, std::size_t faceCount, const glm::ivec4* selected,
                                     std::size_t selectedCount, bool removing) {
    FaceClipStepResult result;
    std::vector<char> done(faceCount, 0);
    std::unordered_map<int, std::size_t> byIndex;  // built on the first face not at its own position
    bool indexed = false;
    for (std::size_t r = 0; r < selectedCount; ++r) {
        const int id = std::abs(selected[r].w);
        if (id == 0) {
            ++result.ignored;
            continue;
        }
        std::size_t pos = faceCount;
        if (std::size_t(id) < faceCount && std::abs(faces[id].index) == id) {
            pos = std::size_t(id);
        } else {
            if (!indexed) {
                // emplace keeps the first entry, so of several faces with the same index the
                // lowest position is used.
                for (std::size_t i = 0; i < faceCount; ++i) byIndex.emplace(std::abs(faces[i].index), i);
                indexed = true;
            }
            const auto it = byIndex.find(id);
            if (it != byIndex.end()) pos = it->second;
        }
        if (pos == faceCount) {
            ++result.missing;
            continue;
        }
        // Keyed by position in the list, so a face selected twice moves by one count, not two.
        if (done[pos]) {
            ++result.ignored;
            continue;
        }
        done[pos] = 1;
        const int k = faceClipCount(faces[pos]) + (removing ? 1 : -1);
        faces[pos] = withFaceClipCount(faces[pos], k);
        ++result.changed;
    }
    return result;
}
