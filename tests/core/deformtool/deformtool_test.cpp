// The deformation tool's region bands, directions and injection faces against brute-force
// classifications on analytic meshes and the real head scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "support/meshfixtures.h"
#include "core/mesh/meshoperationcls.h"
#include "core/simulation/deformtool.h"

namespace {

using glm::vec3;
using meshfix::gridIndex;

// Band of every vertex with distance < radius from the seed, all vertices considered.
DeformBands bruteBands(const MeshOperationCls& m, uint32_t seed, int radius) {
    DeformBands b;
    b.resize(size_t(radius));
    const vec3 s = m.verts[seed].vert;
    // Vertex 0 is the model's placeholder, so real vertices start at 1. Connectivity is ignored
    // here, so the result can match the tool's walk only where the walk reaches every vertex
    // within the radius.
    for (uint32_t v = 1; v < m.verts.size(); ++v) {
        // Single precision, as the distances of the region are defined.
        const float d = glm::distance(m.verts[v].vert, s);
        // Truncation puts distances from k up to but excluding k + 1 into band k, so 2.9999 goes
        // to band 2. The test against the radius comes first and keeps the index in range.
        if (d < float(radius)) b[size_t(d)].push_back(v);
    }
    return b;
}

// Drops the order inside each band, which depends on the walk, but keeps the order of the bands.
// Repeated vertices vanish too, so duplicates need a check of their own.
std::vector<std::set<uint32_t>> asSets(const DeformBands& b) {
    std::vector<std::set<uint32_t>> out;
    for (const auto& band : b) out.emplace_back(band.begin(), band.end());
    return out;
}

void expectVecNear(const vec3& a, const vec3& b, float tol = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

TEST(DeformToolRegion, BandsOfAFlatGridMatchTheDistances) {
    auto m = meshfix::grid(30, 30);
    for (int radius : {1, 2, 5, 9}) {
        const uint32_t seed = uint32_t(gridIndex(30, 15, 14));
        DeformTool tool(seed, radius, 1.0f, vec3(1.0f), DeformTool::kPickRegion, m.get());
        ASSERT_EQ(tool.rings.size(), size_t(radius));
        // The seed has distance 0 and must come first in band 0, which the set comparison below
        // can't show.
        EXPECT_EQ(tool.rings[0].front(), seed);
        EXPECT_EQ(asSets(tool.rings), asSets(bruteBands(*m, seed, radius))) << "radius " << radius;
        // Every vertex at most once.
        std::set<uint32_t> all;
        size_t count = 0;
        for (const auto& b : tool.rings) {
            all.insert(b.begin(), b.end());
            count += b.size();
        }
        // The set is as large as the sum of the band sizes only when no vertex occurs twice,
        // within a band or across bands.
        EXPECT_EQ(all.size(), count);
    }
}

TEST(DeformToolRegion, TheSameBandsInTheSameOrderOnEveryRun) {
    auto m = meshfix::grid(20, 20);
    DeformBands first;
    DeformTool::pickRegion(*m, uint32_t(gridIndex(20, 10, 10)), 6, first);
    for (int run = 0; run < 3; ++run) {
        auto copy = meshfix::grid(20, 20);  // neighbour sets rebuilt
        DeformBands again;
        DeformTool::pickRegion(*copy, uint32_t(gridIndex(20, 10, 10)), 6, again);
        // The bands are compared as vectors, not as sets, so the order inside each band must
        // repeat as well.
        EXPECT_EQ(again, first);
    }
}

TEST(DeformToolRegion, DistanceRIsOutsideAndJustBelowGoesToTheLowerBand) {
    // Seed 0 at the origin with a fan of neighbours at chosen distances.
    const std::vector<vec3> p = {{0, 0, 0}, {3, 0, 0}, {0, 2.9999f, 0}, {-1.5f, 0, 0}, {0, -0.5f, 0}};
    // Faces are given with zero-based points, while the mesh numbers its vertices from 1: point 0
    // becomes vertex 1, the seed below.
    auto m = meshfix::makeMesh(p, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}});
    DeformTool tool(1, 3, 1.0f, vec3(0, 0, 1), DeformTool::kPickRegion, m.get());
    ASSERT_EQ(tool.rings.size(), 3u);
    // Vertex 2 at distance 3 is left out, 3 at 2.9999 falls into band 2, 4 at 1.5 into band 1, and
    // 5 at 0.5 joins the seed in band 0.
    EXPECT_EQ(asSets(tool.rings), (std::vector<std::set<uint32_t>>{{1, 5}, {4}, {3}}));
}

