// As-rigid-as-possible deformation: the entries on mesh records, the placeholder vertex,
// index and system checks, the weight clamps and the energy descent.
#include "deformtestmeshes.h"

#include "core/deformation/arapdeform.h"
#include "core/deformation/arapdeformationcls.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>

namespace {

using deformtest::Mesh;

// Model records of a mesh; with `placeholder` vertex 0 and face 0 (0, 0, 0, 0) come first.
// Every vertex gets distinctive normals, flags and UVs so that changes to them show.
void toRecords(const Mesh& m, bool placeholder, std::vector<VertItem>& verts, std::vector<FaceItem>& faces) {
    // With the placeholder, mesh vertex i becomes record i + 1, and the face corners below shift
    // by the same offset; vertex 0 of a 5 x 5 grid is then record 1 and the valid ids run from 1
    // to 25 instead of 0 to 24.
    const int off = placeholder ? 1 : 0;
    verts.assign(m.V.rows() + off, VertItem{});
    faces.clear();
    if (placeholder) {
        // A position other than zero makes a reset or a move of the placeholder show up in the
        // byte comparisons.
        verts[0].vert = glm::vec3(-7.0f, 3.0f, 2.0f);
        faces.push_back(FaceItem{});
    }
    for (int i = 0; i < m.V.rows(); ++i) {
        VertItem& v = verts[i + off];
        v.vert = glm::vec3(m.V(i, 0), m.V(i, 1), m.V(i, 2));
        v.v_id = static_cast<float>(i);
        v.norm = glm::vec3(0.0f, 0.0f, 1.0f);
        v.color_weight = 0.25f;
        for (int s = 0; s < 4; ++s) v.uvs[s] = glm::vec2(0.1f * s, static_cast<float>(i));
    }
    for (int f = 0; f < m.F.rows(); ++f)
        faces.push_back(FaceItem{m.F(f, 0) + off, m.F(f, 1) + off, m.F(f, 2) + off, f + off});
}

// Comparing bytes is stricter than comparing floats: 0.0 and -0.0 are equal as numbers but differ
// here, so this shows that a record was left alone and not merely recomputed to the same value.
bool sameBytes(const VertItem& a, const VertItem& b) { return std::memcmp(&a, &b, sizeof(VertItem)) == 0; }

// Everything but the position is carried through.
void expectOnlyPositionsChanged(const std::vector<VertItem>& before, const std::vector<VertItem>& after) {
    // A failed ASSERT returns from this helper only, which keeps the loop from indexing past the
    // shorter list; the calling test goes on.
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) {
        VertItem a = before[i], b = after[i];
        // Giving both copies the same position takes it out of the comparison, so that only
        // normals, flags, UVs and the other fields can differ.
        a.vert = b.vert = glm::vec3(0.0f);
        EXPECT_TRUE(sameBytes(a, b)) << "vertex " << i;
    }
}

// Rings of the grid around `seed` by edges (faces' corners), ring 0 = {seed}.
std::vector<std::vector<int>> rings(const Eigen::MatrixXi& F, int n, int seed, int count) {
    // An edge shared by two faces puts the same neighbour in the list twice. That is harmless,
    // because the depth test below queues a vertex only once.
    std::vector<std::vector<int>> adjacent(n);
    for (int f = 0; f < F.rows(); ++f)
        for (int c = 0; c < 3; ++c) {
            adjacent[F(f, c)].push_back(F(f, (c + 1) % 3));
            adjacent[F(f, c)].push_back(F(f, (c + 2) % 3));
        }
    std::vector<int> depth(n, -1);
    std::vector<std::vector<int>> out(count + 1);
    std::deque<int> queue{seed};
    depth[seed] = 0;
    while (!queue.empty()) {
        const int v = queue.front();
        queue.pop_front();
        // Vertices of the last ring still queue their neighbours at depth count + 1. Those are
        // dropped here, since `out` has slots for rings 0 to count only.
        if (depth[v] > count) continue;
        out[depth[v]].push_back(v);
        for (int w : adjacent[v])
            if (depth[w] < 0) {
                // The depth is set when a vertex is queued, not when it is taken out, so a second
                // neighbour can't queue it again. The queue hands out vertices in order of depth,
                // which makes the first depth found the shortest one.
                depth[w] = depth[v] + 1;
                queue.push_back(w);
            }
    }
    return out;
}

