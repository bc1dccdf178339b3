#pragma once
// Nearest-point index over a fixed list of 3D points: an octree whose octants thread their
// points through one shared list of next indices, so the points themselves are never moved
// or (by default) copied.
//
//   pointOctree<std::vector<glm::vec3>> tree;       // Euclidean distance
//   tree.initialize(positions);                      // bucket size 32, no copy, min extent 0
//   int nearest = tree.findNeighbor(query);          // index into `positions`, -1 if none
//
// The tree is generic over the point list (anything with size() and operator[] giving a
// point whose coordinates p[0], p[1], p[2] are 32-bit floats or integers; integers are
// converted to float wherever they are compared or subtracted) and over the distance
// (EuclideanDistance, or ManhattanDistance as the automatic landmark adjustment uses over
// integer points). Queries are const and may run from several threads at once; building
// and clearing must not overlap a query.
//
// Tie order: among points at the same least distance the one met first wins. The search
// descends first into the child octant that contains the query, then visits the other
// children in order 0 to 7; within a leaf, points are met in increasing index order.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include <glm/vec3.hpp>

// Distance policies. "Compared" distances are what the tree compares: the squared length
// for Euclidean, the length itself for Manhattan.
struct EuclideanDistance {
    // Compared length of an offset (dx, dy, dz) (any signs).
    static float compared(float dx, float dy, float dz) { return dx * dx + dy * dy + dz * dz; }
    static float radiusToCompared(float r) { return r * r; }
    static float comparedToRadius(float c) { return std::sqrt(c); }
};
struct ManhattanDistance {
    static float compared(float dx, float dy, float dz) {
        return std::abs(dx) + std::abs(dy) + std::abs(dz);
    }
    static float radiusToCompared(float r) { return r; }
    static float comparedToRadius(float c) { return c; }
};

// Points stored inside larger records, seen without copying: element i is the three floats
// that start `strideBytes * i` bytes after `first` (for example the positions of an array
// of vertex records, from a chosen record on). The tree always keeps its own copy of a view
// (copyPoints or not), never the records: the records must outlive the tree's use.
struct StridedPointView {
    const float* first = nullptr;
    std::size_t count = 0;
    std::size_t strideBytes = 3 * sizeof(float);

    std::size_t size() const { return count; }
    glm::vec3 operator[](std::size_t i) const {
        const float* p = reinterpret_cast<const float*>(reinterpret_cast<const char*>(first) + strideBytes * i);
        return glm::vec3(p[0], p[1], p[2]);
    }
};

// Point list types that are views (cheap to copy, referring to points stored elsewhere): the
// tree holds them by value, so a view made on the spot may be passed to initialize.
template <class PointList>
struct PointListIsView : std::false_type {};
template <>
struct PointListIsView<StridedPointView> : std::true_type {};

template <class PointList = std::vector<glm::vec3>, class Distance = EuclideanDistance>
class pointOctree {
public:
    struct Params {
        uint32_t bucketSize = 32;  // an octant with at most this many points is not split
        bool copyPoints = false;   // false: keep a reference to the caller's list (which must
                                   // outlive the tree's use and stay unchanged); true: own a copy
        float minExtent = 0.0f;    // an octant whose half size is <= 2 * minExtent is not split
    };

    // One octant. The tree keeps all of them in one array, children of an octant side by
    // side (a search then walks a few cache lines instead of scattered allocations).
    struct Octant {
        float centre[3] = {0.0f, 0.0f, 0.0f};  // centre of the octant's cube
        float halfSize = 0.0f;                 // half the cube's side
        uint32_t first = 0;                    // first and last point of the octant's chain
        uint32_t last = 0;
        uint32_t count = 0;                    // points in the octant
        uint32_t start = 0;                    // position of `first` in chainOrder()
        uint32_t childBase = 0;                // array position of its first existing child
        // Bit i set when child i exists. Child i lies above the centre in x when bit 0 of i
        // is set, in y for bit 1, in z for bit 2; a child that would hold no point is absent.
        uint8_t childMask = 0;
        bool leaf = true;
    };

