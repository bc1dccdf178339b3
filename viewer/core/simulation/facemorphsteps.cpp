/*
 * Turns a list of move entries into new vertex positions, and measures the volume between two
 * position lists. The three deformation steps share eachEntry, which validates the index of an
 * entry, counts bad ones and hands the rest to a small lambda holding that step's formula. Each
 * lambda keeps its own counters in the result. The volume function stands apart: it needs the
 * positions before and after, so a caller that deforms a list in place must have kept a copy of
 * the old one.
 */
#include "facemorphsteps.h"

#include <easylogging++.h>

#include <cmath>
#include <cstdlib>

#include "core/geometry/geometryhelpers.h"
#include "core/mesh/meshoperationcls.h"

namespace {

// The vertex an entry names, or -1 when it names none of both lists.
long entryVertex(const glm::vec4& move, size_t fromSize, size_t targetSize) {
    const float f = move.x;
    // Tested before the conversion, because turning a NaN or an infinity into an integer is
    // undefined. A fractional index is cut: 7.9 names vertex 7.
    if (!std::isfinite(f) || f < 0.0f) return -1;
    const long v = static_cast<long>(f);
    if (static_cast<size_t>(v) >= fromSize || static_cast<size_t>(v) >= targetSize) return -1;
    return v;
}

glm::vec3 displacement(const glm::vec4& move) { return glm::vec3(move.y, move.z, move.w); }

template <class Write>
FaceMorphStepResult eachEntry(const std::vector<VertItem>& from, std::vector<VertItem>& target,
                              const std::vector<glm::vec4>& moves, Write&& write) {
    FaceMorphStepResult r;
    for (const glm::vec4& m : moves) {
        const long v = entryVertex(m, from.size(), target.size());
        if (v < 0) {
            ++r.invalid;
            continue;
        }
        // `moved` is left to the callback, since it alone knows whether it wrote the vertex.
        write(static_cast<size_t>(v), displacement(m), r);
    }
    if (r.invalid) LOG(WARNING) << "face morph: " << r.invalid << " entries name no vertex; skipped";
    return r;
}

}  // namespace

FaceMorphStepResult regionDeformation(const std::vector<VertItem>& from, std::vector<VertItem>& target,
                                      const std::vector<glm::vec4>& moves, float value) {
    return eachEntry(from, target, moves, [&](size_t v, const glm::vec3& d, FaceMorphStepResult& r) {
        // Reads and writes the same index only, so both lists may be one. A vertex listed twice
        // then behaves differently: with separate lists the last entry wins, with one list the
        // moves add up.
        target[v].vert = from[v].vert + value * d;
        ++r.moved;
    });
}

FaceMorphStepResult directionDeformation(const std::vector<VertItem>& from, std::vector<VertItem>& target,
                                         const std::vector<glm::vec4>& moves, float value) {
    return eachEntry(from, target, moves, [&](size_t v, const glm::vec3& d, FaceMorphStepResult& r) {
        // The zero test must come before normalize, which would divide by a length of 0.
        if (d == glm::vec3(0.0f)) {
            ++r.zeroSkipped;
            return;
        }
        // Only the direction of D counts: with value 10 each vertex moves 0.5 units, however long
        // its D is.
        target[v].vert = from[v].vert + glm::normalize(d) * value * 0.05f;
        ++r.moved;
    });
}

FaceMorphStepResult freeHandStep(const std::vector<VertItem>& from, std::vector<VertItem>& target,
                                 const std::vector<glm::vec4>& moves, const glm::vec3& moveVector,
                                 const std::vector<NeighborSet>* neighbours) {
    return eachEntry(from, target, moves, [&](size_t v, const glm::vec3& d, FaceMorphStepResult& r) {
        if (d == glm::vec3(0.0f)) {
            LOG(INFO) << "fcAnaLogueVerts[i].mn == glm::vec3(0)";
            ++r.zeroSkipped;
            return;
        }
        // The personality hand weighs the move by the mean |D| over the vertex's neighbours,
        // each contributing the entry's own |D|: the mean is |D| itself, and a vertex without
        // neighbours has no mean and stays.
        if (neighbours && (v >= neighbours->size() || (*neighbours)[v].empty())) return;
        // Here only the length of D counts, and moveVector gives the direction: D = (0, 3, 4) has
        // length 5, so a moveVector of (0, 0, 20) shifts the vertex by 1 along z. A vertex held
        // back by the neighbour test above appears in none of the three counters.
        target[v].vert = from[v].vert + glm::length(d) * moveVector / 100.0f;
        ++r.moved;
    });
}

double faceMorphPreVolume(const std::vector<VertItem>& before, const std::vector<VertItem>& after,
                          const std::vector<FaceItem>& meshFaces, const std::vector<int>& faces) {
    // The shorter list sets the limit, so that a corner index is valid in both.
    const size_t n = std::min(before.size(), after.size());
    double sum = 0.0;
    for (int f : faces) {
        if (f < 0 || static_cast<size_t>(f) >= meshFaces.size()) continue;
        const FaceItem& face = meshFaces[static_cast<size_t>(f)];
        const size_t a = static_cast<size_t>(std::abs(face.a)), b = static_cast<size_t>(std::abs(face.b)),
                     c = static_cast<size_t>(std::abs(face.c));
        if (a >= n || b >= n || c >= n) continue;
        sum += prismVolume(before[a].vert, before[b].vert, before[c].vert, after[a].vert, after[b].vert,
                           after[c].vert);
    }
    return sum / 1000.0;
}
