// The tool-panel tear-downs: each sequence heard through a recording hook table while a
// stand-in render thread runs the program's render-scene frames, and the effects that do
// not depend on other parts (face marks, camera layout, the second model's life, waits).
#include <QObject>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/framethread.h"
#include "core/records/jsonhubs.h"
#include "core/records/modelgpusteps.h"
#include "app/wiring/apphooktables.h"
#include "app/wiring/lefttoolpluginbackends.h"
#include "app/wiring/teardownservices.h"
#include "core/io/examplemodel.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/renderhubs.h"
#include "support/noophooks.h"
#include "support/scopedtable.h"
#include "support/testsupport.h"

namespace {

using Steps = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

class Recorder {
public:
    void add(const std::string& s) {
        std::lock_guard<std::mutex> lock(mutex_);
        steps_.push_back(s);
    }
    Steps take() {
        std::lock_guard<std::mutex> lock(mutex_);
        Steps out;
        out.swap(steps_);
        return out;
    }

private:
    std::mutex mutex_;
    Steps steps_;
};

// GPU steps of the model hub that only record (no GL objects exist here).
class RecordingGpuSteps : public ModelGpuSteps {
public:
    explicit RecordingGpuSteps(Recorder& r) : r_(r) {}
    bool postTask(std::function<void()> task) override { return getRenderHubs()->addTask(std::move(task)); }
    void genModelBuffers(MeshOperationCls&) override {}
    void bindModel(MeshOperationCls*) override { r_.add("gpu.bindModel"); }
    void bindMeshRenderer(MeshOperationCls&) override {}
    void clipPass(MeshOperationCls*) override { r_.add("gpu.clipPass"); }
    void updateMarkBuffers() override {}
    void releaseTexture(MeshOperationCls&) override { r_.add("gpu.releaseTexture"); }
    void releaseModelBuffers(MeshOperationCls&) override { r_.add("gpu.releaseModelBuffers"); }

private:
    Recorder& r_;
};

std::unique_ptr<MeshOperationCls> smallHead() {
    ExampleHeadParams p;
    p.latitudeRings = 10;
    p.longitudeSegments = 12;
    p.textureWidth = 64;
    p.textureHeight = 32;
    return std::move(makeExampleHead(p).mesh);
}

// Every hook of the table installed (doing nothing; those that answer give the empty answer,
// the texture restore a small saved texture), and the trace recording every step name.
void installRecordingHooks(Recorder& r) {
    TearDownServices t = testsupport::noOpHooks<TearDownServices>();
    t.trace = [&r](const std::string& s) { r.add(s); };
    t.textureRestoreData = [](TearDownTextureRestore& d) {
        d.savedTexture = QImage(64, 32, QImage::Format_RGB32);
        d.savedTexture.fill(Qt::gray);
        d.regions = {QRectF(1, 1, 4, 4)};
        QImage patch(4, 4, QImage::Format_RGB32);
        patch.fill(Qt::red);
        d.patchesA = {patch};
        d.patchesB = {patch};
        return true;
    };
    tearDownServices() = t;
}

class ToolTearDown : public ::testing::Test {
protected:
    void SetUp() override {
        installRecordingHooks(rec_);
        installModelGpuSteps(std::make_shared<RecordingGpuSteps>(rec_));
        *getCamera() = Camera();
        getCamera()->setViewport(300.f, 200.f, 0);
        current_ = smallHead();
        jsonHubs::getInstance()->JSM.store(current_.get());
        LeftToolPlugInBackends::WaitLimits limits;
        limits.taskMs = 30000;
        limits.textureMs = 30000;
        plugin()->setWaitLimits(limits);
        clearRenders();
    }
    void TearDown() override {
        frames_.reset();
        drainTasks();
        clearRenders();
        jsonHubs* hub = jsonHubs::getInstance();
        if (MeshOperationCls* second = hub->diffMesh.exchange(nullptr)) delete second;
        hub->JSM.store(nullptr);
        installModelGpuSteps(nullptr);
        *getCamera() = Camera();
    }

    static LeftToolPlugInBackends* plugin() { return getLeftToolPlugIn(); }