    pointOctree() = default;
    ~pointOctree() { clear(); }
    pointOctree(const pointOctree&) = delete;
    pointOctree& operator=(const pointOctree&) = delete;

    // Discards any previous content, then builds the tree over `points`. An empty list
    // leaves the tree empty (every query then gives -1).
    void initialize(const PointList& points, const Params& params = Params());
    // A temporary list (not a view) would be gone before the first query: refused at
    // compile time unless copyPoints is wanted, in which case pass a named list.
    template <class L, std::enable_if_t<std::is_same<std::decay_t<L>, PointList>::value &&
                                            !std::is_lvalue_reference<L>::value &&
                                            !PointListIsView<PointList>::value,
                                        int> = 0>
    void initialize(L&& temporaryList, const Params& params = Params()) = delete;

    // Index (into the list given to initialize) of the point nearest to `query` among the
    // points whose distance from it is greater than `minDistance`; a negative minDistance
    // (the usual -1) admits every point, a point equal to the query included.
    // -1 when the tree is empty or no point qualifies.
    int32_t findNeighbor(const glm::vec3& query, float minDistance = -1.0f) const;

    // Deletes the octants and a copied point list; the tree is empty afterwards.
    void clear();

    bool empty() const { return octants_.empty(); }
    const Params& params() const { return params_; }
    const Octant* root() const { return octants_.empty() ? nullptr : &octants_[0]; }
    // Child i (0..7) of an octant of this tree, null when absent.
    const Octant* child(const Octant& octant, int i) const {
        if (!((octant.childMask >> i) & 1u)) return nullptr;
        return &octants_[octant.childBase + popcount(octant.childMask & ((1u << i) - 1u))];
    }
    std::size_t octantCount() const { return octants_.size(); }
    // Index of the point after `index` in its octant's chain.
    uint32_t nextIndex(uint32_t index) const { return nextIndex_[index]; }
    // The root's chain written out: the points of every octant are the `count` entries from
    // its `start` (the search reads a leaf's points from here, so that their positions can
    // be fetched together rather than one chain link after another).
    const std::vector<uint32_t>& chainOrder() const { return chainOrder_; }

private:
    static float coord(const PointList& list, std::size_t i, int axis) {
        return static_cast<float>(list[i][axis]);
    }
    static int childCode(const float p[3], const float centre[3]) {
        return (p[0] > centre[0] ? 1 : 0) | (p[1] > centre[1] ? 2 : 0) | (p[2] > centre[2] ? 4 : 0);
    }
    // Set bits of an 8-bit child mask (no popcount instruction is assumed).
    static uint32_t popcount(uint32_t v) {
        v = v - ((v >> 1) & 0x55u);
        v = (v & 0x33u) + ((v >> 2) & 0x33u);
        return (v + (v >> 4)) & 0x0fu;
    }

    // Fills octant `at` (already in the array) and builds its children.
    void buildOctant(std::size_t at, const float centre[3], float halfSize, uint32_t first, uint32_t last,
                     uint32_t count);
    bool searchOctant(const Octant& octant, const float query[3], float minDistance, float& best,
                      float& bestCompared, int32_t& index) const;
    static bool ballOverlapsOctant(const float query[3], float radius, float radiusCompared,
                                   const Octant& octant);
    static bool ballInsideOctant(const float query[3], float radius, const Octant& octant);

    Params params_;
    std::vector<Octant> octants_;  // [0] is the root; empty while the tree is empty
    const PointList* points_ = nullptr;
    std::unique_ptr<PointList> ownCopy_;
    std::vector<uint32_t> nextIndex_;
    std::vector<uint32_t> chainOrder_;
};

// ---------------------------------------------------------------- implementation

template <class PointList, class Distance>
void pointOctree<PointList, Distance>::clear() {
    octants_.clear();
    ownCopy_.reset();
    points_ = nullptr;
    nextIndex_.clear();
    chainOrder_.clear();
}