TEST(Arap, NoHandlesLeavesTheMeshUnchanged) {
    const Mesh g = deformtest::grid(6, 5);
    for (bool placeholder : {true, false}) {
        std::vector<VertItem> verts;
        std::vector<FaceItem> faces;
        toRecords(g, placeholder, verts, faces);
        // The copies are taken before the call because both entries change the records in place.
        const auto before = verts;
        const auto facesBefore = faces;
        const bool ok = placeholder ? arapDeformVerts(verts, faces, {}, {}, {}, 10)
                                    : arapDeformVertsWithFixed(verts, faces, {}, {}, {}, 10);
        EXPECT_TRUE(ok);
        for (size_t i = 0; i < verts.size(); ++i) EXPECT_TRUE(sameBytes(before[i], verts[i]));
        EXPECT_EQ(faces, facesBefore);
    }
}

TEST(Arap, ZeroIterationsMovesOnlyTheHandles) {
    const Mesh g = deformtest::grid(7, 7);
    std::vector<VertItem> verts;
    std::vector<FaceItem> faces;
    toRecords(g, true, verts, faces);
    const auto before = verts;
    const std::vector<int> handles{25, 26};
    const std::vector<glm::vec3> targets{glm::vec3(1, 2, 3), glm::vec3(4, 5, 6)};
    // Vertices 1, 2 and 3 are fixed, the others are free. With zero rounds the free ones must stay
    // where they are too, while the handles still jump to their targets.
    ASSERT_TRUE(arapDeformVerts(verts, faces, handles, targets, {1, 2, 3}, 0));
    EXPECT_EQ(verts[25].vert, targets[0]);
    EXPECT_EQ(verts[26].vert, targets[1]);
    for (size_t i = 0; i < verts.size(); ++i)
        if (i != 25 && i != 26) EXPECT_TRUE(sameBytes(before[i], verts[i])) << i;
    expectOnlyPositionsChanged(before, verts);
}

// The chest lift on a flat 81 x 81 grid (1 mm spacing): ring 5 round the centre lifted by
// 10 mm, everything beyond ring 40 fixed. The fixed vertices, the placeholder and the face
// list are bitwise unchanged; the centre is carried up with its handles.
TEST(Arap, GridLiftKeepsFixedVerticesBitwise) {
    const Mesh g = deformtest::grid(81, 81);
    std::vector<VertItem> verts;
    std::vector<FaceItem> faces;
    toRecords(g, true, verts, faces);
    const auto before = verts;
    const auto facesBefore = faces;
    // Row 40, column 40 of the 81 x 81 grid, which is mesh vertex 3280 and record 3281.
    const int centre = 40 * 81 + 40;
    // The rings are computed on the mesh's own numbering, so each use of a ring member as a record
    // or handle id below adds 1 for the placeholder.
    const auto ring = rings(g.F, static_cast<int>(g.V.rows()), centre, 40);
    std::vector<char> inRings(g.V.rows(), 0);
    for (const auto& r : ring)
        for (int v : r) inRings[v] = 1;
    std::vector<int> handles, fixed;
    std::vector<glm::vec3> targets;
    for (int v : ring[5]) {
        handles.push_back(v + 1);
        targets.push_back(verts[v + 1].vert + glm::vec3(0, 0, 10));
    }
    // Each cell's diagonal joins (c, r) to (c + 1, r + 1), so the rings are hexagons and ring 40
    // just touches the grid's border. What remains outside is two triangular corners of 820
    // vertices each, 1640 fixed vertices in total.
    for (int v = 0; v < g.V.rows(); ++v)
        if (!inRings[v]) fixed.push_back(v + 1);
    ASSERT_GT(fixed.size(), 100u);

    MeshOperationCls model;
    model.verts = verts;
    model.faces = faces;
    // This goes through the overload that takes a whole model; the vertices are copied back
    // afterwards so that the checks can share the local list.
    ASSERT_TRUE(arapDeformVerts(model, handles, targets, fixed, 10));
    verts = model.verts;
    EXPECT_EQ(model.faces, facesBefore);
    EXPECT_TRUE(sameBytes(before[0], verts[0]));
    for (int v : fixed) ASSERT_TRUE(sameBytes(before[v], verts[v])) << "fixed vertex " << v;
    for (size_t k = 0; k < handles.size(); ++k) EXPECT_EQ(verts[handles[k]].vert, targets[k]);
    expectOnlyPositionsChanged(before, verts);
    // Only ring 5 itself is held by handles. The centre is free like the rest of rings 0 to 4, so
    // its height of about 10 comes out of the solve.
    const float lift = verts[centre + 1].vert.z;
    EXPECT_GT(lift, 8.0f);
    EXPECT_LT(lift, 12.0f);
    // the blend between ring 5 and the fixed part rises monotonically towards the centre
    float previous = 0.0f;
    // The walk goes from the outermost free ring inwards, so each mean height has to reach that of
    // the ring before it, less 1e-3 for rounding. Ring r has 6r vertices here, so the division
    // below has a count above zero.
    for (int r = 40; r >= 6; --r) {
        float sum = 0.0f;
        for (int v : ring[r]) sum += verts[v + 1].vert.z;
        const float mean = sum / ring[r].size();
        EXPECT_GE(mean, previous - 1e-3f) << "ring " << r;
        previous = mean;
    }
}

