#pragma once
// The point-set adaptor the benchmarks give nanoflann's k-d tree (the reference the point
// octree is measured against): a view of a vector of points, no bounding box of its own;
// and the nearest-point query the benchmarks time on it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>
#include <nanoflann.hpp>

struct Cloud {
    const std::vector<glm::vec3>* pts;
    std::size_t kdtree_get_point_count() const { return pts->size(); }
    float kdtree_get_pt(std::size_t i, std::size_t d) const { return (*pts)[i][int(d)]; }
    template <class BBox>
    bool kdtree_get_bbox(BBox&) const { return false; }
};
using KdTree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, Cloud>, Cloud, 3, uint32_t>;

// The index of the point nearest to q (one-neighbour search, 10 leaves a bucket as built).
inline uint32_t nearestIndex(const KdTree& tree, const glm::vec3& q) {
    uint32_t index = 0;
    float d2 = 0.0f;
    nanoflann::KNNResultSet<float, uint32_t> result(1);
    result.init(&index, &d2);
    tree.findNeighbors(result, &q.x, nanoflann::SearchParams(10));
    return index;
}
