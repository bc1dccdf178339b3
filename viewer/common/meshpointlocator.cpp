/*
 * Answers point-on-mesh queries by copying the vertex positions and building an octree over them
 * on the first call, then leaving the face search to locatePointOnMesh.
 */
#include "viewer/common/meshpointlocator.h"

#include "meshes/meshoperationcls.h"
#include "viewer/common/geometryhelpers.h"

MeshPointLocator::MeshPointLocator(const MeshOperationCls& mesh) : mesh_(mesh) {}

MeshPointLocator::~MeshPointLocator() = default;

int MeshPointLocator::locate(const glm::vec3& p, glm::vec2& weights) {
    if (!tree_) {
        // The tree refers to positions_ without copying it, so the list is sized first.
        positions_.resize(mesh_.verts.size());
        for (std::size_t i = 0; i < positions_.size(); ++i) positions_[i] = mesh_.verts[i].vert;
        tree_ = std::make_unique<pointOctree<>>();
        tree_->initialize(positions_);  // bucket size 32, no copy, min extent 0
    }
    return locatePointOnMesh(p, weights, *tree_, mesh_);
}

bool MeshPointLocator::isFace(int face) const { return face > 0 && std::size_t(face) < mesh_.faces.size(); }
