// Hole filling: loop triangulation, the swap test, loops of a surface, and filled patches
// on analytic caps and on the real head scan.
#include <cfloat>
#include <cmath>
#include <map>
#include <set>

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include "support/testsupport.h"
#include "core/volume/calculatehalfballvolumecls.h"
#include "core/volume/holefillingmesh.h"
#include "volumefixtures.h"

namespace {

using namespace volumefixtures;
using glm::dvec3;
using Tri = HoleFillingMesh::Triangle;

// Every directed edge has exactly one partner running the other way, and no face repeats
// a vertex: a closed, consistently wound surface.
::testing::AssertionResult isWatertight(const HoleFillingMesh& m) {
    std::map<std::pair<int, int>, int> directed;
    for (const HoleFace& f : m.faces) {
        if (f.t0 == f.t1 || f.t1 == f.t2 || f.t0 == f.t2)
            return ::testing::AssertionFailure() << "face " << f.id << " repeats a vertex";
        ++directed[{f.t0, f.t1}];
        ++directed[{f.t1, f.t2}];
        ++directed[{f.t2, f.t0}];
    }
    for (const auto& [e, n] : directed) {
        auto twin = directed.find({e.second, e.first});
        if (n != 1 || twin == directed.end() || twin->second != 1)
            return ::testing::AssertionFailure() << "edge " << e.first << "->" << e.second << " used "
                                                 << n << " times, its reverse "
                                                 << (twin == directed.end() ? 0 : twin->second);
    }
    return ::testing::AssertionSuccess();
}

double faceArea(const HoleFillingMesh& m, const HoleFace& f) {
    return m.triangleArea(f.t0, f.t1, f.t2);
}

// The region (cut as the cap volume cuts it) of the given faces of a model.
struct CapRegion {
    std::vector<dvec3> verts;
    std::vector<Tri> faces;
};
CapRegion cut(const ModelLists& lists, const std::vector<glm::vec3>& picks) {
    auto model = toModel(lists);
    CalculateHalfBallVolumeCls c(*model, picks);
    return {c.verts, c.faces};
}

// ---------------------------------------------------------------- triangulation, swaps

TEST(HoleTriangulation, SmallLoops) {
    struct Case {
        const char* name;
        std::vector<dvec3> loop;
        std::vector<Tri> expected;
    };
    const Case cases[] = {
        {"two points", {dvec3(0), dvec3(1, 0, 0)}, {}},
        {"triangle", {dvec3(0), dvec3(1, 0, 0), dvec3(0, 1, 0)}, {{0, 1, 2}}},
        // Equal areas for both diagonals: the smaller middle index wins (diagonal 1-3).
        {"square", {dvec3(0), dvec3(1, 0, 0), dvec3(1, 1, 0), dvec3(0, 1, 0)}, {{0, 1, 3}, {1, 2, 3}}},
        // The kite's short diagonal 0-2 gives the smaller weighed triangle (0, 2, 3).
        {"kite", {dvec3(0), dvec3(1, -3, 0), dvec3(2, 0, 0), dvec3(1, 0.5, 0)}, {{0, 2, 3}, {0, 1, 2}}},
    };
    for (const Case& c : cases) EXPECT_EQ(HoleFillingMesh::triangulateLoop(c.loop), c.expected) << c.name;
}

// The textbook least-area recurrence, one span length after the other, with the same
// arithmetic: the reference for the tiled table of triangulateLoop.
std::vector<Tri> referenceTriangulation(const std::vector<dvec3>& loop) {
    const int n = int(loop.size());
    std::vector<std::vector<double>> W(size_t(n), std::vector<double>(size_t(n), 0.0));
    std::vector<std::vector<int>> O(size_t(n), std::vector<int>(size_t(n), -1));
    for (int s = 3; s < n; ++s)
        for (int i = 0; i + s < n; ++i) {
            const int k = i + s;
            double best = DBL_MAX;
            for (int m = i + 1; m < k; ++m) {
                const double w = 0.5 * glm::length(glm::cross(loop[size_t(m)] - loop[size_t(i)],
                                                              loop[size_t(k)] - loop[size_t(i)])) +
                                 W[size_t(i)][size_t(m)] + W[size_t(m)][size_t(k)];
                if (w < best) {
                    best = w;
                    O[size_t(i)][size_t(k)] = m;
                }
            }
            W[size_t(i)][size_t(k)] = best;
        }
    std::vector<Tri> out;
    std::vector<std::pair<int, int>> stack{{0, n - 1}};
    while (!stack.empty()) {
        const auto [i, k] = stack.back();
        stack.pop_back();
        const int m = k - i == 2 ? i + 1 : O[size_t(i)][size_t(k)];
        out.push_back({i, m, k});
        if (m - i > 1) stack.emplace_back(i, m);
        if (k - m > 1) stack.emplace_back(m, k);
    }
    return out;
}

// Loops of many tiles (and one smaller than a tile) that wind out of any plane: the tiled,
// threaded table gives the reference's triangles exactly.
TEST(HoleTriangulation, TiledTableMatchesTheRecurrence) {
    for (int n : {40, 97, 300, 613}) {
        std::vector<dvec3> loop;
        for (int i = 0; i < n; ++i) {
            const double t = 2.0 * M_PI * i / n;
            loop.emplace_back(30.0 * std::cos(t) * (1.0 + 0.2 * std::sin(7.0 * t)), 20.0 * std::sin(t),
                              5.0 * std::sin(3.0 * t) + 0.01 * ((i * 7919) % 13));
        }
        EXPECT_EQ(HoleFillingMesh::triangulateLoop(loop), referenceTriangulation(loop)) << n << " points";
    }
}

TEST(HoleTriangulation, SwapTest) {
    // Edge A-B with C above it; D below it, on, inside or outside the circle through A, B, C.
    const dvec3 A(-1, 0, 0), B(1, 0, 0), C(0, 1, 0);
    struct Case {
        const char* name;
        dvec3 d;
        bool swap;
    };
    const Case cases[] = {
        {"on the circle, diagonal as long as the edge", dvec3(0, -1, 0), true},
        {"inside the circle", dvec3(0, -0.5, 0), true},
        {"outside the circle", dvec3(0, -1.5, 0), false},
        {"inside, out of the plane", dvec3(0, -0.5, 0.3), true},
    };
    for (const Case& c : cases) EXPECT_EQ(HoleFillingMesh::shouldSwapEdge(A, B, C, c.d), c.swap) << c.name;
    // A new diagonal longer than the edge is never made, however the circle lies.
    EXPECT_FALSE(HoleFillingMesh::shouldSwapEdge(dvec3(-0.2, 0, 0), dvec3(0.2, 0, 0), dvec3(0, 1, 0),
                                                 dvec3(0, -0.1, 0)));
}

// ---------------------------------------------------------------- loops

TEST(HoleLoops, RimAndHoleRunAgainstTheirFaces) {
    const ModelLists cap = makeSphereCap(50.0, 15.0, 20);
    const CapRegion r = cut(cap, facesOutside(cap, dvec3(10, 0, 49), 6.0));
    HoleFillingMesh m;
    m.build(r.verts, r.faces);
    const auto loops = m.extractBoundaryLoops(m.faces);
    ASSERT_EQ(loops.size(), 2u);
    for (const auto& loop : loops)
        for (size_t i = 0; i < loop.size(); ++i)
            EXPECT_EQ(m.countDirectedEdge(loop[(i + 1) % loop.size()], loop[i]), 1);
}

TEST(HoleLoops, BoundaryTouchingItselfIsSplitAndFilled) {
    // Two triangles that share only vertex 0: one boundary through 0 twice.
    HoleFillingMesh m;
    m.build({dvec3(0), dvec3(1, 0, 0), dvec3(1, 1, 0), dvec3(-1, 0, 0), dvec3(-1, -1, 0)},
            {{0, 1, 2}, {0, 3, 4}});
    const auto loops = m.extractBoundaryLoops(m.faces);
    ASSERT_EQ(loops.size(), 2u);
    EXPECT_EQ(loops[0].size(), 3u);
    EXPECT_EQ(loops[1].size(), 3u);
    const HoleFillingReport report = m.fillAllHoles();
    EXPECT_EQ(report.filledLoops, 2);
    EXPECT_TRUE(isWatertight(m));
}

TEST(HoleLoops, ClosedSurfaceIsLeftAlone) {
    HoleFillingMesh m;
    const std::vector<dvec3> p = {dvec3(1, 1, 1), dvec3(1, -1, -1), dvec3(-1, 1, -1), dvec3(-1, -1, 1)};
    m.build(p, {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}});
    const HoleFillingReport report = m.fillAllHoles();
    EXPECT_EQ(report.loops, 0);
    EXPECT_EQ(m.faces.size(), 4u);
    EXPECT_EQ(m.vertices.size(), 4u);
}

