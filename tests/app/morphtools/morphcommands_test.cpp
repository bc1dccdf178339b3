// The morph commands' render steps on the program's renderers (the test thread plays the
// render thread): sphere on the real head and tube on a grid against a CPU reference of the
// vertex selection, the nose bump, the smoothing and the injection, each undone exactly.
#include <QObject>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/measuretools/measurefixture.h"
#include "app/commands/freeinjectmorphcommand.h"
#include "app/commands/laplacianmorphcommand.h"
#include "app/commands/meshsmoothmorphcommand.h"
#include "app/commands/spheremorphcommand.h"
#include "app/commands/tubemorphcommand.h"
#include "core/deformation/arapcls.h"
#include "core/deformation/regionmorphs.h"
#include "app/simulation/analogueplastic.h"
#include "app/simulation/morphbackends.h"
#include "support/prismvolume.h"
#include "support/headscanfile.h"
#include "support/testsupport.h"

using measuretest::MeasureScene;

namespace {

// Logistic selection weight, where s is 0 on the rim of the selection and 1 at its centre. At s =
// 0.5 it gives 0.5, at s = 1 it gives 1 / (1 + e^-5) = 0.9933 and at s = 0 still 0.0067, so a
// small step remains at the rim.
double weightOf(double s) { return 1.0 / (1.0 + std::exp(-10.0 * (s - 0.5))); }

// Row-major id of grid corner (i, j). A row holds n + 1 vertices, and the leading 1 skips the
// placeholder in slot 0 of the vertex list: for n = 40, corner (20, 20) is 1 + 20 * 41 + 20 = 841.
int gridId(int n, int i, int j) { return 1 + j * (n + 1) + i; }

// The model vertex of a landmark of the real head (0-based file vertex + the placeholder).
int headLandmarkVertex(int index) {
    if (const auto rows = headscan::readLandmarks("landmarks.csv"))
        for (const headscan::LandmarkRow& r : *rows)
            if (r.index == index) return r.vertex + 1;
    // Reached both when the landmark file gives nothing and when the index is not in it; callers
    // assert on a positive id before they index with it.
    return -1;
}

// Largest distance between positions with the same id; normals are not compared. Lists of
// different length give 1e30, so a lost or added vertex fails the tolerance checks instead of
// being cut off by the shorter loop.
float maxDistance(const std::vector<VertItem>& a, const std::vector<VertItem>& b) {
    float worst = 0.0f;
    for (size_t v = 0; v < a.size() && v < b.size(); ++v) worst = std::max(worst, glm::distance(a[v].vert, b[v].vert));
    return a.size() == b.size() ? worst : 1e30f;
}

std::unique_ptr<MeshOperationCls> grid(int n, float step, const glm::vec2& origin) {
    auto m = measuretest::makeGrid(n, step, origin);
    m->buildVertFaces();
    m->buildVertNeighbors();
    return m;
}

class MorphCommands : public MeasureScene {};

// Disconnects when the test leaves (also through a failed ASSERT).
struct ScopedConnection {
    QMetaObject::Connection c;
    // The connected lambdas write to locals of the test through references, while the senders come
    // from shared getters and live on. Declare the guard after those locals, so that it is
    // destroyed, and the link cut, before they go.
    ~ScopedConnection() { QObject::disconnect(c); }
};

}  // namespace