    bool startFrames() {
        frames_ = std::make_unique<FrameThread>();
        if (!frames_->ready()) return false;
        frames_->start();
        return true;
    }
    // Runs the tasks still queued (a current model is needed for that) without recording.
    void drainTasks() {
        if (getRenderHubs()->pendingTaskCount() == 0) return;
        auto model = smallHead();
        jsonHubs::getInstance()->JSM.store(model.get());
        tearDownServices().trace = nullptr;
        FrameThread frames;
        if (frames.ready()) {
            frames.start();
            testsupport::pumpEventsUntil([] { return getRenderHubs()->pendingTaskCount() == 0; }, 60000);
            // One more frame, so that a task running just now has ended.
            const auto n = getRenderHubs()->framesDrawn();
            testsupport::pumpEventsUntil([n] { return getRenderHubs()->framesDrawn() > n + 1; }, 60000);
        }
        frames.stop();
        jsonHubs::getInstance()->JSM.store(current_.get());
    }
    static void clearRenders() {
        renderHubs* scene = getRenderHubs();
        for (const std::string& name : scene->viewRenderNames()) scene->setViewRender(name, {});
    }
    static void hold(const std::vector<std::string>& views) {
        for (const std::string& v : views) getRenderHubs()->setViewRender(v, [] { return false; });
    }
    // A second model whose deletion is recorded.
    MeshOperationCls* addSecond() {
        MeshOperationCls* second = smallHead().release();
        Recorder* r = &rec_;
        QObject::connect(second, &QObject::destroyed, [r] { r->add("second model deleted"); });
        jsonHubs::getInstance()->diffMesh.store(second);
        return second;
    }

