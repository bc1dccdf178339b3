// The landmark-anchored vertex searches against brute-force nearest-to-line searches.
#include <gtest/gtest.h>

#include <cmath>

#include "core/geometry/geometryhelpers.h"
#include "core/mesh/meshgeometryhelpers.h"
#include "core/mesh/meshtestutil.h"
#include "support/meshfixtures.h"
#include "support/testsupport.h"
#include "core/mesh/meshoperationcls.h"
#include "core/landmarks/landmarkvertexsearch.h"

namespace {

using glm::vec3;
using meshfix::gridIndex;
const vec3 X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);

// Distance from q to the line where the planes (pA, nA) and (pB, nB) meet, by a point on
// the line and its direction (double precision), independent of the searched formula.
double lineDistance(const vec3& q, const vec3& pA, const vec3& nA, const vec3& pB, const vec3& nB) {
    const glm::dvec3 a(nA), b(nB), dir = glm::cross(a, b);
    const double dA = glm::dot(a, glm::dvec3(pA)), dB = glm::dot(b, glm::dvec3(pB));
    // The point of the line nearest to the origin.
    const glm::dvec3 p0 = (glm::cross(b, dir) * dA + glm::cross(dir, a) * dB) / glm::dot(dir, dir);
    const glm::dvec3 w = glm::dvec3(q) - p0;
    return glm::length(glm::cross(w, dir)) / glm::length(dir);
}

// The nearest front-facing vertex (facing axis `axis`, none when zero), lower index on ties.
int bruteNearest(const MeshOperationCls& m, const vec3& pA, const vec3& nA, const vec3& pB, const vec3& nB,
                 const vec3& axis) {
    int best = -1;
    double bestD = 1e30;
    for (size_t i = 1; i < m.verts.size(); ++i) {
        if (glm::dot(m.verts[i].norm, axis) < 0.0f) continue;
        const double d = lineDistance(m.verts[i].vert, pA, nA, pB, nB);
        if (d < bestD - 1e-9) {
            bestD = d;
            best = int(i);
        }
    }
    return best;
}

std::unique_ptr<MeshOperationCls> sphereWithLandmarks() {
    auto m = meshfix::sphere(30.0f, 20, 36);
    m->fmi.assign(kFmiCount, 0);
    m->fmiCoords.assign(kFmiCount, vec3(0.0f));
    for (int k = 0; k < kFmiCount; ++k) {
        m->fmi[size_t(k)] = 1 + (k * 37) % int(m->verts.size() - 1);
        m->fmiCoords[size_t(k)] = m->verts[size_t(m->fmi[size_t(k)])].vert * 0.97f;
    }
    return m;
}

TEST(LandmarkSearch, PairSearchIsTheBruteForceNearestVertex) {
    auto m = sphereWithLandmarks();
    struct Case {
        int a, b, type;
        vec3 nA, nB;
    };
    const Case cases[] = {
        {10, 20, 99, Y, X}, {3, 40, 99, vec3(0.3f, 1, 0.1f), vec3(1, -0.2f, 0.4f)},
        {5, 6, 0, Y, Z},    {33, 12, 1, Y, X},
        {60, 2, 2, Z, Y},   {69, 0, 1, vec3(2, 1, 0), vec3(0, 1, 3)},
    };
    for (const Case& c : cases) {
        const vec3 axis = c.type == 0 ? X : c.type == 1 ? Z : c.type == 2 ? -X : vec3(0.0f);
        const vec3 pA = m->verts[size_t(m->fmi[size_t(c.a)])].vert, pB = m->verts[size_t(m->fmi[size_t(c.b)])].vert;
        const int found = findVertByLandmarkPair(c.a, c.b, c.type, c.nA, c.nB, m.get());
        const int brute = bruteNearest(*m, pA, c.nA, pB, c.nB, axis);
        ASSERT_GT(found, 0) << c.a << " " << c.b << " type " << c.type;
        ASSERT_GT(brute, 0);
        // The same distance (two vertices may lie equally far up to rounding), facing the axis.
        EXPECT_NEAR(lineDistance(m->verts[size_t(found)].vert, pA, c.nA, pB, c.nB),
                    lineDistance(m->verts[size_t(brute)].vert, pA, c.nA, pB, c.nB), 1e-4)
            << c.a << " " << c.b << " type " << c.type;
        EXPECT_GE(glm::dot(m->verts[size_t(found)].norm, axis), 0.0f);
    }
}

