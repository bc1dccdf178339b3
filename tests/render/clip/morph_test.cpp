// The vertex clip pass (sphere weights, ray distances to a second model) and the GPU morph
// on the real head scan: moved by weight × displacement, everything else unchanged, normals
// as the CPU computes them, undone by the opposite displacement.
#include <QFile>
#include <QOpenGLShaderProgram>
#include <QTextStream>
#include <QVector2D>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include "clipreference.h"
#include "cliptestmeshes.h"
#include "render/scene/morphparamssync.h"
#include "render/passes/morphrender.h"
#include "render/passes/streamhubs.h"
#include "tests/render/meshrender/renderfixture.h"
#include "support/testsupport.h"

namespace {

// Hands one sphere to both passes, under the uniform name each of them uses. The centre travels as
// a vertex id stored in a float, not as a position, so it must name a vertex of the bound model.
struct SphereOwner : ClipPassOwner {
    int centre = 0;
    float radius = 0.0f;
    void setClipUniforms(QOpenGLShaderProgram& p) override {
        p.setUniformValue("sphere", QVector2D(float(centre), radius));
    }
    void setVertClipUniforms(QOpenGLShaderProgram& p) override {
        p.setUniformValue("clip_sphere", QVector2D(float(centre), radius));
    }
    int clipMode() const override { return 4; }
};

// Reads as many records as stream 0 reports written and indexes them by vertex. emplace refuses a
// key that is already there, so a vertex captured twice fails the test instead of silently losing
// one of its weights.
std::map<int, float> readPairs() {
    std::vector<MorphPair> pairs;
    EXPECT_TRUE(getStreamHubs()->readMorphRecords(getStreamHubs()->writtenCounts[0], pairs));
    std::map<int, float> out;
    for (const MorphPair& p : pairs) EXPECT_TRUE(out.emplace(p.vertex, p.weight).second) << "vertex " << p.vertex << " twice";
    return out;
}

}  // namespace

class ClipMorph : public RenderFixture {
protected:
    // The base runs first, because the morph renderer is built from the fixture's scene and clip
    // renderer.
    void SetUp() override {
        RenderFixture::SetUp();
        morph = std::make_unique<morphRender>(scene, clip.get());
    }
    // The models are kept by the fixture (keep()), which releases their GPU objects before
    // it destroys them.
    void TearDown() override {
        // The morph renderer was given a raw pointer to clip, so it goes before the base fixture
        // is torn down.
        morph.reset();
        RenderFixture::TearDown();
    }
    // Uploads the model and binds it to both renderers, so the last model loaded is the one left
    // bound. It does not touch current, which the tests set themselves.
    void load(MeshOperationCls& m) {
        mesh->genModelBuffers(m);
        mesh->bindModel(&m);
        clip->bindModel(&m);
    }
    std::unique_ptr<morphRender> morph;
};

TEST_F(ClipMorph, SphereWeightsInsideAndNothingOutside) {
    MeshOperationCls* grid = keep(cliptest::makeGrid(40, 1.0f, {-20.0f + 0.31f, -20.0f + 0.27f}));
    SphereOwner owner;
    owner.centre = cliptest::addAnchor(*grid, {0.6f, -1.3f, 0.0f});
    current = grid;
    load(*grid);
    // Radius 0 must select nothing, not even the centre itself: its distance is 0, and 0 < 0 is
    // false.
    for (float radius : {0.0f, 3.21f, 11.7f}) {
        owner.radius = radius;
        ASSERT_TRUE(clip->vertClipPass(&owner, 4));
        const std::map<int, float> pairs = readPairs();
        const glm::dvec3 c(grid->verts[static_cast<std::size_t>(owner.centre)].vert);
        std::size_t inside = 0;
        for (std::size_t v = 0; v < grid->verts.size(); ++v) {
            const double d = glm::distance(glm::dvec3(grid->verts[v].vert), c);
            const auto it = pairs.find(static_cast<int>(v));
            if (d < radius) {
                ++inside;
                ASSERT_NE(it, pairs.end()) << "vertex " << v << " inside radius " << radius;
                EXPECT_NEAR(it->second, cref::sphereWeight(d, radius), 1e-5) << "vertex " << v;
            } else {
                EXPECT_EQ(it, pairs.end()) << "vertex " << v << " outside radius " << radius;
            }
        }
        // The loop looks up only ids of the model's own vertices; the equal count also rules out
        // pairs whose id lies outside the model.
        EXPECT_EQ(pairs.size(), inside);
        if (radius == 0.0f) EXPECT_TRUE(pairs.empty());
    }
}

