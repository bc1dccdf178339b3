// The jobs of the two-scan panels and what ends them, through the program's own wiring on a
// client with the real head scanned twice a day apart (support/scanpair.h), run by a
// stand-in render thread. One table: a job is started, and while it runs the panel is
// closed, the same or a conflicting control is pressed again, another scan is opened or
// another mesh is loaded into the slot the job uses. Each row checks that nothing is written
// after that (views, the second model's registration, the volume sets, the distances in
// bytes 28..31 of the vertex records), that the panel is free again (no job runs, the last
// busy signal is "done") and that what is shown belongs to the scan and the set it is
// shown for.
#include <QDir>
#include <QUrl>
#include <QThread>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/skull/skullbackends.h"
#include "core/database/queryops.h"
#include "core/records/jsonhubs.h"
#include "core/records/softtissuekptset.h"
#include "app/comparison/autovolumejobs.h"
#include "app/comparison/comparisonjobs.h"
#include "app/scan/commonbackends.h"
#include "app/comparison/contrastanalysis.h"
#include "app/wiring/lefttoolpluginbackends.h"
#include "app/simulation/morphbackends.h"
#include "app/wiring/paneljobs.h"
#include "app/wiring/panelservices.h"
#include "app/wiring/viewwiring.h"
#include "app/landmarks/facekeypointsdisplay.h"
#include "app/main/singletons.h"
#include "core/mesh/meshoperationcls.h"
#include "render/objects/skullmesh.h"
#include "render/scene/camera.h"
#include "render/overlays/markrender.h"
#include "render/passes/organmesh.h"
#include "render/scene/renderhubs.h"
#include "support/jawfixture.h"
#include "support/pairseed.h"
#include "support/renderscenetest.h"
#include "support/scanpair.h"
#include "support/testsupport.h"
#include "render/jobs/threadsforrendering.h"
#include "core/volume/autovolume.h"
#include "core/jobs/jobowner.h"

namespace {

constexpr int kViewW = 480, kViewH = 320;

enum class Job { SplitView, AutoVolume, OrganExport };
enum class Then { ClosePanel, PressAgain, OpenAnotherScan, LoadAnotherMesh };

struct LifecycleCase {
    const char* name;
    Job job;
    Then then;
};

const LifecycleCase kCases[] = {
    {"SplitViewThenClosePanel", Job::SplitView, Then::ClosePanel},
    {"SplitViewThenOneScreenPressed", Job::SplitView, Then::PressAgain},
    {"SplitViewThenAnotherScan", Job::SplitView, Then::OpenAnotherScan},
    {"SplitViewThenAnotherSecondMesh", Job::SplitView, Then::LoadAnotherMesh},
    {"AutoVolumeThenClosePanel", Job::AutoVolume, Then::ClosePanel},
    {"AutoVolumeThenPressedAgain", Job::AutoVolume, Then::PressAgain},
    {"AutoVolumeThenAnotherScan", Job::AutoVolume, Then::OpenAnotherScan},
    {"OrganExportThenClosePanel", Job::OrganExport, Then::ClosePanel},
};

// What the views and models hold at one moment.
struct Snapshot {
    std::vector<std::string> views;
    bool autoVolumeEdge = false;
    MeshOperationCls* current = nullptr;
    MeshOperationCls* second = nullptr;
    glm::mat4 currentRt{1.0f}, secondRt{1.0f};
    double distances = 0.0;  // sum of |bytes 28..31| over the current model's vertices
    const AutoVolume* sets = nullptr;
    int organReady = 0;

