// The simulation's before/after view and landmark-plane view through the backend, with the
// program's render layer run by a stand-in render thread: opening twice loads and registers
// once, closing releases the stored model's texture on the render thread before the model
// is unloaded, closing with nothing shown changes nothing, an imported mesh (no model file)
// is refused with the alert, the eight key points are shown (and none with an unset
// landmark), and the landmark-plane draw leaves the second plane in the plane record.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/system/bodypartchoosebackends.h"
#include "core/system/execontrol.h"
#include "core/system/filepathfun.h"
#include "core/system/languagessetting.h"
#include "core/database/queryops.h"
#include "core/records/jsonhubs.h"
#include "core/records/modelgpusteps.h"
#include "app/simulation/analogueplastic.h"
#include "app/wiring/labeldelegate.h"
#include "app/simulation/morphbackends.h"
#include "app/main/commandline.h"
#include "app/main/modelopening.h"
#include "core/io/examplemodel.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/scene/shaderhubs.h"
#include "support/exampleclient.h"
#include "support/forwardinggpusteps.h"
#include "support/renderscenetest.h"
#include "support/testsupport.h"
#include "render/jobs/threadsforrendering.h"

namespace {

// Drives the before/after view and the landmark-plane view through the backend objects and checks
// what changes in the camera, the view registrations, the signals and the GPU releases. The
// fixture wraps the render layer's GPU steps in a recorder, so uploads and releases still happen
// but leave an ordered list of events. Signals arriving from the delegate and the backend go into
// locked recorders that the test thread reads. Opening takes effect before the call returns, while
// texture work, drawing and closing finish later, so the tests wait on a condition before they
// check those results. The fixture puts the shared global state back after each test.
const char* const kTripleView = "bindDiffMeshTripleView";
const char* const kPlaneView = "adjustPlaineSplitView";

// The render layer's GPU steps, with the texture and buffer releases recorded in order.
class RecordingSteps : public ForwardingGpuSteps {
public:
    using ForwardingGpuSteps::ForwardingGpuSteps;
    // Each override notes its event before it forwards the call, so the list keeps the order in
    // which the calls began and the model is still intact when it is looked at.
    void textureUpload(MeshOperationCls& m, const QImage& i) override {
        note("upload", m, false);
        real_->textureUpload(m, i);
    }
    void releaseTexture(MeshOperationCls& m) override {
        note("texture", m, false);
        real_->releaseTexture(m);
    }
    void releaseModelBuffers(MeshOperationCls& m) override {
        // Whether the texture is still there has to be read before the real release runs. The
        // other two overrides pass false, so hadTexture has a meaning for "buffers" events only.
        note("buffers", m, m.glTexture != nullptr);
        real_->releaseModelBuffers(m);
    }
    struct Event {
        std::string what;
        // Serves as an identity to compare with. The model may be unloaded by the time a test
        // reads the event, so don't dereference it.
        const MeshOperationCls* model;
        bool renderThread;
        bool hadTexture;
    };
    // Returns a copy, so a test can walk the list while other threads go on adding to it.
    std::vector<Event> events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    int count(const std::string& what, const MeshOperationCls* m) {
        int n = 0;
        // The lock is taken inside events(). The mutex is not recursive, so calling this with
        // mutex_ held would deadlock.
        for (const Event& e : events())
            if (e.what == what && e.model == m) ++n;
        return n;
    }

private:
    void note(const char* what, MeshOperationCls& m, bool hadTexture) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The thread check is made on the calling thread, so it tells where the GPU step itself
        // was called from.
        events_.push_back({what, &m, getRenderHubs()->onRenderThread(), hadTexture});
    }
    std::mutex mutex_;
    std::vector<Event> events_;
};

// The values a signal carried, in order (any thread).
template <class T>
class Recorder {
public:
    void add(T v) {
        std::lock_guard<std::mutex> lock(mutex_);
        values_.push_back(v);
    }
    std::vector<T> values() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return values_;
    }
    int size() const { return int(values().size()); }
    // An index past the end throws from vector::at, which is why the tests assert the size before
    // they read an element.
    T at(int i) const { return values().at(size_t(i)); }

private:
    mutable std::mutex mutex_;
    std::vector<T> values_;
};