TEST(DeformToolRegion, ASeedWithoutNeighboursIsItsOwnRegion) {
    // The last point is in no face and becomes vertex 4, a seed from which the walk can't go
    // anywhere.
    auto m = meshfix::makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {9, 9, 9}}, {{0, 1, 2}});
    m->verts[4].norm = vec3(0, 0.6f, 0.8f);
    DeformTool tool(4, 5, 1.0f, vec3(1.0f), DeformTool::kPickRegion, m.get());
    ASSERT_EQ(tool.rings.size(), 5u);
    EXPECT_EQ(tool.rings[0], (std::vector<uint32_t>{4}));
    // The number of bands follows the radius even when the outer ones have nothing in them.
    for (size_t k = 1; k < 5; ++k) EXPECT_TRUE(tool.rings[k].empty()) << k;
    EXPECT_FALSE(tool.directionSet);
    expectVecNear(tool.direction, vec3(0, 0.6f, 0.8f));
}

// A vertex beyond a ring that left the radius: reached only when that ring also reached a
// vertex inside the radius (the walk then goes on).
TEST(DeformToolRegion, AFoldIsFollowedOnlyWhileAPassStaysInside) {
    //      S(0)          ring 0
    //   A(1) A2(2)       ring 1, inside radius 2
    //   B(3) B2(4)       ring 2 from A, outside
    //   F(5) F2(6)       ring 3 from B, inside again (the fold)
    //   C(7) C2(8)       ring 2 from A2, inside (only in the second mesh)
    std::vector<vec3> p = {{0, 0, 0}, {1.5f, 0, 0}, {1.5f, -0.2f, 0}, {3, 0, 0}, {3, -0.2f, 0},
                           {1.0f, 0.5f, 0}, {1.0f, 0.6f, 0}, {0, 1.5f, 0}, {0.2f, 1.5f, 0}};
    // Neighbouring faces share a single point, so F can be reached from S only by way of A and
    // then B.
    std::vector<glm::ivec3> f = {{0, 1, 2}, {1, 3, 4}, {3, 5, 6}};
    struct Case {
        bool withInsideBranch;
        bool foldIncluded;
    };
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        auto faces = f;
        // C lies at distance 1.5 and is reached in the same pass as B. That pass then has a vertex
        // inside the radius, so the walk continues and the next pass gets from B to F.
        if (c.withInsideBranch) faces.push_back({2, 7, 8});
        auto m = meshfix::makeMesh(p, faces);
        DeformBands bands;
        DeformTool::pickRegion(*m, 1, 2, bands);
        ASSERT_EQ(bands.size(), 2u);
        // Vertex 6 is F, point 5 shifted by one; its distance is sqrt(1.25), about 1.12, hence
        // band 1.
        const bool hasF = std::count(bands[1].begin(), bands[1].end(), 6u) == 1;
        EXPECT_EQ(hasF, c.foldIncluded) << "inside branch " << c.withInsideBranch;
        // B is walked through to reach F but must not be listed itself, as its distance is 3.
        EXPECT_EQ(std::count(bands[1].begin(), bands[1].end(), 4u), 0) << "B lies outside";
    }
}