TEST_F(MorphCommands, SphereOnTheNoseTipMovesByTheSelectionWeightAndUndoes) {
    ORVEX_REQUIRE_SHARED_DATA();
    const int tip = headLandmarkVertex(30);
    ASSERT_GT(tip, 0);
    auto head = std::make_unique<MeshOperationCls>();
    ASSERT_TRUE(head->loadMeshFromDisc(testsupport::sharedDataDir() + "/head/head_mm.obj"));
    head->buildVertFaces();
    head->updateVertNormals();
    MeshOperationCls* m = show(std::move(head));
    const glm::vec3 z = m->getCsysZ();
    ASSERT_NEAR(glm::length(z), 1.0f, 1e-4f);
    const std::vector<VertItem> before = m->verts;

    sphereMorphCommand c{unsigned(tip)};
    // Radius 40 with one morph gives strength 40 / 100 * 1 = 0.4, and the full push is 20 times
    // the strength, which is the 8.0 used in the reference below.
    c.setRadius(40.0f, 1.0f);
    run(c, CommandPreview);
    EXPECT_EQ(maxDistance(m->verts, before), 0.0f) << "the preview only highlights";
    EXPECT_FALSE(selectedFaces().empty());

    run(c, CommandApply);
    const glm::vec3 centre = before[size_t(tip)].vert;
    // At the centre s is 1, so the push is 8 * 0.9933 = 7.946 and not the full 8.
    EXPECT_NEAR(glm::dot(m->verts[size_t(tip)].vert - centre, z), 7.946f, 0.05f);
    size_t moved = 0;
    for (size_t v = 1; v < before.size(); ++v) {
        const double d = glm::distance(glm::dvec3(before[v].vert), glm::dvec3(centre));
        // The weight jumps from 0.0067 to 0 at the rim, a step of 8 * 0.0067 = 0.054, far above
        // the tolerance of 1e-4, so a vertex there cannot be compared.
        if (std::abs(d - 40.0) < 1e-3) continue;  // on the sphere: in or out by rounding
        const double w = d < 40.0 ? weightOf((40.0 - d) / 40.0) : 0.0;
        const glm::vec3 expected = before[v].vert + float(8.0 * w) * z;
        EXPECT_LT(glm::distance(m->verts[v].vert, expected), 1e-4f) << "vertex " << v << " at " << d;
        moved += d < 40.0;
    }
    EXPECT_GT(moved, 100u);
    const std::vector<VertItem> applied = m->verts;

    run(c, CommandRevert);
    EXPECT_LT(maxDistance(m->verts, before), 1e-5f);
    run(c, CommandApply);
    EXPECT_LT(maxDistance(m->verts, applied), 1e-4f) << "redo repeats the morph";
}

TEST_F(MorphCommands, TubeMovesTheVerticesNearItsChain) {
    const int n = 60;
    MeshOperationCls* m = show(grid(n, 1.0f, glm::vec2(-30.0f + 0.23f, -30.0f + 0.11f)));
    const std::vector<VertItem> before = m->verts;
    const int chain[3] = {gridId(n, 15, 30), gridId(n, 30, 33), gridId(n, 42, 25)};
    tubeMorphCommand c(chain[0], 0.25f);
    c.addControlVertex(chain[1]);
    c.addControlVertex(chain[2]);
    run(c, CommandApply);
    // CPU reference of the tube selection: the first segment within 10 gives the weight.
    size_t moved = 0;
    for (size_t v = 1; v < before.size(); ++v) {
        const glm::dvec3 p(before[v].vert);
        double w = 0.0;
        bool edge = false;
        for (int i = 0; i < 2; ++i) {
            const glm::dvec3 a(before[size_t(chain[i])].vert), b(before[size_t(chain[i + 1])].vert);
            const glm::dvec3 ab = b - a;
            const double s = glm::dot(p - a, ab) / glm::dot(ab, ab);
            // Beside the segment the distance is taken to its line, outside it always to the start
            // a, even for a point beyond b. A vertex 1 past the end of the last segment is
            // therefore measured as about 15.4 from its start and stays put, so the tube has no
            // round cap at the far end.
            const double dist = (s >= 0.0 && s <= 1.0) ? glm::length(p - (a + s * ab)) : glm::distance(p, a);
            // Rounding could decide these either way: the weight steps at the radius, and at s = 1
            // the distance jumps from the line to the start point. The flag stays set even if the
            // other segment then selects the vertex.
            if (std::abs(dist - 10.0) < 1e-3 || std::abs(s) < 1e-4 || std::abs(s - 1.0) < 1e-4) edge = true;
            if (dist < 10.0) {
                w = weightOf((10.0 - dist) / 10.0);
                break;
            }
        }
        if (edge) continue;
        const glm::vec3 expected = before[v].vert + float(20.0 * 0.25 * w) * glm::vec3(0, 0, 1);
        EXPECT_LT(glm::distance(m->verts[v].vert, expected), 1e-4f) << "vertex " << v;
        moved += w > 0.0;
    }
    EXPECT_GT(moved, 50u);
    run(c, CommandRevert);
    EXPECT_LT(maxDistance(m->verts, before), 1e-5f);
}

