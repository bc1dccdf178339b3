// The chest analysis on the offscreen context with the synthetic chest scan: the depth
// colour map (values, the front-most point and the apexes, no spread left uncoloured), the contour capture
// against the plane through the most prominent landmark, the dimension-line labels (front
// set against the landmark distances, the second model one view to the right) and the
// display's clearing of renders between options, and the prosthesis drawn by the chest
// overlay.
#include <QOpenGLFunctions_4_5_Core>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "core/mesh/chestprosthesismesh.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/overlays/chestanalysisdisplay.h"
#include "render/overlays/chestmarkrender.h"
#include "render/overlays/chestprosthesisdraw.h"
#include "render/views/depthcolorview.h"
#include "render/scene/drawhubs.h"
#include "render/overlays/markrender.h"
#include "tests/render/meshrender/meshfixtures.h"
#include "tests/render/meshrender/renderfixture.h"
#include "tests/render/renderscene/glharness.h"
#include "render/passes/streamhubs.h"
#include "support/chestfixture.h"
#include "support/scopedbodytype.h"
#include "support/scopedtable.h"
#include "support/testsupport.h"
#include "core/chest/chestlandmarks.h"

using namespace std::chrono_literals;

class ChestRender : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        marks = std::make_unique<markRender>(scene, programDrawHubs());
        marks->isFaceScan = [] { return false; };
        marks->isChestScan = [] { return true; };
        markLabelSignals().multiLableConstruction = [this](const QString& s) { built.push_back(s); };
        markLabelSignals().multiLableMove = [this](const QString& s) { moved.push_back(s); };
    }
    void TearDown() override {
        marks.reset();
        current = second = nullptr;
        RenderFixture::TearDown();
    }
    // The synthetic chest read back from its model file (front view set), on the GPU.
    MeshOperationCls* loadChest(bool upload = true) {
        if (!dir.isValid() || !QFileInfo::exists(dir.filePath("chest.kiq")))
            EXPECT_TRUE(chestfix::writeChestFixture(dir.filePath("chest")));
        auto m = std::make_unique<MeshOperationCls>();
        EXPECT_TRUE(m->loadDtStream(QFile::encodeName(dir.filePath("chest.kiq")).toStdString()));
        m->texture = QImage(dir.filePath("chest.jpg"));
        m->setViewMode(1);
        MeshOperationCls* out = keep(std::move(m));
        if (upload) loadToGpu(*out);
        return out;
    }
    // Runs `work` on a worker thread (as the GUI thread of the program) while this thread
    // runs the scene's frames (as its render thread), until the work has returned.
    ChestAnalysisOutcome withFrames(const std::function<ChestAnalysisOutcome()>& work) {
        std::atomic<bool> done{false};
        ChestAnalysisOutcome result = ChestAnalysisOutcome::Unavailable;
        std::thread worker([&] {
            result = work();
            done.store(true);
        });
        target->bind();
        while (!done.load()) {
            scene.renderFrame();
            // Not a wait for a result (the loop ends on `done`): the frame interval of this
            // stand-in render thread, so the worker's polls of the scene get the lock between
            // frames as they do between the program's vsync-paced frames.
            std::this_thread::sleep_for(2ms);
        }
        worker.join();
        return result;
    }
    QPoint pixelOf(const MeshOperationCls& m, const glm::vec3& p) { return framebufferPixelOf(m.modelMatrix, p, W, H); }

    QTemporaryDir dir;
    std::unique_ptr<markRender> marks;
    std::vector<QString> built, moved;
    ScopedBodyType chestScan{2};
    ScopedTable<MarkLabelSignals> savedLabels{markLabelSignals(), ScopedTable<MarkLabelSignals>::kClear};
};