// Collects the three signals for as long as the object lives. The connections have no receiver
// object, so each lambda runs directly on the emitting thread, and the recorders need their locks
// for that.
struct Signals {
    Recorder<int> lines;
    Recorder<QString> alerts;
    Recorder<bool> status;
    std::vector<QMetaObject::Connection> connections;
    Signals() {
        connections.push_back(QObject::connect(getLabelDelegate(), &labelDelegate::drawLinesAndLebels,
                                               [this](int t) { lines.add(t); }));
        connections.push_back(QObject::connect(getLabelDelegate(), &labelDelegate::labelAlert,
                                               [this](QString text, double) { alerts.add(text); }));
        connections.push_back(QObject::connect(getAnaloguePlastic(), &AnaloguePlastic::setMultiViewSwitchStatus,
                                               [this](bool multi) { status.add(multi); }));
    }
    // The senders are shared objects that outlive a test, and the lambdas hold this. Disconnecting
    // in the destructor body happens before the recorders are destroyed, so a later signal finds
    // no dangling pointer.
    ~Signals() {
        for (const auto& c : connections) QObject::disconnect(c);
    }
};

// Looks the key up in the "msg" table. The caller also checks that the result is not empty,
// because a missing entry could otherwise match an equally empty alert.
QString messageText(const char* key) {
    return getLanguagesSetting()->languagesTransferFronFile(QStringLiteral("msg")).value(QString::fromUtf8(key)).toString();
}

class BeforeAfter : public RenderSceneTest {
protected:
    static void SetUpTestSuite() {
        installMarkRenderer();
        installRenderLayer();
        // Read once, before a test installs its recorder, so that each RecordingSteps wraps the
        // render layer's own steps and not the recorder of an earlier test.
        real_ = modelGpuSteps();
        startFrames();
    }
    void SetUp() override {
        ASSERT_TRUE(framesReady());
        ASSERT_TRUE(tmp_.isValid());
        ASSERT_TRUE(exampleclient::seed(tmp_.path(), &folder_));
        // A new recorder for each test keeps the counts apart. It is installed before the test
        // opens a model, so that the uploads are seen too.
        steps_ = std::make_shared<RecordingSteps>(real_);
        installModelGpuSteps(steps_);
        *getCamera() = Camera();
        // The starting state for the size checks: 1200 wide and 600 high in layout 0. With the
        // before/after view shown the tests expect half the width, 600, and layout 2.
        getCamera()->setViewport(1200.f, 600.f, 0);
        deleteMeshDiffWhileRenderingThread::defaultLimits() = {};
    }
    // Order matters here: the view is closed and the queued render work has run out before the
    // real GPU steps are put back, so the recorder stays installed while work from this test is
    // pending.
    void TearDown() override {
        AnaloguePlastic* plastic = getAnaloguePlastic();
        if (getRenderHubs()->hasViewRender(kTripleView)) {
            plastic->morphView(false);
            // morphView(false) returns before the view has ended, so its removal is waited for.
            waitFor([] { return !getRenderHubs()->hasViewRender(kTripleView); });
        }
        getRenderHubs()->setViewRender(kPlaneView, {});
        jsonHubs::getInstance()->loadDiffMeshByPath(QString());
        // A test can end while the render thread still has work. Waiting for idle keeps that work
        // from running into the next test.
        waitFor([] { return getRenderHubs()->isIdle(); });
        installModelGpuSteps(real_);
        DatabaseConnectionCls::instance().setDatabaseFile(QString());
        *getCamera() = Camera();
    }
    bool openExample() { return exampleclient::open(folder_); }
    static bool waitFor(const std::function<bool()>& done) { return testsupport::pumpEventsUntil(done, 180000); }

    static std::shared_ptr<ModelGpuSteps> real_;
    QTemporaryDir tmp_;
    QString folder_;
    std::shared_ptr<RecordingSteps> steps_;
};
std::shared_ptr<ModelGpuSteps> BeforeAfter::real_;

}  // namespace

