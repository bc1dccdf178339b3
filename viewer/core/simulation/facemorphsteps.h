#pragma once
// The vertex arithmetic of the face morph command, as plain functions over vertex lists.
//
// Shared inputs:
//   from     the positions the move starts from (p(i)): the model's vertex list
//   target   the list written (L): the command's copy or the model's own list; may be `from`
//   moves    one entry per moved vertex: (vertex index as float, dx, dy, dz), model units (mm)
// Entries naming no vertex of both lists are skipped (and counted in the result).
// Every step but the pre-volume writes positions only; normals follow with
// MeshOperationCls::updateVertNormals(target).
#include <unordered_set>
#include <vector>

#include <glm/glm.hpp>

#include "core/mesh/neighborset.h"

struct VertItem;
struct FaceItem;

struct FaceMorphStepResult {
    int moved = 0;        // entries written
    int zeroSkipped = 0;  // entries with D = (0, 0, 0) left in place (direction and free-hand steps)
    int invalid = 0;      // entries naming no vertex
};

// target[i] = from[i] + value x D.
FaceMorphStepResult regionDeformation(const std::vector<VertItem>& from, std::vector<VertItem>& target,
                                      const std::vector<glm::vec4>& moves, float value);

// target[i] = from[i] + D / |D| x value x 0.05 for D != 0 (the same distance for every entry).
FaceMorphStepResult directionDeformation(const std::vector<VertItem>& from, std::vector<VertItem>& target,
                                         const std::vector<glm::vec4>& moves, float value);

// Free-hand step: target[i] = from[i] + |D| x moveVector / 100 for D != 0; each zero entry
// writes the INFO line "fcAnaLogueVerts[i].mn == glm::vec3(0)" and stays.
// `neighbours` (the personality hand): one list per vertex; a vertex without neighbours is not
// moved. Null (the magic hand): no such test.
FaceMorphStepResult freeHandStep(const std::vector<VertItem>& from, std::vector<VertItem>& target,
                                 const std::vector<glm::vec4>& moves, const glm::vec3& moveVector,
                                 const std::vector<NeighborSet>* neighbours = nullptr);

// Volume swept by the listed faces between the two vertex lists, in ml (sum of the prism
// volumes of each face before and after, mm^3, / 1000). Faces naming no vertex of both lists
// are skipped; face corners are taken as absolute values.
double faceMorphPreVolume(const std::vector<VertItem>& before, const std::vector<VertItem>& after,
                          const std::vector<FaceItem>& meshFaces, const std::vector<int>& faces);