// Each local/global round cannot raise the energy (with the best rotations for the
// positions, measured independently in double precision).
TEST(Arap, EnergyNeverIncreases) {
    const Mesh bar = deformtest::box(40, 4, 4);
    ArapMesh work = deformtest::toArapMesh(bar);
    ArapDeformationCls arap(work);
    deformtest::pinBarEnds(arap, bar, 40.0, Eigen::Vector3f(0, 12, 0));
    // Zero rounds only put the handles in place: one end is shifted by 12 and the rest of the bar
    // is still straight. The energy of this state is the starting value for the descent.
    ASSERT_TRUE(arap.solve(0));
    double last = deformtest::arapEnergy(bar, work.V.cast<double>());
    const double first = last;
    for (int k = 1; k <= 60; ++k) {
        // One round per call on the same object, so that `work.V` can be measured after each of
        // them; the next call has to go on from these positions for the energy to keep falling.
        ASSERT_TRUE(arap.solve(1));
        const double e = deformtest::arapEnergy(bar, work.V.cast<double>());
        // The positions are floats, so the energy may wobble a little once it has settled. The
        // relative part of the margin covers that, the absolute part covers energies near zero.
        EXPECT_LE(e, last * (1.0 + 1e-5) + 1e-9) << "iteration " << k;
        last = e;
    }
    EXPECT_LT(last, 0.2 * first);
}

TEST(Arap, HandleTargetBeatsFixedPosition) {
    const Mesh g = deformtest::grid(5, 5);
    std::vector<VertItem> verts;
    std::vector<FaceItem> faces;
    toRecords(g, false, verts, faces);
    // Vertex 12 is the centre (2, 2) of the 5 x 5 grid and stands in both lists: as a handle it
    // should go to z = 5, as a fixed vertex it should stay at z = 0.
    ASSERT_TRUE(arapDeformVertsWithFixed(verts, faces, {12}, {glm::vec3(2, 2, 5)}, {0, 4, 20, 24, 12}, 5));
    EXPECT_EQ(verts[12].vert, glm::vec3(2, 2, 5));
    EXPECT_EQ(verts[0].vert, glm::vec3(0, 0, 0));
}

TEST(Arap, OnlyFixedVerticesKeepTheShape) {
    const Mesh d = deformtest::disc(5, 10.0, 0.2);
    std::vector<VertItem> verts;
    std::vector<FaceItem> faces;
    toRecords(d, false, verts, faces);
    const auto before = verts;
    // The disc has 91 vertices and its boundary ring starts at 61, so one inner vertex and two
    // boundary vertices are held. The solver really runs here, hence the comparison by distance
    // and not by bytes.
    ASSERT_TRUE(arapDeformVertsWithFixed(verts, faces, {}, {}, {60, 61, 75}, 10));
    for (size_t i = 0; i < verts.size(); ++i) EXPECT_LT(glm::length(verts[i].vert - before[i].vert), 1e-4f);
}