TEST_F(MorphCommands, NoseBumpThroughTheLandmarkAndBack) {
    const int n = 40;
    auto g = grid(n, 0.5f, glm::vec2(0.0f));
    g->fmi.assign(70, 0);
    // Slot 30 names the vertex the bump is centred on; the command is given only the amount.
    g->fmi[30] = gridId(n, 20, 20);
    MeshOperationCls* m = show(std::move(g));
    const std::vector<VertItem> before = m->verts;
    laplacianMorphCommand c(3);
    run(c, CommandPreview);
    EXPECT_EQ(maxDistance(m->verts, before), 0.0f);
    run(c, CommandApply);
    EXPECT_EQ(m->verts[size_t(gridId(n, 20, 20))].vert, before[size_t(gridId(n, 20, 20))].vert);
    // Row 27 is 7 rows of 0.5 from the centre. The push falls linearly to zero at 7, so 3 * (1 -
    // 3.5 / 7) = 1.5.
    EXPECT_NEAR(m->verts[size_t(gridId(n, 20, 27))].vert.z, 1.5f, 1e-5f) << "3.5 away: half the amount";
    run(c, CommandRevert);
    // Whole records are compared, so the normals must come back bit for bit as well as the
    // positions.
    EXPECT_EQ(std::memcmp(m->verts.data(), before.data(), before.size() * sizeof(VertItem)), 0);
}

TEST_F(MorphCommands, SmoothingPreviewsFromTheBackupAndRedoRecomputes) {
    const int n = 10;
    auto g = grid(n, 1.0f, glm::vec2(0.0f));
    // Gives uneven heights from -2 to 2 in a fixed pattern (ids 1, 2, 3 get 0, 2, -1), so that
    // smoothing has something to flatten.
    for (size_t v = 1; v < g->verts.size(); ++v) g->verts[v].vert.z = float((v * 7) % 5) - 2.0f;
    g->updateVertNormals();
    MeshOperationCls* m = show(std::move(g));
    const std::vector<VertItem> before = m->verts;
    std::vector<int> region;
    for (int j = 2; j < 8; ++j)
        for (int i = 2; i < 8; ++i) region.push_back(gridId(n, i, j));
    getAnaloguePlastic()->selectionVertexIds = region;
    // Starts from the state before any command and not from the current mesh. A preview that
    // smoothed on top of the previous one would reach 5 + 9 = 14 passes and miss this reference.
    auto expectedAfter = [&](int passes) {
        std::vector<VertItem> e = before;
        regionmorphs::smoothRegion(e, m->vertNeighbors, region, passes);
        m->updateVertNormals(e);
        return e;
    };
    // Made as the morph tools make it: the procedure backend's region, their signal.
    std::unique_ptr<meshSmoothMorphCommand> made(morphBackends::newMeshSmooth());
    meshSmoothMorphCommand& c = *made;
    int finished = 0;
    const ScopedConnection link{
        QObject::connect(getMorphBackends(), &morphBackends::meshSmoothFinished, [&finished] { ++finished; })};
    c.setTimes(5);
    run(c, CommandPreview);
    EXPECT_LT(maxDistance(m->verts, expectedAfter(5)), 1e-6f);
    c.setTimes(0);
    run(c, CommandPreview);
    EXPECT_EQ(maxDistance(m->verts, before), 0.0f) << "0 passes: the backup";
    c.setTimes(9);
    run(c, CommandPreview);
    const std::vector<VertItem> nine = expectedAfter(9);
    EXPECT_LT(maxDistance(m->verts, nine), 1e-6f);
    run(c, CommandApply);
    // Three previews and one apply have run by now, so a count of 1 means the previews do not
    // signal.
    EXPECT_EQ(finished, 1);
    EXPECT_LT(maxDistance(m->verts, nine), 1e-6f);
    run(c, CommandRevert);
    EXPECT_EQ(std::memcmp(m->verts.data(), before.data(), before.size() * sizeof(VertItem)), 0);
    run(c, CommandApply);
    EXPECT_LT(maxDistance(m->verts, nine), 1e-6f) << "redo after undo smooths again";
    run(c, CommandRevert);
    EXPECT_EQ(std::memcmp(m->verts.data(), before.data(), before.size() * sizeof(VertItem)), 0);
    // The selection list belongs to a shared object, so it is emptied for whatever test runs next.
    getAnaloguePlastic()->selectionVertexIds.clear();
}