TEST_F(ChestRender, DepthColourSpansTheBarFromTheFrontMostPoint) {
    W = H = 240;
    resizeView(W, H);
    MeshOperationCls* chest = loadChest();
    current = chest;
    mesh->viewOptions = {false, false, false, false};
    mesh->uploadColorBar();
    drawFrame().mirrored().save(testsupport::artifactsDir() + "/chestrender-front.png");
    target->bind();
    DepthColorFrame out;
    ASSERT_TRUE(drawDepthColorFrame(scene, *mesh, *pick, &out, true));
    target->image().mirrored().save(testsupport::artifactsDir() + "/chestrender-depth.png");
    ASSERT_TRUE(out.range.spread);
    std::vector<float> heights;
    pick->readAll(heights, true);
    ASSERT_EQ(heights.size(), out.values.size());
    int surface = 0;
    for (size_t i = 0; i < heights.size(); ++i) {
        if (heights[i] == 0.0f) continue;
        ++surface;
        ASSERT_GE(out.values[i], -1.0f - 1e-5f) << i;
        ASSERT_LE(out.values[i], 1.0f + 1e-5f) << i;
    }
    EXPECT_GT(surface, W * H / 4);
    // Every vertex of the torso is in view, so the bar spans the vertices' depths along the
    // depth axis: the front-most vertex at -1, each landmark at 1 - 2 (d - min) / (max - min).
    const glm::vec3 z = chest->getCsysZ();
    float lo = 1e9f, hi = -1e9f;
    size_t front = 1;
    for (size_t v = 1; v < chest->verts.size(); ++v) {
        const float d = glm::dot(z, chest->verts[v].vert);
        lo = std::min(lo, d);
        if (d > hi) hi = d, front = v;
    }
    auto valueAt = [&](const glm::vec3& p) {
        const QPoint px = pixelOf(*chest, p);
        return out.values[size_t(px.y()) * size_t(W) + size_t(px.x())];
    };
    EXPECT_NEAR(valueAt(chest->verts[front].vert), -1.0f, 0.02f);
    // The breasts point along the depth axis, so their apexes (L1, L2) are the front-most
    // points of the scan: -1 on the map.
    for (int k : {1, 2})
        EXPECT_NEAR(valueAt(chest->verts[size_t(chest->fmi[size_t(k)])].vert), -1.0f, 0.01f) << "apex " << k;
    for (int k = 0; k < 5; ++k) {
        const glm::vec3 p = chest->verts[size_t(chest->fmi[size_t(k)])].vert;
        EXPECT_NEAR(valueAt(p), 1.0f - 2.0f * (glm::dot(z, p) - lo) / (hi - lo), 0.03f) << "landmark " << k;
    }
}

TEST_F(ChestRender, DepthColourWithoutSpreadLeavesTheModelUncoloured) {
    MeshOperationCls* quad = keep(fixtures::makeQuad(0.8f));
    quad->center = glm::vec3(0, 0, -3);  // every surface depth is the same
    current = quad;
    loadToGpu(*quad);
    target->bind();
    GLint before = 0;
    glharness::gl()->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &before);
    DepthColorFrame out;
    EXPECT_FALSE(drawDepthColorFrame(scene, *mesh, *pick, &out, true));
    EXPECT_FALSE(out.range.spread);
    EXPECT_TRUE(out.values.empty());
    GLint after = 0;
    glharness::gl()->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &after);
    EXPECT_EQ(after, before);
    // No surface at all: the same.
    current = nullptr;
    EXPECT_FALSE(drawDepthColorFrame(scene, *mesh, *pick, &out, true));
}

TEST_F(ChestRender, ContoursLieAtTheLevelsBehindTheProminentLandmark) {
    MeshOperationCls* chest = loadChest();
    current = chest;
    const int slot = chestProminentIndex(chestProminentCandidates(*chest), chest->getCsysZ());
    EXPECT_TRUE(slot == 1 || slot == 2) << "prominent slot " << slot;
    const glm::vec3 p = chest->verts[size_t(chest->fmi[size_t(slot)])].vert;
    const glm::vec3 n = chest->getCsysZ();
    clip->setIsohypsePlane(n, p);
    clip->setClipMode(3);
    ASSERT_TRUE(clip->clipPass(nullptr, 3, chest));
    streamHubs* s = getStreamHubs();
    ASSERT_EQ(s->generatedCounts[2], s->writtenCounts[2]) << "contour capture overflowed";
    std::vector<glm::vec3> points(size_t(s->writtenCounts[2])), levels(size_t(s->writtenCounts[3]));
    ASSERT_TRUE(s->readStream(2, points.size() * 12, points.data()));
    ASSERT_TRUE(s->readStream(3, levels.size() * 12, levels.data()));
    ASSERT_GT(points.size(), 200u);
    ASSERT_EQ(levels.size(), points.size());
    // The levels of the contour pass: 0, 2.1, 4.3, 6.6, ... (the step starts at 2.1 and grows
    // by 0.1 after each level).
    std::vector<float> allowed;
    for (int k = 0; k < 200; ++k) allowed.push_back(2.1f * float(k) + 0.05f * float(k) * float(k - 1));
    std::set<int> seen;
    for (size_t i = 0; i < points.size(); ++i) {
        const float level = levels[i].x;
        const auto it = std::min_element(allowed.begin(), allowed.end(),
                                         [level](float a, float b) { return std::abs(a - level) < std::abs(b - level); });
        ASSERT_NEAR(*it, level, 1e-3f) << "point " << i;
        seen.insert(int(it - allowed.begin()));
        ASSERT_LT(std::abs(glm::dot(n, points[i]) - glm::dot(n, p) + level), 1e-3f) << "point " << i;
    }
    EXPECT_GE(seen.size(), 10u);
}

