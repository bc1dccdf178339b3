// The arithmetic of the morphs on analytic meshes: the nose bump's falloff, the region
// smoothing against a hand-computed mean, the injection solve on a flat grid, the tube's
// control chain and the sphere's strength.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "app/measuretools/measurefixture.h"
#include "app/commands/spheremorphcommand.h"
#include "app/commands/tubemorphcommand.h"
#include "core/deformation/arapcls.h"
#include "core/deformation/regionmorphs.h"

namespace {

// Vertex id of cell corner (i, j) of measuretest::makeGrid(n, ...).
int gridVertexId(int n, int i, int j) { return 1 + j * (n + 1) + i; }

std::unique_ptr<MeshOperationCls> grid(int n, float step) {
    auto m = measuretest::makeGrid(n, step, glm::vec2(0.0f));
    m->buildVertFaces();
    m->buildVertNeighbors();
    return m;
}

}  // namespace

TEST(NoseBump, FallsOffLinearlyAndLeavesTheCentre) {
    const int n = 40;
    auto m = grid(n, 0.5f);
    const int c = gridVertexId(n, 20, 20);
    const std::vector<VertItem> before = m->verts;
    const std::vector<int> moved = regionmorphs::noseBump(*m, c, 4.0f);
    ASSERT_FALSE(moved.empty());
    // The falloff would give the centre the full 4, yet the vertex is left out and keeps its whole
    // record.
    EXPECT_EQ(std::memcmp(&m->verts[size_t(c)], &before[size_t(c)], sizeof(VertItem)), 0) << "the centre stays";
    // 3.5 from the centre along x: half the amount along the normal (0, 0, 1).
    const int half = gridVertexId(n, 27, 20);
    EXPECT_NEAR(m->verts[size_t(half)].vert.z, 2.0f, 1e-5f);
    EXPECT_EQ(glm::vec2(m->verts[size_t(half)].vert), glm::vec2(before[size_t(half)].vert));
    for (size_t v = 1; v < m->verts.size(); ++v) {
        const float d = glm::distance(before[v].vert, before[size_t(c)].vert);
        // Linear falloff with a reach of 7: at distance 0.5 the push is 4 * (1 - 0.5 / 7) = 3.71.
        // At exactly 7 the formula gives 0, so it does not matter to which side the limit falls.
        const float expected = (v != size_t(c) && d <= 7.0f) ? 4.0f * (1.0f - d / 7.0f) : 0.0f;
        EXPECT_NEAR(m->verts[v].vert.z, expected, 1e-5f) << "vertex " << v << " at " << d;
    }
    // A seed outside the model moves nothing.
    EXPECT_TRUE(regionmorphs::noseBump(*m, int(m->verts.size()), 1.0f).empty());
    EXPECT_TRUE(regionmorphs::noseBump(*m, -1, 1.0f).empty());
}

TEST(RegionSmooth, EachPassTakesTheNeighbourMeanOfThePassStart) {
    const int n = 6;
    auto m = grid(n, 1.0f);
    // The two vertices share an edge, so a's mean contains b's height of -3 and b's contains a's
    // 6. Smoothing in place would hand the second vertex an already changed neighbour.
    const int a = gridVertexId(n, 3, 3), b = gridVertexId(n, 4, 3);
    m->verts[size_t(a)].vert.z = 6.0f;
    m->verts[size_t(b)].vert.z = -3.0f;
    std::vector<VertItem> expected = m->verts;
    // Hand mean over the neighbour sets for one pass (both from the same start).
    for (int v : {a, b}) {
        glm::vec3 sum(0.0f);
        for (int u : m->vertNeighbors[size_t(v)]) sum += m->verts[size_t(u)].vert;
        expected[size_t(v)].vert = sum / float(m->vertNeighbors[size_t(v)].size());
    }
    std::vector<VertItem> one = m->verts;
    // The ids come in the reverse of the order used by hand; the result may not depend on it.
    regionmorphs::smoothRegion(one, m->vertNeighbors, {b, a}, 1);
    for (size_t v = 0; v < one.size(); ++v) EXPECT_LT(glm::distance(one[v].vert, expected[v].vert), 1e-6f) << v;
    // Zero passes and ids outside the records change nothing.
    std::vector<VertItem> none = m->verts;
    regionmorphs::smoothRegion(none, m->vertNeighbors, {a, -4, 100000}, 0);
    EXPECT_EQ(std::memcmp(none.data(), m->verts.data(), none.size() * sizeof(VertItem)), 0);
    regionmorphs::smoothRegion(none, m->vertNeighbors, {-4, 100000}, 3);
    EXPECT_EQ(std::memcmp(none.data(), m->verts.data(), none.size() * sizeof(VertItem)), 0);
    // Many passes over the inner vertices flatten the bumps towards the fixed border.
    std::vector<int> inner;
    // Rows and columns 0 and n are left out. They stay at z = 0 and hold the sheet, which is why
    // repeated averaging settles on 0 and not on the mean height of the bumps.
    for (int j = 1; j < n; ++j)
        for (int i = 1; i < n; ++i) inner.push_back(gridVertexId(n, i, j));
    std::vector<VertItem> many = m->verts;
    regionmorphs::smoothRegion(many, m->vertNeighbors, inner, 400);
    for (int v : inner) EXPECT_NEAR(many[size_t(v)].vert.z, 0.0f, 1e-3f) << v;
}