TEST_F(MorphCommands, InjectionWritesTheSolvedRegionReportsItsVolumeAndUndoes) {
    const int n = 40;
    MeshOperationCls* m = show(grid(n, 1.0f, glm::vec2(0.0f)));
    const std::vector<VertItem> before = m->verts;
    ArapCls arap;
    ASSERT_TRUE(arap.buildAround(*m, gridId(n, 20, 20), 10, glm::vec3(0, 0, 1)));
    std::vector<float> volumes;
    const ScopedConnection link{QObject::connect(getAnaloguePlastic(), &AnaloguePlastic::calculatePreVolumeforUI,
                                                 [&volumes](float v) { volumes.push_back(v); })};
    // The factory returns a raw pointer that the test then owns. The command works on arap through
    // its address, so arap has to be declared first and outlive it.
    std::unique_ptr<freeInjectMorphCommand> made(morphBackends::newFreeInject(-2.0f, &arap));
    freeInjectMorphCommand& c = *made;
    run(c, CommandPreview);
    EXPECT_EQ(maxDistance(m->verts, before), 0.0f);
    run(c, CommandApply);
    ASSERT_TRUE(c.lastSolved);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_LT(volumes[0], 0.0f) << "k = -2 reports a negative volume";
    EXPECT_NEAR(m->verts[size_t(gridId(n, 20, 20))].vert.z, -2.0f, 1e-5f);
    // Index i is the region's own numbering, and regionVertexIds[i] is the matching model vertex.
    // The solved positions are written over unchanged, hence the exact comparison.
    for (size_t i = 0; i < arap.regionVertexIds.size(); ++i)
        EXPECT_EQ(m->verts[size_t(arap.regionVertexIds[i])].vert, arap.workVertices[i].vert);
    run(c, CommandRevert);
    for (size_t v = 0; v < before.size(); ++v)
        EXPECT_EQ(std::memcmp(&m->verts[v].vert, &before[v].vert, 12), 0) << "vertex " << v;

    // A state that cannot solve writes nothing and reports nothing.
    ArapCls small;
    // Two rings make three ring lists. The solve moves rings 0 and 1 and holds the last two still,
    // so ring 1 would have to do both.
    ASSERT_TRUE(small.buildAround(*m, gridId(n, 20, 20), 2, glm::vec3(0, 0, 1)));
    std::unique_ptr<freeInjectMorphCommand> madeNone(morphBackends::newFreeInject(3.0f, &small));
    freeInjectMorphCommand& none = *madeNone;
    run(none, CommandApply);
    EXPECT_FALSE(none.lastSolved);
    EXPECT_EQ(volumes.size(), 1u);
    EXPECT_EQ(maxDistance(m->verts, before), 0.0f);
}


