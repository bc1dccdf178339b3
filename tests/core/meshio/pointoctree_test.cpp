// Point octree: nearest points against an exhaustive search, tie order, coincident points,
// minimum distance, empty trees, copies, strided views and very deep trees.
#include "core/geometry/pointoctree.h"

#include "core/mesh/meshoperationcls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

namespace {

template <class Point>
float coordOf(const Point& p, int a) {
    return static_cast<float>(p[a]);
}

// The distance in the form the tree compares, computed as the tree computes it.
template <class Distance, class Point>
float comparedDistance(const Point& p, const glm::vec3& q) {
    return Distance::compared(coordOf(p, 0) - q.x, coordOf(p, 1) - q.y, coordOf(p, 2) - q.z);
}

// Exhaustive nearest distance over a uniform grid of cubic cells (about four points each),
// each cell with the box of its own points. Cells are visited in rings around the query's
// cell (clamped to the grid), a cell only when its box could hold a point at most as far as
// the best so far, until a whole ring lies farther than the best: a point in ring r is more
// than r - 1 cell sizes away along one axis. Ties are never cut off.
template <class Distance, class Point>
class GridSearch {
public:
    struct Nearest {
        float distance = std::numeric_limits<float>::infinity();  // least compared distance
        int lowest = -1;  // the lowest index of the points at that distance
    };

    explicit GridSearch(const std::vector<Point>& points) : points_(points) {
        float extent = 0.0f, largest = 0.0f;
        for (int a = 0; a < 3; ++a) {
            lo_[a] = std::numeric_limits<float>::infinity();
            float hi = -lo_[a];
            for (const Point& p : points) {
                lo_[a] = std::min(lo_[a], coordOf(p, a));
                hi = std::max(hi, coordOf(p, a));
                largest = std::max(largest, std::abs(coordOf(p, a)));
            }
            extent = std::max(extent, hi - lo_[a]);
        }
        const int perAxis = std::max(1, int(std::cbrt(double(points.size()) / 4.0)));
        cell_ = std::max(extent / float(perAxis), 1e-3f);
        // Rounding in the cell numbering is far below this.
        margin_ = 1e-4f * (cell_ + largest);
        for (int a = 0; a < 3; ++a) {
            float hi = lo_[a];
            for (const Point& p : points) hi = std::max(hi, coordOf(p, a));
            dim_[a] = int((hi - lo_[a]) / cell_) + 1;
        }
        const std::size_t cells = std::size_t(dim_[0]) * dim_[1] * dim_[2];
        start_.assign(cells + 1, 0);
        std::vector<std::size_t> of(points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            of[i] = cellOf(glm::vec3(coordOf(points[i], 0), coordOf(points[i], 1), coordOf(points[i], 2)));
            ++start_[of[i] + 1];
        }
        for (std::size_t c = 0; c < cells; ++c) start_[c + 1] += start_[c];
        members_.resize(points.size());
        std::vector<std::size_t> fill(start_.begin(), start_.end() - 1);
        for (std::size_t i = 0; i < points.size(); ++i) members_[fill[of[i]]++] = int(i);
        boxLo_.assign(cells, glm::vec3(std::numeric_limits<float>::infinity()));
        boxHi_.assign(cells, glm::vec3(-std::numeric_limits<float>::infinity()));
        for (std::size_t i = 0; i < points.size(); ++i)
            for (int a = 0; a < 3; ++a) {
                boxLo_[of[i]][a] = std::min(boxLo_[of[i]][a], coordOf(points[i], a));
                boxHi_[of[i]][a] = std::max(boxHi_[of[i]][a], coordOf(points[i], a));
            }
    }