TEST_F(BeforeAfter, OpenTwiceThenCloseReleasesTheTextureFirstAndCloseAgainChangesNothing) {
    ASSERT_TRUE(openExample());
    AnaloguePlastic* plastic = getAnaloguePlastic();
    jsonHubs* hub = jsonHubs::getInstance();
    Signals seen;
    Recorder<int>& lines = seen.lines;
    Recorder<QString>& alerts = seen.alerts;
    Recorder<bool>& status = seen.status;

    plastic->morphView(true);
    // Kept for the whole test. After the close it is an address to compare events with, no longer
    // a model to read.
    MeshOperationCls* stored = hub->diffMesh.load();
    ASSERT_NE(stored, nullptr) << "the stored model was read";
    EXPECT_NE(stored, hub->JSM.load());
    // The stored model is a second object, but read from the same example, so its vertex count
    // equals that of the current model.
    EXPECT_EQ(stored->verts.size(), hub->JSM.load()->verts.size());
    EXPECT_TRUE(getRenderHubs()->hasViewRender(kTripleView));
    EXPECT_FLOAT_EQ(getCamera()->width, 600.f);
    EXPECT_FLOAT_EQ(getCamera()->height, 600.f);
    EXPECT_EQ(getCamera()->layout, 2);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.at(0), 2);
    ASSERT_EQ(status.size(), 1);
    EXPECT_TRUE(status.at(0));
    // The upload happens after morphView has returned. Waiting for the texture makes the upload
    // count below reliable and gives the close a texture to release.
    ASSERT_TRUE(waitFor([&] { return stored->glTexture != nullptr && getRenderHubs()->isIdle(); }));
    // The counter is read before the redraw is asked for, so a higher value proves that a frame
    // was finished with the view registered.
    const std::uint64_t drawn = getRenderHubs()->framesDrawn();
    getRenderHubs()->redraw.store(true);
    ASSERT_TRUE(waitFor([&] { return getRenderHubs()->framesDrawn() > drawn; })) << "the view draws";

    // Again: nothing happens (one load, one registration, no signal).
    plastic->morphView(true);
    EXPECT_EQ(hub->diffMesh.load(), stored);
    // A second load would have given another pointer or another upload. The unchanged pointer and
    // the count of one rule out both.
    EXPECT_EQ(steps_->count("upload", stored), 1);
    EXPECT_EQ(lines.size(), 1);
    EXPECT_EQ(status.size(), 1);
    EXPECT_FLOAT_EQ(getCamera()->width, 600.f);

    // Closing: the job returns at once and ends the view on its own.
    testsupport::LogCapture log;
    plastic->morphView(false);
    ASSERT_TRUE(waitFor([&] { return log.contains("deleteMeshDiffWhileRenderingThread: the before/after view is closed"); }))
        << "the job ended";
    // Gone at once, or (a frame that drew past the limit) at the start of the next frame.
    EXPECT_TRUE(waitFor([&] { return !getRenderHubs()->hasViewRender(kTripleView); }));
    EXPECT_EQ(hub->diffMesh.load(), nullptr) << "no second model";
    EXPECT_FLOAT_EQ(getCamera()->width, 1200.f);
    EXPECT_EQ(getCamera()->layout, 0);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.at(1), 0);
    // The status signal of the close may come later than the log line, so it is waited for, unlike
    // the line signal checked above.
    ASSERT_TRUE(waitFor([&] { return status.size() == 2; }));
    EXPECT_FALSE(status.at(1));
    EXPECT_EQ(alerts.size(), 0);
    // The texture went on the render thread before the model's buffers were released.
    ASSERT_TRUE(waitFor([&] { return steps_->count("buffers", stored) == 1; }));
    // Positions in the event list, with -1 for not found. A texture event at index 1 and a buffers
    // event at index 2 give 1 < 2, the order required.
    int textureAt = -1, buffersAt = -1;
    const auto events = steps_->events();
    for (size_t i = 0; i < events.size(); ++i) {
        // The current model goes through the same GPU steps, so its events are passed over.
        if (events[i].model != stored) continue;
        if (events[i].what == "texture") {
            textureAt = int(i);
            EXPECT_TRUE(events[i].renderThread);
        }
        if (events[i].what == "buffers") {
            buffersAt = int(i);
            EXPECT_FALSE(events[i].hadTexture) << "the texture was already released";
        }
    }
    // Needed beside the order check: with no texture event at all, -1 would still be less than
    // buffersAt and the comparison would pass.
    EXPECT_GE(textureAt, 0);
    EXPECT_LT(textureAt, buffersAt);

    // Closing with nothing shown: the job ends at once and changes nothing.
    plastic->morphView(false);
    ASSERT_TRUE(waitFor([&] { return log.contains("the before/after view is not shown; nothing to end"); }));
    EXPECT_EQ(lines.size(), 2);
    EXPECT_EQ(status.size(), 2);
    EXPECT_FLOAT_EQ(getCamera()->width, 1200.f);
    EXPECT_EQ(getCamera()->layout, 0);
}

