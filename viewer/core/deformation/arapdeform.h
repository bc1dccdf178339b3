#pragma once
// As-rigid-as-possible deformation of mesh records: handle vertices go to their targets,
// fixed vertices stay, every other vertex follows as rigidly as possible.
#include "core/mesh/meshoperationcls.h"

#include <glm/glm.hpp>

#include <vector>

// Deforms a model's vertex array in place, leaving out the placeholder vertex 0 and face 0.
//   vertices       the model's vertices; only `vert` of vertices 1..n-1 changes
//   faces          the model's faces; face 0 is skipped, the others must use vertices
//                  1..n-1 (a face using vertex 0 or a negative index is refused). Only
//                  read: the list is the same after the call.
//   handleIds      vertex indices (1..n-1) to move; handleTargets[k] is the target of
//                  handleIds[k] (model units). A vertex listed twice takes its last target.
//   fixedIds       vertex indices (1..n-1) that keep their positions bit for bit; a vertex
//                  both fixed and a handle goes to its handle target
//   iterations     local/global rounds (the chest lift uses 10)
// Returns true when the positions were solved and written (with no handles and no fixed
// vertices: true, nothing changes). Returns false with an error in the log, and changes
// nothing, when an id is out of range or 0, a face uses vertex 0 or an index out of range,
// there are fewer targets than handle ids, or the system is singular or not positive
// definite (e.g. free vertices that no handle reaches through faces).
bool arapDeformVerts(std::vector<VertItem>& vertices, const std::vector<FaceItem>& faces,
                     std::vector<int> handleIds, const std::vector<glm::vec3>& handleTargets,
                     std::vector<int> fixedIds, int iterations);

// The same on `mesh.verts` and `mesh.faces` (the caller refreshes normals and buffers).
bool arapDeformVerts(MeshOperationCls& mesh, std::vector<int> handleIds,
                     const std::vector<glm::vec3>& handleTargets, std::vector<int> fixedIds,
                     int iterations);

// As arapDeformVerts, but every vertex and face takes part: ids are plain indices 0..n-1
// into `vertices` and every face must use indices in 0..n-1. The injection morph uses it
// on its own working copy with 100 iterations.
bool arapDeformVertsWithFixed(std::vector<VertItem>& vertices, const std::vector<FaceItem>& faces,
                              std::vector<int> handleIds, const std::vector<glm::vec3>& handleTargets,
                              std::vector<int> fixedIds, int iterations);