TEST_F(ChestRender, FrontSetLabelsAreTheLandmarkDistances) {
    MeshOperationCls* chest = loadChest(false);
    current = chest;
    chestMarkRender overlay(*marks, scene, programDrawHubs());
    overlay.update(chest);
    ASSERT_EQ(overlay.labels[0].size(), 9u);
    ASSERT_EQ(overlay.lines[0].size(), 27u);
    // The distances between the generator's landmarks (the reading keeps them up to a turn).
    const chestfix::ChestFixture f = chestfix::makeChestFixture();
    const auto text = [](float d) { return QString::number(double(d), 'f', 2); };
    EXPECT_EQ(overlay.labels[0][0].text, text(glm::distance(f.landmarks[0], f.landmarks[1])));
    EXPECT_EQ(overlay.labels[0][1].text, text(glm::distance(f.landmarks[0], f.landmarks[2])));
    EXPECT_EQ(overlay.labels[0][2].text, text(glm::distance(f.landmarks[1], f.landmarks[2])));
    // Side measures of landmarks 2 and 4 across the lateral axis: L4 lies 70 mm straight below L2
    // on the bare torso, so the vertical component is near 70 and the depth one is the cap.
    EXPECT_NEAR(overlay.labels[0][3].text.toDouble(),
                std::hypot(overlay.labels[0][4].text.toDouble(), overlay.labels[0][5].text.toDouble()), 0.02);

    built.clear();
    getCamera()->getMatrix();
    overlay.showMeasureSet(0, chest);
    ASSERT_EQ(built.size(), 1u);
    const QStringList parts = built[0].split(';', Qt::SkipEmptyParts);
    ASSERT_EQ(parts.size(), 9);
    EXPECT_EQ(parts[2], overlay.labels[0][0].text);
    EXPECT_EQ(parts[5], overlay.labels[0][1].text);
    EXPECT_EQ(parts[8], overlay.labels[0][2].text);
    EXPECT_TRUE(marks->hasOverlay());
}

TEST_F(ChestRender, SecondModelLabelsSitOneViewToTheRight) {
    MeshOperationCls* a = loadChest(false);
    MeshOperationCls* b = loadChest(false);
    current = a;
    second = b;
    chestMarkRender overlay(*marks, scene, programDrawHubs());
    overlay.update(a);
    ASSERT_EQ(overlay.labels[1].size(), 9u);
    getCamera()->getMatrix();
    const QString text = overlay.measureLabelText(b, 0, 3, false);
    const QStringList v = text.split(';', Qt::SkipEmptyParts);
    ASSERT_EQ(v.size(), 12);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(v[6 + 2 * k].toDouble(), v[2 * k].toDouble() + getCamera()->width, 1e-3) << k;
        EXPECT_NEAR(v[7 + 2 * k].toDouble(), v[2 * k + 1].toDouble(), 1e-3) << k;
    }
}

TEST_F(ChestRender, EachOptionClearsTheRendersOfTheOneBefore) {
    MeshOperationCls* chest = loadChest();
    current = chest;
    ChestAnalysisServices s;
    s.scene = &scene;
    s.marks = marks.get();
    s.clip = clip.get();
    chestMarkRender overlay(*marks, scene, programDrawHubs());
    overlay.update(chest);
    s.overlay = [&overlay] { return &overlay; };
    s.depthColorFrame = [] { return true; };
    s.multiLabelConstruction = [this](const QString& t) { built.push_back(t); };
    s.waitLimit = 60000ms;  // generous: a loaded machine draws slowly
    ChestAnalysisDisplay display(s);
    auto show = [&](int option) { return withFrames([&] { return display.show(option); }); };
    EXPECT_EQ(show(4), ChestAnalysisOutcome::Shown);
    EXPECT_EQ(show(4), ChestAnalysisOutcome::Shown);
    EXPECT_TRUE(scene.hasOverlayRender("isohypse"));
    EXPECT_TRUE(scene.hasViewRender("isohypse"));
    EXPECT_EQ(clip->shape().clipMode, 3);
    EXPECT_EQ(show(3), ChestAnalysisOutcome::Shown);
    EXPECT_FALSE(scene.hasOverlayRender("isohypse"));
    EXPECT_FALSE(scene.hasViewRender("isohypse"));
    EXPECT_TRUE(scene.hasViewRender("depthColor"));
    EXPECT_EQ(clip->shape().clipMode, 0);
    EXPECT_EQ(show(0), ChestAnalysisOutcome::Shown);
    EXPECT_FALSE(scene.hasViewRender("depthColor"));
    EXPECT_TRUE(marks->hasOverlay());
    // Option 7 only clears.
    EXPECT_EQ(show(7), ChestAnalysisOutcome::Cleared);
    EXPECT_FALSE(marks->hasOverlay());
    EXPECT_FALSE(scene.hasViewRender("depthColor"));
    EXPECT_FALSE(scene.hasOverlayRender("isohypse"));
    // -100 removes the labels.
    built.clear();
    show(int(uint32_t(-100)));
    ASSERT_FALSE(built.empty());
    EXPECT_EQ(built.back(), " ");
}

