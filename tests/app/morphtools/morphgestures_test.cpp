// The morph tools of morphBackends with a pick that answers from a rule (a point at
// x >= 1000 misses the model; otherwise it hits face 1 + x mod 40) and a render thread
// whose renderers only record; the mirror plane's storage and fallback, the plane view's
// registration and the model settings.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/measuretools/measurefixture.h"
#include "app/undostack/renderthread.h"
#include "app/commands/freeinjectmorphcommand.h"
#include "app/commands/laplacianmorphcommand.h"
#include "app/commands/meshsmoothmorphcommand.h"
#include "app/commands/spheremorphcommand.h"
#include "app/commands/tubemorphcommand.h"
#include "app/commands/undobackends.h"
#include "core/deformation/arapcls.h"
#include "core/records/jsonhubs.h"
#include "app/simulation/morphbackends.h"
#include "app/wiring/viewwiring.h"
#include "render/scene/camera.h"
#include "tests/render/renderscene/fakerenderers.h"
#include "support/testsupport.h"

using namespace std::chrono_literals;

namespace {

// Stands in for the pick: x = 6 gives face 7, x = 17 gives face 18, and x from 1000 on gives -1
// for a miss. Ids run from 1 to 40 and so stay within the 50 faces of the grid.
float faceOf(const PickPoint& p) { return p.x >= 1000 ? -1.0f : float(1 + p.x % 40); }

// Runs the morph tools on the test thread against a real render thread with recording renderers.
// The scene hub and the undo stack are shared by the whole process, so SetUp and TearDown have to
// put both into a known state around each test.
class MorphGestures : public ::testing::Test {
protected:
    void SetUp() override {
        model = measuretest::makeGrid(5, 1.0f, glm::vec2(0.0f));  // 50 faces
        model->buildVertFaces();
        model->buildVertNeighbors();
        scene = getRenderHubs();
        scene->setWaitLimits({20000ms, 20000ms});
        scene->setModelSource({[this] { return model.get(); }, [] { return nullptr; }, {}});
        render = std::make_unique<TestRenderThread>([this] { return makeFakeRenderers(calls); });
        ASSERT_TRUE(render->ready());
        getUndoBackends()->clear();
        mb.pickIdsService = [](const std::vector<PickPoint>& pts) {
            std::vector<float> ids;
            for (const PickPoint& p : pts) ids.push_back(faceOf(p));
            return ids;
        };
    }
    // The order matters. Open gestures and pushed commands go first, then the render thread works
    // off what is queued, then it ends, and only after that are the disposed commands freed. The
    // model source captures this fixture, so it is replaced before the model goes.
    void TearDown() override {
        mb.clearPickxy();
        getUndoBackends()->clear();
        ASSERT_TRUE(scene->waitIdle(60000ms));
        render.reset();
        ClipMorphCommand::purgeDisposed();
        scene->setModelSource({[] { return nullptr; }, [] { return nullptr; }, {}});
    }
    int firstVertex(int face) const { return model->faces[size_t(face)].a; }
    int stackCount() const { return getUndoBackends()->undoStack.count(); }
    const QUndoCommand* top() const { return getUndoBackends()->lastCommand(); }

    std::unique_ptr<MeshOperationCls> model;
    renderHubs* scene = nullptr;
    CallLog calls;
    std::unique_ptr<TestRenderThread> render;
    morphBackends mb;
};

}  // namespace