    // Least compared distance from q over all points, and the lowest index that has it.
    Nearest nearest(const glm::vec3& q) const {
        Nearest best;
        int centre[3];
        for (int a = 0; a < 3; ++a) centre[a] = axisCell(q[a], a);
        const int rings = std::max({dim_[0], dim_[1], dim_[2]});
        for (int r = 0; r < rings; ++r) {
            if (r >= 2 && Distance::compared(float(r - 1) * cell_ - margin_, 0.0f, 0.0f) > best.distance) break;
            for (int x = std::max(0, centre[0] - r); x <= std::min(dim_[0] - 1, centre[0] + r); ++x)
                for (int y = std::max(0, centre[1] - r); y <= std::min(dim_[1] - 1, centre[1] + r); ++y) {
                    const std::size_t column = (std::size_t(x) * dim_[1] + y) * dim_[2];
                    if (std::abs(x - centre[0]) == r || std::abs(y - centre[1]) == r) {
                        for (int z = std::max(0, centre[2] - r); z <= std::min(dim_[2] - 1, centre[2] + r); ++z)
                            visit(column + z, q, best);
                    } else {  // inside the ring's x-y square: only its two z faces
                        if (centre[2] - r >= 0) visit(column + (centre[2] - r), q, best);
                        if (centre[2] + r < dim_[2]) visit(column + (centre[2] + r), q, best);
                    }
                }
        }
        return best;
    }

private:
    int axisCell(float v, int a) const {
        const float t = (v - lo_[a]) / cell_;
        return t <= 0.0f ? 0 : t >= float(dim_[a] - 1) ? dim_[a] - 1 : int(t);
    }
    std::size_t cellOf(const glm::vec3& p) const {
        return (std::size_t(axisCell(p.x, 0)) * dim_[1] + axisCell(p.y, 1)) * dim_[2] + axisCell(p.z, 2);
    }
    void visit(std::size_t c, const glm::vec3& q, Nearest& best) const {
        if (start_[c] == start_[c + 1]) return;
        float gap[3];
        for (int a = 0; a < 3; ++a) gap[a] = std::max({0.0f, boxLo_[c][a] - q[a], q[a] - boxHi_[c][a]});
        if (Distance::compared(gap[0], gap[1], gap[2]) > best.distance) return;
        for (std::size_t k = start_[c]; k < start_[c + 1]; ++k) {
            const int index = members_[k];
            const float d = comparedDistance<Distance>(points_[index], q);
            if (d < best.distance || (d == best.distance && index < best.lowest)) best = {d, index};
        }
    }

    const std::vector<Point>& points_;
    float lo_[3] = {}, cell_ = 1.0f, margin_ = 0.0f;
    int dim_[3] = {1, 1, 1};
    std::vector<std::size_t> start_;
    std::vector<int> members_;
    std::vector<glm::vec3> boxLo_, boxHi_;
};

// Builds a tree over `points`, runs `queries` and checks every answer against the grid search:
// same least distance (exactly), and an index that has it. Returns how many answers were
// one of several points at the least distance with a different index than the lowest.
template <class Distance, class Point>
void expectMatchesExhaustive(const std::vector<Point>& points, const std::vector<glm::vec3>& queries,
                             int* tiesResolvedDifferently = nullptr) {
    pointOctree<std::vector<Point>, Distance> tree;
    tree.initialize(points);
    const GridSearch<Distance, Point> exhaustive(points);
    long mismatches = 0, differentTies = 0;
    const long n = static_cast<long>(queries.size());
#pragma omp parallel for reduction(+ : mismatches, differentTies) schedule(dynamic, 256)
    for (long i = 0; i < n; ++i) {
        const glm::vec3& q = queries[i];
        const int32_t found = tree.findNeighbor(q, -1.0f);
        const auto truth = exhaustive.nearest(q);
        if (found < 0 || comparedDistance<Distance>(points[found], q) != truth.distance) {
            ++mismatches;
            continue;
        }
        if (truth.lowest < found) ++differentTies;
    }
    EXPECT_EQ(mismatches, 0) << "of " << n << " queries";
    if (tiesResolvedDifferently) *tiesResolvedDifferently = static_cast<int>(differentTies);
}

std::vector<glm::vec3> randomFloatPoints(std::size_t n, float lo, float hi, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    std::vector<glm::vec3> out(n);
    for (glm::vec3& p : out) p = glm::vec3(d(rng), d(rng), d(rng));
    return out;
}

std::vector<glm::ivec3> randomIntPoints(std::size_t n, int range, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(0, range - 1);
    std::vector<glm::ivec3> out(n);
    for (glm::ivec3& p : out) p = glm::ivec3(d(rng), d(rng), d(rng));
    return out;
}

// Queries on the integer grid and halfway between grid points (many exact ties).
std::vector<glm::vec3> gridQueries(std::size_t n, int range, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-4, 2 * range + 4);
    std::vector<glm::vec3> out(n);
    for (glm::vec3& q : out) q = 0.5f * glm::vec3(float(d(rng)), float(d(rng)), float(d(rng)));
    return out;
}

