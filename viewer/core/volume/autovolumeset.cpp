/*
 * Turns one connected component, given in local ids, into a volume set in the current model's ids.
 * A single pass over the component's vertices gathers the peak and the summed normal, and the
 * sorted id list that follows fixes the order shared by the distances and the reverse index.
 * Contour, screen and volume fields keep their defaults.
 */
#include "autovolumeset.h"

#include <cmath>

#include "core/mesh/meshoperationcls.h"
#include "core/io/printer3dops.h"

AutoVolumeSet AutoVolumeSet::build(const std::vector<VertItem>& vertices, const std::vector<float>& distances,
                                   const std::vector<SubMeshFace>& localFaces,
                                   const std::vector<int>& localToGlobal, const std::vector<char>& inComponent,
                                   int number) {
    AutoVolumeSet set;
    set.number = number;
    set.faces.reserve(localFaces.size());
    for (const SubMeshFace& f : localFaces)
        set.faces.push_back({localToGlobal[size_t(f[0])], localToGlobal[size_t(f[1])], localToGlobal[size_t(f[2])]});

    // Peak and normal, walking the local ids in order (the first vertex wins ties).
    glm::vec3 normalSum(0.0f);
    int peakVertex = 0;
    for (size_t local = 0; local < localToGlobal.size(); ++local) {
        if (local >= inComponent.size() || !inComponent[local]) continue;
        const int g = localToGlobal[local];
        set.vertexSet.insert(g);
        normalSum += vertices[size_t(g)].norm;
        // Magnitudes are compared but the signed value is stored: 0.4 followed by -0.9 gives -0.9.
        // If every distance is 0, peakVertex stays 0 and the peak is the model's vertex 0.
        if (std::fabs(distances[size_t(g)]) > std::fabs(set.peakDistance)) {
            set.peakDistance = distances[size_t(g)];
            peakVertex = g;
        }
    }
    const float length = glm::length(normalSum);
    set.normal = length > 0.0f ? normalSum / length : glm::vec3(0.0f);
    if (!vertices.empty()) set.peak = vertices[size_t(peakVertex)].vert;

    set.vertexIds.assign(set.vertexSet.begin(), set.vertexSet.end());
    set.vertexDistances.reserve(set.vertexIds.size());
    for (int g : set.vertexIds) set.vertexDistances.push_back(distances[size_t(g)]);

    std::vector<int> localEdges;
    Printer3DOps::getBoundaryLoops(localFaces, localEdges);
    set.boundaryEdges.reserve(localEdges.size());
    set.boundaryPoints.reserve(localEdges.size());
    for (int local : localEdges) {
        const int g = localToGlobal[size_t(local)];
        set.boundaryEdges.push_back(g);
        set.boundaryPoints.push_back(vertices[size_t(g)].vert);
    }

    // An entry of 0 does not prove membership: with vertexIds {4, 9}, entry 9 holds 1, while entry
    // 4 and all outside entries hold 0. Use vertexSet for that test.
    set.localIndex.assign(vertices.size(), 0);
    for (size_t j = 0; j < set.vertexIds.size(); ++j) set.localIndex[size_t(set.vertexIds[j])] = int(j);
    return set;
}