TEST_F(MorphGestures, SphereKeepsItsFirstCentreAndPushesAtTheEnd) {
    mb.sphereMorph(1500, 3, 40.0f, false, 1.0f);  // misses: nothing open
    EXPECT_TRUE(mb.screenPoints.empty());
    EXPECT_EQ(mb.currentCommand, nullptr);
    mb.sphereMorph(6, 3, 30.0f, false, 1.0f);
    auto* open = dynamic_cast<sphereMorphCommand*>(mb.currentCommand);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->sphere, glm::vec2(float(firstVertex(7)), 30.0f));
    // x = 17 is over face 18, yet the centre stays on face 7. The strength becomes 40 / 100 * 2 =
    // 0.8.
    mb.sphereMorph(17, 9, 40.0f, false, 2.0f);  // another point only changes radius and strength
    EXPECT_EQ(open->sphere, glm::vec2(float(firstVertex(7)), 40.0f));
    EXPECT_FLOAT_EQ(open->strength, 0.8f);
    EXPECT_EQ(stackCount(), 0);
    // The closing call still applies its own values: one morph at radius 40 is 0.4, and that is
    // what gets pushed.
    mb.sphereMorph(17, 9, 40.0f, true, 1.0f);
    ASSERT_EQ(stackCount(), 1);
    const auto* pushed = dynamic_cast<const sphereMorphCommand*>(top());
    ASSERT_NE(pushed, nullptr);
    EXPECT_FLOAT_EQ(pushed->strength, 0.4f);
    EXPECT_TRUE(mb.screenPoints.empty());
    EXPECT_EQ(mb.currentCommand, nullptr);
}

TEST_F(MorphGestures, TubeTakesTheFirstSixteenPointsAndDropsMisses) {
    struct Case {
        std::vector<int> xs;  // the last one ends the gesture
        std::vector<int> faces;  // faces of the expected control vertices
    };
    std::vector<int> twenty, first16;
    for (int i = 0; i < 20; ++i) twenty.push_back(i);
    for (int i = 0; i < 16; ++i) first16.push_back(1 + i);
    // Twenty points over faces 1 to 20 keep faces 1 to 16. In the second row x = 1200 misses and
    // leaves faces 4, 6 and 10; in the third the gesture opens with a miss and its closing point
    // alone makes the chain.
    const Case cases[] = {
        {twenty, first16},
        {{3, 1200, 5, 9}, {4, 6, 10}},
        {{1100, 2}, {3}},
    };
    for (const Case& c : cases) {
        getUndoBackends()->clear();
        // The call with the end flag also adds its own point before it pushes.
        for (size_t i = 0; i < c.xs.size(); ++i) mb.tubeMorph(unsigned(c.xs[i]), 4, i + 1 == c.xs.size(), 0.5f);
        ASSERT_EQ(stackCount(), 1);
        const auto* pushed = dynamic_cast<const tubeMorphCommand*>(top());
        ASSERT_NE(pushed, nullptr);
        EXPECT_EQ(pushed->controlCount, int(c.faces.size()));
        EXPECT_EQ(pushed->strength, 0.5f);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(pushed->controlVertices[size_t(i)], firstVertex(c.faces[std::min(size_t(i), c.faces.size() - 1)]))
                << i;
        EXPECT_TRUE(mb.screenPoints.empty());
    }
    getUndoBackends()->clear();
    mb.tubeMorph(1500, 4, true);  // only a miss: nothing pushed
    EXPECT_EQ(stackCount(), 0);
}

TEST_F(MorphGestures, SmoothingPushesTheCountOfTheLastPreview) {
    // Smoothing makes no command without a region; here it is set by hand instead of through a
    // pick.
    mb.morphRegion = {7, 8, 9};
    mb.sphereMorph(6, 3, 30.0f, false, 1.0f);  // another tool's gesture is open
    mb.meshSmooth(5);
    auto* open = dynamic_cast<meshSmoothMorphCommand*>(mb.currentCommand);
    ASSERT_NE(open, nullptr) << "the sphere's gesture was ended, not cast";
    EXPECT_TRUE(mb.screenPoints.empty());
    mb.meshSmooth(9);
    EXPECT_EQ(mb.currentCommand, open);
    EXPECT_EQ(open->times, 9);
    // The 1 of the closing call is ignored; the pushed command keeps the 9 of the last preview.
    mb.meshSmooth(1, true);
    // One entry only: the interrupted sphere was closed without being pushed.
    ASSERT_EQ(stackCount(), 1);
    const auto* pushed = dynamic_cast<const meshSmoothMorphCommand*>(top());
    ASSERT_NE(pushed, nullptr);
    EXPECT_EQ(pushed->times, 9);
    EXPECT_EQ(mb.currentCommand, nullptr);
}