TEST(LandmarkSearch, NoLineNoVerticesOrBadIndicesGiveMinusOne) {
    auto m = sphereWithLandmarks();
    EXPECT_EQ(findVertByLandmarkPair(1, 2, 99, Y, Y, m.get()), -1);          // equal normals
    EXPECT_EQ(findVertByLandmarkPair(1, 2, 99, Y, -2.0f * Y, m.get()), -1);  // parallel
    MeshOperationCls empty;  // no vertices, stored landmark positions only
    empty.fmi.assign(kFmiCount, 0);
    empty.fmiCoords.assign(kFmiCount, vec3(1.0f));
    EXPECT_EQ(findVertByLandmarkMidpoint(1, 2, 99, X, Y, vec3(0.0f), true, &empty), -1);
    EXPECT_EQ(findVertByVertexMidpoint(0, 0, 99, X, Y, vec3(0.0f), false, &empty), -1);
    for (int bad : {-1, 70, 1000}) {
        EXPECT_EQ(findVertByLandmarkPair(bad, 2, 99, X, Y, m.get()), -1) << bad;
        EXPECT_EQ(findVertByLandmarkPair(2, bad, 99, X, Y, m.get()), -1) << bad;
        EXPECT_EQ(findVertByLandmarkDepth(bad, 3, 99, X, Y, true, m.get()), -1) << bad;
        EXPECT_EQ(findVertBelowLandmark(bad, 2.0f, 99, X, Z, true, m.get()), -1) << bad;
        EXPECT_EQ(findVertByLandmarkMidpoint(bad, 3, 99, X, Y, vec3(0.0f), true, m.get()), -1) << bad;
        EXPECT_EQ(findVertByVertexMidpoint(3, bad, 99, X, Y, vec3(0.0f), true, m.get()), -1) << bad;
    }
    const int nv = int(m->verts.size());
    for (int bad : {-1, nv, nv + 5}) {
        EXPECT_EQ(findVertByLandmarkDepth(bad, 3, 99, X, Y, false, m.get()), -1) << bad;
        EXPECT_EQ(findVertBelowLandmark(bad, 2.0f, 99, X, Z, false, m.get()), -1) << bad;
        EXPECT_EQ(findVertByLandmarkMidpoint(bad, 3, 99, X, Y, vec3(0.0f), false, m.get()), -1) << bad;
        EXPECT_EQ(findVertByVertexMidpoint(3, bad, 99, X, Y, vec3(0.0f), false, m.get()), -1) << bad;
    }
    m->fmi[7] = 0;  // unset slot
    EXPECT_EQ(findVertByLandmarkPair(7, 2, 99, X, Y, m.get()), -1);
}

TEST(LandmarkSearch, TiesKeepTheLowerIndex) {
    auto m = meshfix::grid(6, 6);
    // The line x = 2.5, y = 3 lies halfway between grid vertices (2, 3) and (3, 3).
    const int left = gridIndex(6, 2, 3), right = gridIndex(6, 3, 3);
    EXPECT_EQ(findVertByVertexMidpoint(left, right, 99, X, Y, vec3(0.0f), false, m.get()), left);
    EXPECT_EQ(findVertByVertexMidpoint(right, left, 1, X, Y, vec3(0.0f), false, m.get()), left);
    // An offset moves the anchor: 0.4 towards +x gives the right vertex.
    EXPECT_EQ(findVertByVertexMidpoint(left, right, 99, X, Y, vec3(0.4f, 0, 0), false, m.get()), right);
}

TEST(LandmarkSearch, BelowLandmarkHeights) {
    auto m = meshfix::grid(20, 30);
    m->fmi.assign(kFmiCount, 0);
    m->fmi[5] = gridIndex(20, 4, 17);  // y5 - y6 = 10: 0.7 x 10 = 7 units
    m->fmi[6] = gridIndex(20, 4, 7);
    m->fmi[40] = gridIndex(20, 11, 20);
    struct Case {
        float height;
        bool isLandmark;
        int index;
        int expectX, expectY;
    };
    const Case cases[] = {
        {0.0f, true, 40, 11, 13},                      // 0.7 x (y5 - y6) below
        {-3.0f, true, 40, 11, 23},                     // 3 up
        {4.0f, true, 40, 11, 16},
        {0.0f, false, gridIndex(20, 2, 9), 2, 2},      // a vertex index as anchor
        {-3.0f, false, gridIndex(20, 2, 9), 2, 12},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findVertBelowLandmark(c.index, c.height, 99, Y, X, c.isLandmark, m.get()),
                  gridIndex(20, c.expectX, c.expectY))
            << "height " << c.height;
    // The anchor offset is 0.7 x the float difference in double precision, rounded to float.
    m->verts[size_t(m->fmi[5])].vert.y = 17.3f;
    m->verts[size_t(m->fmi[6])].vert.y = 7.1f;
    const float h = float(0.7 * double(17.3f - 7.1f));
    const float anchorY = 20.0f - h;  // 12.86: vertex row 13
    EXPECT_EQ(findVertBelowLandmark(40, 0.0f, 99, Y, X, true, m.get()), gridIndex(20, 11, int(std::lround(anchorY))));
}