// Bad input is refused with an error, and nothing moves.
TEST(Arap, RefusesBadInputAndSingularSystems) {
    const Mesh g = deformtest::grid(5, 5);
    struct Case {
        const char* name;
        bool placeholder;  // arapDeformVerts (true) or arapDeformVertsWithFixed
        std::vector<int> handles;
        // Number of targets passed, set apart from the number of handles so that a case can supply
        // too few.
        int targets;
        std::vector<int> fixed;
        // Damages the finished records just before the call; `none` is for cases where the ids or
        // counts alone are wrong.
        std::function<void(std::vector<VertItem>&, std::vector<FaceItem>&)> spoil;
        const char* log;
    };
    const auto none = [](std::vector<VertItem>&, std::vector<FaceItem>&) {};
    // The grid has 25 vertices, so without the placeholder 24 is the last valid id and 25 the
    // first one outside. In the last case the added vertex is in no face, so nothing ties it to
    // handle 3 and its position would be undetermined.
    const Case cases[] = {
        {"a face uses the placeholder vertex", true, {3}, 1, {},
         [](std::vector<VertItem>&, std::vector<FaceItem>& f) { f[5].b = 0; }, "face 5 uses vertex 0"},
        {"a face holds -1", false, {3}, 1, {},
         [](std::vector<VertItem>&, std::vector<FaceItem>& f) { f[2].c = -1; }, "face 2 uses vertex -1"},
        {"handle id 0 with the placeholder", true, {0}, 1, {}, none, "vertex id 0 is outside"},
        {"handle id -1", false, {-1}, 1, {}, none, "vertex id -1 is outside"},
        {"fixed id past the end", false, {3}, 1, {25}, none, "vertex id 25 is outside"},
        {"fewer targets than handles", false, {3, 4}, 1, {}, none, "only 1 targets"},
        {"a free vertex without faces", false, {3}, 1, {},
         [](std::vector<VertItem>& v, std::vector<FaceItem>&) { v.push_back(VertItem{}); }, "not connected to any handle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<VertItem> verts;
        std::vector<FaceItem> faces;
        toRecords(g, c.placeholder, verts, faces);
        c.spoil(verts, faces);
        // Taken after the damage, because the refused call must leave the records exactly as it
        // received them, bad entries included.
        const auto before = verts;
        const auto facesBefore = faces;
        testsupport::LogCapture log;
        const std::vector<glm::vec3> targets(c.targets, glm::vec3(9, 9, 9));
        const bool ok = c.placeholder ? arapDeformVerts(verts, faces, c.handles, targets, c.fixed, 10)
                                      : arapDeformVertsWithFixed(verts, faces, c.handles, targets, c.fixed, 10);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(log.contains(c.log)) << log.lines().join("\n").toStdString();
        for (size_t i = 0; i < verts.size(); ++i) EXPECT_TRUE(sameBytes(before[i], verts[i])) << i;
        EXPECT_EQ(faces, facesBefore);
    }
}

// Weights: 1/2 cot per face and edge; an obtuse angle's edge gets the 1e-10 floor (halved),
// a face with three equal corners finite weights from the clamped lengths and area.
TEST(Arap, WeightClamps) {
    struct Case {
        const char* name;
        Eigen::Matrix3f V;
        // Expected weights of edges 0-1, 1-2 and 0-2. In the obtuse case the cotangents of the
        // opposite angles are -1/2 at vertex 2, 1 at vertex 0 and 3 at vertex 1; halved, and with
        // the negative one raised to the floor, they give 0.5e-10, 0.5 and 1.5.
        float w01, w12, w02;
    };
    const Case cases[] = {
        {"obtuse at vertex 2", (Eigen::Matrix3f() << 0, 0, 0, 4, 0, 0, 1, 1, 0).finished(), 0.5e-10f, 0.5f, 1.5f},
        // lengths 1e-4, area clamped to 1e-8: cot = (1e-8) / (4e-8) = 1/4
        {"three equal corners", Eigen::Matrix3f::Zero(), 0.125f, 0.125f, 0.125f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArapMesh m;
        m.V = c.V;
        m.F.resize(1, 3);
        m.F << 0, 1, 2;
        ArapDeformationCls arap(m);
        // One handle held at its own place is enough to make the system of a single connected face
        // solvable.
        arap.setHandle(0, m.V.row(0).transpose());
        ASSERT_TRUE(arap.solve(1));
        const auto& W = arap.edgeWeights();
        // The tolerance scales with the expected weight. A fixed one such as 1e-4 would accept
        // zero or a small negative number where 0.5e-10 is expected.
        EXPECT_NEAR(W.coeff(0, 1), c.w01, 1e-4f * c.w01);
        EXPECT_NEAR(W.coeff(1, 2), c.w12, 1e-4f * c.w12);
        EXPECT_NEAR(W.coeff(0, 2), c.w02, 1e-4f * c.w02);
        EXPECT_EQ(W.coeff(0, 1), W.coeff(1, 0));
        EXPECT_EQ(W.coeff(0, 2), W.coeff(2, 0));
        EXPECT_TRUE(m.V.allFinite());
    }
}

}  // namespace