constexpr std::size_t kCount = 100000;

TEST(PointOctree, FloatPointsEqualExhaustiveSearchBothMetrics) {
    const auto points = randomFloatPoints(kCount, -100.0f, 100.0f, 1);
    // Queries inside the cloud and some far outside the root cube.
    auto queries = randomFloatPoints(kCount, -130.0f, 130.0f, 2);
    for (std::size_t i = 0; i < 100; ++i) queries[i] *= 40.0f;
    expectMatchesExhaustive<EuclideanDistance>(points, queries);
    expectMatchesExhaustive<ManhattanDistance>(points, queries);
}

TEST(PointOctree, IntegerPointsEqualExhaustiveSearchWithTies) {
    const int range = 120;
    const auto points = randomIntPoints(kCount, range, 3);
    const auto queries = gridQueries(kCount, range, 4);
    int tiesL1 = 0, tiesL2 = 0;
    expectMatchesExhaustive<ManhattanDistance>(points, queries, &tiesL1);
    expectMatchesExhaustive<EuclideanDistance>(points, queries, &tiesL2);
    // The grid makes exact ties common; some of them are settled by the search order.
    EXPECT_GT(tiesL1, 0);
    EXPECT_GT(tiesL2, 0);
}

TEST(PointOctree, CoincidentPointsGiveTheLowestIndexOfTheirLeaf) {
    // 1000 points at one position (splitting goes on until the half size is 0) among others.
    auto points = randomFloatPoints(500, -10.0f, 10.0f, 5);
    const glm::vec3 spot(1.25f, -2.5f, 3.0f);
    for (int i = 0; i < 1000; ++i) points.push_back(spot);
    points.push_back(glm::vec3(50.0f));
    pointOctree<std::vector<glm::vec3>> tree;
    tree.initialize(points);
    EXPECT_EQ(tree.findNeighbor(spot), 500);
    EXPECT_EQ(tree.findNeighbor(spot + glm::vec3(1e-3f, 0.0f, 0.0f)), 500);
    expectMatchesExhaustive<EuclideanDistance>(points, randomFloatPoints(20000, -12.0f, 12.0f, 6));

    // Every point at one position: the root is a leaf of half size 0.
    const std::vector<glm::vec3> same(100, glm::vec3(4.0f, 5.0f, 6.0f));
    tree.initialize(same);
    ASSERT_NE(tree.root(), nullptr);
    EXPECT_TRUE(tree.root()->leaf);
    EXPECT_EQ(tree.root()->halfSize, 0.0f);
    EXPECT_EQ(tree.findNeighbor(glm::vec3(0.0f)), 0);
}

TEST(PointOctree, TieGoesToThePointMetFirstInSearchOrder) {
    // Two points at distance 1 from the query: index 0 in child 3, index 1 in the query's own
    // child 7 (searched first). Forty coincident points far away force the root to split.
    std::vector<glm::vec3> points = {{0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, 1.5f}};
    for (int i = 0; i < 40; ++i) points.push_back(glm::vec3(-2.0f));
    pointOctree<std::vector<glm::vec3>> tree;
    tree.initialize(points);
    ASSERT_FALSE(tree.root()->leaf);
    EXPECT_EQ(tree.findNeighbor(glm::vec3(0.5f)), 1);

    // With 32 points or fewer the root is a leaf, scanned in index order: the lower index wins.
    points.resize(32);
    tree.initialize(points);
    ASSERT_TRUE(tree.root()->leaf);
    EXPECT_EQ(tree.findNeighbor(glm::vec3(0.5f)), 0);
}