// Each test gets its own flat grid and a region of ten rings around its middle. The middle is 20
// cells from the border, so the region does not run into it; the direction is +z, which makes
// every expected handle shift k in z alone.
class Injection : public ::testing::Test {
protected:
    static constexpr int kN = 40;  // 41 x 41 vertices
    void SetUp() override {
        model = grid(kN, 1.0f);
        centre = gridVertexId(kN, 20, 20);
        ASSERT_TRUE(arap.buildAround(*model, centre, 10, glm::vec3(0, 0, 1)));
    }
    std::unique_ptr<MeshOperationCls> model;
    int centre = 0;
    ArapCls arap;
};

TEST_F(Injection, RegionListsShareOneNumbering) {
    EXPECT_EQ(arap.rings.size(), 11u);
    EXPECT_TRUE(arap.consistent());
    ASSERT_EQ(arap.rings[0].size(), 1u);
    // Ring entries are indices into the region's lists and not model ids; regionVertexIds
    // translates them.
    EXPECT_EQ(arap.regionVertexIds[size_t(arap.rings[0][0])], centre);
    for (size_t i = 0; i < arap.regionVertexIds.size(); ++i)
        EXPECT_EQ(arap.restVertices[i].vert, model->verts[size_t(arap.regionVertexIds[i])].vert);
    EXPECT_FALSE(arap.faces.empty());
}

TEST_F(Injection, HandlesReachTheirTargetsTheOuterRingsStayAndTheVolumeFollowsK) {
    // The amounts below rise, so each volume must exceed the one before; this start value lets the
    // first pass.
    double previous = -1e30;
    for (float k : {-3.0f, -1.0f, -0.5f, 0.5f, 1.0f, 3.0f}) {
        // Every amount starts from the rest shape, otherwise the injections would add up.
        arap.workVertices = arap.restVertices;
        const ArapCls::InjectResult r = arap.inject(k);
        ASSERT_TRUE(r.solved) << k;
        // Rings 0 and 1 are the handles, which the solve puts at rest position plus k along the
        // direction.
        for (size_t ring = 0; ring < 2; ++ring)
            for (int v : arap.rings[ring]) {
                const glm::vec3 target = arap.restVertices[size_t(v)].vert + k * glm::vec3(0, 0, 1);
                EXPECT_LT(glm::distance(arap.workVertices[size_t(v)].vert, target), 1e-5f) << "handle " << v << ", k " << k;
            }
        // The last two of the eleven rings, 9 and 10, are held fixed and must not change by a
        // single bit.
        for (size_t ring = arap.rings.size() - 2; ring < arap.rings.size(); ++ring)
            for (int v : arap.rings[ring])
                EXPECT_EQ(std::memcmp(&arap.workVertices[size_t(v)].vert, &arap.restVertices[size_t(v)].vert, 12), 0)
                    << "fixed " << v << ", k " << k;
        EXPECT_EQ(r.volume > 0.0, k > 0.0f) << k;
        EXPECT_GT(r.volume, previous) << "monotone in k at " << k;
        previous = r.volume;
    }
}

TEST_F(Injection, TooFewRingsOrBrokenListsMoveNothing) {
    ArapCls small;
    // Three ring lists are too few for two handle rings and two fixed ones.
    ASSERT_TRUE(small.buildAround(*model, centre, 2, glm::vec3(0, 0, 1)));
    const std::vector<VertItem> work = small.workVertices;
    EXPECT_FALSE(small.inject(2.0f).solved);
    EXPECT_EQ(std::memcmp(work.data(), small.workVertices.data(), work.size() * sizeof(VertItem)), 0);
    // The third number is one past the last region vertex, so the face points outside the lists;
    // the solve then refuses and leaves a volume of exactly 0.
    arap.faces.push_back(FaceItem{0, 1, int(arap.restVertices.size()), 7});
    EXPECT_FALSE(arap.consistent());
    EXPECT_FALSE(arap.inject(2.0f).solved);
    EXPECT_EQ(arap.inject(2.0f).volume, 0.0);
}

TEST(TubeChain, KeepsTheFirstSixteenAndRepeatsTheLast) {
    tubeMorphCommand three(5, 0.3f);
    three.addControlVertex(6);
    three.addControlVertex(9);
    EXPECT_EQ(three.controlCount, 3);
    EXPECT_EQ(three.controlVertices[0], 5);
    EXPECT_EQ(three.controlVertices[1], 6);
    for (int i = 2; i < 16; ++i) EXPECT_EQ(three.controlVertices[size_t(i)], 9) << i;
    EXPECT_EQ(three.mode, ClipTube);
    EXPECT_EQ(three.strength, 0.3f);

    tubeMorphCommand many(100, 0.0f);
    // The constructor holds 100 and this adds 19 more; 116 to 119 come after the sixteenth and are
    // dropped.
    for (int v = 101; v < 120; ++v) many.addControlVertex(v);  // 20 in all
    EXPECT_EQ(many.controlCount, 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(many.controlVertices[size_t(i)], 100 + i) << i;
}

TEST(SphereCommand, StrengthIsRadiusOverHundredTimesMorphs) {
    sphereMorphCommand c(77);
    EXPECT_EQ(c.mode, ClipSphere);
    EXPECT_EQ(c.measureKind, 1);
    c.setRadius(40.0f, 1.0f);
    EXPECT_EQ(c.sphere, glm::vec2(77.0f, 40.0f));
    EXPECT_FLOAT_EQ(c.strength, 0.4f);
    // 25 / 100 * -2 = -0.5, so a negative count flips the sign of the push.
    c.setRadius(25.0f, -2.0f);
    EXPECT_FLOAT_EQ(c.strength, -0.5f);
}