template <class PointList, class Distance>
void pointOctree<PointList, Distance>::initialize(const PointList& points, const Params& params) {
    clear();
    params_ = params;
    if (params_.copyPoints || PointListIsView<PointList>::value) {
        ownCopy_ = std::make_unique<PointList>(points);
        points_ = ownCopy_.get();
    } else {
        points_ = &points;
    }
    const std::size_t n = points_->size();
    if (n == 0 || n > std::numeric_limits<uint32_t>::max() - 1) {
        points_ = nullptr;
        ownCopy_.reset();
        return;
    }
    nextIndex_.resize(n);
    for (std::size_t i = 0; i < n; ++i) nextIndex_[i] = static_cast<uint32_t>(i + 1);

    float lo[3], hi[3];
    for (int a = 0; a < 3; ++a) lo[a] = hi[a] = coord(*points_, 0, a);
    for (std::size_t i = 1; i < n; ++i) {
        for (int a = 0; a < 3; ++a) {
            const float v = coord(*points_, i, a);
            if (v < lo[a]) lo[a] = v;
            if (v > hi[a]) hi[a] = v;
        }
    }
    float centre[3];
    float halfSize = 0.0f;
    for (int a = 0; a < 3; ++a) {
        const float extent = hi[a] - lo[a];
        centre[a] = lo[a] + extent * 0.5f;
        halfSize = std::max(halfSize, extent * 0.5f);
    }
    octants_.reserve(2 * (n / std::max<uint32_t>(params_.bucketSize, 1u)) + 16);
    octants_.emplace_back();
    buildOctant(0, centre, halfSize, 0, static_cast<uint32_t>(n - 1), static_cast<uint32_t>(n));

    // Write the root's chain out; every octant's chain is one run of it.
    chainOrder_.resize(n);
    std::vector<uint32_t> position(n);
    uint32_t k = octants_[0].first;
    for (std::size_t i = 0; i < n; ++i, k = nextIndex_[k]) {
        chainOrder_[i] = k;
        position[k] = static_cast<uint32_t>(i);
    }
    for (Octant& o : octants_) o.start = position[o.first];
}

template <class PointList, class Distance>
void pointOctree<PointList, Distance>::buildOctant(std::size_t at, const float centre[3], float halfSize,
                                                   uint32_t first, uint32_t last, uint32_t count) {
    {
        Octant& octant = octants_[at];
        octant.leaf = true;
        for (int a = 0; a < 3; ++a) octant.centre[a] = centre[a];
        octant.halfSize = halfSize;
        octant.first = first;
        octant.last = last;
        octant.count = count;
    }
    // A non-finite size (non-finite coordinates) is never split: halving would not end.
    if (count <= params_.bucketSize || !(halfSize > 2.0f * params_.minExtent) || !std::isfinite(halfSize)) return;

    uint32_t childFirst[8] = {0}, childLast[8] = {0}, childCount[8] = {0};
    uint32_t k = first;
    for (uint32_t i = 0; i < count; ++i) {
        const float p[3] = {coord(*points_, k, 0), coord(*points_, k, 1), coord(*points_, k, 2)};
        const int c = childCode(p, centre);
        if (childCount[c] == 0)
            childFirst[c] = k;
        else
            nextIndex_[childLast[c]] = k;  // a link of a point already passed
        ++childCount[c];
        childLast[c] = k;
        k = nextIndex_[k];
    }

    // The existing children take consecutive places; each is then built in child order.
    uint8_t mask = 0;
    for (int i = 0; i < 8; ++i)
        if (childCount[i] > 0) mask = static_cast<uint8_t>(mask | (1u << i));
    const std::size_t base = octants_.size();
    octants_.resize(base + popcount(mask));
    octants_[at].leaf = false;
    octants_[at].childMask = mask;
    octants_[at].childBase = static_cast<uint32_t>(base);

    const float childHalf = 0.5f * halfSize;
    bool firstChild = true;
    uint32_t previousLast = 0;
    std::size_t slot = base;
    for (int i = 0; i < 8; ++i) {
        if (childCount[i] == 0) continue;
        float childCentre[3];
        for (int a = 0; a < 3; ++a) childCentre[a] = centre[a] + ((i >> a) & 1 ? 0.5f : -0.5f) * halfSize;
        buildOctant(slot, childCentre, childHalf, childFirst[i], childLast[i], childCount[i]);
        const Octant& built = octants_[slot];
        // Re-link the octant's chain from the children's (reordered) chains.
        if (firstChild) {
            octants_[at].first = built.first;
            firstChild = false;
        } else {
            nextIndex_[previousLast] = built.first;
        }
        previousLast = built.last;
        octants_[at].last = built.last;
        ++slot;
    }
}