TEST(PointOctree, PointOnACentrePlaneBelongsToTheLowerChild) {
    // Root cube centred at the origin; the point at x = 0 sits on the x centre plane.
    std::vector<glm::vec3> points = {{0.0f, 0.5f, 0.5f}};
    for (int i = 0; i < 20; ++i) points.push_back(glm::vec3(-1.0f, -1.0f, -1.0f));
    for (int i = 0; i < 20; ++i) points.push_back(glm::vec3(1.0f, 1.0f, 1.0f));
    pointOctree<std::vector<glm::vec3>> tree;
    tree.initialize(points);
    const auto* root = tree.root();
    ASSERT_FALSE(root->leaf);
    EXPECT_EQ(root->centre[0], 0.0f);
    // Child 6 = upper in y and z, lower in x.
    ASSERT_NE(tree.child(*root, 6), nullptr);
    EXPECT_EQ(tree.child(*root, 6)->count, 1u);
    EXPECT_EQ(tree.child(*root, 6)->first, 0u);
    EXPECT_EQ(tree.child(*root, 7)->count, 20u);
    EXPECT_EQ(tree.child(*root, 1), nullptr);
    // The root chain visits every point once.
    std::vector<int> seen(points.size(), 0);
    uint32_t k = root->first;
    for (uint32_t i = 0; i < root->count; ++i, k = tree.nextIndex(k)) ++seen[k];
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int s) { return s == 1; }));
}

TEST(PointOctree, MinimumDistanceExcludesNearPoints) {
    const std::vector<glm::vec3> points = {{0, 0, 0}, {1, 0, 0}, {0, 3, 0}};
    pointOctree<std::vector<glm::vec3>> tree;
    tree.initialize(points);
    EXPECT_EQ(tree.findNeighbor(glm::vec3(0.0f), -1.0f), 0);  // the point itself
    EXPECT_EQ(tree.findNeighbor(glm::vec3(0.0f), 0.0f), 1);   // distance 0 excluded
    EXPECT_EQ(tree.findNeighbor(glm::vec3(0.0f), 1.0f), 2);   // distance 1 excluded too
    EXPECT_EQ(tree.findNeighbor(glm::vec3(0.0f), 3.0f), -1);  // nothing farther than 3
    pointOctree<std::vector<glm::vec3>, ManhattanDistance> l1;
    l1.initialize(points);
    EXPECT_EQ(l1.findNeighbor(glm::vec3(0.0f), 1.0f), 2);
}

TEST(PointOctree, EmptyOrClearedTreeGivesMinusOne) {
    pointOctree<std::vector<glm::vec3>> tree;
    EXPECT_EQ(tree.findNeighbor(glm::vec3(0.0f)), -1);
    const std::vector<glm::vec3> none;
    tree.initialize(none);
    EXPECT_EQ(tree.findNeighbor(glm::vec3(0.0f)), -1);
    const std::vector<glm::vec3> one = {{1, 2, 3}};
    tree.initialize(one);
    EXPECT_EQ(tree.findNeighbor(glm::vec3(0.0f)), 0);
    tree.clear();
    EXPECT_EQ(tree.findNeighbor(glm::vec3(0.0f)), -1);
}

TEST(PointOctree, CopiedPointsOutliveTheCallersList) {
    auto points = std::make_unique<std::vector<glm::vec3>>(randomFloatPoints(2000, -1.0f, 1.0f, 7));
    const glm::vec3 target = (*points)[1234];
    pointOctree<std::vector<glm::vec3>> tree;
    pointOctree<std::vector<glm::vec3>>::Params params;
    params.copyPoints = true;
    tree.initialize(*points, params);
    points.reset();
    EXPECT_EQ(tree.findNeighbor(target), 1234);
}

