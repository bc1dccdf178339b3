#pragma once
// One automatic volume set: a connected piece of the current model where the two scans of
// a comparison lie apart by more than the threshold (see autovolume.h). A plain record,
// owned by its AutoVolume; all vertex ids are the current model's.
//
// The set does not copy the current model's vertex records: positions are read from the
// owning AutoVolume's `vertices` (one copy for all sets).
#include <array>
#include <set>
#include <vector>

#include <glm/glm.hpp>

#include "core/geometry/regiontopology.h"

struct VertItem;

struct AutoVolumeSet {
    glm::vec3 normal{0.0f};              // normalised sum of the set's vertex normals
    glm::vec3 peak{0.0f};                // position (model space) of the vertex with the largest |distance|
    int number = 0;                      // set number = position in the owner's list
    std::vector<int> boundaryEdges;      // boundary edges as pairs of vertex ids (a0, b0, a1, b1, ...)
    std::vector<glm::vec3> boundaryPoints;  // positions of boundaryEdges, pair by pair
    float volume = 0.0f;                 // volume reported for the set (ml); 0 until measured
    std::vector<int> vertexIds;          // the set's vertex ids, ascending
    std::set<int> vertexSet;             // the same ids as a set
    std::vector<int> localIndex;         // per current vertex: position in vertexIds (0 outside)
    std::vector<SubMeshFace> faces;      // the set's faces, current-model vertex ids
    std::vector<glm::vec3> heightPoints;    // per set vertex: (screen x, screen y, distance)
    std::vector<float> vertexDistances;     // per set vertex: its signed distance (mm)
    std::vector<glm::vec3> screenPoints;    // per set vertex: window coordinates
    bool screenReady = false;            // screenPoints were stored
    float peakDistance = 0.0f;           // the signed distance with the largest magnitude (mm)
    std::vector<glm::vec3> isohypsePoints;  // contour segments as point pairs (model space)
    std::vector<glm::vec3> isohypseValues;  // one (value 0..1, 0, 0) per isohypse point

    // Builds the set of one component.
    //   vertices      the current model's vertex records (positions, normals)
    //   distances     one signed distance per current vertex
    //   localFaces    the component's faces in local ids
    //   localToGlobal local id -> current-model vertex id
    //   inComponent   per local id: non-zero when the id belongs to the component
    //   number        the set's number
    static AutoVolumeSet build(const std::vector<VertItem>& vertices, const std::vector<float>& distances,
                               const std::vector<SubMeshFace>& localFaces, const std::vector<int>& localToGlobal,
                               const std::vector<char>& inComponent, int number);
};