TEST(LandmarkSearch, DepthMovesTheAnchorAlongZ) {
    // A grid standing in the y-z plane (x = 0): grid (i, j) at (0, j, i).
    auto flat = meshfix::grid(20, 10);
    for (auto& v : flat->verts) v.vert = vec3(0.0f, v.vert.y, v.vert.x);
    flat->fmi.assign(kFmiCount, 0);
    flat->fmi[30] = gridIndex(20, 10, 5);  // (0, 5, 10)
    struct Case {
        int depth;
        int expectZ;
    };
    for (const Case c : {Case{6, 4}, Case{-6, 16}, Case{0, 10}}) {
        // Planes: horizontal (normal Y) and depth cut (normal Z) meet in a line along x.
        EXPECT_EQ(findVertByLandmarkDepth(30, c.depth, 99, Y, Z, true, flat.get()), gridIndex(20, c.expectZ, 5))
            << "depth " << c.depth;
        EXPECT_EQ(findVertByLandmarkDepth(flat->fmi[30], c.depth, 99, Y, Z, false, flat.get()),
                  gridIndex(20, c.expectZ, 5));
    }
}

TEST(LandmarkSearch, MidpointFormsUseStoredOrVertexPositions) {
    auto m = meshfix::grid(20, 20);
    m->fmi.assign(kFmiCount, 0);
    m->fmiCoords.assign(kFmiCount, vec3(0.0f));
    m->fmi[1] = gridIndex(20, 2, 2);
    m->fmi[2] = gridIndex(20, 6, 10);
    m->fmiCoords[1] = vec3(12, 4, 0);  // stored positions differ from the vertices
    m->fmiCoords[2] = vec3(16, 8, 0);
    // Stored landmark positions: midpoint (14, 6).
    EXPECT_EQ(findVertByLandmarkMidpoint(1, 2, 99, X, Y, vec3(0.0f), true, m.get()), gridIndex(20, 14, 6));
    // The landmarks' vertices: midpoint (4, 6), plus an offset (1, 2, 0).
    EXPECT_EQ(findVertByVertexMidpoint(1, 2, 99, X, Y, vec3(1, 2, 0), true, m.get()), gridIndex(20, 5, 8));
    // Unflagged both take raw vertex indices (chainable).
    const int a = gridIndex(20, 2, 2), b = gridIndex(20, 8, 4);
    EXPECT_EQ(findVertByLandmarkMidpoint(a, b, 99, X, Y, vec3(0.0f), false, m.get()), gridIndex(20, 5, 3));
    EXPECT_EQ(findVertByVertexMidpoint(a, b, 99, X, Y, vec3(0.0f), false, m.get()), gridIndex(20, 5, 3));
}

TEST(LandmarkSearch, FacingTypesOnASymmetricSphere) {
    auto m = meshfix::sphere(30.0f, 20, 36);
    // A line along x through (., 7, 3.1) crosses the sphere on both sides of x = 0; the
    // anchor is the pole's midpoint with itself plus an offset.
    const vec3 target(0.0f, 7.0f, 3.1f);
    const int pole = 1;  // (0, 30, 0)
    const vec3 off = target - m->verts[pole].vert;
    const int right = findVertByVertexMidpoint(pole, pole, 0, Y, Z, off, false, m.get());
    const int left = findVertByVertexMidpoint(pole, pole, 2, Y, Z, off, false, m.get());
    ASSERT_GT(right, 0);
    ASSERT_GT(left, 0);
    const vec3 r = m->verts[size_t(right)].vert, l = m->verts[size_t(left)].vert;
    EXPECT_GT(r.x, 0.0f);
    EXPECT_NEAR(l.x, -r.x, 1e-4);
    EXPECT_NEAR(l.y, r.y, 1e-4);
    EXPECT_NEAR(l.z, r.z, 1e-4);
    // Type 1 keeps the front (+z) side; with no filter the line along z finds the lower index.
    const int front = findVertByVertexMidpoint(pole, pole, 1, Y, X, vec3(2.2f, -23.0f, 0.0f), false, m.get());
    ASSERT_GT(front, 0);
    EXPECT_GT(m->verts[size_t(front)].vert.z, 0.0f);
    const vec3 a = m->verts[pole].vert + vec3(2.2f, -23.0f, 0.0f);
    EXPECT_EQ(front, bruteNearest(*m, a, Y, a, X, Z));
    // Turning the back normals to the front: the nearest vertex facing +z is now a back one.
    // It lies behind the front half, so the front-to-back search moves it to the skin in
    // front of it: its mirror image, the vertex where its line along z leaves the sphere.
    for (auto& v : m->verts) v.norm = -v.norm;
    const int back = findVertexNearPlanesCrossLine(*m, PlaneRecord{a, Y}, PlaneRecord{a, X}, 1);
    ASSERT_GT(back, 0);
    const vec3 b = m->verts[size_t(back)].vert;
    EXPECT_LT(b.z, 0.0f);
    const int moved = findVertByVertexMidpoint(pole, pole, 1, Y, X, vec3(2.2f, -23.0f, 0.0f), false, m.get());
    ASSERT_GT(moved, 0);
    const vec3 f = m->verts[size_t(moved)].vert;
    EXPECT_NEAR(f.x, b.x, 1e-4);
    EXPECT_NEAR(f.y, b.y, 1e-4);
    EXPECT_NEAR(f.z, -b.z, 1e-4);
}

