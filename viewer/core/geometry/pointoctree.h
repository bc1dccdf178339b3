#pragma once
// Nearest-point index over a fixed list of 3D points: an octree whose octants thread their
// points through one shared list of next indices, so the caller's points are never moved
// or (by default) copied as a list.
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
//
// Besides the chain, a build writes the points' coordinates out once as floats in chain
// order (x, y and z lists, 12 bytes a point), so that a leaf's points lie side by side
// whatever the caller's list looks like (vertex records of 64 bytes, integer pixels); the
// search reads only those lists, the octants and the chain order, walks the octants with a
// stack of its own (no recursion, no allocation) and compares a leaf's points four at a time.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include <glm/vec3.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Distance policies. "Compared" distances are what the tree compares: the squared length
// for Euclidean, the length itself for Manhattan.
// `compared4` is the same for four offsets at once, with the same operations in the same
// order (so every lane rounds exactly as `compared` does).
struct EuclideanDistance {
    // Compared length of an offset (dx, dy, dz) (any signs).
    static float compared(float dx, float dy, float dz) { return dx * dx + dy * dy + dz * dz; }
    static float radiusToCompared(float r) { return r * r; }
    static float comparedToRadius(float c) { return std::sqrt(c); }
#if defined(__SSE2__)
    static __m128 compared4(__m128 dx, __m128 dy, __m128 dz) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
    }
#endif
};
struct ManhattanDistance {
    static float compared(float dx, float dy, float dz) {
        return std::abs(dx) + std::abs(dy) + std::abs(dz);
    }
    static float radiusToCompared(float r) { return r; }
    static float comparedToRadius(float c) { return c; }
#if defined(__SSE2__)
    static __m128 compared4(__m128 dx, __m128 dy, __m128 dz) {
        const __m128 sign = _mm_set1_ps(-0.0f);
        return _mm_add_ps(_mm_add_ps(_mm_andnot_ps(sign, dx), _mm_andnot_ps(sign, dy)), _mm_andnot_ps(sign, dz));
    }
#endif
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
    // The fields a search reads come first (one octant is 40 bytes).
    struct Octant {
        float centre[3] = {0.0f, 0.0f, 0.0f};  // centre of the octant's cube
        float halfSize = 0.0f;                 // half the cube's side
        uint32_t childBase = 0;                // array position of its first existing child
        uint32_t start = 0;                    // position of `first` in chainOrder()
        uint32_t count = 0;                    // points in the octant
        // Bit i set when child i exists. Child i lies above the centre in x when bit 0 of i
        // is set, in y for bit 1, in z for bit 2; a child that would hold no point is absent.
        uint8_t childMask = 0;
        bool leaf = true;
        uint32_t first = 0;                    // first and last point of the octant's chain
        uint32_t last = 0;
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

    // Deepest possible chain of inner octants: a split halves the half size, which starts
    // below 2^128 and must stay above 0 (2^-149 at least), so at most 278 splits nest.
    static constexpr int kMaxDepth = 288;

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