    Recorder rec_;
    std::unique_ptr<MeshOperationCls> current_;
    std::unique_ptr<FrameThread> frames_;
    ScopedTable<TearDownServices> savedTearDowns_{tearDownServices()};  // restored before rec_ ends
};

// Step lists shared by several sequences.
Steps cat(std::initializer_list<Steps> parts) {
    Steps out;
    for (const Steps& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
const Steps kClipPass = {"plainClipPass", "gpu.clipPass"};
const Steps kRebind = {"bindModel", "gpu.bindModel", "plainClipPass", "gpu.clipPass"};
const Steps kDiscard = {"discardSecondModel", "releaseSecondModel", "gpu.releaseModelBuffers", "plainClipPass",
                        "gpu.clipPass", "deleteSecondModel", "second model deleted"};
const Steps kLeaveTriple = cat({{"drawLinesAndLebels 0", "setMultiViewSwitchStatus false", "setViewport",
                                 "removeViewRender bindDiffMeshTripleView", "waitWhileDrawing"},
                                kDiscard});

struct SequenceCase {
    const char* name;
    std::vector<std::string> held;  // view renders installed before the call
    bool second;                    // a second model is loaded
    std::function<void(LeftToolPlugInBackends*)> call;
    Steps expected;
};

std::vector<SequenceCase> sequenceCases() {
    return {
        {"1-1", {"adjustPlaineSplitView"}, false, [](auto* p) { p->destructionForQml1_1(); },
         cat({{"drawLinesAndLebels 0", "setViewport", "removeViewRender adjustPlaineSplitView", "clearOverlay", "refresh",
               "post destructionForQml1_1", "bindModel", "gpu.bindModel", "clearClip"},
              kClipPass})},
        {"1-2 cancel", {}, false, [](auto* p) { p->destructionForQml1_2(); },
         cat({{"unmarkFaces", "post destructionForQml1_2", "clearPickxy", "clearClip"}, kRebind})},
        {"1-2 ok", {}, false, [](auto* p) { p->destructionForQml1_2(true); },
         cat({{"applyRemovement false", "post destructionForQml1_2", "clearPickxy", "clearClip"}, kRebind})},
        {"1-3", {}, false, [](auto* p) { p->destructionForQml1_3(); },
         cat({{"clearInjectPoint", "deleteArapCls", "post destructionForQml1_3", "clearPickxy", "clearClip"}, kClipPass})},
        {"1-4 cut", {"spiltViewForSkullPick", "skullRender"}, false, [](auto* p) { p->destructionForQml1_4(true); },
         cat({{"unmarkFaces", "post destructionForQml1_4", "clearPickxy", "clearClip"}, kRebind,
              {"reverse_render_option -1000", "removeViewRender skullRender", "leaveSkullSplitView",
               "contrastViewForSkulls false", "removeOverlayRender showCBBox", "waitWhileDrawing",
               "clearMatchingPts", "deleteSkullMeshes"}})},
        {"1-4", {}, false, [](auto* p) { p->destructionForQml1_4(false); },
         {"reverse_render_option -1000", "removeViewRender skullRender", "contrastViewForSkulls false",
          "removeOverlayRender showCBBox", "waitWhileDrawing", "clearMatchingPts", "deleteSkullMeshes"}},
        {"1-5", {}, false, [](auto* p) { p->destructionForQml1_5(); },
         {"clearOverlay", "waitWhileDrawing", "saveSoftTissueKpt false"}},
        {"2-1", {"bindDiffMeshTripleView"}, true, [](auto* p) { p->destructionForQml2_1(true); },
         cat({kLeaveTriple,
              {"vertsSynchronization", "refresh", "clearOverlay", "zeroVertexFlags", "simulationClear",
               "post destructionForQml2_1", "updateVertBuffer"},
              kRebind})},
        {"2-2", {"bindDiffMeshTripleView"}, true, [](auto* p) { p->destructionForQml2_2(true, true, true, true); },
         cat({{"saveTeachingLines eyelidBorder", "unShowTeachingLines eyelidBorder", "zeroVertexFlags",
               "vertsSynchronization", "undoClear 30", "simulationClear", "clearEyelidOrEyebrowPoint", "refresh",
               "clearOverlay"},
              kLeaveTriple,
              {"post destructionForQml2_2", "setImageFinish false", "textureRestoreData", "patchStepA", "patchStepB",
               "setRestoreRegions", "textureUpload", "setImageFinish true", "bindModel", "gpu.bindModel",
               "updateVertBuffer", "plainClipPass", "gpu.clipPass", "restetCnt"}})},
        {"2-3", {"bindDiffMeshTripleView"}, true, [](auto* p) { p->destructionForQml2_3(true, true); },
         cat({kLeaveTriple,
              {"vertsSynchronization", "refresh", "clearOverlay", "simulationClear", "zeroVertexFlags",
               "post destructionForQml2_3", "textureRestoreData", "patchStepA", "textureUpload"},
              kRebind})},
        {"2-4", {"bindDiffMeshTripleView"}, true, [](auto* p) { p->destructionForQml2_4(true); },
         cat({kLeaveTriple,
              {"vertsSynchronization", "refresh", "clearOverlay", "simulationClear", "zeroVertexFlags",
               "post destructionForQml2_4"},
              kRebind})},
        {"2-5", {"bindDiffMeshTripleView"}, true, [](auto* p) { p->destructionForQml2_5(); },
         cat({kLeaveTriple,
              {"reverse_render_option -1000", "simulationClear", "deleteTextureImgOriInject", "zeroVertexFlags",
               "refresh", "clearOverlay", "deleteArapCls", "post destructionForQml2_5"},
              kRebind})},
        {"3-1", {}, false, [](auto* p) { p->destructionForQml3_1(); },
         cat({{"resetLabels", "clearOverlay", "clearPickxy", "unShowTeachingLines lines", "post destructionForQml3_1",
               "deleteDistanceTool", "clearClip"},
              kClipPass})},
        {"3-4", {"diffView"}, true, [](auto* p) { p->destructionForQml3_4(); },
         cat({{"deleteFreemaskImg", "autoVolumeStop", "removeOverlayRender showTeachingLines",
               "deleteTeachingLines lines", "removeOverlayRender AutoVolumeEdge", "waitWhileDrawing",
               "multiLableConstruction", "zeroVertexFlags", "deleteAutoVolume", "deleteManualVolume",
               "removeViewRender diffView", "waitWhileDrawing"},
              kDiscard,
              {"clearOverlay", "setSelectedColor 0", "setViewTypeIm false", "post destructionForQml3_4",
               "updateVertBuffer", "clearClip"},
              kClipPass})},
        {"3-5", {}, false, [](auto* p) { p->destructionForQml3_5(); },
         {"isClearAnalysisData true", "autoRotateView false", "faceAnalysis -100", "setFaceAnalysisFlag true",
          "clearDrawLinesData", "setViewModeIm 1"}},
        {"4-1", {"splitView", "oneScreenContrastView"}, false, [](auto* p) { p->destructionForQml4_1(); },
         cat({{"deleteFreemaskImg", "clearFreeAreaRecords", "startDeleteSplitViewThread",
               "startDeleteOneScreenViewThread", "post destructionForQml4_1", "clearClip"},
              kClipPass})},
        {"4-2", {"bindDiffMeshTripleView", "bindDiffMeshCrossView", "crossMeshView", "diffView"}, true,
         [](auto* p) { p->destructionForQml4_2(); },
         cat({{"setFontFamily", "setFontColor", "clearEditPointFlag", "autoVolumeStop",
               "removeOverlayRender AutoVolumeEdge", "multiLableConstruction", "zeroVertexFlags", "deleteAutoVolume",
               "clearNoseLineFlag", "removeOverlayRender showClipLineforCrossMesh", "clearCrossMeshClipLines",
               "clearDrawLinesFreeData", "drawLinesAndLebels 0", "setViewport",
               "removeViewRender bindDiffMeshTripleView", "setGradientType 0",
               "removeViewRender bindDiffMeshCrossView", "setGradientType 0", "removeViewRender crossMeshView",
               "setViewport", "setGradientType 0", "removeViewRender diffView"},
              kDiscard,
              {"post destructionForQml4_2", "updateVertBuffer", "clearClip"},
              kClipPass,
              {"clearOverlay"}})},
        {"4-3", {"splitView"}, true, [](auto* p) { p->destructionForQml4_3(); },
         cat({{"setViewport", "drawLinesAndLebels 0", "removeViewRender splitView", "waitWhileDrawing"},
              kDiscard,
              {"autoRotateView false", "isClearAnalysisData true", "setViewModeIm 1", "clearOverlay",
               "multiLableConstruction", "post destructionForQml4_3", "bindModel", "gpu.bindModel", "clearClip"},
              kClipPass})},
        {"4-7", {"splitView"}, false, [](auto* p) { p->destructionForQml4_7(); },
         cat({{"startDeleteSplitViewThread", "clearOverlay", "deleteTextureFeatureMatch", "post destructionForQml4_7",
               "updateVertBuffer", "clearClip"},
              kClipPass})},
    };
}

TEST_F(ToolTearDown, EachSequenceRunsItsStepsInOrder) {
    ASSERT_TRUE(startFrames()) << "no 4.5 core context";
    for (const SequenceCase& c : sequenceCases()) {
        SCOPED_TRACE(c.name);
        clearRenders();
        hold(c.held);
        if (c.second) addSecond();
        rec_.take();
        c.call(plugin());
        // 4-1 does not wait for its task: collect until the task's last step arrived.
        Steps got;
        testsupport::pumpEventsUntil([&] {
            Steps more = rec_.take();
            got.insert(got.end(), more.begin(), more.end());
            return !got.empty() && got.back() == c.expected.back();
        }, 60000);
        EXPECT_EQ(got, c.expected);
        EXPECT_FALSE(plugin()->taskDone.load());
    }
}

// The comparison panels (group 4) leave the camera as a plain view starts: a zoom made in
// their views does not carry over into the next tool.
TEST_F(ToolTearDown, ComparisonPanelsResetTheZoom) {
    ASSERT_TRUE(startFrames()) << "no 4.5 core context";
    int checked = 0;
    for (const SequenceCase& c : sequenceCases()) {
        if (c.name[0] != '4') continue;
        SCOPED_TRACE(c.name);
        clearRenders();
        hold(c.held);
        if (c.second) addSecond();
        getCamera()->fov = getCamera()->appliedFov = 30.0f;
        c.call(plugin());
        EXPECT_FLOAT_EQ(getCamera()->fov, Camera::kDefaultFov);
        EXPECT_FLOAT_EQ(getCamera()->appliedFov, Camera::kDefaultFov);
        ++checked;
    }
    EXPECT_EQ(checked, 4);
}

TEST_F(ToolTearDown, MeshClipCancelUnmarksEveryFaceAndRebinds) {
    ASSERT_TRUE(startFrames()) << "no 4.5 core context";
    std::vector<FaceItem> before = current_->faces;
    for (std::size_t i = 1; i < current_->faces.size(); i += 3) current_->faces[i].index = -current_->faces[i].index;
    current_->faces[2].a = -current_->faces[2].a;
    rec_.take();
    QMetaObject::invokeMethod(plugin(), "destructionForQml1_2");  // as QML calls it, without an argument
    EXPECT_EQ(current_->faces, before);
    const Steps steps = rec_.take();
    EXPECT_NE(std::find(steps.begin(), steps.end(), "gpu.bindModel"), steps.end());
    EXPECT_EQ(steps.back(), "gpu.clipPass");
}

TEST_F(ToolTearDown, SkullWithoutCutPostsNothingAndLeavesTaskDone) {
    ASSERT_TRUE(startFrames()) << "no 4.5 core context";
    hold({"skullRender"});
    plugin()->taskDone.store(true);
    rec_.take();
    plugin()->destructionForQml1_4(false);
    const Steps steps = rec_.take();
    for (const std::string& s : steps) EXPECT_EQ(s.rfind("post", 0), std::string::npos) << s;
    EXPECT_TRUE(plugin()->taskDone.load());
    EXPECT_FALSE(getRenderHubs()->hasViewRender("skullRender"));
    plugin()->taskDone.store(false);
}

TEST_F(ToolTearDown, SimulationToolsLeaveTheTripleViewOnlyWhenItIsHeld) {
    ASSERT_TRUE(startFrames()) << "no 4.5 core context";
    struct Case {
        bool held;
        float widthAfter;
        bool secondKept;
    };
    const Case cases[] = {{true, 600.f, false}, {false, 300.f, true}};
    const std::function<void()> groupTwo[] = {
        [] { plugin()->destructionForQml2_1(); },
        [] { plugin()->destructionForQml2_2(); },
        [] { plugin()->destructionForQml2_3(); },
        [] { plugin()->destructionForQml2_4(); },
        [] { plugin()->destructionForQml2_5(); },
    };
    for (const Case& c : cases) {
        for (std::size_t k = 0; k < 5; ++k) {
            SCOPED_TRACE(testing::Message() << "2-" << (k + 1) << (c.held ? " held" : " not held"));
            getCamera()->setViewport(300.f, 200.f, 0);
            clearRenders();
            if (c.held) hold({"bindDiffMeshTripleView"});
            MeshOperationCls* second = addSecond();
            rec_.take();
            groupTwo[k]();
            EXPECT_FLOAT_EQ(getCamera()->width, c.widthAfter);
            EXPECT_FLOAT_EQ(getCamera()->height, 200.f);
            EXPECT_FALSE(getRenderHubs()->hasViewRender("bindDiffMeshTripleView"));
            const Steps steps = rec_.take();
            const auto released = std::find(steps.begin(), steps.end(), "gpu.releaseModelBuffers");
            const auto deleted = std::find(steps.begin(), steps.end(), "second model deleted");
            if (c.secondKept) {
                EXPECT_EQ(jsonHubs::getInstance()->diffMesh.load(), second);
                EXPECT_EQ(deleted, steps.end());
                jsonHubs::getInstance()->diffMesh.store(nullptr);
                delete second;
            } else {
                EXPECT_EQ(jsonHubs::getInstance()->diffMesh.load(), nullptr);
                ASSERT_NE(released, steps.end());
                ASSERT_NE(deleted, steps.end());
                EXPECT_LT(released - steps.begin(), deleted - steps.begin());
            }
        }
    }
}

TEST_F(ToolTearDown, SplitContrastReturnsWithoutWaiting) {
    // No frames run: a tear-down that waited would sit out its 30 s limit.
    const auto start = Clock::now();
    plugin()->destructionForQml4_1();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(getRenderHubs()->pendingTaskCount(), 1u);
}

TEST_F(ToolTearDown, WithoutCurrentModelEveryWaitingTearDownReturnsWithinItsLimit) {
    ASSERT_TRUE(startFrames()) << "no 4.5 core context";
    jsonHubs::getInstance()->JSM.store(nullptr);  // frames run, but serve no task
    LeftToolPlugInBackends::WaitLimits limits;
    limits.taskMs = 300;
    limits.textureMs = 300;
    limits.drawingMs = 300;
    limits.volumeMs = 300;
    plugin()->setWaitLimits(limits);
    tearDownServices().autoVolumeRunning = [] { return true; };  // a volume that never stops
    const std::function<void()> all[] = {
        [] { plugin()->destructionForQml1_1(); },        [] { plugin()->destructionForQml1_2(); },
        [] { plugin()->destructionForQml1_3(); },
        [] { plugin()->destructionForQml1_4(true); },    [] { plugin()->destructionForQml1_5(); },
        [] { plugin()->destructionForQml2_1(); },        [] { plugin()->destructionForQml2_2(); },
        [] { plugin()->destructionForQml2_3(); },        [] { plugin()->destructionForQml2_4(); },
        [] { plugin()->destructionForQml2_5(); },        [] { plugin()->destructionForQml3_1(); },
        [] { plugin()->destructionForQml3_4(); },        [] { plugin()->destructionForQml3_5(); },
        [] { plugin()->destructionForQml4_1(); },        [] { plugin()->destructionForQml4_2(); },
        [] { plugin()->destructionForQml4_3(); },        [] { plugin()->destructionForQml4_7(); },
    };
    testsupport::LogCapture log;
    for (std::size_t k = 0; k < std::size(all); ++k) {
        SCOPED_TRACE(k);
        const auto start = Clock::now();
        all[k]();
        // One task wait and one volume wait at most, each 300 ms, plus slack for a slow machine.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    }
    EXPECT_TRUE(log.contains("did not run the task within 300 ms"));
    EXPECT_TRUE(log.contains("the automatic volume did not stop within 300 ms"));
}

TEST_F(ToolTearDown, SecondModelOutlivesATaskThatRunsLate) {
    // No frames at first: the wait gives up, the hub's slot is already empty and the model
    // still exists; when frames run, the task releases it and deletes it.
    LeftToolPlugInBackends::WaitLimits limits;
    limits.textureMs = 200;
    plugin()->setWaitLimits(limits);
    addSecond();
    rec_.take();
    EXPECT_FALSE(plugin()->discardSecondModel());
    EXPECT_EQ(jsonHubs::getInstance()->diffMesh.load(), nullptr);
    Steps steps = rec_.take();
    EXPECT_EQ(std::find(steps.begin(), steps.end(), "second model deleted"), steps.end());
    ASSERT_TRUE(startFrames()) << "no 4.5 core context";
    ASSERT_TRUE(testsupport::pumpEventsUntil([&] {
        Steps more = rec_.take();
        steps.insert(steps.end(), more.begin(), more.end());
        return std::find(steps.begin(), steps.end(), "second model deleted") != steps.end();
    }, 60000));
    const auto released = std::find(steps.begin(), steps.end(), "gpu.releaseModelBuffers");
    ASSERT_NE(released, steps.end());
    EXPECT_LT(released - steps.begin(), std::find(steps.begin(), steps.end(), "second model deleted") - steps.begin());
}

TEST_F(ToolTearDown, DiscardWithoutSecondModelPostsNothing) {
    const std::size_t before = getRenderHubs()->pendingTaskCount();
    const auto start = Clock::now();
    EXPECT_FALSE(plugin()->discardSecondModel());
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(getRenderHubs()->pendingTaskCount(), before);
}

TEST_F(ToolTearDown, EmptyHooksAreSkippedAndLoggedOnce) {
    ASSERT_TRUE(startFrames()) << "no 4.5 core context";
    tearDownServices() = TearDownServices();
    testsupport::LogCapture log;
    plugin()->destructionForQml1_5();
    plugin()->destructionForQml1_5();
    int n = 0;
    for (const QString& line : log.lines())
        if (line.contains("tear-down step saveSoftTissueKpt false skipped: no hook installed")) ++n;
    EXPECT_LE(n, 1);  // once per process (an earlier test may have logged it already)
}

// Patches pasted into rounded regions of the texture; with fitting, the regions take the
// patch sizes first.
TEST(TexturePatches, PasteIntoRoundedRegions) {
    QImage base(10, 8, QImage::Format_RGB32);
    base.fill(QColor(10, 20, 30));
    QImage red(3, 2, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    std::vector<QRectF> regions = {QRectF(2.4, 3.6, 3.0, 2.0)};
    QImage out = pasteTexturePatches(base, regions, {red}, false);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= 2 && x < 5 && y >= 4 && y < 6;
            EXPECT_EQ(out.pixelColor(x, y), inside ? QColor(255, 0, 0) : QColor(10, 20, 30)) << x << "," << y;
        }
    EXPECT_EQ(regions[0], QRectF(2.4, 3.6, 3.0, 2.0));

    QImage blue(4, 3, QImage::Format_RGB32);
    blue.fill(QColor(0, 0, 255));
    std::vector<QRectF> fit = {QRectF(8.0, 6.0, 1.0, 1.0)};  // grows past the edge: clipped
    out = pasteTexturePatches(base, fit, {blue}, true);
    EXPECT_EQ(fit[0], QRectF(8.0, 6.0, 4.0, 3.0));
    EXPECT_EQ(out.pixelColor(9, 7), QColor(0, 0, 255));
    EXPECT_EQ(out.pixelColor(7, 7), QColor(10, 20, 30));
}
}  // namespace