TEST_F(MorphGestures, InjectionAndNoseBumpArePushedAtOnce) {
    ASSERT_TRUE(mb.pickInjectPoint(6, 3));
    EXPECT_TRUE(mb.meshSmooth(3));
    EXPECT_TRUE(mb.freeInjectMorph(-1.5f));
    // The preview of the smoothing was dropped and not pushed, or the count would be 2.
    ASSERT_EQ(stackCount(), 1);
    const auto* inject = dynamic_cast<const freeInjectMorphCommand*>(top());
    ASSERT_NE(inject, nullptr) << "the open smoothing was ended, the injection pushed with its own k";
    EXPECT_EQ(inject->k, -1.5f);
    mb.laplacianTest(4);
    ASSERT_EQ(stackCount(), 2);
    const auto* bump = dynamic_cast<const laplacianMorphCommand*>(top());
    ASSERT_NE(bump, nullptr);
    EXPECT_EQ(bump->amount, 4);
    // The command holds a backup of the whole vertex list, placeholder included, and not just of
    // the vertices near the bump.
    EXPECT_EQ(bump->backupVertices.size(), model->verts.size());
    EXPECT_EQ(mb.currentCommand, nullptr);
}

// The panel's point: a pick on the model names the first vertex of the face and the region
// within injectRings rings of it (the grid's own rings, counted here by graph distance); a
// miss keeps it. Without a point the injection pushes nothing, without a region the
// smoothing makes nothing; the point goes with clearInjectPoint.
TEST_F(MorphGestures, InjectionAndSmoothingNeedThePanelsPoint) {
    EXPECT_FALSE(mb.freeInjectMorph(2.0f));
    EXPECT_FALSE(mb.meshSmooth(2));
    EXPECT_FALSE(mb.meshSmooth(2, true));
    EXPECT_EQ(stackCount(), 0);
    EXPECT_EQ(mb.currentCommand, nullptr);

    // Has to be set before the pick, because the region is gathered while picking.
    mb.injectRings = 2;
    EXPECT_FALSE(mb.pickInjectPoint(1500, 3));  // a miss
    EXPECT_EQ(mb.injectSeed, -1);
    ASSERT_TRUE(mb.pickInjectPoint(13, 3));  // face 14
    const int seed = firstVertex(14);
    EXPECT_EQ(mb.injectSeed, seed);
    // Graph distance over the grid's neighbour sets, breadth first from the seed.
    std::vector<int> distance(model->verts.size(), -1);
    // Serves as the queue and as the visit order. It is read by index because push_back can move
    // its storage, and -1 in distance marks a vertex not reached yet.
    std::vector<int> queue{seed};
    distance[size_t(seed)] = 0;
    for (size_t q = 0; q < queue.size(); ++q)
        for (int n : model->vertNeighbors[size_t(queue[q])])
            if (distance[size_t(n)] < 0) {
                distance[size_t(n)] = distance[size_t(queue[q])] + 1;
                queue.push_back(n);
            }
    std::vector<int> within;
    // Collected in rising id order, so the comparison also requires morphRegion to be sorted.
    for (size_t v = 1; v < distance.size(); ++v)
        if (distance[v] >= 0 && distance[v] <= 2) within.push_back(int(v));
    EXPECT_EQ(mb.morphRegion, within);
    EXPECT_FALSE(mb.pickInjectPoint(1200, 3));  // a miss keeps the point
    EXPECT_EQ(mb.injectSeed, seed);

    ASSERT_TRUE(mb.freeInjectMorph(1.5f));
    ASSERT_EQ(stackCount(), 1);
    const auto* inject = dynamic_cast<const freeInjectMorphCommand*>(top());
    ASSERT_NE(inject, nullptr);
    // The command carries the seed, the model and the ring count itself, so it can build its
    // region when it runs.
    EXPECT_EQ(inject->seed, seed);
    EXPECT_EQ(inject->seedModel, model.get());
    EXPECT_EQ(inject->ringCount, 2);
    ASSERT_TRUE(mb.meshSmooth(4));
    ASSERT_TRUE(mb.meshSmooth(4, true));
    ASSERT_EQ(stackCount(), 2);
    const auto* smooth = dynamic_cast<const meshSmoothMorphCommand*>(top());
    ASSERT_NE(smooth, nullptr);
    ASSERT_TRUE(smooth->region);
    EXPECT_EQ(smooth->region(), within) << "the panel's region, not the procedure backend's";

    mb.clearInjectPoint();
    EXPECT_EQ(mb.injectSeed, -1);
    EXPECT_TRUE(mb.morphRegion.empty());
    EXPECT_FALSE(mb.freeInjectMorph(1.0f));
    EXPECT_FALSE(mb.meshSmooth(1));
    // Clearing the point stops new commands but leaves the two pushed ones on the stack.
    EXPECT_EQ(stackCount(), 2);
}

