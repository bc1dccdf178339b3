/*
 * Answers nearest-point queries with a nanoflann tree built over a spatially sorted copy of the
 * points. Building computes the order, fills the sorted copy and then indexes it, so the tree's
 * results are positions in that copy. Each query maps them back through the stored order before
 * returning, and callers see only their own indices. Without a tree, queries report that nothing
 * was found.
 */
#include "pointkdtree.h"

#include <algorithm>
#include <limits>

#include <glm/common.hpp>

#include <nanoflann.hpp>

namespace {

// Fewer queries run on the calling thread: waking a team costs more than it saves.
constexpr long kParallelQueries = 16384;

// nanoflann's view of the point list.
struct PointListAdaptor {
    const std::vector<glm::vec3>* pts = nullptr;
    std::size_t kdtree_get_point_count() const { return pts->size(); }
    float kdtree_get_pt(std::size_t i, std::size_t dim) const { return (*pts)[i][int(dim)]; }
    // Returning false makes nanoflann compute the bounding box from the points itself.
    template <class Box>
    bool kdtree_get_bbox(Box&) const { return false; }
};

using Tree = nanoflann::KDTreeSingleIndexAdaptor<
    nanoflann::L2_Simple_Adaptor<float, PointListAdaptor>, PointListAdaptor, 3, std::uint32_t>;

// Spreads the low 21 bits of x to every third bit of a 64-bit word.
std::uint64_t spreadBits(std::uint64_t x) {
    x &= 0x1fffff;
    // Each step halves the groups of bits and moves them apart, until two zero bits follow each
    // original bit: 3 (binary 11) becomes 9 (binary 1001).
    x = (x | x << 32) & 0x1f00000000ffffULL;
    x = (x | x << 16) & 0x1f0000ff0000ffULL;
    x = (x | x << 8) & 0x100f00f00f00f00fULL;
    x = (x | x << 4) & 0x10c30c30c30c30c3ULL;
    x = (x | x << 2) & 0x1249249249249249ULL;
    return x;
}

}  // namespace

std::vector<std::uint32_t> spatialOrder(const std::vector<glm::vec3>& points) {
    std::vector<std::uint32_t> order(points.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = std::uint32_t(i);
    if (points.empty()) return order;
    glm::vec3 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
    for (const glm::vec3& p : points) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    const glm::vec3 extent = hi - lo;
    // One scale for all axes keeps the cells cubic; the tiny floor avoids a division by zero when
    // all points coincide.
    const float size = std::max({extent.x, extent.y, extent.z, 1e-30f});
    // Maps the longest side onto 21 bits per axis, so three axes fit in 63 bits: with a side of 2,
    // an offset of 1 becomes 1048575 after truncation.
    const float scale = float((1 << 21) - 1) / size;
    std::vector<std::uint64_t> code(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const glm::vec3 q = (points[i] - lo) * scale;
        if (!(q.x >= 0.0f && q.y >= 0.0f && q.z >= 0.0f)) continue;  // not finite: code 0
        // Interleaves the axes with x lowest, so cell (1, 0, 1) gets code 1 + 4 = 5 and points
        // with close codes tend to be close in space.
        code[i] = spreadBits(std::uint64_t(q.x)) | spreadBits(std::uint64_t(q.y)) << 1 |
                  spreadBits(std::uint64_t(q.z)) << 2;
    }
    // Stable, so points that share a code keep the caller's order and the result is repeatable.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return code[a] < code[b]; });
    return order;
}

struct PointKdTree::Impl {
    std::vector<glm::vec3> points;        // in the caller's order
    std::vector<glm::vec3> sorted;        // in spatial order; the tree indexes these
    std::vector<std::uint32_t> original;  // sorted index -> caller's index
    PointListAdaptor adaptor;
    std::unique_ptr<Tree> tree;
};

PointKdTree::PointKdTree() : d(std::make_unique<Impl>()) {}

PointKdTree::PointKdTree(std::vector<glm::vec3> points) : PointKdTree() { build(std::move(points)); }

PointKdTree::~PointKdTree() = default;
// Moving hands over the Impl pointer, so the adaptor's pointer to `sorted` stays valid; the
// moved-from object has a null `d`, which the other methods check for.
PointKdTree::PointKdTree(PointKdTree&&) noexcept = default;
PointKdTree& PointKdTree::operator=(PointKdTree&&) noexcept = default;

void PointKdTree::build(std::vector<glm::vec3> points) {
    if (!d) d = std::make_unique<Impl>();
    // The old tree reads `sorted` through the adaptor, so it goes before that list changes.
    d->tree.reset();
    d->points = std::move(points);
    d->original = spatialOrder(d->points);
    d->sorted.resize(d->points.size());
    for (std::size_t i = 0; i < d->original.size(); ++i) d->sorted[i] = d->points[d->original[i]];
    d->adaptor.pts = &d->sorted;
    if (d->points.empty()) return;
    // Leaves of 16 points: a good balance between build time and query time for
    // nearest-point queries on scan vertices.
    d->tree = std::make_unique<Tree>(3, d->adaptor, nanoflann::KDTreeSingleIndexAdaptorParams(16));
}

void PointKdTree::clear() {
    if (!d) return;
    d->tree.reset();
    d->points = {};
    d->sorted = {};
    d->original = {};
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
    return int(d->original[index]);
}

std::size_t PointKdTree::nearestK(const glm::vec3& query, std::size_t k, std::uint32_t* indices,
                                  float* squaredDistances) const {
    if (!d || !d->tree || k == 0) return 0;
    const float q[3] = {query.x, query.y, query.z};
    // Both output arrays need room for k entries; fewer are filled when the tree holds fewer
    // points.
    const std::size_t found = d->tree->knnSearch(q, k, indices, squaredDistances);
    for (std::size_t i = 0; i < found; ++i) indices[i] = d->original[indices[i]];
    return found;
}

void PointKdTree::nearestAll(const std::vector<glm::vec3>& queries, std::vector<int>& indices,
                             std::vector<float>& squaredDistances) const {
    // Signed for the OpenMP loop, which goes parallel from 16384 queries on.
    const long n = long(queries.size());
    // Sized up front so that each iteration writes only its own slot; with no tree, these defaults
    // are the answer.
    indices.assign(queries.size(), -1);
    squaredDistances.assign(queries.size(), std::numeric_limits<float>::infinity());
    if (!d || !d->tree) return;
#pragma omp parallel for schedule(static, 1024) if (n >= kParallelQueries)
    for (long i = 0; i < n; ++i) indices[i] = nearest(queries[i], &squaredDistances[i]);
}