TEST(LandmarkSearch, HeadScanNoseTipLine) {
    auto m = meshfix::headMm();
    if (!m) GTEST_SKIP() << "real scan not found in ../shared/data; test skipped";
    // head_mm: the face looks along +z, y up, x lateral: the identity face frame.
    const vec3 p30 = m->verts[size_t(m->fmi[30])].vert;
    const int found = findVertByLandmarkPair(30, 30, 1, Y, X, m.get());
    EXPECT_EQ(found, bruteNearest(*m, p30, Y, p30, X, Z));
    ASSERT_GT(found, 0);
    EXPECT_LT(glm::distance(m->verts[size_t(found)].vert, m->fmiCoords[69]), 10.0f);
    EXPECT_GT(m->verts[size_t(found)].norm.z, 0.0f);
}

}  // namespace

// Two square plates facing +z, the depth axis of the identity face frame: the back one
// (vertices 1-4) of half-width 5 at z 0, the front one (5-8) of half-width 10 at z 10, which
// covers it. Landmark 1 is the back plate's corner (5, 5, 0), landmark 2 the front plate's
// corner (10, 10, 10).
TEST(LandmarkSearch, AFrontToBackSearchEndsOnTheSkinInFront) {
    std::vector<vec3> p = {vec3(0.0f)};
    for (const float h : {5.0f, 10.0f})
        for (const glm::vec2 c : {glm::vec2(-1, -1), glm::vec2(1, -1), glm::vec2(1, 1), glm::vec2(-1, 1)})
            p.emplace_back(c.x * h, c.y * h, h == 5.0f ? 0.0f : 10.0f);
    auto m = meshtest::makeMesh(p, {{0, 0, 0}, {1, 2, 3}, {1, 3, 4}, {5, 6, 7}, {5, 7, 8}});
    for (VertItem& v : m->verts) v.norm = Z;
    m->fmi.assign(kFmiCount, 0);
    m->fmiCoords.assign(kFmiCount, vec3(0.0f));
    m->fmi[1] = 3;
    m->fmiCoords[1] = p[3];
    m->fmi[2] = 7;
    m->fmiCoords[2] = p[7];
    // The line along z through (5, 5) meets the back corner, vertex 3; the front plate
    // crosses it 10 in front at (5, 5, 10), whose nearest corner is vertex 7.
    {
        testsupport::LogCapture log;
        EXPECT_EQ(findVertByLandmarkPair(1, 1, 1, Y, X, m.get()), 7);
        EXPECT_TRUE(log.contains("landmark search at landmarks 1 and 1: vertex 3 lies behind the skin; vertex 7"))
                << log.lines().join('\n').toStdString();
    }
    EXPECT_EQ(findVertByLandmarkDepth(1, 0, 1, Y, X, true, m.get()), 7);
    EXPECT_EQ(findVertByLandmarkMidpoint(1, 1, 1, Y, X, vec3(0.0f), true, m.get()), 7);
    EXPECT_EQ(findVertByVertexMidpoint(1, 1, 1, Y, X, vec3(0.0f), true, m.get()), 7);
    EXPECT_EQ(findVertBelowLandmark(1, 0.5f, 1, Y, X, true, m.get()), 7);
    EXPECT_EQ(findVertByLandmarkPairDepth(1, 1, 0, 1, Y, X, m.get()), 7);
    // Kept as found: a vertex already in front; a search over every vertex (not only those
    // facing the front); a line along x.
    testsupport::LogCapture log;
    EXPECT_EQ(findVertByLandmarkPair(2, 2, 1, Y, X, m.get()), 7);
    EXPECT_EQ(findVertByLandmarkPair(1, 1, 99, Y, X, m.get()), 3);
    EXPECT_EQ(findVertByLandmarkPair(1, 1, 1, Y, Z, m.get()), 3);
    EXPECT_FALSE(log.contains("behind the skin"));
}