TEST_F(ClipMorph, RayAgainstTheGridShiftedAlongItsNormal) {
    MeshOperationCls* a = keep(cliptest::makeGrid(30, 1.0f, {-15.0f + 0.4f, -15.0f + 0.1f}));
    // The same grid raised by 3 mm, so every grid vertex of a has a partner straight above it and
    // the expected ray distance is 3 throughout.
    MeshOperationCls* b = keep(cliptest::makeGrid(30, 1.0f, {-15.0f + 0.4f, -15.0f + 0.1f}, 3.0f));
    current = a;
    load(*a);
    // Without a second model the pass is refused.
    EXPECT_FALSE(clip->vertClipPass(nullptr, 15));
    EXPECT_EQ(getStreamHubs()->writtenCounts[0], 0);
    second = b;
    load(*b);
    // load(*b) has just bound b for clipping, so a is bound again; otherwise the pass would run
    // over b's vertices.
    clip->bindModel(a);
    ASSERT_TRUE(clip->vertClipPass(nullptr, 15));
    const std::map<int, float> pairs = readPairs();
    EXPECT_EQ(pairs.size(), a->verts.size()) << "every vertex is written";
    for (std::size_t v = 1; v < a->verts.size(); ++v) {
        const auto it = pairs.find(static_cast<int>(v));
        ASSERT_NE(it, pairs.end());
        // Only the size is compared, so the sign of the distance is left open.
        EXPECT_NEAR(std::abs(it->second), 3.0f, 1e-4f) << "vertex " << v;
    }
}

TEST_F(ClipMorph, EmptySelectionStillRecomputesTheNormals) {
    MeshOperationCls* grid = keep(cliptest::makeGrid(8, 1.0f, {0.2f, 0.1f}));
    grid->buildVertFaces();
    // Set before load, so the wrong normal is uploaded as well. It lies in the grid's plane, so a
    // z component of size 1 afterwards shows that the normal was recomputed.
    grid->verts[5].norm = glm::vec3(1, 0, 0);  // stale normal
    SphereOwner owner;
    owner.centre = 5;
    owner.radius = 0.0f;
    current = grid;
    load(*grid);
    ASSERT_TRUE(clip->vertClipPass(&owner, 4));
    morphParamsSync sync;
    sync.renderer = morph.get();
    ASSERT_TRUE(sync.readbackParams());
    EXPECT_TRUE(sync.pairs.empty());
    sync.sightNorm = glm::vec3(0, 0, 2);
    ASSERT_TRUE(sync.uploadParams());
    ASSERT_TRUE(sync.applyMorph());
    EXPECT_NEAR(std::abs(grid->verts[5].norm.z), 1.0f, 1e-6f);
}

