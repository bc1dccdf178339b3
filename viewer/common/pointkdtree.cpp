/*
 * Answers nearest-point queries over an owned list of 3D points with a nanoflann k-d tree and
 * squared distances. build takes the list over, points the adaptor at it and creates the tree;
 * queries only read that state, which lets nearestAll call nearest from several threads. An empty
 * or moved-from object has no tree, so queries test for one first.
 */
#include "common/pointkdtree.h"

#include <limits>

#include <nanoflann.hpp>

namespace {

// Fewer queries run on the calling thread: waking a team costs more than it saves.
constexpr long kParallelQueries = 16384;

// nanoflann's view of the point list.
struct PointListAdaptor {
    const std::vector<glm::vec3>* pts = nullptr;
    std::size_t kdtree_get_point_count() const { return pts->size(); }
    float kdtree_get_pt(std::size_t i, std::size_t dim) const { return (*pts)[i][int(dim)]; }
    // Returning false makes nanoflann work out the bounding box from the points.
    template <class Box>
    bool kdtree_get_bbox(Box&) const { return false; }
};

using Tree = nanoflann::KDTreeSingleIndexAdaptor<
    nanoflann::L2_Simple_Adaptor<float, PointListAdaptor>, PointListAdaptor, 3, std::uint32_t>;

}  // namespace

struct PointKdTree::Impl {
    // The adaptor holds this vector's address. Impl stays at one heap address, so moving a
    // PointKdTree keeps that pointer valid.
    std::vector<glm::vec3> points;
    PointListAdaptor adaptor;
    std::unique_ptr<Tree> tree;
};

PointKdTree::PointKdTree() : d(std::make_unique<Impl>()) {}

PointKdTree::PointKdTree(std::vector<glm::vec3> points) : PointKdTree() { build(std::move(points)); }

PointKdTree::~PointKdTree() = default;
PointKdTree::PointKdTree(PointKdTree&&) noexcept = default;
PointKdTree& PointKdTree::operator=(PointKdTree&&) noexcept = default;

void PointKdTree::build(std::vector<glm::vec3> points) {
    // A moved-from object has a null d; building makes it usable again.
    if (!d) d = std::make_unique<Impl>();
    // The old tree reads the old points, so it goes before they are replaced.
    d->tree.reset();
    d->points = std::move(points);
    d->adaptor.pts = &d->points;
    if (d->points.empty()) return;
    // Leaves of 16 points: a good balance between build time and query time for
    // nearest-point queries on scan vertices.
    d->tree = std::make_unique<Tree>(3, d->adaptor, nanoflann::KDTreeSingleIndexAdaptorParams(16));
}

void PointKdTree::clear() {
    if (!d) return;
    d->tree.reset();
    d->points.clear();
    d->points.shrink_to_fit();
}

std::size_t PointKdTree::size() const { return d ? d->points.size() : 0; }

bool PointKdTree::empty() const { return size() == 0; }

const std::vector<glm::vec3>& PointKdTree::points() const {
    static const std::vector<glm::vec3> kNone;
    return d ? d->points : kNone;
}

int PointKdTree::nearest(const glm::vec3& query, float* squaredDistance) const {
    if (!d || !d->tree) {
        if (squaredDistance) *squaredDistance = std::numeric_limits<float>::infinity();
        return -1;
    }
    std::uint32_t index = 0;
    float dist2 = 0.0f;
    const float q[3] = {query.x, query.y, query.z};
    d->tree->knnSearch(q, 1, &index, &dist2);
    if (squaredDistance) *squaredDistance = dist2;
    return int(index);
}

std::size_t PointKdTree::nearestK(const glm::vec3& query, std::size_t k, std::uint32_t* indices,
                                  float* squaredDistances) const {
    if (!d || !d->tree || k == 0) return 0;
    const float q[3] = {query.x, query.y, query.z};
    // The count can be below k: 5 points and k = 8 give 5.
    return d->tree->knnSearch(q, k, indices, squaredDistances);
}

void PointKdTree::nearestAll(const std::vector<glm::vec3>& queries, std::vector<int>& indices,
                             std::vector<float>& squaredDistances) const {
    const long n = long(queries.size());
    indices.assign(queries.size(), -1);
    squaredDistances.assign(queries.size(), std::numeric_limits<float>::infinity());
    if (!d || !d->tree) return;
#pragma omp parallel for schedule(static, 1024) if (n >= kParallelQueries)
    // Each iteration writes only its own two slots, so threads share no output.
    for (long i = 0; i < n; ++i) indices[i] = nearest(queries[i], &squaredDistances[i]);
}