template <class PointList, class Distance>
int32_t pointOctree<PointList, Distance>::findNeighbor(const glm::vec3& query, float minDistance) const {
    if (octants_.empty()) return -1;
    float best = std::numeric_limits<float>::infinity();
    float bestCompared = std::numeric_limits<float>::infinity();
    int32_t index = -1;
    const float q[3] = {query.x, query.y, query.z};
    searchOctant(octants_[0], q, minDistance, best, bestCompared, index);
    return index;
}

// `best` is the best distance as a radius and `bestCompared` the same in compared form;
// both are carried so that the best distance is never rounded through the radius.
template <class PointList, class Distance>
bool pointOctree<PointList, Distance>::searchOctant(const Octant& octant, const float query[3],
                                                    float minDistance, float& best, float& bestCompared,
                                                    int32_t& index) const {
    if (octant.leaf) {
        const float minCompared = minDistance < 0.0f ? minDistance : Distance::radiusToCompared(minDistance);
        const uint32_t* chain = chainOrder_.data() + octant.start;
        for (uint32_t i = 0; i < octant.count; ++i) {
            const uint32_t k = chain[i];
            const float d = Distance::compared(coord(*points_, k, 0) - query[0], coord(*points_, k, 1) - query[1],
                                               coord(*points_, k, 2) - query[2]);
            if (d > minCompared && d < bestCompared) {  // ties keep the point met first
                index = static_cast<int32_t>(k);
                bestCompared = d;
            }
        }
        best = Distance::comparedToRadius(bestCompared);
        return ballInsideOctant(query, best, octant);
    }

    const int c = childCode(query, octant.centre);
    const Octant* own = child(octant, c);
    if (own && searchOctant(*own, query, minDistance, best, bestCompared, index)) return true;
    const Octant* next = &octants_[octant.childBase];
    for (int i = 0; i < 8; ++i) {
        if (!((octant.childMask >> i) & 1u)) continue;
        const Octant& other = *next++;
        if (i == c) continue;
        if (ballOverlapsOctant(query, best, bestCompared, other) &&
            searchOctant(other, query, minDistance, best, bestCompared, index))
            return true;
    }
    return ballInsideOctant(query, best, octant);
}

template <class PointList, class Distance>
bool pointOctree<PointList, Distance>::ballOverlapsOctant(const float query[3], float radius, float radiusCompared,
                                                          const Octant& octant) {
    const float h = octant.halfSize;
    const float dx = std::abs(query[0] - octant.centre[0]);
    const float dy = std::abs(query[1] - octant.centre[1]);
    const float dz = std::abs(query[2] - octant.centre[2]);
    const float m = h + radius;
    if (dx > m || dy > m || dz > m) return false;
    const int inside = (dx < h ? 1 : 0) + (dy < h ? 1 : 0) + (dz < h ? 1 : 0);
    if (inside > 1) return true;
    return Distance::compared(std::max(dx - h, 0.0f), std::max(dy - h, 0.0f), std::max(dz - h, 0.0f)) <
           radiusCompared;
}

template <class PointList, class Distance>
bool pointOctree<PointList, Distance>::ballInsideOctant(const float query[3], float radius, const Octant& octant) {
    for (int a = 0; a < 3; ++a)
        if (!(std::abs(query[a] - octant.centre[a]) + radius <= octant.halfSize)) return false;
    return true;
}

// The combinations the program uses are compiled once (pointoctree.cpp).
extern template class pointOctree<std::vector<glm::vec3>, EuclideanDistance>;
extern template class pointOctree<std::vector<glm::vec3>, ManhattanDistance>;
extern template class pointOctree<std::vector<glm::ivec3>, EuclideanDistance>;
extern template class pointOctree<std::vector<glm::ivec3>, ManhattanDistance>;
extern template class pointOctree<StridedPointView, EuclideanDistance>;
