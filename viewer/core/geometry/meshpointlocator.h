#pragma once
// Finds the face of a surface on which a model-space point lies, for many points in a row:
// the nearest vertex through a point octree over the vertex positions (built on the first
// query, bucket size 32), then the faces around that vertex (the surface's faceFromVertex).
// The surface must not change while the locator is used. For the mesh object, build it
// with meshLocatorSurface (core/mesh/meshgeometryhelpers.h).
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "pointoctree.h"

class MeshPointLocator {
public:
    // What the locator reads of the surface, on the thread that calls locate / isFace.
    struct Surface {
        // Vertex positions (index = vertex), read once on the first query.
        std::function<std::vector<glm::vec3>()> positions;
        // The face on which p lies given its nearest vertex, with p's barycentric pair in it
        // (0 when there is none).
        std::function<int(const glm::vec3& p, glm::vec2& weights, int nearestVertex)> faceFromVertex;
        // Number of faces (face 0 a placeholder).
        std::function<std::size_t()> faceCount;
    };

    explicit MeshPointLocator(Surface surface);
    ~MeshPointLocator();

    //   p        model-space point (on or near the surface)
    //   weights  set to the barycentric pair of p within the returned face
    //   returns  the face index (0 when the surface has no vertex or no face around the
    //            nearest one)
    int locate(const glm::vec3& p, glm::vec2& weights);

    // Whether `face` is a real face of the surface (not the placeholder face 0, not past the end).
    bool isFace(int face) const;

private:
    Surface surface_;
    std::vector<glm::vec3> positions_;
    std::unique_ptr<pointOctree<>> tree_;
};