TEST(DeformToolRegion, InvalidSeedOrRadiusGivesAnEmptyRegion) {
    auto m = meshfix::grid(4, 4);
    // The list starts with content so that the checks also show it is replaced, not appended to.
    DeformBands bands{{7}};
    DeformTool::pickRegion(*m, 9999, 3, bands);
    // An unknown seed still gives one empty band per unit of radius, while a radius of zero or
    // less gives no bands at all.
    EXPECT_EQ(bands, DeformBands(3));
    DeformTool::pickRegion(*m, 5, 0, bands);
    EXPECT_TRUE(bands.empty());
    DeformTool::pickRegion(*m, 5, -4, bands);
    EXPECT_TRUE(bands.empty());
    DeformTool tool(9999, 3, 1.0f, vec3(1.0f), DeformTool::kPickRegion, m.get());
    // The all-ones direction asks for a mean normal, but there are no vertices to average.
    // Normalising the zero sum would give NaN.
    EXPECT_TRUE(std::isfinite(tool.direction.x) && std::isfinite(tool.direction.y) && std::isfinite(tool.direction.z));
}

TEST(DeformToolRegion, OtherModesLeaveTheRegionEmpty) {
    auto m = meshfix::grid(6, 6);
    DeformTool tool(uint32_t(gridIndex(6, 3, 3)), 3, 1.0f, vec3(0, 1, 0), 4, m.get());
    EXPECT_TRUE(tool.rings.empty());
}

TEST(DeformToolDirection, AllOnesMeansTheMeanNormalAndOtherVectorsAreKept) {
    auto m = meshfix::sphere(20.0f, 24, 32);
    const uint32_t seed = 40;
    struct Case {
        vec3 given;
        bool set;
    };
    // The second vector is almost all ones and must still count as a set direction, so the special
    // value can't be matched loosely. The third also shows that a given vector is normalised.
    for (const Case c : {Case{vec3(1, 1, 1), false}, Case{vec3(1, 1, 0.999f), true}, Case{vec3(0, 0, -3), true}}) {
        DeformTool tool(seed, 8, 1.0f, c.given, DeformTool::kPickRegion, m.get());
        EXPECT_EQ(tool.directionSet, c.set);
        if (c.set) {
            expectVecNear(tool.direction, glm::normalize(c.given));
        } else {
            vec3 sum(0.0f);
            // The mean covers only the vertices closer than 4 to the seed, not the whole region of
            // radius 8.
            for (const auto& b : bruteBands(*m, seed, 4))
                for (uint32_t v : b) sum += m->verts[v].norm;
            expectVecNear(tool.direction, glm::normalize(sum));
        }
    }
}

TEST(DeformToolDirection, CancellingNormalsFallBackToTheSeedsNormal) {
    auto m = meshfix::makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    m->verts[1].norm = vec3(0, 0, 1);
    // All three vertices lie within the radius and their normals add up to zero, which has no
    // direction. The expected result is then the normal of vertex 1, the seed.
    m->verts[2].norm = vec3(0, 0, -1);
    m->verts[3].norm = vec3(0, 0, 0);
    DeformTool tool(1, 3, 1.0f, vec3(1.0f), DeformTool::kPickRegion, m.get());
    EXPECT_FALSE(tool.directionSet);
    expectVecNear(tool.direction, vec3(0, 0, 1));
}

TEST(DeformToolDirection, UpdateRules) {
    auto m = meshfix::sphere(20.0f, 24, 32);
    const uint32_t a = 40, b = 300;
    // The two seeds must have clearly different normals; otherwise a tool that kept its old
    // direction after the move would pass too.
    ASSERT_GT(glm::distance(m->verts[a].norm, m->verts[b].norm), 0.5f);
    auto meanAt = [&](uint32_t s) {
        vec3 sum(0.0f);
        for (const auto& band : bruteBands(*m, s, 4))
            for (uint32_t v : band) sum += m->verts[v].norm;
        return glm::normalize(sum);
    };
    // Mean-normal tool: the argument is ignored, the new region's mean normal is taken.
    DeformTool mean(a, 6, 1.0f, vec3(1.0f), DeformTool::kPickRegion, m.get());
    // The tool was built with all ones, so directionSet is false and update takes the mean normal
    // at the new seed instead of (5, 0, 0).
    mean.update(b, 7, vec3(5, 0, 0));
    EXPECT_FALSE(mean.directionSet);
    EXPECT_EQ(mean.seedVertex, b);
    EXPECT_EQ(mean.rings.size(), 7u);
    EXPECT_EQ(asSets(mean.rings), asSets(bruteBands(*m, b, 7)));
    expectVecNear(mean.direction, meanAt(b));
    // Set direction: (1, 1, 1) keeps it, any other vector replaces it.
    DeformTool set(a, 6, 1.0f, vec3(1.0f), DeformTool::kPickRegion, m.get());
    // Setting a direction switches the tool out of mean-normal mode. The vector has length 5 and
    // is stored as (0, 0.6, 0.8).
    set.setDirection(vec3(0, 3, 4));
    EXPECT_TRUE(set.directionSet);
    set.update(b, 6, vec3(1.0f));
    expectVecNear(set.direction, vec3(0, 0.6f, 0.8f));
    set.update(a, 6, vec3(0, -2, 0));
    expectVecNear(set.direction, vec3(0, -1, 0));
    EXPECT_TRUE(set.directionSet);
    // A direction without length changes nothing.
    set.setDirection(vec3(0.0f));
    expectVecNear(set.direction, vec3(0, -1, 0));
}