    static Snapshot take() {
        Snapshot s;
        renderHubs* scene = getRenderHubs();
        auto hold = scene->holdDrawing();
        s.views = scene->viewRenderNames();
        s.autoVolumeEdge = scene->hasOverlayRender(viewrender::kAutoVolumeEdge);
        jsonHubs* hub = jsonHubs::getInstance();
        s.current = hub->JSM.load();
        s.second = hub->diffMesh.load();
        if (s.current) {
            s.currentRt = s.current->rtModel;
            for (const VertItem& v : s.current->verts) s.distances += std::abs(double(v.color_weight));
        }
        if (s.second) s.secondRt = s.second->rtModel;
        s.sets = getContrastAnalysis()->getAutoVolume().get();
        s.organReady = getMorphBackends()->organMesh->ready.load();
        return s;
    }
    bool operator==(const Snapshot& o) const {
        return views == o.views && autoVolumeEdge == o.autoVolumeEdge && current == o.current && second == o.second &&
               currentRt == o.currentRt && secondRt == o.secondRt && distances == o.distances && sets == o.sets &&
               organReady == o.organReady;
    }
};

std::string describe(const Snapshot& s) {
    std::string views;
    for (const auto& v : s.views) views += v + " ";
    return "views [" + views + "] edge " + std::to_string(s.autoVolumeEdge) + " distances " +
           std::to_string(s.distances) + " sets " + (s.sets ? "yes" : "none") + " organ ready " +
           std::to_string(s.organReady);
}

bool anyPanelBusy() {
    PanelJobs* jobs = getPanelJobs();
    for (const char* panel : {"comparison", "autoVolume", "organExport", "skull", "softTissue"})
        if (jobs->busy(QString::fromLatin1(panel))) return true;
    return false;
}

// The volume panel's QML as far as the sets go (3-4.qml): the value shown last is listed
// under the set the step names, and handed back as that set's label.
struct VolumePanelStandIn {
    float lastMeasured = 0.0f;
    std::vector<std::pair<int, float>> listed;
    std::vector<bool> statuses;
    std::vector<QMetaObject::Connection> connections;
    VolumePanelStandIn() {
        backends* b = getBackends();
        ContrastAnalysis* c = getContrastAnalysis();
        connections.push_back(QObject::connect(b, &backends::mesureValueChanged, b,
                                               [this](float x, bool) { lastMeasured = x; }));
        connections.push_back(QObject::connect(c, &ContrastAnalysis::autoVolumeStep, c, [this, c](int index) {
            const float v = std::round(lastMeasured * 100.0f) / 100.0f;
            listed.emplace_back(index, v);
            c->getAutoVolumeLabelInfo(index, v);
        }));
        connections.push_back(QObject::connect(c, &ContrastAnalysis::multiModelOneScreenViewThreadFinishedStatus, c,
                                               [this](bool done) { statuses.push_back(done); }));
    }
    ~VolumePanelStandIn() {
        for (auto& c : connections) QObject::disconnect(c);
    }
};

class Lifecycle : public RenderSceneTest, public ::testing::WithParamInterface<LifecycleCase> {
public:
    // One render thread for every suite of this file (the models one suite leaves behind hold
    // GL objects of its context); it ends after the last suite.
    static void stopFrames() { RenderSceneTest::TearDownTestSuite(); }

protected:
    static void SetUpTestSuite() {
        installViewServices();
        installSkinAndSkullServices();  // the skull and skin tools' part of the wiring
        if (!frames_) startFrames();
    }
    static void TearDownTestSuite() {}
    void open(const scanpair::Options& options = {}) {
        ORVEX_REQUIRE_SHARED_DATA();
        ASSERT_TRUE(tmp_.isValid());
        ASSERT_TRUE(framesReady());
        ASSERT_TRUE(scanpair::seedProgramData(tmp_.path(), &client_, options));
        savedDir_ = QDir::currentPath();
        QDir::setCurrent(tmp_.path());
        *getCamera() = Camera();
        getCamera()->setViewport(float(kViewW), float(kViewH), 0);
        ASSERT_TRUE(jsonHubs::getInstance()->loadMeshFromDataBase(client_.folder, client_.beforeId, false));
        ASSERT_TRUE(prepareView(kViewW, kViewH));
        ASSERT_TRUE(waitFor([] { return getMarkRender() != nullptr; }));
        getContrastAnalysis()->requestMeshList();
        ASSERT_EQ(jsonHubs::getInstance()->getModelIdList().size(), 2);
        LeftToolPlugInBackends::WaitLimits limits;
        limits.volumeMs = 30000;
        getLeftToolPlugIn()->setWaitLimits(limits);
        opened_ = true;
    }
    void TearDown() override {
        if (!opened_) return;
        waitFor([] { return !anyPanelBusy(); });
        renderHubs* scene = getRenderHubs();
        for (const std::string& name : scene->viewRenderNames()) scene->setViewRender(name, {});
        scene->removeOverlayRender(viewrender::kAutoVolumeEdge);
        jsonHubs::getInstance()->loadDiffMeshByIndex(-1);
        getContrastAnalysis()->setAutoVolume(nullptr);
        getLeftToolPlugIn()->setWaitLimits(LeftToolPlugInBackends::WaitLimits());
        DatabaseConnectionCls::instance().setDatabaseFile(QString());
        *getCamera() = Camera();
        QDir::setCurrent(savedDir_);
    }
    static bool waitFor(const std::function<bool()>& done) { return testsupport::pumpEventsUntil(done, 300000); }
    static bool shown(const char* name) { return getRenderHubs()->hasViewRender(name); }
    // Frames drawn after this call.
    static bool nextFrames(int n) {
        const std::uint64_t start = getRenderHubs()->framesDrawn();
        return waitFor([start, n] {
            getRenderHubs()->redraw.store(true);
            return getRenderHubs()->framesDrawn() >= start + std::uint64_t(n);
        });
    }
    // The difference map of the pair (the volume panel's 差异图), shown and settled.
    void showDifferenceMap() {
        getContrastAnalysis()->meshDiffView(client_.afterIndexDescending(), false, false);
        ASSERT_TRUE(waitFor([] { return shown(viewrender::kDiffView) && !comparisonJobRunning(); }));
        ASSERT_TRUE(nextFrames(2));
    }
    // Waits until the face or nose region task has run: the job then builds its sets. False
    // when the jobs ended without it.
    static bool regionFound() {
        waitFor([] { return getContrastAnalysis()->autoVolumeRegionReady.load() || !anyPanelBusy(); });
        return getContrastAnalysis()->autoVolumeRegionReady.load();
    }

