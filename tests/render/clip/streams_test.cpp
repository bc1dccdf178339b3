// The stream hub's reading and writing, the nearest-patch measure, the line setters and the
// refusals of bad input.
#include <QOpenGLShaderProgram>
#include <QVector2D>
#include <QVector4D>
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "cliptestmeshes.h"
#include "render/scene/drawhubs.h"
#include "render/scene/renderlayer.h"
#include "render/passes/morphrender.h"
#include "render/passes/streamanalysic.h"
#include "render/passes/streamhubs.h"
#include "tests/render/meshrender/renderfixture.h"

namespace {

// A clip owner assembled from lambdas, so each test can state its uniforms and its after-pass work
// in place. Both are optional: calling an empty std::function throws, hence the checks. The tests
// set mode to the same value they give to clipPass.
struct FnOwner : ClipPassOwner {
    std::function<void(QOpenGLShaderProgram&)> set;
    std::function<void()> after;
    int mode = 0;
    void setClipUniforms(QOpenGLShaderProgram& p) override {
        if (set) set(p);
    }
    void afterClipPass() override {
        if (after) after();
    }
    int clipMode() const override { return mode; }
};

// A flat disk of `rings` rings around `centre` (z = centre.z), appended to `m`; returns its
// area (sum of its triangles).
double addDisk(MeshOperationCls& m, const glm::vec3& centre, float radius, int rings, int segments) {
    // The centre takes the first id and the ring vertices follow it without gaps, which the id
    // formula below relies on. The faces made afterwards turn these anchors into ordinary
    // vertices.
    const int first = static_cast<int>(m.verts.size());
    cliptest::addAnchor(m, centre);
    const double kPi = 3.14159265358979323846;
    for (int r = 1; r <= rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const double a = 2 * kPi * s / segments;
            cliptest::addAnchor(m, centre + glm::vec3(radius * r / rings * std::cos(a), radius * r / rings * std::sin(a), 0));
        }
    // Ring 0 is the single centre, and the modulo closes the other rings. With 24 segments id(2,
    // 24) is first + 25, the same as id(2, 0).
    auto id = [&](int r, int s) { return r == 0 ? first : first + 1 + (r - 1) * segments + (s % segments); };
    double area = 0.0;
    auto face = [&](int a, int b, int c) {
        // The size is read before the push, so the stored index equals the face's position in the
        // list. uvSelectors grows in step, one entry a face.
        m.faces.push_back(FaceItem{a, b, c, static_cast<int>(m.faces.size())});
        m.uvSelectors.push_back(makeUVSelector(0));
        const glm::dvec3 p(m.verts[a].vert), q(m.verts[b].vert), t(m.verts[c].vert);
        // Summed from the triangles, because the straight-sided disk is smaller than its circle:
        // 24 segments at radius 10 give about 310.6 against 314.2, a gap far wider than the test's
        // relative tolerance of 1e-4.
        area += 0.5 * glm::length(glm::cross(q - p, t - p));
    };
    for (int s = 0; s < segments; ++s) face(id(0, 0), id(1, s + 1), id(1, s));
    for (int r = 1; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            face(id(r, s), id(r, s + 1), id(r + 1, s + 1));
            face(id(r, s), id(r + 1, s + 1), id(r + 1, s));
        }
    return area;
}

}  // namespace

class ClipStreams : public RenderFixture {
protected:
    void load(MeshOperationCls& m) {
        current = &m;
        mesh->genModelBuffers(m);
        mesh->bindModel(&m);
        clip->bindModel(&m);
    }
    void TearDown() override {
        // GPU buffers go first, while the base fixture is still up. The models themselves live
        // until owned_ is destroyed with the fixture.
        for (auto& m : owned_) meshRender::releaseModelBuffers(*m);
        RenderFixture::TearDown();
        current = nullptr;
        second = nullptr;
    }
    // The returned pointer stays valid when owned_ grows, since only the unique_ptrs move, not the
    // models.
    MeshOperationCls* own(std::unique_ptr<MeshOperationCls> m) {
        owned_.push_back(std::move(m));
        return owned_.back().get();
    }
    std::vector<std::unique_ptr<MeshOperationCls>> owned_;
};