// Without frames the render scene never becomes idle: every wait of the display ends at its
// limit with a log line instead of blocking the caller for good.
TEST_F(ChestRender, WaitsEndAtTheirLimitWithoutFrames) {
    MeshOperationCls* chest = loadChest();
    current = chest;
    ChestAnalysisServices s;
    s.scene = &scene;
    s.marks = marks.get();
    s.clip = clip.get();
    s.depthColorFrame = [] { return true; };
    s.waitLimit = 300ms;
    ChestAnalysisDisplay display(s);
    testsupport::LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(display.show(4), ChestAnalysisOutcome::TimedOut);
    EXPECT_EQ(display.show(3), ChestAnalysisOutcome::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_TRUE(log.contains("chestAnalysis: the render scene did not become idle within 300 ms"));
}

// The prosthesis as the chest overlay draws it: the overlay is made on demand, the half ball
// placed on the scan goes up through it, and its footprint is the very image of a drawing
// of its own (the same pixels), grey under landmark 2 and black in the corner.
TEST_F(ChestRender, OverlayDrawsTheProsthesisOverLandmarkTwo) {
    MeshOperationCls* chest = loadChest();
    current = chest;
    chestMarkRender* overlay = chestMarkRender::of(marks.get(), true);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(chestMarkRender::of(marks.get()), overlay);
    EXPECT_EQ(chestMarkRender::of(nullptr, true), nullptr);
    ChestProsthesisMesh p;
    ASSERT_TRUE(p.loadMesh(testsupport::sourceDir() + "/resources/mesh/halfBall300cc.obj", *chest));
    EXPECT_FALSE(overlay->drawProsthesis(p.modelMatrix)) << "nothing uploaded yet";
    ASSERT_TRUE(overlay->uploadProsthesis(p));
    EXPECT_EQ(overlay->prosthesisDraw().vertexCount(), int(p.vertices.size()));

    const QString viaOverlay = dir.filePath("overlay.bmp"), own = dir.filePath("own.bmp");
    ASSERT_TRUE(overlay->prosthesisFootprint(p.modelMatrix, W, H, viaOverlay));
    ChestProsthesisDraw plain;
    ASSERT_TRUE(plain.upload(p));
    ASSERT_TRUE(renderProsthesisFootprint(plain, getCamera()->getMatrix(), p.modelMatrix, W, H, own));
    plain.release();
    const QImage a(viaOverlay), b(own);
    ASSERT_EQ(a.size(), QSize(W, H));
    EXPECT_EQ(a, b);
    // Image row r is framebuffer row r.
    const glm::vec3 l2 = chest->verts[size_t(chest->fmi[2])].vert;
    const QPoint at = framebufferPixelOf(chest->modelMatrix, l2, W, H);
    ASSERT_TRUE(a.rect().contains(at)) << at.x() << "," << at.y();
    EXPECT_GT(qRed(a.pixel(at)), 25);
    EXPECT_EQ(qRed(a.pixel(at)), qBlue(a.pixel(at)));
    EXPECT_EQ(qRed(a.pixel(1, 1)), 0);

    // Drawn into the view with the depth test back on afterwards.
    target->bind();
    QOpenGLFunctions_4_5_Core* f = glharness::gl();
    f->glViewport(0, 0, W, H);
    f->glClearColor(0, 0, 0, 1);
    f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    f->glEnable(GL_DEPTH_TEST);
    EXPECT_TRUE(overlay->drawProsthesis(p.modelMatrix));
    EXPECT_TRUE(f->glIsEnabled(GL_DEPTH_TEST));
    EXPECT_GT(target->pixel(at.x(), at.y()).red(), 0);
}
