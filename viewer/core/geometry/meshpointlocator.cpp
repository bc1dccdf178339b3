/*
 * The first locate call builds the tree; each call then passes the nearest vertex to the surface's
 * callback, which picks the face.
 */
#include "meshpointlocator.h"

#include <utility>

MeshPointLocator::MeshPointLocator(Surface surface) : surface_(std::move(surface)) {}

MeshPointLocator::~MeshPointLocator() = default;

int MeshPointLocator::locate(const glm::vec3& p, glm::vec2& weights) {
    if (!tree_) {
        // Held in a member because the tree refers to these points without copying them.
        positions_ = surface_.positions();
        tree_ = std::make_unique<pointOctree<>>();
        tree_->initialize(positions_);  // bucket size 32, no copy, min extent 0
    }
    return surface_.faceFromVertex(p, weights, int(tree_->findNeighbor(p, -1.0f)));
}

bool MeshPointLocator::isFace(int face) const { return face > 0 && std::size_t(face) < surface_.faceCount(); }