    QTemporaryDir tmp_;
    QString savedDir_;
    scanpair::Client client_;
    bool opened_ = false;
};

// Holds a job on its own thread right after it said it is busy (the comparison backend's
// busy status, which the comparison and skull jobs send first), until it is cancelled or
// released: the row's action then comes while the job is in its work.
struct HoldComparisonJob {
    std::atomic<bool> release{false};
    std::atomic<int> held{0};
    QMetaObject::Connection connection;
    HoldComparisonJob() {
        ContrastAnalysis* c = getContrastAnalysis();
        connection = QObject::connect(
            c, &ContrastAnalysis::multiModelOneScreenViewThreadFinishedStatus, c,
            [this](bool done) {
                if (done || !currentJobTicket() || release.load()) return;
                ++held;
                while (!release.load() && !jobCancelled())
                    QThread::msleep(1);  // polls: held until released or cancelled
            },
            Qt::DirectConnection);
    }
    ~HoldComparisonJob() {
        release.store(true);
        QObject::disconnect(connection);
    }
};

TEST_P(Lifecycle, NothingIsWrittenAfterTheJobWasEnded) {
    const LifecycleCase& c = GetParam();
    testsupport::LogCapture log;
    struct LogOnFailure {
        testsupport::LogCapture& log;
        ~LogOnFailure() {
            if (::testing::Test::HasFailure())
                for (const QString& line : log.lines()) std::cerr << "log: " << line.toStdString() << "\n";
        }
    } logOnFailure{log};
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    jsonHubs* hub = jsonHubs::getInstance();
    ContrastAnalysis* contrast = getContrastAnalysis();
    LeftToolPlugInBackends* panel = getLeftToolPlugIn();
    VolumePanelStandIn volumePanel;
    // What the panels heard of their owners (busy cursor, disabled controls): per panel, the
    // last notice.
    std::map<QString, bool> busyHeard;
    const QMetaObject::Connection busyConnection = QObject::connect(
        getPanelJobs(), &PanelJobs::busyChanged, getPanelJobs(),
        [&busyHeard](QString panel, bool busy) { busyHeard[panel] = busy; });
    struct Disconnect {
        QMetaObject::Connection c;
        ~Disconnect() { QObject::disconnect(c); }
    } disconnectBusy{busyConnection};
    // The cursor the program shows (busy while a job runs).
    std::vector<QString> cursors;
    Disconnect disconnectCursor{QObject::connect(getBackends(), &backends::emitOverallCur, getBackends(),
                                                 [&cursors](QString name, int, int) { cursors.push_back(name); })};
    const int after = client_.afterIndexDescending();
    const int before = client_.beforeIndexDescending();

    // Start the job and wait until it is in the middle of its work.
    HoldComparisonJob hold;
    switch (c.job) {
    case Job::SplitView:
        getMorphBackends()->splitView(after);
        ASSERT_TRUE(waitFor([&] { return hold.held.load() > 0; }));
        break;
    case Job::AutoVolume:
        hold.release.store(true);
        ASSERT_NO_FATAL_FAILURE(showDifferenceMap());
        contrast->autoVolumeRegionReady.store(false);
        contrast->autoVolume();
        ASSERT_TRUE(regionFound());
        break;
    case Job::OrganExport:
        hold.release.store(true);
        // The organ export row's button: the no-view registration, then the export.
        contrast->autoVolumeRegionReady.store(false);
        contrast->meshDiffView(after, true, false);
        getMorphBackends()->getOrganObj();
        ASSERT_TRUE(regionFound());
        break;
    }
    ASSERT_TRUE(anyPanelBusy()) << "the job ended before the row's action";
    const std::size_t listedBefore = volumePanel.listed.size();

    // Then ...
    MeshOperationCls* opened = nullptr;
    switch (c.then) {
    case Then::ClosePanel:
        if (c.job == Job::SplitView) panel->destructionForQml4_1();
        if (c.job == Job::AutoVolume) panel->destructionForQml3_4();
        if (c.job == Job::OrganExport) panel->destructionForQml4_2();
        break;
    case Then::PressAgain:
        if (c.job == Job::SplitView) getMorphBackends()->oneScreenContrastView(after);
        if (c.job == Job::AutoVolume) contrast->autoVolume();
        break;
    case Then::OpenAnotherScan:
        ASSERT_TRUE(hub->loadMeshFromDataBase(client_.folder, client_.afterId, false));
        opened = hub->JSM.load();
        break;
    case Then::LoadAnotherMesh:
        ASSERT_TRUE(hub->loadDiffMeshByIndex(before));
        break;
    }
    hold.release.store(true);  // a job the action started goes its way

    // Whatever was started again has ended; the frames have drawn what is left.
    ASSERT_TRUE(waitFor([] { return !anyPanelBusy(); }));
    ASSERT_TRUE(nextFrames(2));
    const Snapshot settled = Snapshot::take();
    SCOPED_TRACE(describe(settled));

    switch (c.then) {
    case Then::ClosePanel:
        EXPECT_TRUE(settled.views.empty());
        EXPECT_FALSE(settled.autoVolumeEdge);
        EXPECT_EQ(settled.sets, nullptr);
        EXPECT_EQ(settled.distances, 0.0);
        // The second model goes with the panel (the job that loaded it was cancelled, or the
        // tear-down unloaded it).
        EXPECT_TRUE(waitFor([] { return !jsonHubs::getInstance()->diffMesh.load(); }));
        EXPECT_FLOAT_EQ(getCamera()->width, float(kViewW));
        break;
    case Then::PressAgain:
        if (c.job == Job::SplitView) {
            // The second press's view, at the full width.
            EXPECT_TRUE(shown(viewrender::kOneScreenContrastView));
            EXPECT_FALSE(shown(viewrender::kSplitView));
            EXPECT_FLOAT_EQ(getCamera()->width, float(kViewW));
        }
        if (c.job == Job::AutoVolume) {
            // Only the second press's sets are listed, each once, each with its own value.
            ASSERT_NE(settled.sets, nullptr);
            const int n = settled.sets->getSetCount();
            std::vector<int> indices;
            for (std::size_t k = listedBefore; k < volumePanel.listed.size(); ++k)
                indices.push_back(volumePanel.listed[k].first);
            std::vector<int> expected;
            for (int i = 0; i < n; ++i) expected.push_back(i);
            EXPECT_EQ(indices, expected);
            for (std::size_t k = listedBefore; k < volumePanel.listed.size(); ++k)
                EXPECT_FLOAT_EQ(settled.sets->getSetVolume(volumePanel.listed[k].first), volumePanel.listed[k].second);
        }
        break;
    case Then::OpenAnotherScan:
        // Nothing of the old pair was put on the new scan: no registration, no distances,
        // no sets of the scan before.
        EXPECT_EQ(settled.current, opened);
        EXPECT_EQ(settled.currentRt, glm::mat4(1.0f));
        EXPECT_EQ(settled.distances, 0.0);
        EXPECT_EQ(settled.sets, nullptr);
        EXPECT_FALSE(settled.autoVolumeEdge);
        if (c.job == Job::SplitView) EXPECT_FALSE(shown(viewrender::kSplitView));
        break;
    case Then::LoadAnotherMesh:
        // The newly loaded second mesh was neither registered nor shown by the old job.
        EXPECT_FALSE(shown(viewrender::kSplitView));
        ASSERT_NE(settled.second, nullptr);
        EXPECT_EQ(settled.secondRt, glm::mat4(1.0f));
        break;
    }
    // The panel is free: the last busy signal said "done", and every owner told its panel
    // that it is idle again.
    ASSERT_TRUE(waitFor([&] { return !volumePanel.statuses.empty(); }));
    EXPECT_TRUE(volumePanel.statuses.back());
    ASSERT_TRUE(waitFor([&] {
        for (const auto& [panel, busy] : busyHeard)
            if (busy) return false;
        return !busyHeard.empty();
    }));
    ASSERT_TRUE(waitFor([&] { return !cursors.empty() && cursors.back() == QStringLiteral("ArrowCursor"); }));
    EXPECT_NE(std::find(cursors.begin(), cursors.end(), QStringLiteral("WaitCursor")), cursors.end());

    // Nothing changes any more.
    ASSERT_TRUE(nextFrames(3));
    EXPECT_TRUE(Snapshot::take() == settled) << describe(Snapshot::take());
    EXPECT_FALSE(anyPanelBusy());
}

struct FramesEnvironment : ::testing::Environment {
    void TearDown() override { Lifecycle::stopFrames(); }
};
::testing::Environment* const kFrames = ::testing::AddGlobalTestEnvironment(new FramesEnvironment);

INSTANTIATE_TEST_SUITE_P(Table, Lifecycle, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LifecycleCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The skull panel's NICP job on two jaws (support/jawfixture.h), then the panel closes or
// another template is loaded into its slot while the job computes: the job writes nothing
// into the template that is there now, the mesh it used is freed only after it ended, and the
// panel's owner is idle again.
enum class SkullThen { ClosePanel, LoadAnotherTemplate };
struct SkullCase {
    const char* name;
    SkullThen then;
};
const SkullCase kSkullCases[] = {
    {"NicpThenClosePanel", SkullThen::ClosePanel},
    {"NicpThenAnotherTemplate", SkullThen::LoadAnotherTemplate},
};

class SkullLifecycle : public Lifecycle {
protected:
    QUrl jaw(const char* name) const { return QUrl::fromLocalFile(tmp_.path() + "/jaws/" + name); }
};

TEST_F(SkullLifecycle, NothingIsWrittenIntoASkullMeshAfterTheJobWasEnded) {
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_TRUE(jawfix::writeJawFiles(tmp_.path() + "/jaws"));
    SkullBackends* skull = getSkullBackends();
    for (const SkullCase& c : kSkullCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(skull->loadMesh(1, jaw("jaw.obj")));
        ASSERT_TRUE(skull->loadMesh(2, jaw("jaw_binary.stl")));
        SkullMesh reference;
        ASSERT_TRUE(reference.loadMeshFromDisc(tmp_.path() + "/jaws/jaw_ascii.stl"));
        testsupport::LogCapture log;
        HoldComparisonJob hold;  // holds the job where it says it is busy
        skull->nicpTest(1.0f, 1.0f);
        ASSERT_TRUE(waitFor([&] { return hold.held.load() > 0; }));
        switch (c.then) {
        case SkullThen::ClosePanel:
            // (The close starts the contrast view's leave job, which is the panel's too.)
            getLeftToolPlugIn()->destructionForQml1_4(false);
            for (SkullMesh* m : skull->meshSlots) EXPECT_EQ(m, nullptr);
            break;
        case SkullThen::LoadAnotherTemplate: {
            ASSERT_TRUE(skull->loadMesh(1, jaw("jaw_ascii.stl")));
            EXPECT_FALSE(getPanelJobs()->busy(QStringLiteral("skull")));
            SkullMesh* now = skull->meshSlots[1];
            ASSERT_NE(now, nullptr);
            ASSERT_TRUE(nextFrames(2));
            // The new template is as read: the job's result went nowhere.
            EXPECT_EQ(now->verts, reference.verts);
            skull->deleteMeshes();
            break;
        }
        }
        ASSERT_TRUE(waitFor([] { return !anyPanelBusy(); }));
        ASSERT_TRUE(nextFrames(2));
        // The job was ended by the action, in the middle of its work.
        EXPECT_TRUE(log.contains("skull: cancel requested for the job nicpTestThread"));
        EXPECT_TRUE(log.contains("nicpTest: cancelled; the template is left as it was"));
    }
    getRenderHubs()->setViewRender("skullRender", {});
}

}  // namespace

namespace {

// The head-measure panel's automatic soft-tissue placement (1-5): a second start while the
// first runs is refused and tells the panel (which leaves its busy state); the panel's close
// ends the running job, after which the set stays as the close left it.
class SoftTissueLifecycle : public Lifecycle {};

std::vector<glm::vec3> softTissuePositions() {
    std::vector<glm::vec3> out;
    if (std::shared_ptr<SoftTissueKptSet> set = getFaceKeyPointsDisplay()->softTissueSet())
        for (const SoftTissueKpt& k : set->points()) out.push_back(k.position);
    return out;
}

TEST_F(SoftTissueLifecycle, ARefusedStartFreesThePanelAndTheCloseEndsTheJob) {
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    CFaceKeyPointsDisplay* display = getFaceKeyPointsDisplay();
    int failed = 0;
    const QMetaObject::Connection c = QObject::connect(display, &CFaceKeyPointsDisplay::doKeyPtsAdjustFailed, display,
                                                       [&failed] { ++failed; });
    testsupport::LogCapture log;
    display->autoSoftTissueKeyPoint();
    ASSERT_TRUE(getPanelJobs()->busy(QStringLiteral("softTissue")));
    display->autoSoftTissueKeyPoint();  // refused: the panel hears it at once
    EXPECT_EQ(failed, 1);
    getLeftToolPlugIn()->destructionForQml1_5();
    // The close cancelled the job. Its face detection is one step that it cannot leave
    // half-way: on a slow machine it may still run after the close's wait ran out (the job
    // then keeps what it uses until it ends), and it ends at its next check.
    EXPECT_TRUE(testsupport::pumpEventsUntil([] { return !getPanelJobs()->busy(QStringLiteral("softTissue")); }, 120000));
    const std::shared_ptr<SoftTissueKptSet> set = display->softTissueSet();
    const std::vector<glm::vec3> positions = softTissuePositions();
    ASSERT_TRUE(nextFrames(3));
    // The ended job told the panel too (its busy state ends).
    EXPECT_TRUE(testsupport::pumpEventsUntil([&failed] { return failed >= 2; }, 30000));
    EXPECT_EQ(display->softTissueSet(), set);
    EXPECT_EQ(softTissuePositions(), positions);
    EXPECT_TRUE(log.contains("softTissue: cancel requested for the job AutoFaceMarkPtsAdjustTool"));
    QObject::disconnect(c);
}

}  // namespace

namespace {

// Two sets of different known volumes on one pair: each label shows its own set's volume.
// The later scan carries the cheek bump (4 mm, sigma 10 mm) and a second one on the forehead,
// around the front vertex halfway between the top of the nose bridge and the forehead point
// (4 mm, sigma 12 mm: the forehead's faces are large, and a set needs more than 250 of them).
// Both lie on the outer face inside the region the sets are drawn from; a bump by the mouth
// or the nose would also push the mesh's inner surfaces there (mouth, nostrils), whose volume
// counts in the volume between the meshes but shows in no view. The sets are measured one at
// a time through the program's wiring and the volume panel's handling of each step. Each set
// lies on its own bump, its label is the value measured for it, and each label is held to
// 3 % of the volume between the two meshes over its own bump (signed errors in
// build/test-artifacts/volume-two-sets.txt).
class TwoVolumeSets : public Lifecycle {};

TEST_F(TwoVolumeSets, EachLabelShowsItsOwnSetsVolume) {
    scanpair::Options options;
    options.extraBumps.push_back({68, 27, 4.0, 12.0});
    open(options);
    if (HasFatalFailure() || IsSkipped()) return;
    ContrastAnalysis* contrast = getContrastAnalysis();
    VolumePanelStandIn volumePanel;
    ASSERT_NO_FATAL_FAILURE(showDifferenceMap());
    contrast->autoVolume();
    ASSERT_TRUE(waitFor([] { return !anyPanelBusy(); }));
    const std::shared_ptr<AutoVolume> sets = contrast->getAutoVolume();
    ASSERT_TRUE(sets);
    ASSERT_EQ(sets->getSetCount(), 2);
    ASSERT_EQ(volumePanel.listed.size(), 2u);

    // Each bump's own truth: the volume between the two meshes over it, summed face by face
    // when the pair was made.
    const scanpair::Truth& truth = client_.truth;
    ASSERT_EQ(truth.bumpMeshVolumesMm3.size(), 2u);
    // The forehead bump lies wholly in the face region (the cheek's only leaves it at its rim,
    // where it is under 0.06 mm high).
    const std::set<int> region = contrast->autoVolumeRegionCopy();
    int outside = 0;
    for (size_t v = 0; v < truth.bumpOf.size(); ++v)
        if (truth.bumpOf[v] == 2 && !region.count(int(v))) ++outside;
    EXPECT_EQ(outside, 0) << "vertices of the forehead bump outside the face region";
    const double truths[] = {truth.bumpMeshVolumesMm3[0] / 1000.0, truth.bumpMeshVolumesMm3[1] / 1000.0};
    QString lines;
    double errors[2] = {0.0, 0.0};
    int bumpOfSet[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        // The bump the set's vertices lie on (most of them).
        int votes[3] = {0, 0, 0};
        for (int v : sets->getSetVertexIds(i))
            if (size_t(v) < truth.bumpOf.size()) ++votes[std::min(truth.bumpOf[size_t(v)], 2)];
        const int bump = votes[1] >= votes[2] ? 1 : 2;
        bumpOfSet[i] = bump;
        EXPECT_GT(votes[bump], votes[0]) << "set " << i << " lies on no bump";
        const double own = truths[bump - 1];
        const double label = sets->getSetVolume(i);
        errors[i] = 100.0 * (label - own) / own;
        const double flat = (bump == 1 ? truth.bumpVolumeMm3 : truth.extraBumpVolumesMm3.at(0)) / 1000.0;
        lines += QStringLiteral("set%1_err_pct=%2\nset%1_ml=%3\nset%1_truth_ml=%4\nset%1_flat_formula_ml=%5\n")
                     .arg(i)
                     .arg(errors[i], 0, 'f', 3)
                     .arg(label, 0, 'f', 4)
                     .arg(own, 0, 'f', 4)
                     .arg(flat, 0, 'f', 4);
        // The label is the value listed for the set, which is its own measurement.
        for (const auto& [index, value] : volumePanel.listed)
            if (index == i) EXPECT_FLOAT_EQ(value, float(label));
    }
    testsupport::updateReport(testsupport::artifactsDir() + "/volume-two-sets.txt", lines);
    // The labels differ as their own bumps do, and each is within 3 % of its own bump's.
    EXPECT_EQ(sets->getSetVolume(0) < sets->getSetVolume(1), truths[bumpOfSet[0] - 1] < truths[bumpOfSet[1] - 1]);
    EXPECT_NE(bumpOfSet[0], bumpOfSet[1]);
    for (int i = 0; i < 2; ++i) EXPECT_LT(std::abs(errors[i]), 3.0) << "set " << i << ", % of its own bump's volume";
}

}  // namespace

namespace {

// The organ view's close inside the point comparison: the organ view goes, the second scan
// stays for the comparison's views, which still draw it (their own close unloads it).
class OrganInsideComparison : public Lifecycle {};

TEST_F(OrganInsideComparison, ClosingTheOrganViewKeepsTheSecondScanOfTheComparison) {
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    jsonHubs* hub = jsonHubs::getInstance();
    ASSERT_TRUE(hub->loadDiffMeshByIndex(client_.afterIndexDescending()));
    MeshOperationCls* second = hub->diffMesh.load();
    renderHubs* scene = getRenderHubs();
    scene->setViewRender(viewrender::kCrossMeshView, [] { return false; });
    scene->setViewRender(viewrender::kDiffView, [] { return false; });  // stands for the organ view
    EXPECT_FALSE(getMorphBackends()->organPanelView(false));
    EXPECT_FALSE(shown(viewrender::kDiffView));
    EXPECT_TRUE(shown(viewrender::kCrossMeshView));
    ASSERT_TRUE(nextFrames(2));
    EXPECT_EQ(hub->diffMesh.load(), second);
    scene->setViewRender(viewrender::kCrossMeshView, {});
}

}  // namespace

namespace {

// A view's tear-down unloads the second model of its view only: a model another job loaded
// into the slot meanwhile stays (the check and the unload are one step).
TEST_F(OrganInsideComparison, ATearDownUnloadsOnlyTheSecondModelOfItsView) {
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    jsonHubs* hub = jsonHubs::getInstance();
    ASSERT_TRUE(hub->loadDiffMeshByIndex(client_.afterIndexDescending()));
    MeshOperationCls* ofTheView = hub->diffMesh.load();
    ASSERT_TRUE(hub->loadDiffMeshByIndex(client_.beforeIndexDescending()));  // a new job's load
    MeshOperationCls* loadedMeanwhile = hub->diffMesh.load();
    EXPECT_FALSE(hub->unloadDiffMeshIf(ofTheView));
    EXPECT_EQ(hub->diffMesh.load(), loadedMeanwhile);
    EXPECT_TRUE(hub->unloadDiffMeshIf(loadedMeanwhile));
    EXPECT_EQ(hub->diffMesh.load(), nullptr);
    ASSERT_TRUE(nextFrames(2));
}

}  // namespace
