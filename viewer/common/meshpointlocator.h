#pragma once
// Finds the face of a mesh on which a model-space point lies, for many points in a row:
// the nearest vertex through a point octree over the vertex positions (built on the first
// query, bucket size 32), then the faces around that vertex (locatePointOnMeshFromVertex).
// The mesh must not change while the locator is used.
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "viewer/common/pointoctree.h"

class MeshOperationCls;

class MeshPointLocator {
public:
    explicit MeshPointLocator(const MeshOperationCls& mesh);
    ~MeshPointLocator();

    //   p        model-space point (on or near the surface)
    //   weights  set to the barycentric pair of p within the returned face
    //   returns  the face index (0 when the mesh has no vertex or no face around the
    //            nearest one)
    int locate(const glm::vec3& p, glm::vec2& weights);

    // Whether `face` is a real face of the mesh (not the placeholder face 0, not past the end).
    bool isFace(int face) const;

private:
    const MeshOperationCls& mesh_;
    std::vector<glm::vec3> positions_;
    std::unique_ptr<pointOctree<>> tree_;
};
