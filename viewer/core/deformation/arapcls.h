#pragma once
// The deformation state of the injection morph: a region of a model in its own (local)
// vertex numbering, the rings around its centre and the push direction, and the injection
// step that moves the inner rings by an as-rigid-as-possible solve.
//
// Local numbering: `restVertices`, `workVertices`, `regionVertexIds` have one entry per
// local vertex; `faces` and `rings` hold local indices. Positions are model coordinates
// (millimetres).
#include <vector>

#include <glm/glm.hpp>

#include "core/mesh/meshoperationcls.h"

class ArapCls {
public:
    MeshOperationCls* model = nullptr;        // written back by the injection command
    std::vector<VertItem> restVertices;       // region records before the morph
    std::vector<FaceItem> faces;              // region faces (local corners, model face index)
    std::vector<int> regionVertexIds;         // local vertex -> model vertex
    std::vector<std::vector<int>> rings;      // ring 0 the centre, then the neighbours ring by ring
    glm::vec3 direction{0.0f};                // push direction
    std::vector<VertItem> workVertices;       // working copy of restVertices

    static constexpr int kIterations = 100;

    struct InjectResult {
        bool solved = false;   // false: too few rings, inconsistent lists or a failed solve
        double volume = 0.0;   // |moved volume| x sign(k), mm^3 (0 unless solved)
    };

    // The region of `model` within `ringCount` vertex rings of `seed` (rings 0..ringCount),
    // the faces whose three corners lie in it, `direction` = dir. `model` needs its
    // neighbour sets (updateMeshData(true) or buildVertNeighbors). False (nothing changed)
    // for a seed outside the model.
    bool buildAround(MeshOperationCls& model, int seed, int ringCount, const glm::vec3& dir);
    // The normalised mean of the rest records' vertex normals (model frame); zero when the
    // region is empty or its normals cancel out.
    glm::vec3 restMeanNormal() const;
    // True when the local lists agree (sizes, indices in range).
    bool consistent() const;
    // The injection step on `workVertices` (the caller copies restVertices in first):
    // handles = rings 0 and 1, targets = their work positions + k x direction; fixed = the
    // last two rings; 100 iterations. On success `workVertices` holds the solved region and
    // the volume between rest and work faces is returned with the sign of k (k <= 0 counts
    // as negative). On failure `workVertices` is unchanged.
    InjectResult inject(float k);
    // Writes `records` into the model at regionVertexIds (the i-th to regionVertexIds[i]).
    // False when there is no model or an id is outside it (nothing written).
    bool writeBack(const std::vector<VertItem>& records) const;
    void clear();
};