TEST_F(BeforeAfter, TheCloseJobEndsWithinItsLimitsWhenNoFrameRuns) {
    // No current model: the render scene runs no task, so the texture release never runs.
    ASSERT_TRUE(openExample());
    AnaloguePlastic* plastic = getAnaloguePlastic();
    plastic->morphView(true);
    ASSERT_TRUE(getRenderHubs()->hasViewRender(kTripleView));
    // The upload has to be finished before the current model is taken away, since the render scene
    // runs no task after that.
    ASSERT_TRUE(waitFor([] { return getRenderHubs()->isIdle(); }));
    // Short limits let the close job run out of time quickly. The 300 here is the number that the
    // expected log line names.
    deleteMeshDiffWhileRenderingThread::defaultLimits() = {10, 300, 300};
    jsonHubs* hub = jsonHubs::getInstance();
    // Takes the current model out of the hub without unloading it. The local pointer is what
    // allows it to be put back.
    MeshOperationCls* current = hub->JSM.exchange(nullptr);
    testsupport::LogCapture log;
    plastic->morphView(false);
    // The result is stored and not asserted at once: an assertion that returned here would leave
    // the hub without its current model for TearDown and the tests after it.
    const bool ended = waitFor([&] { return log.contains("the before/after view is closed (after a time limit ran out)"); });
    hub->JSM.store(current);
    // With the model back, a new frame lets render tasks that are still waiting run, and TearDown
    // waits for them.
    getRenderHubs()->redraw.store(true);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(log.contains("the release of the second model's texture did not happen within 300 ms"));
    // Running out of time must not leave the view half open: the registration and the stored model
    // are gone even though the texture release was not seen in time.
    EXPECT_FALSE(getRenderHubs()->hasViewRender(kTripleView));
    EXPECT_EQ(hub->diffMesh.load(), nullptr);
}

TEST_F(BeforeAfter, AnImportedMeshIsRefusedWithTheAlert) {
    ORVEX_REQUIRE_SHARED_DATA();
    const QString path = testsupport::sharedDataDir() + "/head/head_mm.obj";
    StartupEnvironment env;
    env.appFolder = QDir::currentPath();
    env.workingFolder = QDir::currentPath();
    env.dataFolder = getDataStorageDirectory();
    env.fileExists = [](const QString& p) { return QFileInfo(p).isFile(); };
    env.folderExists = [](const QString& p) { return QFileInfo(p).isDir(); };
    env.autoPrint = [] { return false; };
    const StartupRequest request = dispatchCommandLine({path, "C002", "c1", "1", "transfer"}, env);
    // Makes sure that the mesh really came in as an import, so that the refusal below has the
    // tested cause and not a failed start.
    ASSERT_EQ(request.kind, StartupRequest::Kind::ThirdPartyMesh);
    ASSERT_TRUE(openStartupRequest(request, modelOpenTarget()));
    ASSERT_NE(jsonHubs::getInstance()->JSM.load(), nullptr);
    ASSERT_TRUE(waitFor([] { return getRenderHubs()->isIdle(); }));

    AnaloguePlastic* plastic = getAnaloguePlastic();
    Signals seen;
    Recorder<int>& lines = seen.lines;
    Recorder<QString>& alerts = seen.alerts;
    Recorder<bool>& status = seen.status;
    plastic->morphView(true);
    ASSERT_EQ(alerts.size(), 1);
    const QString expected = messageText("当前模型没有已保存的模型文件，无法显示对比视图");
    ASSERT_FALSE(expected.isEmpty()) << "the text is in the language table";
    EXPECT_EQ(alerts.at(0), expected);
    EXPECT_FALSE(getRenderHubs()->hasViewRender(kTripleView));
    EXPECT_EQ(jsonHubs::getInstance()->diffMesh.load(), nullptr);
    EXPECT_FLOAT_EQ(getCamera()->width, 1200.f);
    EXPECT_EQ(getCamera()->layout, 0);
    EXPECT_EQ(lines.size(), 0);
    // A refusal still sends one status signal, with false, so that a switch already moved by the
    // user goes back. No line signal comes, as the layout did not change.
    ASSERT_EQ(status.size(), 1);
    EXPECT_FALSE(status.at(0)) << "the switch stays on the single view";
}

