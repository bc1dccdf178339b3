/*
 * Turns pairs of handle positions into displacement constraints on a mesh and lets a harmonic
 * solver place the remaining vertices. The inputs are checked first, each handle is then snapped
 * to a vertex id through an octree, and ids and displacements go to the solver as two parallel
 * lists. The result is ok only after the solver has succeeded and returned one position per input
 * vertex.
 */
#include "skulltemplatemorph.h"

#include "core/geometry/pointoctree.h"
#include "iglprocesscls.h"

SkullMorphResult morphSkullTemplate(const std::vector<glm::vec3>& vertices,
                                    const std::vector<std::array<int32_t, 3>>& faces,
                                    const std::vector<glm::vec3>& movingHandles,
                                    const std::vector<glm::vec3>& targetHandles,
                                    const std::vector<glm::vec3>& staticHandles) {
    SkullMorphResult result;
    if (vertices.empty() || faces.empty()) {
        result.error = "the template has no surface";
        return result;
    }
    if (movingHandles.empty() || targetHandles.size() != movingHandles.size()) {
        result.error = std::to_string(movingHandles.size()) + " template handles against " +
                       std::to_string(targetHandles.size()) + " target handles";
        return result;
    }
    pointOctree<std::vector<glm::vec3>> tree;
    tree.initialize(vertices);
    std::vector<int> boundary;
    std::vector<glm::vec3> displacements;
    // Entry i of both lists belongs to the same handle, so they must grow in step. The shift is
    // taken from the handle, not from its nearest vertex: a handle at x 10 with its target at 13
    // asks a vertex at 10.4 to go to 13.4.
    for (std::size_t i = 0; i < movingHandles.size(); ++i) {
        displacements.push_back(targetHandles[i] - movingHandles[i]);
        boundary.push_back(tree.findNeighbor(movingHandles[i]));
    }
    // A zero displacement is what pins these vertices.
    for (const glm::vec3& h : staticHandles) {
        displacements.push_back(glm::vec3(0.0f));
        boundary.push_back(tree.findNeighbor(h));
    }
    std::vector<glm::ivec3> tris;
    tris.reserve(faces.size());
    for (const auto& f : faces) tris.emplace_back(f[0], f[1], f[2]);
    IGLProcessCls deform(vertices, tris);
    deform.setPlaceholderVertexZero(false);  // a skull mesh has no placeholder: every vertex follows
    deform.setBoundaryIds(boundary);
    deform.setBoundaryDisplacements(displacements);
    if (!deform.doHarmonicDeformation()) {
        result.error = "doParametrizationMesh failed!";
        return result;
    }
    deform.getDeformedVerts(result.vertices);
    if (result.vertices.size() != vertices.size()) {
        // Cleared so that a failed result carries no positions of the wrong count.
        result.vertices.clear();
        result.error = "doParametrizationMesh failed!";
        return result;
    }
    result.movingHandles = targetHandles;
    result.ok = true;
    return result;
}