TEST_F(MorphGestures, ArapStateLivesFromNewToDelete) {
    EXPECT_EQ(mb.arapCls, nullptr);
    mb.newArapCls();
    ArapCls* made = mb.arapCls;
    ASSERT_NE(made, nullptr);
    // A second call keeps the existing state and does not replace it, so pointers already handed
    // out stay valid.
    mb.newArapCls();
    EXPECT_EQ(mb.arapCls, made);
    mb.deleteArapCls();
    EXPECT_EQ(mb.arapCls, nullptr);
    mb.deleteArapCls();
}

TEST_F(MorphGestures, AStateStillReadOnTheRenderThreadIsFreedThereAfterTheRead) {
    mb.newArapCls();
    ArapCls* state = mb.arapCls;
    ASSERT_NE(state, nullptr);
    // Twelve records make the later read recognisable: a size of 12 shows that the list was still
    // there.
    state->restVertices.assign(12, VertItem{});
    // A render-thread task that is still reading the state when the delete comes (as an
    // injection step that outlasts the wait).
    std::atomic<bool> started{false}, release{false};
    std::atomic<long> seen{-1};
    ASSERT_TRUE(scene->addTask([&, state] {
        started.store(true);
        // Upper bound for the case that the test fails before it lets go, so the render thread is
        // not blocked for good.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!release.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);  // polls; ends when the test lets go
        seen.store(long(state->restVertices.size()));
    }));
    // Waits until the task is really running, so that the delete meets a busy render thread and
    // not a queued task.
    ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return started.load(); }));
    // The second limit is the one that deleteArapCls runs into: 300 ms against a task that holds
    // on until it is released.
    scene->setWaitLimits({20000ms, 300ms});
    mb.deleteArapCls();  // the wait for the scene runs out
    // The tool forgets the state at once, although the object itself has to live until the task
    // has ended.
    EXPECT_EQ(mb.arapCls, nullptr);
    release.store(true);
    scene->setWaitLimits({20000ms, 20000ms});
    ASSERT_TRUE(scene->waitIdle(60000ms));
    EXPECT_EQ(seen.load(), 12) << "the state was freed under the task that read it";
}