TEST(DeformToolRegion, SetRegionCopiesAndClearRegionEmpties) {
    auto m = meshfix::grid(4, 4);
    DeformTool tool(7, 2, 1.0f, vec3(0, 0, 1), DeformTool::kPickRegion, m.get());
    // The given bands don't fit the tool's radius of 2 and include an empty one; setRegion has to
    // take them as they are.
    const DeformBands given{{1, 2}, {}, {3}};
    tool.setRegion(given);
    EXPECT_EQ(tool.rings, given);
    tool.clearRegion();
    EXPECT_TRUE(tool.rings.empty());
    // Clearing must release the memory too; a plain clear() would normally leave the capacity as
    // it was.
    EXPECT_EQ(tool.rings.capacity(), 0u);
}

TEST(DeformToolInject, FacesTouchingTheVerticesWithinHalfTheRadius) {
    auto m = meshfix::grid(60, 60);
    const uint32_t seed = uint32_t(gridIndex(60, 30, 29));
    DeformTool tool(seed, 3, 1.0f, vec3(0, 0, 1), DeformTool::kPickRegion, m.get());
    const DeformBands before = tool.rings;
    // The old entry must be gone after the call, as the result replaces the list.
    std::vector<int> faces{123};
    tool.pickInjectFaces(seed, 40, faces);
    std::set<int> expected;
    // Face 0 is the placeholder and is skipped. One corner closer than 20, half of the 40 passed
    // in, is enough for a face to count.
    for (size_t f = 1; f < m->faces.size(); ++f)
        for (int k = 0; k < 3; ++k)
            if (glm::distance(m->verts[size_t(m->faces[f][k])].vert, m->verts[seed].vert) < 20.0f) expected.insert(int(f));
    EXPECT_EQ(std::set<int>(faces.begin(), faces.end()), expected);
    EXPECT_EQ(faces.size(), expected.size()) << "each face once";
    EXPECT_EQ(tool.rings, before) << "the tool's own region is untouched";
    // The half is taken in whole numbers, so radius 1 becomes 0 and no vertex is closer than that.
    // With 0.5 the seed itself would still bring in its faces.
    tool.pickInjectFaces(seed, 1, faces);
    EXPECT_TRUE(faces.empty());
}

TEST(DeformToolHead, BandsAroundTheNoseTipMatchTheDistances) {
    auto m = meshfix::headMm();
    // The fixture returns null when the scan isn't there, so this check must come before the first
    // use of m.
    if (!m) GTEST_SKIP() << "real scan not found in ../shared/data; test skipped";
    const uint32_t seed = uint32_t(m->fmi[30]);
    DeformTool tool(seed, 10, 1.0f, vec3(1.0f), DeformTool::kPickRegion, m.get());
    ASSERT_EQ(tool.rings.size(), 10u);
    EXPECT_EQ(asSets(tool.rings), asSets(bruteBands(*m, seed, 10)));
    // The nose tip region's mean normal looks out of the face (+z).
    EXPECT_GT(tool.direction.z, 0.7f);
}

}  // namespace