// ---------------------------------------------------------------- patches

TEST(HoleFilling, CapWithHoleIsClosedAndFairingKeepsTheSurface) {
    const double r = 50.0, h = 15.0;
    const ModelLists cap = makeSphereCap(r, h, 40);
    const CapRegion region = cut(cap, facesOutside(cap, dvec3(12, 5, 48), 8.0));
    HoleFillingMesh m;
    m.build(region.verts, region.faces);
    const size_t builtFaces = m.faces.size(), builtVerts = m.vertices.size();

    HoleFillingParams params;
    params.longestLoopIsRim = true;  // rim lid flat, hole as a thin plate
    const HoleFillingReport report = m.fillAllHoles(params);
    EXPECT_EQ(report.loops, 2);
    EXPECT_EQ(report.filledLoops, 2);
    EXPECT_EQ(report.unattachedTriangles, 0);
    EXPECT_EQ(report.fairingFailures, 0);
    EXPECT_GT(report.insertedVertices, 50);
    EXPECT_TRUE(isWatertight(m));

    // The surface's vertices are where they were.
    for (size_t v = 0; v < builtVerts; ++v)
        ASSERT_EQ(m.vertices[v].position, region.verts[v]) << "vertex " << v;
    // Inserted vertices: on the base plane (lid) or close to the sphere (hole patch).
    int onSphere = 0;
    for (size_t v = builtVerts; v < m.vertices.size(); ++v) {
        const dvec3 p = m.vertices[v].position;
        if (std::abs(p.z - (r - h)) < 1e-6) continue;
        ++onSphere;
        EXPECT_NEAR(glm::length(p), r, 0.05) << "hole patch vertex " << v;
    }
    EXPECT_GT(onSphere, 5);
    // No new face is degenerate or folded: lid faces face down, hole faces outwards.
    double meanArea = 0.0;
    for (size_t f = 0; f < builtFaces; ++f) meanArea += faceArea(m, m.faces[f]);
    meanArea /= double(builtFaces);
    for (size_t f = builtFaces; f < m.faces.size(); ++f) {
        const HoleFace& F = m.faces[f];
        const dvec3 a = m.vertices[size_t(F.t0)].position, b = m.vertices[size_t(F.t1)].position,
                    c = m.vertices[size_t(F.t2)].position;
        const dvec3 n = glm::normalize(glm::cross(b - a, c - a));
        const dvec3 centre = (a + b + c) / 3.0;
        const bool lid = std::abs(centre.z - (r - h)) < 1e-6;
        EXPECT_GT(faceArea(m, F), 1e-3 * meanArea) << "patch face " << f;
        EXPECT_GT(glm::dot(n, lid ? dvec3(0, 0, -1) : glm::normalize(centre)), 0.9) << "patch face " << f;
    }
}