// The cross line's ray is aimed on the GUI thread while the render thread measures along it
// (each aim re-shows the open cross-line command): the render thread sees whole rays, the
// last aim wins, and a miss switches the ray off.
TEST_F(MorphGestures, TheCrossLineRayIsAimedWhileTheRenderThreadMeasuresAlongIt) {
    Camera* camera = getCamera();
    const Camera saved = *camera;
    camera->setViewport(800.0f, 600.0f, 0);
    // Captured by reference, so each pick answers with the loop's current value.
    int k = 0;
    mb.pickPointsService = [&k](const std::vector<PickPoint>& p) {
        PickResult r;
        r.ok = true;
        r.ids.assign(p.size(), float(1 + k % 40));
        r.points.assign(p.size(), glm::vec3(float(k), float(2 * k), float(3 * k)));
        return r;
    };
    for (k = 0; k < 200; ++k) {
        mb.prepareCrosslineParam(unsigned(10 + k % 50), 20, false);
        const morphBackends::RayLineRecord ray = mb.rayLineNow();
        ASSERT_TRUE(ray.active);
        // The components are tied as k, 2k, 3k (k = 7 gives 7, 14, 21), so a point mixed from two
        // aims would not match.
        ASSERT_EQ(ray.point, glm::vec3(float(k), float(2 * k), float(3 * k)));
    }
    mb.pickPointsService = [](const std::vector<PickPoint>& p) {
        PickResult r;
        // The pick itself succeeds but every id is -1, which is a miss and not a failed read.
        r.ok = true;
        r.ids.assign(p.size(), -1.0f);
        r.points.assign(p.size(), glm::vec3(0.0f));
        return r;
    };
    mb.prepareCrosslineParam(10, 20, false);
    EXPECT_FALSE(mb.rayLineNow().active);
    mb.pickPointsService = nullptr;
    *camera = saved;
}

// ---------------------------------------------------------------- mirror plane and settings

class MirrorPlane : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        model = measuretest::makeGrid(6, 1.0f, glm::vec2(-3.0f));
        model->buildVertFaces();
        model->buildVertNeighbors();
        model->fmi.assign(70, 0);
        // Landmark slot 30 points to vertex 9, corner (1, 1) of the grid.
        model->fmi[30] = 9;
        // Axes turned by a quarter about z. The first column, the lateral axis, is now (0, 1, 0),
        // so a test can tell it from the plain x axis.
        model->model_csys = glm::mat3(glm::vec3(0, 1, 0), glm::vec3(-1, 0, 0), glm::vec3(0, 0, 1));
        hub()->JSM.store(model.get());
        scene = getRenderHubs();
        scene->setModelSource({[this] { return model.get(); }, [] { return nullptr; }, {}});
    }
    void TearDown() override {
        // The hub outlives the fixture, so its pointer is cleared before the model is destroyed.
        hub()->JSM.store(nullptr);
        scene->setModelSource({[] { return nullptr; }, [] { return nullptr; }, {}});
    }
    static jsonHubs* hub() { return jsonHubs::getInstance(); }
    // Points the hub's side file at a new file of this test; returns its path.
    QString sideFile(const QString& name, const QJsonObject& content = {}) {
        const QString kiq = dir.path() + "/" + name + ".kiq";
        // Must come before getJsonPath, whose result follows from the model file set here. f
        // closes when the function returns, so the text is written out before a caller reads it.
        hub()->pointRecordAtModelFile(kiq);
        QFile f(hub()->getJsonPath());
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(content).toJson());
        return hub()->getJsonPath();
    }
    QTemporaryDir dir;
    std::unique_ptr<MeshOperationCls> model;
    renderHubs* scene = nullptr;
    morphBackends mb;
};

TEST_F(MirrorPlane, WithoutAStoredPlaneTheLandmarkPlaneIsTaken) {
    sideFile("none");
    mb.loadMirrorPlane();
    const glm::vec3 tip = model->verts[9].vert;
    // Loading shifts the landmark point by 1e-5 on each axis, while the reset below sets it
    // exactly on the landmark.
    EXPECT_EQ(mb.mirrorPlane.vert, tip + glm::vec3(1e-5f));
    EXPECT_EQ(mb.mirrorPlane.norm, glm::vec3(0, 1, 0)) << "the lateral face axis";
    mb.reSettingMirrorPlane();
    EXPECT_EQ(mb.mirrorPlane.vert, tip);
}