TEST(PointOctree, StridedViewSearchesVertexRecordsInPlace) {
    std::vector<VertItem> verts(3000);
    const auto positions = randomFloatPoints(verts.size(), -50.0f, 50.0f, 8);
    for (std::size_t i = 0; i < verts.size(); ++i) verts[i].vert = positions[i];
    // Records 1.. only: view index i is record i + 1.
    pointOctree<StridedPointView> tree;
    tree.initialize(StridedPointView{&verts[1].vert.x, verts.size() - 1, sizeof(VertItem)});
    pointOctree<std::vector<glm::vec3>> reference;
    const std::vector<glm::vec3> tail(positions.begin() + 1, positions.end());
    reference.initialize(tail);
    for (const glm::vec3& q : randomFloatPoints(2000, -60.0f, 60.0f, 9))
        ASSERT_EQ(tree.findNeighbor(q), reference.findNeighbor(q));
}

TEST(PointOctree, NonFiniteCoordinatesDoNotHangTheBuild) {
    auto points = randomFloatPoints(200, -1.0f, 1.0f, 10);
    points[3] = glm::vec3(std::numeric_limits<float>::infinity(), 0.0f, 0.0f);
    points[0] = glm::vec3(std::nanf(""), 0.0f, 0.0f);
    pointOctree<std::vector<glm::vec3>> tree;
    tree.initialize(points);
    EXPECT_EQ(tree.findNeighbor(points[50]), 50);
}

// ---------------------------------------------------------------- exact answers, ties included

// Child code of a point at an octant: bit 0 when x is above the centre, bit 1 y, bit 2 z
// (a point on a centre plane is below it).
int codeAt(const float p[3], const float centre[3]) {
    return (p[0] > centre[0] ? 1 : 0) | (p[1] > centre[1] ? 2 : 0) | (p[2] > centre[2] ? 4 : 0);
}

// The answer a query must get, found without the tree's search: every point's distance is
// computed, and among those at the least distance (farther than the minimum distance) the
// one met first in search order wins. Search order for a query: at every octant its own child
// (the one containing the query) first, then the other children 0 to 7; in a leaf, lower
// indices first. Two points are ordered at the first octant where their octant paths part.
template <class Distance, class Point>
class BruteForceNearest {
public:
    using Tree = pointOctree<std::vector<Point>, Distance>;
    BruteForceNearest(const Tree& tree, const std::vector<Point>& points) : tree_(tree), points_(points) {
        paths_.reserve(points.size());
        for (const Point& p : points) {
            const float f[3] = {coordOf(p, 0), coordOf(p, 1), coordOf(p, 2)};
            std::vector<int> path;
            for (const auto* o = tree.root(); !o->leaf;) {
                path.push_back(codeAt(f, o->centre));
                o = tree.child(*o, path.back());
            }
            paths_.push_back(std::move(path));
        }
    }

    int32_t nearest(const glm::vec3& q, float minDistance) const {
        const float minCompared = minDistance < 0.0f ? minDistance : Distance::radiusToCompared(minDistance);
        float least = std::numeric_limits<float>::infinity();
        int32_t winner = -1;
        for (int32_t k = 0; k < static_cast<int32_t>(points_.size()); ++k) {
            const float d = comparedDistance<Distance>(points_[k], q);
            if (!(d > minCompared)) continue;
            if (d < least || (d == least && metBefore(k, winner, q))) {
                least = d;
                winner = k;
            }
        }
        return winner;
    }

    // Whether point a comes before point b in the search order for q.
    bool metBefore(int32_t a, int32_t b, const glm::vec3& q) const {
        const float f[3] = {q.x, q.y, q.z};
        const std::vector<int>&pa = paths_[a], &pb = paths_[b];
        const auto* o = tree_.root();
        for (std::size_t level = 0; level < pa.size(); ++level) {
            if (pa[level] != pb[level]) {
                const int own = codeAt(f, o->centre);
                const auto rank = [own](int c) { return c == own ? -1 : c; };
                return rank(pa[level]) < rank(pb[level]);
            }
            o = tree_.child(*o, pa[level]);
        }
        return a < b;  // one leaf
    }