TEST(HoleFilling, LongLoopClosedByFan) {
    // A rim longer than the triangulation limit gets a fan around its centroid, refined
    // and faired like any patch: still closed, still flat on a planar rim.
    const ModelLists cap = makeSphereCap(50.0, 15.0, 20);
    const CapRegion region = cut(cap, allFaces(cap));
    HoleFillingMesh m;
    m.build(region.verts, region.faces);
    HoleFillingParams params;
    params.maxTriangulatedLoop = 50;  // the rim has 120 vertices
    params.longestLoopIsRim = true;
    const HoleFillingReport report = m.fillAllHoles(params);
    EXPECT_EQ(report.fanFilledLoops, 1);
    EXPECT_TRUE(isWatertight(m));
    for (size_t v = region.verts.size(); v < m.vertices.size(); ++v)
        EXPECT_NEAR(m.vertices[v].position.z, 35.0, 1e-6);
}

// Holes cut in the real scan (the nose tip, the right eye) are closed, with well-shaped
// faces, close to the surface that was removed.
TEST(HoleFilling, HeadScanHoles) {
    ORVEX_REQUIRE_SHARED_DATA();
    const std::string dir = testsupport::sharedDataDir().toStdString() + "/head/";
    const PlainMesh head = readObj(dir + "head_mm.obj");
    const std::vector<dvec3> marks = readLandmarks(dir + "landmarks.csv");
    ASSERT_EQ(head.faces.size(), 17684u);
    ASSERT_EQ(marks.size(), 70u);
    // The upper eyelid: 7 mm above the middle of the upper lid line (landmarks 37, 38),
    // on the surface. (Around the lid line itself the closed eye is a deep crease.)
    dvec3 lid = (marks[37] + marks[38]) / 2.0 + dvec3(0.0, 7.0, 0.0);
    double nearest = 1e30;
    dvec3 eyelid(0.0);
    for (const dvec3& v : head.verts)
        if (glm::distance(v, lid) < nearest) {
            nearest = glm::distance(v, lid);
            eyelid = v;
        }

    struct Case {
        const char* name;
        dvec3 centre;
        double radius;
    };
    const Case cases[] = {{"nose tip", marks[69], 8.0}, {"upper eyelid", eyelid, 8.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Tri> kept;
        std::vector<Tri> removed;
        for (const Tri& f : head.faces) {
            bool inside = false;
            for (int v : f) inside = inside || glm::distance(head.verts[size_t(v)], c.centre) < c.radius;
            (inside ? removed : kept).push_back(f);
        }
        ASSERT_GT(removed.size(), 10u);
        HoleFillingMesh m;
        m.build(head.verts, kept);
        const size_t builtFaces = m.faces.size();
        const HoleFillingReport report = m.fillAllHoles();
        EXPECT_EQ(report.loops, 1);
        EXPECT_EQ(report.fairingFailures, 0);
        EXPECT_TRUE(isWatertight(m));

        double meanArea = 0.0;
        for (size_t f = 0; f < builtFaces; ++f) meanArea += faceArea(m, m.faces[f]);
        meanArea /= double(builtFaces);
        double worst = 0.0;
        for (size_t f = builtFaces; f < m.faces.size(); ++f) {
            const HoleFace& F = m.faces[f];
            EXPECT_GT(faceArea(m, F), 1e-3 * meanArea) << "patch face " << f;
            // Corners and centroid of the patch face against the removed surface.
            const dvec3 p[4] = {m.vertices[size_t(F.t0)].position, m.vertices[size_t(F.t1)].position,
                                m.vertices[size_t(F.t2)].position,
                                (m.vertices[size_t(F.t0)].position + m.vertices[size_t(F.t1)].position +
                                 m.vertices[size_t(F.t2)].position) / 3.0};
            for (const dvec3& q : p) {
                double d = 1e30;
                for (const Tri& t : removed)
                    d = std::min(d, pointTriangleDistance(q, head.verts[size_t(t[0])], head.verts[size_t(t[1])],
                                                          head.verts[size_t(t[2])]));
                worst = std::max(worst, d);
            }
        }
        EXPECT_LT(worst, 2.0) << "largest distance from the patch to the removed surface, mm";
    }
}

}  // namespace