TEST_F(MirrorPlane, SavedWithSixDigitsAndReadBack) {
    const QString path = sideFile("saved");
    // Cut to six significant digits, 1.23456789 becomes 1.23457; the small value is written with
    // an exponent as 1e-07.
    mb.mirrorPlane.vert = glm::vec3(1.23456789f, -0.5f, 1e-7f);
    mb.mirrorPlane.norm = glm::vec3(0.0f, 0.70710678f, -0.70710678f);
    mb.saveMirrorPlane();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonArray plane = QJsonDocument::fromJson(f.readAll()).object().value("Plane").toArray();
    ASSERT_EQ(plane.size(), 1);
    EXPECT_EQ(plane.at(0).toObject().value("vert").toString(), "1.23457,-0.5,1e-07");
    EXPECT_EQ(plane.at(0).toObject().value("norm").toString(), "0,0.707107,-0.707107");
    // A second object, so the plane can only have come from the file.
    morphBackends other;
    other.loadMirrorPlane();
    EXPECT_LT(glm::distance(other.mirrorPlane.vert, glm::vec3(1.23457f, -0.5f, 1e-7f)), 1e-6f);
    EXPECT_LT(glm::distance(other.mirrorPlane.norm, glm::vec3(0.0f, 0.707107f, -0.707107f)), 1e-6f);
}

TEST_F(MirrorPlane, TwoStoredEntriesCountAsNone) {
    QJsonObject entry{{"vert", "1,2,3"}, {"norm", "0,0,1"}};
    sideFile("two", QJsonObject{{"Plane", QJsonArray{entry, entry}}});
    mb.loadMirrorPlane();
    // With two entries neither is used, and the landmark plane is taken just as if none were
    // stored.
    EXPECT_EQ(mb.mirrorPlane.vert, model->verts[9].vert + glm::vec3(1e-5f));
    sideFile("one", QJsonObject{{"Plane", QJsonArray{entry}}});
    mb.loadMirrorPlane();
    EXPECT_EQ(mb.mirrorPlane.vert, glm::vec3(1, 2, 3));
    EXPECT_EQ(mb.mirrorPlane.norm, glm::vec3(0, 0, 1));
}

TEST_F(MirrorPlane, PlaneViewRegistersOnceAndClosesOnlyWhenOpen) {
    sideFile("view");
    Camera* camera = getCamera();
    camera->setViewport(800.0f, 600.0f, 0);
    mb.adjustPlaineSplitView(false);  // not open: nothing changes
    EXPECT_FALSE(scene->hasViewRender(morphBackends::kPlaneViewName));
    EXPECT_EQ(camera->width, 800.0f);
    mb.adjustPlaineSplitView(true);
    // The second call must not halve again, which would leave a width of 200.
    mb.adjustPlaineSplitView(true);
    EXPECT_TRUE(scene->hasViewRender(morphBackends::kPlaneViewName));
    EXPECT_EQ(camera->width, 400.0f) << "halved once";
    EXPECT_EQ(camera->layout, 2);
    mb.adjustPlaineSplitView(false);
    EXPECT_FALSE(scene->hasViewRender(morphBackends::kPlaneViewName));
    EXPECT_EQ(camera->width, 800.0f);
    EXPECT_EQ(camera->layout, 0);
}

TEST(ModelSettings, GenderKeys) {
    EXPECT_EQ(morphBackends::genderKey(""), "female");
    EXPECT_EQ(morphBackends::genderKey(QString::fromUtf8("女")), "female");
    EXPECT_EQ(morphBackends::genderKey(QString::fromUtf8("男")), "male");
    // Here only the Chinese character gives male; the English word is not recognised and falls to
    // female like the empty text.
    EXPECT_EQ(morphBackends::genderKey("male"), "female");
}