// Two injections built around a cheek point of the real head, as the morph panel pushes them:
// each rebuilds the region from the surface as it is, moves the point along the region's
// mean normal by k, leaves every vertex outside the region alone, reports the prism sum of
// the moved faces (support/prismvolume.h); undone in reverse order every vertex is back bit
// for bit.
TEST_F(MorphCommands, InjectionsAtAPickedPointRebuildTheirRegionAndUndoExactly) {
    ORVEX_REQUIRE_SHARED_DATA();
    const int jaw = headLandmarkVertex(2), nose = headLandmarkVertex(31);
    ASSERT_GT(jaw, 0);
    ASSERT_GT(nose, 0);
    auto head = std::make_unique<MeshOperationCls>();
    ASSERT_TRUE(head->loadMeshFromDisc(testsupport::sharedDataDir() + "/head/head_mm.obj"));
    head->buildVertFaces();
    head->buildVertNeighbors();
    head->updateVertNormals();
    MeshOperationCls* m = show(std::move(head));
    // The cheek: the vertex nearest the middle of a jaw landmark and the nose wing.
    const glm::vec3 cheek = 0.5f * (m->verts[size_t(jaw)].vert + m->verts[size_t(nose)].vert);
    int seed = 1;
    for (size_t v = 1; v < m->verts.size(); ++v)
        if (glm::distance(m->verts[v].vert, cheek) < glm::distance(m->verts[size_t(seed)].vert, cheek)) seed = int(v);
    const std::vector<VertItem> original = m->verts;

    // Shared by both commands, and by undo time it describes the second region. Undoing the first
    // injection must therefore not depend on what it holds.
    ArapCls state;
    std::vector<float> volumes;
    const ScopedConnection link{QObject::connect(getAnaloguePlastic(), &AnaloguePlastic::calculatePreVolumeforUI,
                                                 [&volumes](float v) { volumes.push_back(v); })};
    std::vector<std::unique_ptr<freeInjectMorphCommand>> commands;
    // stages[i] is the surface before command i and stages[i + 1] the surface after it, which the
    // undo loop relies on.
    std::vector<std::vector<VertItem>> stages{original};
    for (float k : {1.5f, 1.0f}) {
        SCOPED_TRACE(k);
        commands.emplace_back(morphBackends::newFreeInject(k, &state));
        freeInjectMorphCommand& c = *commands.back();
        // With a seed, a model and a ring count set, the command builds the region itself when it
        // is applied, instead of using a state that was filled beforehand. Six rings give seven
        // lists, since ring 0 is the seed alone.
        c.seed = seed;
        c.seedModel = m;
        c.ringCount = 6;
        const std::vector<VertItem> before = m->verts;
        run(c, CommandApply);
        ASSERT_TRUE(c.lastSolved);
        ASSERT_EQ(state.rings.size(), 7u);
        // The state is the region around the seed on the surface as it was.
        for (size_t i = 0; i < state.regionVertexIds.size(); ++i)
            ASSERT_EQ(std::memcmp(&state.restVertices[i].vert, &before[size_t(state.regionVertexIds[i])].vert, 12), 0);
        const glm::vec3 n = before[size_t(seed)].norm;
        EXPECT_GT(glm::dot(state.direction, n), 0.8f) << "outward, along the surface normal there";
        EXPECT_LT(glm::distance(m->verts[size_t(seed)].vert, before[size_t(seed)].vert + k * state.direction), 1e-3f);
        std::vector<char> inRegion(before.size(), 0);
        for (int id : state.regionVertexIds) inRegion[size_t(id)] = 1;
        std::vector<char> moved(before.size(), 0);
        int movedCount = 0;
        for (size_t v = 1; v < before.size(); ++v) {
            moved[v] = std::memcmp(&m->verts[v].vert, &before[v].vert, 12) != 0;
            movedCount += moved[v];
            if (!inRegion[v]) ASSERT_FALSE(moved[v]) << "vertex " << v << " outside the region moved";
        }
        EXPECT_GT(movedCount, 50);
        double prisms = 0.0, swept = 0.0;
        for (size_t f = 1; f < m->faces.size(); ++f) {
            const FaceItem& face = m->faces[f];
            // The sign of a corner index is dropped before the cast; a negative value would turn
            // into a huge index.
            const size_t a = size_t(std::abs(face.a)), b = size_t(std::abs(face.b)), cc = size_t(std::abs(face.c));
            if (!moved[a] && !moved[b] && !moved[cc]) continue;
            prisms += prismvolume::prism(before[a].vert, before[b].vert, before[cc].vert, m->verts[a].vert,
                                         m->verts[b].vert, m->verts[cc].vert);
            swept += prismvolume::swept(before[a].vert, before[b].vert, before[cc].vert, m->verts[a].vert,
                                        m->verts[b].vert, m->verts[cc].vert);
        }
        ASSERT_EQ(volumes.size(), commands.size());
        EXPECT_GT(volumes.back(), 0.0f);
        // The mesh is in millimetres and 1 ml is 1000 cubic mm, so the sum is divided by 1000; the
        // report may differ by 1 percent.
        EXPECT_NEAR(volumes.back(), prisms / 1000.0, 0.01 * prisms / 1000.0) << "the prism sum of the moved faces";
        EXPECT_GT(swept, 0.0) << "the surface went out";
        std::printf("injection %.1f at vertex %d: %d vertices moved, %.4f ml reported, prism sum %.4f ml "
                    "(%.4f ml swept)\n",
                    k, seed, movedCount, volumes.back(), prisms / 1000.0, swept / 1000.0);
        stages.push_back(m->verts);
    }
    for (size_t i = commands.size(); i-- > 0;) {
        run(*commands[i], CommandRevert);
        for (size_t v = 0; v < original.size(); ++v)
            ASSERT_EQ(std::memcmp(&m->verts[v].vert, &stages[i][v].vert, 12), 0) << "undo " << i << ", vertex " << v;
    }
}