TEST_F(ClipStreams, CalValueOfTwoSeparateDisksIsTheAreaOfTheNearerOne) {
    struct Case {
        float zA, zB;
    };
    for (const Case c : {Case{0.0f, 5.0f}, Case{5.0f, 0.0f}, Case{-3.0f, -8.5f}}) {
        auto m = std::make_unique<MeshOperationCls>();
        cliptest::addAnchor(*m, glm::vec3(500.0f, 500.0f, 0.0f));  // placeholder, outside the selection
        // Face 0 is a placeholder with all corners at vertex 0. It stays unselected, which is why
        // the counts below are the number of faces minus one: 264 + 180 = 444.
        m->faces.push_back(FaceItem{0, 0, 0, 0});
        m->uvSelectors.push_back(makeUVSelector(0));
        const double areaA = addDisk(*m, {-20, 0, c.zA}, 10.0f, 6, 24);
        const double areaB = addDisk(*m, {20, 3, c.zB}, 8.0f, 5, 20);
        const int centre = cliptest::addAnchor(*m, glm::vec3(0));
        m->modelMatrix = glm::scale(glm::mat4(1.0f), glm::vec3(0.01f));
        MeshOperationCls* model = own(std::move(m));
        load(*model);
        FnOwner owner;
        owner.mode = 5;
        owner.set = [&](QOpenGLShaderProgram& p) {
            p.setUniformValue("ellipse", QVector4D(float(centre), 1.0f, 1.0f, 0.9f));  // covers both disks
            p.setUniformValue("isAreaFlag", 0);
        };
        // Starts at -1, which no area can be, so the test also fails if the hook is never called.
        float value = -1.0f;
        streamAnalysic analysis;
        owner.after = [&] { value = analysis.calValue(model); };  // inside the pass, as a command does
        clip->clearClip();
        ASSERT_TRUE(clip->clipPass(&owner, 5, model));
        EXPECT_EQ(getStreamHubs()->writtenCounts[1], int(model->faces.size()) - 1) << "both disks selected";
        EXPECT_EQ(getStreamHubs()->writtenCounts[3], int(model->faces.size()) - 1) << "and measured";
        // The larger z is nearer, also below zero: with -3 and -8.5 disk A is expected. Its area
        // alone must come back, not the sum of both.
        const double nearer = c.zA > c.zB ? areaA : areaB;  // the camera looks along -z
        EXPECT_NEAR(value, nearer, 1e-4 * nearer) << "disks at z " << c.zA << " and " << c.zB;
        EXPECT_EQ(analysis.records.size(), model->faces.size() - 1);
    }
}

TEST_F(ClipStreams, EmptySelectionMeasuresZeroWithoutReading) {
    auto* grid = own(cliptest::makeGrid(6, 1.0f, {0.2f, 0.3f}));
    load(*grid);
    ASSERT_TRUE(clip->clipPass(nullptr, 0, grid));
    streamAnalysic analysis;
    // Stand for leftovers of an earlier measurement: an empty selection must clear them as well as
    // return zero.
    analysis.records.assign(3, glm::vec3(1.0f));
    EXPECT_EQ(analysis.calValue(grid), 0.0f);
    EXPECT_TRUE(analysis.records.empty());
}

TEST_F(ClipStreams, RecordsNamingNoFaceAreSkipped) {
    auto* grid = own(cliptest::makeGrid(4, 1.0f, {0.2f, 0.3f}));
    streamAnalysic analysis;
    const std::vector<glm::vec3> good{{1, 0.5f, 2}, {2, 0.5f, 2}};
    std::vector<glm::vec3> bad = good;
    // The first component names the face and the second is its measure. A 4 × 4 grid has 32 faces
    // and the placeholder, so neither 1e6 nor -4 names one. Their measures of 100 must not disturb
    // the good records, which lie on two adjoining faces and give 0.5 + 0.5 = 1.
    bad.push_back({1e6f, 100.0f, 9});
    bad.push_back({-4.0f, 100.0f, 9});
    EXPECT_FLOAT_EQ(analysis.valueOfRecords(*grid, bad), analysis.valueOfRecords(*grid, good));
    EXPECT_FLOAT_EQ(analysis.valueOfRecords(*grid, good), 1.0f);
}