    // Compares the points of a leaf with the query: the first of those nearest to it, if
    // nearer than `bestCompared` and farther than `minCompared`, becomes the best.
    void scanLeaf(const Octant& leaf, const float query[3], float minCompared, float& bestCompared,
                  uint32_t& bestAt) const;
    // Fills octant `at` (already in the array), `depth` inner octants below the root, and
    // builds its children.
    void buildOctant(std::size_t at, const float centre[3], float halfSize, uint32_t first, uint32_t last,
                     uint32_t count, int depth);
    // Whether the ball (radius, and the same in compared form) may reach into the octant.
    static bool ballOverlapsOctant(const float query[3], float radius, float radiusCompared,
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
    // Whether the ball lies inside the octant's cube (tested x, then y, then z).
    static bool ballInsideOctant(const float query[3], float radius, const Octant& octant) {
        for (int a = 0; a < 3; ++a)
            if (!(std::abs(query[a] - octant.centre[a]) + radius <= octant.halfSize)) return false;
        return true;
    }

    Params params_;
    std::vector<Octant> octants_;  // [0] is the root; empty while the tree is empty
    const PointList* points_ = nullptr;
    std::unique_ptr<PointList> ownCopy_;
    std::vector<uint32_t> nextIndex_;
    std::vector<uint32_t> chainOrder_;
    // x, y and z of chainOrder_[i] at i, as floats, each list followed by kPad unused
    // entries (a leaf's last group of four may read past its end).
    static constexpr std::size_t kPad = 3;
    std::vector<float> chainX_, chainY_, chainZ_;
};

// ---------------------------------------------------------------- implementation

template <class PointList, class Distance>
void pointOctree<PointList, Distance>::clear() {
    octants_.clear();
    ownCopy_.reset();
    points_ = nullptr;
    nextIndex_.clear();
    chainOrder_.clear();
    chainX_.clear();
    chainY_.clear();
    chainZ_.clear();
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
    buildOctant(0, centre, halfSize, 0, static_cast<uint32_t>(n - 1), static_cast<uint32_t>(n), 0);

    // Write the root's chain out, with the points' coordinates; every octant's chain is one
    // run of it.
    chainOrder_.resize(n);
    chainX_.assign(n + kPad, 0.0f);
    chainY_.assign(n + kPad, 0.0f);
    chainZ_.assign(n + kPad, 0.0f);
    std::vector<uint32_t> position(n);
    uint32_t k = octants_[0].first;
    for (std::size_t i = 0; i < n; ++i, k = nextIndex_[k]) {
        chainOrder_[i] = k;
        chainX_[i] = coord(*points_, k, 0);
        chainY_[i] = coord(*points_, k, 1);
        chainZ_[i] = coord(*points_, k, 2);
        position[k] = static_cast<uint32_t>(i);
    }
    for (Octant& o : octants_) o.start = position[o.first];
}

template <class PointList, class Distance>
void pointOctree<PointList, Distance>::buildOctant(std::size_t at, const float centre[3], float halfSize,
                                                   uint32_t first, uint32_t last, uint32_t count, int depth) {
    {
        Octant& octant = octants_[at];
        octant.leaf = true;
        for (int a = 0; a < 3; ++a) octant.centre[a] = centre[a];
        octant.halfSize = halfSize;
        octant.first = first;
        octant.last = last;
        octant.count = count;
    }
    // A non-finite size (non-finite coordinates) is never split: halving would not end. The
    // depth limit is never reached by halving (kMaxDepth); it keeps the search's stack bounded.
    if (count <= params_.bucketSize || !(halfSize > 2.0f * params_.minExtent) || !std::isfinite(halfSize) ||
        depth >= kMaxDepth)
        return;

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
        buildOctant(slot, childCentre, childHalf, childFirst[i], childLast[i], childCount[i], depth + 1);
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
void pointOctree<PointList, Distance>::scanLeaf(const Octant& leaf, const float query[3], float minCompared,
                                                float& bestCompared, uint32_t& bestAt) const {
    const uint32_t start = leaf.start, count = leaf.count;
    const float* xs = chainX_.data() + start;
    const float* ys = chainY_.data() + start;
    const float* zs = chainZ_.data() + start;
#if defined(__SSE2__)
    // Four points at a time; each lane keeps its least distance and the first point that
    // has it, and the lanes are merged at the end (least distance, then lowest position),
    // which picks the same point as comparing them one after another.
    const __m128 qx = _mm_set1_ps(query[0]), qy = _mm_set1_ps(query[1]), qz = _mm_set1_ps(query[2]);
    const __m128 minC = _mm_set1_ps(minCompared);
    const bool anyDistance = minCompared < 0.0f;  // every distance but NaN qualifies
    const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
    __m128 laneBest = _mm_set1_ps(bestCompared);
    __m128i laneAt = _mm_setzero_si128();
    for (uint32_t i = 0; i < count; i += 4) {
        const __m128 d = Distance::compared4(_mm_sub_ps(_mm_loadu_ps(xs + i), qx), _mm_sub_ps(_mm_loadu_ps(ys + i), qy),
                                             _mm_sub_ps(_mm_loadu_ps(zs + i), qz));
        __m128 better = _mm_cmplt_ps(d, laneBest);
        if (!anyDistance) better = _mm_and_ps(better, _mm_cmpgt_ps(d, minC));
        const int left = static_cast<int>(std::min<uint32_t>(count - i, 4u));
        if (left < 4) better = _mm_and_ps(better, _mm_castsi128_ps(_mm_cmplt_epi32(lanes, _mm_set1_epi32(left))));
        const __m128i at = _mm_add_epi32(lanes, _mm_set1_epi32(static_cast<int>(i)));
        laneBest = _mm_or_ps(_mm_and_ps(better, d), _mm_andnot_ps(better, laneBest));
        laneAt = _mm_castps_si128(_mm_or_ps(_mm_and_ps(better, _mm_castsi128_ps(at)),
                                            _mm_andnot_ps(better, _mm_castsi128_ps(laneAt))));
    }
    __m128 m = _mm_min_ps(laneBest, _mm_shuffle_ps(laneBest, laneBest, _MM_SHUFFLE(2, 3, 0, 1)));
    m = _mm_min_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
    const float least = _mm_cvtss_f32(m);
    if (!(least < bestCompared)) return;
    const int holders = _mm_movemask_ps(_mm_cmpeq_ps(laneBest, m));
    alignas(16) uint32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), laneAt);
    uint32_t first = std::numeric_limits<uint32_t>::max();
    for (int lane = 0; lane < 4; ++lane)
        if ((holders >> lane) & 1) first = std::min(first, at[lane]);
    bestCompared = least;
    bestAt = start + first;
#else
    for (uint32_t i = 0; i < count; ++i) {
        const float d = Distance::compared(xs[i] - query[0], ys[i] - query[1], zs[i] - query[2]);
        if (d > minCompared && d < bestCompared) {  // ties keep the point met first
            bestCompared = d;
            bestAt = start + i;
        }
    }
#endif
}

// The recursive search, written as a loop over an explicit stack of inner octants:
//   search(octant): a leaf compares its points and answers ballInsideOctant; an inner octant
//   searches the child that contains the query, then every other existing child in order 0
//   to 7 that the best ball overlaps, and answers ballInsideOctant itself; a true answer
//   ends the whole search.
// The best distance is carried both as a radius and in compared form, so that it is never
// rounded through the radius.
template <class PointList, class Distance>
int32_t pointOctree<PointList, Distance>::findNeighbor(const glm::vec3& query, float minDistance) const {
    if (octants_.empty()) return -1;
    const float q[3] = {query.x, query.y, query.z};
    const float minCompared = minDistance < 0.0f ? minDistance : Distance::radiusToCompared(minDistance);
    float best = std::numeric_limits<float>::infinity();
    float bestCompared = std::numeric_limits<float>::infinity();
    uint32_t bestAt = std::numeric_limits<uint32_t>::max();  // position in chainOrder_
    const Octant* const octants = octants_.data();

    struct Frame {
        uint32_t octant;  // an inner octant being searched
        uint8_t own;      // child code of the query there
        uint8_t next;     // first child not yet considered after the own one
    };
    Frame stack[kMaxDepth];
    int depth = 0;
    const auto result = [&]() -> int32_t {
        return bestAt == std::numeric_limits<uint32_t>::max() ? -1 : static_cast<int32_t>(chainOrder_[bestAt]);
    };

    uint32_t at = 0;
    for (;;) {
        // Down through the children that contain the query to a leaf, or to an inner octant
        // without that child.
        const Octant* o = octants + at;
        while (!o->leaf) {
            const int c = childCode(q, o->centre);
            stack[depth++] = Frame{at, static_cast<uint8_t>(c), 0};
            if (!((o->childMask >> c) & 1u)) {
                o = nullptr;
                break;
            }
            at = o->childBase + popcount(o->childMask & ((1u << c) - 1u));
            o = octants + at;
        }
        if (o) {
            const float before = bestCompared;
            scanLeaf(*o, q, minCompared, bestCompared, bestAt);
            if (bestCompared != before) best = Distance::comparedToRadius(bestCompared);
            if (ballInsideOctant(q, best, *o)) return result();
        }
        // Back up to the next child the best ball overlaps, answering for every inner
        // octant whose children are all done.
        for (;;) {
            if (depth == 0) return result();
            Frame& f = stack[depth - 1];
            const Octant& parent = octants[f.octant];
            const uint32_t mask = parent.childMask;
            int i = f.next;
            uint32_t slot = parent.childBase + popcount(mask & ((1u << i) - 1u));
            for (; i < 8; ++i) {
                if (!((mask >> i) & 1u)) continue;
                if (i != f.own && ballOverlapsOctant(q, best, bestCompared, octants[slot])) break;
                ++slot;
            }
            if (i < 8) {
                f.next = static_cast<uint8_t>(i + 1);
                at = slot;
                break;
            }
            if (ballInsideOctant(q, best, parent)) return result();
            --depth;
        }
    }
}

// The combinations the program uses are compiled once (pointoctree.cpp).
extern template class pointOctree<std::vector<glm::vec3>, EuclideanDistance>;
extern template class pointOctree<std::vector<glm::vec3>, ManhattanDistance>;
extern template class pointOctree<std::vector<glm::ivec3>, EuclideanDistance>;
extern template class pointOctree<std::vector<glm::ivec3>, ManhattanDistance>;
extern template class pointOctree<StridedPointView, EuclideanDistance>;