    // Whether point k is the lowest index among the points at its distance from q.
    bool lowestOfItsDistance(int32_t k, const glm::vec3& q) const {
        const float d = comparedDistance<Distance>(points_[k], q);
        for (int32_t j = 0; j < k; ++j)
            if (comparedDistance<Distance>(points_[j], q) == d) return false;
        return true;
    }

private:
    const Tree& tree_;
    const std::vector<Point>& points_;
    std::vector<std::vector<int>> paths_;
};

struct BruteForceCase {
    const char* name;
    bool integerPoints;  // integer grid points (many exact ties) or floats
    bool manhattan;
    float minDistance;   // -1: every point qualifies
    bool tiesExpected;   // some answers must differ from "lowest index at the least distance"
};
const BruteForceCase kBruteForceCases[] = {
    {"integer grid, Euclidean", true, false, -1.0f, true},
    {"integer grid, Manhattan", true, true, -1.0f, true},
    {"integer grid, Euclidean, minimum distance 1", true, false, 1.0f, true},
    {"integer grid, Manhattan, minimum distance 2", true, true, 2.0f, true},
    {"quarter-step floats, Euclidean", false, false, -1.0f, true},
    {"quarter-step floats, Manhattan, minimum distance 0", false, true, 0.0f, true},
    {"quarter-step floats, Euclidean, minimum distance 0.5", false, false, 0.5f, true},
};

template <class Distance, class Point>
void expectBruteForceAnswers(const BruteForceCase& c, const std::vector<Point>& points,
                             const std::vector<glm::vec3>& queries) {
    pointOctree<std::vector<Point>, Distance> tree;
    tree.initialize(points);
    ASSERT_FALSE(tree.root()->leaf) << c.name;
    const BruteForceNearest<Distance, Point> reference(tree, points);
    long mismatches = 0, settledByOrder = 0, none = 0;
    const long n = static_cast<long>(queries.size());
#pragma omp parallel for reduction(+ : mismatches, settledByOrder, none) schedule(dynamic, 64)
    for (long i = 0; i < n; ++i) {
        const int32_t expected = reference.nearest(queries[i], c.minDistance);
        if (tree.findNeighbor(queries[i], c.minDistance) != expected) ++mismatches;
        if (expected < 0)
            ++none;
        else if (!reference.lowestOfItsDistance(expected, queries[i]))
            ++settledByOrder;
    }
    EXPECT_EQ(mismatches, 0) << c.name << ": of " << n << " queries";
    if (c.tiesExpected) EXPECT_GT(settledByOrder, 0) << c.name;
    EXPECT_LT(none, n / 100) << c.name;
}

TEST(PointOctree, AnswersEqualABruteForceReferenceWithItsTieOrder) {
    // Clustered points on a coarse lattice: many coincident points and many exact ties,
    // trees several levels deep.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> cell(0, 15), cluster(0, 5);
    std::vector<glm::ivec3> grid(4000);
    for (glm::ivec3& p : grid) {
        const int k = cluster(rng);
        p = glm::ivec3(cell(rng) / (k + 1) + 4 * k, cell(rng), cell(rng) / 2);
    }
    std::vector<glm::vec3> quarters(grid.size());
    for (std::size_t i = 0; i < grid.size(); ++i) quarters[i] = 0.25f * glm::vec3(grid[i]) + 0.25f * float(i % 3);
    auto queries = gridQueries(20000, 16, 12);
    for (std::size_t i = 0; i < 200; ++i) queries[i] = queries[i] * 8.0f - glm::vec3(30.0f);  // outside the root

    for (const BruteForceCase& c : kBruteForceCases) {
        if (c.integerPoints && c.manhattan) expectBruteForceAnswers<ManhattanDistance>(c, grid, queries);
        if (c.integerPoints && !c.manhattan) expectBruteForceAnswers<EuclideanDistance>(c, grid, queries);
        std::vector<glm::vec3> scaled(queries.size());
        for (std::size_t i = 0; i < queries.size(); ++i) scaled[i] = 0.25f * queries[i];
        if (!c.integerPoints && c.manhattan) expectBruteForceAnswers<ManhattanDistance>(c, quarters, scaled);
        if (!c.integerPoints && !c.manhattan) expectBruteForceAnswers<EuclideanDistance>(c, quarters, scaled);
    }
}