TEST_F(ClipStreams, ReadFeedbackBufferReturnsExactlyTheSelectedFaces) {
    auto* grid = own(cliptest::makeGrid(30, 1.0f, {-15.0f + 0.21f, -15.0f + 0.33f}));
    const int centre = cliptest::addAnchor(*grid, {1.1f, -0.4f, 0.0f});
    load(*grid);
    for (float radius : {0.0f, 2.5f, 7.77f}) {
        FnOwner owner;
        owner.mode = 4;
        owner.set = [&](QOpenGLShaderProgram& p) { p.setUniformValue("sphere", QVector2D(float(centre), radius)); };
        clip->clearClip();
        ASSERT_TRUE(clip->clipPass(&owner, 4, grid));
        std::vector<glm::ivec4> expected;
        const glm::vec3 c = grid->verts[static_cast<std::size_t>(centre)].vert;
        for (const FaceItem& f : grid->faces) {
            bool in = false;
            // One corner strictly inside is enough to select the face, so at radius 0 none is
            // expected. std::abs drops any sign on a corner id before it is used as an index.
            for (int k = 0; k < 3; ++k) in = in || glm::distance(grid->verts[std::abs(f[k])].vert, c) < radius;
            if (in) expected.emplace_back(f.a, f.b, f.c, f.index);
        }
        // Prefilled with five wrong entries, so the read must also set the length; at radius 0 it
        // has to come back empty. Comparing whole vectors checks the order of the faces too.
        std::vector<glm::ivec4> got(5, glm::ivec4(-1));
        ASSERT_TRUE(getStreamHubs()->readFeedbackBuffer(got));
        EXPECT_EQ(got, expected) << "radius " << radius;
    }
}

TEST_F(ClipStreams, UpdateVertBufferThenReadbackVerticesReturnsTheSameBytes) {
    auto* grid = own(cliptest::makeGrid(10, 1.0f, {0.0f, 0.0f}));
    load(*grid);
    std::vector<VertItem> records(grid->verts.size());
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> any(-1000.0f, 1000.0f);
    for (VertItem& v : records) {
        float* raw = reinterpret_cast<float*>(&v);
        // Each record is filled as 16 raw floats, whatever its fields mean, since only an exact
        // round trip matters here. The fixed seed makes a failure repeatable.
        for (int i = 0; i < 16; ++i) raw[i] = any(rng);
    }
    ASSERT_TRUE(getStreamHubs()->updateVertBuffer(records, grid));
    ASSERT_TRUE(getStreamHubs()->readbackVertices(grid));
    ASSERT_EQ(grid->verts.size(), records.size());
    EXPECT_EQ(std::memcmp(grid->verts.data(), records.data(), records.size() * sizeof(VertItem)), 0);
}

TEST_F(ClipStreams, ReadbackRefusesABufferOfTheWrongSize) {
    auto* grid = own(cliptest::makeGrid(5, 1.0f, {0.0f, 0.0f}));
    load(*grid);
    // The model now has one vertex more than its buffer. Both directions must refuse the mismatch,
    // and the refused read must leave the CPU vertices as they were.
    grid->verts.push_back(grid->verts.back());  // CPU changed, GPU not re-uploaded
    grid->verts.back().vert = glm::vec3(42.0f);
    const std::vector<VertItem> before = grid->verts;
    EXPECT_FALSE(getStreamHubs()->readbackVertices(grid));
    ASSERT_EQ(grid->verts.size(), before.size());
    EXPECT_EQ(std::memcmp(grid->verts.data(), before.data(), before.size() * sizeof(VertItem)), 0);
    EXPECT_FALSE(getStreamHubs()->writeVertices(*grid));
}

