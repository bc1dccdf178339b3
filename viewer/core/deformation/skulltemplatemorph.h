#pragma once
// The handle deformation of the non-rigid skull template: the template's moving handles are
// carried onto the target's handles of the same index and the rest of the surface follows
// biharmonically (IGLProcessCls), while the vertices at the static handles stay in place.
// Every vertex takes part, vertex 0 too (a skull mesh has no placeholder vertex). The faces
// must index one vertex per position (the connected surface, as SkullMesh keeps it): a
// surface split into separate triangles has parts without any handle and is refused.
//
// Inputs, in the template's model space (mm):
//   vertices, faces      the template mesh (faces: 0-based indices into vertices)
//   movingHandles        the template's moving handles (its match points)
//   targetHandles        the target's handles, the same count as movingHandles
//   staticHandles        fixed points of the template
// Each handle acts on the template vertex nearest to it (two handles nearest to the same
// vertex both name it).
#include <glm/glm.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct SkullMorphResult {
    bool ok = false;
    std::vector<glm::vec3> vertices;       // deformed positions, one per template vertex
    std::vector<glm::vec3> movingHandles;  // the target's handles (where the moving handles went)
    std::string error;                     // why nothing was deformed
};

// Refused (ok false, error set, nothing computed) when there are no moving handles, when
// the target holds fewer or more handles than the template, or the mesh is empty; ok false
// with "doParametrizationMesh failed!" when the deformation fails.
SkullMorphResult morphSkullTemplate(const std::vector<glm::vec3>& vertices,
                                    const std::vector<std::array<int32_t, 3>>& faces,
                                    const std::vector<glm::vec3>& movingHandles,
                                    const std::vector<glm::vec3>& targetHandles,
                                    const std::vector<glm::vec3>& staticHandles);