TEST_F(ClipMorph, SphereMorphOnTheRealHead) {
    ORVEX_REQUIRE_SHARED_DATA();
    const QString dir = testsupport::sharedDataDir() + "/head/";
    const int vertex30 = cliptest::realHeadLandmarkVertex((dir + "landmarks.csv").toStdString(), 30);
    ASSERT_GT(vertex30, 0);
    MeshOperationCls* head = keep(std::make_unique<MeshOperationCls>());
    ASSERT_TRUE(head->loadMeshFromDisc(dir + "head_mm.obj"));
    head->buildVertFaces();
    head->updateVertNormals();
    current = head;
    load(*head);
    const std::vector<VertItem> before = head->verts;

    SphereOwner owner;
    owner.centre = vertex30;
    owner.radius = 10.0f;
    const glm::vec3 displacement(0, 0, 2);
    // Runs one full morph and returns its pairs. Without replay both clip passes run first, since
    // readbackParams fetches what the vertex pass captured. With replay the stored pairs are used
    // and no selection is made: after a morph the vertices have moved, so a new selection could
    // give other weights.
    auto runMorph = [&](const glm::vec3& d, std::vector<MorphPair>* replay) {
        morphParamsSync sync;
        sync.renderer = morph.get();
        if (replay) {
            sync.pairs = *replay;
        } else {
            EXPECT_TRUE(clip->clipPass(&owner, 4, nullptr));
            EXPECT_TRUE(clip->vertClipPass(&owner, 4));
            EXPECT_TRUE(sync.readbackParams());
        }
        sync.sightNorm = d;
        EXPECT_TRUE(sync.uploadParams());
        EXPECT_TRUE(sync.applyMorph());
        return sync.pairs;
    };
    std::vector<MorphPair> pairs = runMorph(displacement, nullptr);
    ASSERT_GT(pairs.size(), 10u);

    const glm::vec3 c = before[static_cast<std::size_t>(vertex30)].vert;
    std::map<int, float> weight;
    for (const MorphPair& p : pairs) weight[p.vertex] = p.weight;
    for (std::size_t v = 0; v < before.size(); ++v) {
        const double dist = glm::distance(glm::dvec3(before[v].vert), glm::dvec3(c));
        const auto it = weight.find(static_cast<int>(v));
        if (it == weight.end()) {
            EXPECT_GE(dist, 10.0) << "vertex " << v << " inside the sphere was not moved";
            // Unselected vertices are compared bit for bit: they must be untouched, not merely
            // close.
            EXPECT_EQ(std::memcmp(&head->verts[v].vert, &before[v].vert, sizeof(glm::vec3)), 0) << "vertex " << v;
        } else {
            EXPECT_LT(dist, 10.0);
            EXPECT_NEAR(it->second, cref::sphereWeight(dist, 10.0), 1e-5);
            // A vertex of weight 0.25, for example, moves 0.5 mm along z under the displacement
            // (0, 0, 2).
            const glm::vec3 expected = before[v].vert + it->second * displacement;
            EXPECT_LT(glm::distance(head->verts[v].vert, expected), 1e-5f) << "vertex " << v;
        }
    }
    // Normals: those of the same morph done on the CPU.
    std::vector<VertItem> cpu = before;
    for (const MorphPair& p : pairs) cpu[static_cast<std::size_t>(p.vertex)].vert += p.weight * displacement;
    head->updateVertNormals(cpu);
    for (std::size_t v = 0; v < cpu.size(); ++v)
        EXPECT_LT(glm::distance(cpu[v].norm, head->verts[v].norm), 1e-5f) << "vertex " << v;
    // Saved because readbackVertices overwrites head->verts with the GPU's records; the two sets
    // are then compared byte for byte.
    const std::vector<VertItem> cpuAfter = head->verts;
    ASSERT_TRUE(getStreamHubs()->readbackVertices(head));
    EXPECT_EQ(std::memcmp(head->verts.data(), cpuAfter.data(), cpuAfter.size() * sizeof(VertItem)), 0)
        << "GPU and CPU vertex records agree";

    // The opposite displacement with the same pairs restores the positions.
    runMorph(-displacement, &pairs);
    // A tolerance is needed here: adding and then subtracting the same offset in floats need not
    // give back the same bits.
    for (std::size_t v = 0; v < before.size(); ++v)
        EXPECT_LT(glm::distance(head->verts[v].vert, before[v].vert), 1e-5f) << "vertex " << v;
}

TEST_F(ClipMorph, PendingMorphOfTheRendererRunsOnce) {
    MeshOperationCls* grid = keep(cliptest::makeGrid(10, 1.0f, {0.2f, 0.1f}));
    grid->buildVertFaces();
    current = grid;
    load(*grid);
    const std::vector<VertItem> before = grid->verts;
    morphParamsSync sync;
    // render() must take the pending morph and clear this pointer, so that a later frame does not
    // apply it again.
    morph->pendingMorph = &sync;
    morph->pendingCommand = nullptr;
    morph->render();  // vertex pass in mode 0 selects nothing: positions unchanged
    EXPECT_EQ(morph->pendingMorph, nullptr);
    EXPECT_TRUE(sync.pairs.empty());
    for (std::size_t v = 0; v < before.size(); ++v) EXPECT_EQ(grid->verts[v].vert, before[v].vert);
}