TEST_F(ClipStreams, MaskPassRefusesAnUnreadableFile) {
    auto* grid = own(cliptest::makeGrid(5, 1.0f, {0.0f, 0.0f}));
    load(*grid);
    EXPECT_FALSE(getStreamHubs()->runTexturePassByFeedbackFromFile("/nonexistent/mask.png", grid));
    EXPECT_FALSE(getStreamHubs()->runTexturePassByFeedback(QImage(), grid));
}

TEST_F(ClipStreams, LineSettersUseTheFacesOfTheCurrentModel) {
    auto* grid = own(cliptest::makeGrid(6, 1.0f, {0.2f, 0.3f}));
    load(*grid);
    // The reset is a static call, not tied to this renderer. Without it, a surface line begun by
    // an earlier test could be continued here.
    clipRender::resetSurfaceLine();
    auto vertexOf = [&](MeshOperationCls& m, int face, int k) { return m.verts[std::abs(m.faces[face][k])].vert; };

    ASSERT_TRUE(clip->setAngleLine(3, 10, 20));
    ClipShape s = clip->shape();
    ASSERT_EQ(s.linePoints.size(), 16u);
    EXPECT_EQ(s.linePoints[0], vertexOf(*grid, 3, 0));
    EXPECT_EQ(s.linePoints[1], vertexOf(*grid, 10, 0));
    // Unused slots repeat the last point, which leaves only zero-length segments after the real
    // ones.
    for (int i = 2; i < 16; ++i) EXPECT_EQ(s.linePoints[i], vertexOf(*grid, 20, 0));
    EXPECT_EQ(s.clipMode, 2);
    EXPECT_TRUE(s.lineIsNew);

    // Faces 1 and 2 share the cell's diagonal: the nearest pair is a shared vertex.
    ASSERT_TRUE(clip->setSurfaceLine({1}));
    ASSERT_TRUE(clip->setSurfaceLine({2}));
    s = clip->shape();
    EXPECT_EQ(s.linePoints[0], s.linePoints[1]);
    EXPECT_EQ(s.linePoints[15], s.linePoints[1]);

    // Faces outside the model are refused and change nothing.
    const ClipShape before = clip->shape();
    // faces.size() is one past the last valid index, so this tests the boundary itself.
    EXPECT_FALSE(clip->setAngleLine(3, int(grid->faces.size()), 4));
    EXPECT_FALSE(clip->setAngleLine(-1, 2, 4));
    EXPECT_FALSE(clip->setSurfaceLine({int(grid->faces.size()) + 5}));
    EXPECT_FALSE(clip->setSurfaceLine({}));
    EXPECT_EQ(clip->shape().linePoints, before.linePoints);

    // Another model bound: its first surface line starts on its own face, not at the old
    // model's last face.
    auto* other = own(cliptest::makeGrid(3, 1.0f, {100.0f, 100.0f}));
    // resetSurfaceLine is not called here: binding another model must be enough to start a new
    // line.
    load(*other);
    ASSERT_TRUE(clip->setSurfaceLine({4}));
    s = clip->shape();
    bool onFace = false;
    for (int k = 0; k < 3; ++k) onFace = onFace || s.linePoints[0] == vertexOf(*other, 4, k);
    EXPECT_TRUE(onFace) << "line starts at (" << s.linePoints[0].x << ", " << s.linePoints[0].y << ")";
}