TEST_F(BeforeAfter, KeyPointsAreShownAndTheLandmarkPlaneDrawKeepsThePlane) {
    ASSERT_TRUE(openExample());
    AnaloguePlastic* plastic = getAnaloguePlastic();
    MeshOperationCls* model = jsonHubs::getInstance()->JSM.load();
    markRender* marks = getMarkRender();
    ASSERT_NE(marks, nullptr);
    // Cleared first, so that the true found later must have been set by initLDKeyPts.
    plastic->keyPointsActive = false;
    plastic->initLDKeyPts();
    // A copy, because the same call with an unset landmark empties simFmi further down while these
    // indices are still needed.
    const std::vector<int> keys = model->simFmi;
    ASSERT_EQ(keys.size(), 8u);
    // The landmark that each key point must equal, or -1 where the point is not compared with a
    // landmark. For k = 2 the entry is 39, so keys[2] must be model->fmi[39]. The -1 points are
    // only checked to be above 0.
    const int landmarkOf[8] = {0, 36, 39, -1, 42, 45, -1, 16};
    for (int k = 0; k < 8; ++k) {
        EXPECT_GT(keys[size_t(k)], 0);
        if (landmarkOf[k] >= 0) EXPECT_EQ(keys[size_t(k)], model->fmi[size_t(landmarkOf[k])]) << k;
    }
    EXPECT_EQ(plastic->landmarkKeyPoints(), keys);
    EXPECT_TRUE(plastic->keyPointsActive);
    {
        // The positions and colours are read under the marks' own lock, since they are shared
        // state that other code can change.
        std::lock_guard<std::recursive_mutex> lock(marks->mutex());
        ASSERT_EQ(marks->keyPointPositions.size(), 8u);
        for (int k = 0; k < 8; ++k) EXPECT_EQ(marks->keyPointPositions[size_t(k)], model->verts[size_t(keys[size_t(k)])].vert);
        // Two ranges (0, 7), no highlight: every point counted twice.
        EXPECT_EQ(marks->markColors(), std::vector<int32_t>(8, 2));
    }

    // The landmark-plane draw: the plane record ends with the second plane.
    morphBackends* morph = getMorphBackends();
    // Cleared before the draw, so that the normal waited for below can only come from a frame
    // drawn after this point.
    morph->mirrorPlane = {};
    testsupport::LogCapture drawLog;
    plastic->viewPlanebyLDKeyPts();
    EXPECT_TRUE(getRenderHubs()->hasViewRender(kPlaneView));
    getRenderHubs()->redraw.store(true);
    ASSERT_TRUE(waitFor([&] { return morph->mirrorPlane.norm == model->getCsysZ(); }))
        << drawLog.lines().join('\n').toStdString();
    // The second plane goes through key point 5, which the table above ties to landmark 45. A
    // record left by the first plane would fail here.
    EXPECT_EQ(morph->mirrorPlane.vert, model->verts[size_t(keys[5])].vert);

    // An unset landmark: no key points, and the draw draws nothing (the plane is kept).
    const int saved = model->fmi[45];
    // An index of 0 counts as not set. The real value is put back right after the call, before the
    // checks, so a failed check can't leave the model changed.
    model->fmi[45] = 0;
    testsupport::LogCapture log;
    plastic->initLDKeyPts();
    model->fmi[45] = saved;
    EXPECT_TRUE(log.contains("initLDKeyPts: a landmark is not set or a search found nothing"));
    EXPECT_TRUE(model->simFmi.empty());
    EXPECT_TRUE(plastic->landmarkKeyPoints().empty());
    {
        std::lock_guard<std::recursive_mutex> lock(marks->mutex());
        EXPECT_TRUE(marks->keyPointPositions.empty());
    }
    // A frame that started before the key points were cleared may still set the plane: let
    // such frames end, then clear the plane between frames (a render-thread task).
    const std::uint64_t cleared = getRenderHubs()->framesDrawn();
    getRenderHubs()->redraw.store(true);
    // Two more frames, not one: with cleared at 10 the wait ends at 12. Frame 11 may have started
    // before the count was read and still carry the old key points.
    ASSERT_TRUE(waitFor([&] { return getRenderHubs()->framesDrawn() > cleared + 1; }));
    // Shared with the task, so the flag stays valid even if the wait times out and the test
    // returns before the task has run.
    auto reset = std::make_shared<std::atomic<bool>>(false);
    getRenderHubs()->addTask([morph, reset] {
        morph->mirrorPlane = {};
        reset->store(true);
    });
    ASSERT_TRUE(waitFor([&] { return reset->load(); }));
    const std::uint64_t drawn = getRenderHubs()->framesDrawn();
    getRenderHubs()->redraw.store(true);
    ASSERT_TRUE(waitFor([&] { return getRenderHubs()->framesDrawn() > drawn + 1; }));
    // Two frames have ended since the record was cleared, and the normal is still zero, so the
    // plane draw wrote nothing without key points.
    EXPECT_EQ(morph->mirrorPlane.norm, glm::vec3(0.0f));
}