TEST(PointOctree, RandomCloudsEqualABruteForceReference) {
    // Uniform and surface-like clouds of several sizes (leaves full, half full, single).
    for (const std::size_t count : {33u, 500u, 5000u}) {
        const auto cube = randomFloatPoints(count, -10.0f, 10.0f, 20 + unsigned(count));
        std::vector<glm::vec3> shell(count);
        for (std::size_t i = 0; i < count; ++i) shell[i] = 10.0f * glm::normalize(cube[i] + glm::vec3(1e-3f));
        const auto queries = randomFloatPoints(4000, -14.0f, 14.0f, 30 + unsigned(count));
        const BruteForceCase euclid{"random cloud, Euclidean", false, false, -1.0f, false};
        const BruteForceCase manhattan{"random cloud, Manhattan, minimum distance 1", false, true, 1.0f, false};
        expectBruteForceAnswers<EuclideanDistance>(euclid, cube, queries);
        expectBruteForceAnswers<ManhattanDistance>(manhattan, cube, queries);
        expectBruteForceAnswers<EuclideanDistance>(euclid, shell, queries);
        expectBruteForceAnswers<ManhattanDistance>(manhattan, shell, queries);
    }
}

TEST(PointOctree, VeryDeepTreesAreSearchedToTheBottom) {
    // Forty coincident points and one far away: the coincident points are split until the
    // half size has been halved to 0, some two hundred levels and more.
    for (const float far : {1e18f, 1e38f}) {
        std::vector<glm::vec3> points(40, glm::vec3(0.0f));
        points.push_back(glm::vec3(far, 0.0f, 0.0f));
        points.push_back(glm::vec3(0.0f, 1.0f, 0.0f));
        pointOctree<std::vector<glm::vec3>, ManhattanDistance> tree;
        tree.initialize(points);
        int depth = 0;  // of the leaf holding the coincident points
        const float origin[3] = {0.0f, 0.0f, 0.0f};
        for (const auto* o = tree.root(); !o->leaf; ++depth) o = tree.child(*o, codeAt(origin, o->centre));
        EXPECT_GT(depth, far > 1e30f ? 250 : 180);
        EXPECT_EQ(tree.findNeighbor(glm::vec3(0.0f)), 0);
        EXPECT_EQ(tree.findNeighbor(glm::vec3(1e-30f, 0.0f, 0.0f)), 0);
        EXPECT_EQ(tree.findNeighbor(glm::vec3(0.0f, 0.9f, 0.0f)), 41);
        EXPECT_EQ(tree.findNeighbor(glm::vec3(0.0f), 0.0f), 41);
        EXPECT_EQ(tree.findNeighbor(glm::vec3(0.9f * far, 0.0f, 0.0f)), 40);
    }
}

TEST(PointOctree, NegativeMinimumExtentStillEndsTheBuild) {
    // A half size of 0 is above twice a negative minimum extent: coincident points would be
    // split for ever (until the stack ran out) without the depth limit.
    std::vector<glm::vec3> points(40, glm::vec3(1.0f, 2.0f, 3.0f));
    points.push_back(glm::vec3(5.0f));
    pointOctree<std::vector<glm::vec3>> tree;
    pointOctree<std::vector<glm::vec3>>::Params params;
    params.minExtent = -1.0f;
    tree.initialize(points, params);
    EXPECT_EQ(tree.findNeighbor(glm::vec3(1.0f, 2.0f, 3.1f)), 0);
    EXPECT_EQ(tree.findNeighbor(glm::vec3(4.0f)), 40);
}

}  // namespace