// The drawn line: the angle's three points, a surface line's points from its start (a new
// start after the reset), and the line pass cuts the grid along it only (stream 2).
TEST_F(ClipStreams, TheLinePassCutsAlongTheDrawnLine) {
    auto* grid = own(cliptest::makeGrid(6, 1.0f, {0.2f, 0.3f}));
    load(*grid);
    auto first = [&](int face) { return grid->verts[std::abs(grid->faces[face][0])].vert; };
    ASSERT_TRUE(clip->setAngleLine(3, 30, 60));
    EXPECT_EQ(clip->shape().drawnLine, (std::vector<glm::vec3>{first(3), first(30), first(60)}));

    clipRender::resetSurfaceLine();
    for (int face : {1, 40, 70}) ASSERT_TRUE(clip->setSurfaceLine({face}));
    const std::vector<glm::vec3> line = clip->shape().drawnLine;
    // The start, then the vertex of each later pick's face nearest the last face.
    ASSERT_EQ(line.size(), 3u);
    auto onFace = [&](const glm::vec3& p, int face) {
        for (int k = 0; k < 3; ++k)
            if (p == grid->verts[std::abs(grid->faces[face][k])].vert) return true;
        return false;
    };
    EXPECT_TRUE(onFace(line.front(), 1));
    EXPECT_TRUE(onFace(line.back(), 70));

    ASSERT_TRUE(clip->drawStoredLine());
    streamHubs* s = getStreamHubs();
    std::vector<glm::vec3> cut(static_cast<std::size_t>(s->writtenCounts[2]));
    ASSERT_GT(cut.size(), 4u);
    // 12 bytes a point: three 4-byte floats, packed without padding.
    ASSERT_TRUE(s->readStream(2, cut.size() * 12, cut.data()));
    EXPECT_EQ(s->writtenCounts[0], int(grid->faces.size())) << "every face stays shown";
    auto toLine = [&](const glm::vec3& p) {
        float best = 1e9f;
        for (std::size_t i = 0; i + 1 < line.size(); ++i) {
            const glm::vec3 d = line[i + 1] - line[i];
            // Clamping t measures to the segment's nearer end when the foot of the perpendicular
            // lies beyond it: for the segment (0, 0) to (2, 0) and the point (3, 1), t = 6 / 4 is
            // cut to 1 and the distance is about 1.41. The picked faces lie apart, so d is not
            // zero.
            const float t = glm::clamp(glm::dot(p - line[i], d) / glm::dot(d, d), 0.0f, 1.0f);
            best = std::min(best, glm::distance(p, line[i] + t * d));
        }
        return best;
    };
    for (const glm::vec3& p : cut) EXPECT_LT(toLine(p), 1e-3f) << p.x << " " << p.y << " " << p.z;

    // Without a stored line the pass does not run.
    clip->clearClip();
    EXPECT_FALSE(clip->drawStoredLine());
}

TEST_F(ClipStreams, SettersOnAnotherThreadDoNotDisturbPasses) {
    auto* grid = own(cliptest::makeGrid(20, 1.0f, {0.2f, 0.3f}));
    load(*grid);
    std::atomic<bool> stop{false};
    std::thread setter([&] {
        int i = 0;
        while (!stop.load()) {
            // The modulos vary the input from turn to turn yet keep it valid: the face ids reach
            // at most 80, well within the 800 faces of a 20 × 20 grid.
            clip->setSegmentProject({1, 0, 0}, {5.0f + (i % 7), 0, 0}, {5.0f + (i % 7), 10, 0});
            clip->setAngleLine(1 + i % 50, 2 + i % 60, 3 + i % 70);
            clip->setSurfaceLine({1 + i % 80});
            clip->setRayLine({1, 1, 10}, {0, 0, -1});
            ++i;
        }
    });
    for (int pass = 0; pass < 100; ++pass) ASSERT_TRUE(clip->clipPass(nullptr, 0, grid));
    stop = true;
    setter.join();
    EXPECT_EQ(getStreamHubs()->writtenCounts[0], int(grid->faces.size())) << "these modes keep every face";
}

TEST_F(ClipStreams, TheRenderLayerMakesAMorphRenderer) {
    SceneRendererSet set = makeSceneRenderers(scene, programDrawHubs());
    // dynamic_cast gives null for an empty pointer and for another type, so each check covers both
    // cases.
    EXPECT_NE(dynamic_cast<morphRender*>(set.morphRenderer.get()), nullptr);
    EXPECT_NE(dynamic_cast<clipRender*>(set.clipRenderer.get()), nullptr);
}
