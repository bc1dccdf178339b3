// Two scans of one client side by side: the comparison backend's small rules, the layout of
// the split and one-screen views, and the split / one-screen jobs over a client with the
// real head scanned twice a day apart (support/scanpair.h), run by a stand-in render thread.
#include <QFile>
#include <QJSEngine>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "core/system/bodypartchoosebackends.h"
#include "core/system/execontrol.h"
#include "core/system/filepathfun.h"
#include "core/database/archivetagtable.h"
#include "core/database/queryops.h"
#include "core/database/tagdicttable.h"
#include "core/records/jsonhubs.h"
#include "core/records/modelgpusteps.h"
#include "app/comparison/comparisonjobs.h"
#include "app/comparison/contrastanalysis.h"
#include "app/wiring/labeldelegate.h"
#include "app/scan/moreopenbackends.h"
#include "app/simulation/morphbackends.h"
#include "app/wiring/teardownservices.h"
#include "app/wiring/viewwiring.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "support/forwardinggpusteps.h"
#include "support/pairseed.h"
#include "support/renderscenetest.h"
#include "support/scanpair.h"
#include "support/testsupport.h"
#include "render/jobs/threadsforrendering.h"
#include "core/comparison/comparisonlayout.h"
#include "core/faceanalysis/faceanalysisprimitives.h"

namespace {

// ---------------------------------------------------------------- small rules

struct IndexCase {
    // The test passes these as (index, n, previous), so n is the number of models and index the
    // one shown now.
    int n, index;
    bool previous;
    int expected;
};

TEST(ComparisonRules, OneScreenIndexSteps) {
    // With 0 or 1 models the step swaps 0 and 1 in both directions, so an index of 1 is valid even
    // when n is 1. A plain modulo by n would give 0 for {1, 0} and divide by zero for n = 0. With
    // three models it wraps at both ends: 2 forward gives 0, 0 back gives 2.
    const IndexCase cases[] = {
        {0, 0, false, 1}, {0, 1, false, 0}, {0, 0, true, 1}, {0, 1, true, 0},  // 0 models: toggles 0/1
        {1, 0, false, 1}, {1, 1, false, 0}, {1, 0, true, 1},                   // 1 model: the same
        {3, 2, false, 0}, {3, 0, true, 2},  {3, 1, false, 2}, {3, 1, true, 0},  // 3 models: wraps
    };
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " index " << c.index << " previous " << c.previous);
        EXPECT_EQ(ContrastAnalysis::nextOneScreenIndex(c.index, c.n, c.previous), c.expected);
    }
}

TEST(ComparisonRules, OneScreenWidthAndSpeed) {
    ContrastAnalysis* contrast = getContrastAnalysis();
    // The camera is shared program state. It is copied here and put back at the end, so the width
    // set below does not leak into later tests.
    const Camera saved = *getCamera();
    getCamera()->width = 1000.f;
    const struct {
        float val;
        int expected;
    } widths[] = {{1.5f, 1000}, {-0.1f, 0}, {0.25f, 250}, {1.0f, 1000}, {0.0f, 0}};
    // The value is a fraction of the camera width, limited to 0..1: with a width of 1000, 0.25
    // stores 250, 1.5 stores 1000 and -0.1 stores 0. The field and the getter are both read, since
    // the setter must store the limited number and not leave the limit to the getter.
    for (const auto& c : widths) {
        contrast->setOneScreenContrastWidth(c.val);
        EXPECT_EQ(contrast->oneScreenContrastWidth.load(), c.expected) << c.val;
        EXPECT_EQ(contrast->getOneScreenContrastWidth(), c.expected) << c.val;
    }
    // Writing the field directly goes round the setter's limit, which leaves a stored 4000 over a
    // camera width of 1000. The getter has to limit against the present width when it is read.
    contrast->oneScreenContrastWidth = 4000;  // the view became narrower
    EXPECT_EQ(contrast->getOneScreenContrastWidth(), 1000);
    // The speed is cut towards zero, not rounded or floored: 2.9 gives 2, 0.4 gives 0, and -1.5
    // gives -1 where a floor would give -2.
    const struct {
        float val;
        int expected;
    } speeds[] = {{2.9f, 2}, {1.0f, 1}, {-1.5f, -1}, {0.4f, 0}};
    for (const auto& c : speeds) {
        contrast->setOneScreenViewSpeed(c.val);
        EXPECT_EQ(contrast->oneScreenSpeed.load(), c.expected) << c.val;
    }
    // The backend outlives this test, so the last speed must not stay behind in it.
    contrast->setOneScreenViewSpeed(0);
    *getCamera() = saved;
}

TEST(ComparisonRules, DragOfTheSplitColumn) {
    ContrastAnalysis* contrast = getContrastAnalysis();
    const Camera saved = *getCamera();
    getCamera()->width = 900.f;
    std::vector<float> emitted;
    // Emissions are gathered in a local vector and checked without running an event loop, so this
    // relies on the signal being delivered directly on the test's thread. The connection must be
    // cut before the vector goes out of scope.
    auto c = QObject::connect(contrast, &ContrastAnalysis::oneScreenContrastWidthChanged, contrast,
                              [&](float v) { emitted.push_back(v); });
    // The drags build on each other, so their order matters. From 300, dx 200 gives 500; (0, 50)
    // and (30, 40) are more vertical than horizontal and leave 500; dx 1000 would give 1500 and
    // stops at the width 900; dx -2000 stops at 0; (450, -3) gives 450.
    const struct {
        int dx, dy, expected;
    } drags[] = {{200, 0, 500}, {0, 50, 500}, {30, 40, 500}, {1000, 10, 900}, {-2000, 0, 0}, {450, -3, 450}};
    // This start value is stored straight into the field, which emits nothing, so the emissions
    // counted below come from the drags.
    contrast->oneScreenContrastWidth = 300;
    for (const auto& d : drags) {
        contrast->moveContrastPlane(d.dx, d.dy);
        EXPECT_EQ(contrast->oneScreenContrastWidth.load(), d.expected) << d.dx << ", " << d.dy;
    }
    QObject::disconnect(c);
    // The count is asserted before the vector is indexed. It includes the two drags that change
    // nothing. The value reported is the column as a fraction of the width, so the last drag gives
    // 450 / 900 = 0.5.
    ASSERT_EQ(emitted.size(), std::size(drags));  // every call reports
    EXPECT_FLOAT_EQ(emitted[3], 1.0f);             // pinned at w
    EXPECT_FLOAT_EQ(emitted[4], 0.0f);
    EXPECT_FLOAT_EQ(emitted[5], 0.5f);
    *getCamera() = saved;
}

TEST(ComparisonRules, CrossLineLabelColours) {
    // The limit lies at zero, and zero itself goes with the negative distances; the smallest
    // positive distance tried already takes the other colour.
    EXPECT_EQ(ContrastAnalysis::clipLineLabelColour(0.0), glm::ivec3(100, 255, 255));
    EXPECT_EQ(ContrastAnalysis::clipLineLabelColour(-2.5), glm::ivec3(100, 255, 255));
    EXPECT_EQ(ContrastAnalysis::clipLineLabelColour(0.01), glm::ivec3(255, 255, 100));
    // The working line starts as the analysis items expect it.
    const ClipLineRecord& l = getContrastAnalysis()->currentClipLine;
    // These are read from the shared backend object, not from a fresh record. A test that changes
    // the working line has to put it back, as PairOverlaysAndCrossLines does with its distance.
    EXPECT_EQ(l.kind, 5);
    EXPECT_EQ(l.state, 0);
    EXPECT_EQ(l.flag, 1);
    EXPECT_EQ(l.distance, 0.0);
    EXPECT_EQ(l.fraction, 0.5);
    EXPECT_EQ(l.index, -1);
    EXPECT_EQ(l.colour, glm::vec4(1.0f));
    EXPECT_EQ(l.count, 1);
    // One conversion into the analysis line record.
    ClipLineRecord r;
    // The source fields get values that differ from one another, so two fields swapped in the
    // conversion would show up in the checks below.
    r.kind = 6;
    r.state = 2;
    r.distance = -1.25;
    r.spare1 = 3.0;
    r.fraction = 0.0;
    r.a = glm::vec3(1, 2, 3);
    r.b = glm::vec3(4, 5, 6);
    r.colour = glm::vec4(0.5f);
    r.count = 0;
    const AnalysisLineRecord a = analysisLineRecordOf(r);
    EXPECT_EQ(a.lineOrientation, 6);
    EXPECT_EQ(a.labelOffsetMode, 2);
    EXPECT_EQ(a.value, -1.25);
    EXPECT_EQ(a.offset1, 3.0f);
    EXPECT_EQ(a.start, r.a);
    EXPECT_EQ(a.end, r.b);
    EXPECT_EQ(a.colour, r.colour);
    EXPECT_FALSE(a.labelFlag);
}

TEST(ComparisonRules, AlertKeepsItsFadeTime) {
    std::vector<double> fades;
    labelDelegate* d = getLabelDelegate();
    auto c = QObject::connect(d, &labelDelegate::labelAlert, d, [&](QString, double f) { fades.push_back(f); });
    // Called by name with one argument, the slot must still be found and fill in its default fade
    // time, which is the 800 expected first. The direct call after it passes 1500, which must come
    // through unchanged.
    QMetaObject::invokeMethod(getContrastAnalysis(), "sendAlertInformation2Qml", Q_ARG(QString, "a"));
    getContrastAnalysis()->sendAlertInformation2Qml("b", 1500);
    QObject::disconnect(c);
    EXPECT_EQ(fades, (std::vector<double>{800, 1500}));
}

// ---------------------------------------------------------------- layout of the views

TEST(ComparisonLayout, SplitAndOneScreenPlacements) {
    // Both models stay empty, because the placement works on their addresses and the view sizes
    // alone. With false as the third argument, the second model passed comes out as the earlier
    // one.
    MeshOperationCls a, b;  // a: earlier, b: later
    const comparison::OrderedPair pair = comparison::orderPair(&b, &a, false);
    ASSERT_EQ(pair.earlier, &a);
    const float w = 900.f, h = 600.f;
    // The sizes given are those of one half: the second box starts at x = w and is again w wide,
    // so the pair covers 2w = 1800 pixels. This fits a camera width that has already been halved
    // for the split.
    const auto split = comparison::splitPlacement(pair, w, h);
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[0].model, &a);
    EXPECT_EQ(split[0].viewport, (comparison::Box{0, 0, w, h}));
    EXPECT_EQ(split[1].model, &b);
    EXPECT_EQ(split[1].viewport, (comparison::Box{w, 0, w, h}));

    // W is the dividing column in pixels. At W = 0 the left scan is left out altogether instead of
    // getting an empty box. W = 1200 is limited to the view's 900, which leaves nothing on the
    // right, so that scan is left out.
    const struct {
        int W;
        bool exchanged;
        MeshOperationCls* left;
        float leftWidth;
        MeshOperationCls* right;
    } cases[] = {
        {300, false, &a, 300.f, &b},  // W = w/3: the earlier scan left of W
        {300, true, &b, 300.f, &a},   // exchanged: the later one
        {0, false, nullptr, 0.f, &b},
        {1200, false, &a, 900.f, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "W " << c.W << " exchanged " << c.exchanged);
        const auto p = comparison::oneScreenPlacement(pair, c.W, w, h, c.exchanged);
        // k counts the placements met so far. When the left scan is missing, the right one is
        // expected at index 0, and the size check at the end catches an extra or empty placement.
        size_t k = 0;
        if (c.left) {
            ASSERT_GT(p.size(), k);
            EXPECT_EQ(p[k].model, c.left);
            EXPECT_TRUE(p[k].scissored);
            // The viewport stays the full view and the scissor does the cutting. A viewport of 300
            // pixels would squeeze the whole model into the strip instead of showing the part of
            // it that lies there.
            EXPECT_EQ(p[k].viewport, (comparison::Box{0, 0, w, h}));
            EXPECT_EQ(p[k].scissor, (comparison::Box{0, 0, c.leftWidth, h}));
            ++k;
        }
        if (c.right) {
            ASSERT_GT(p.size(), k);
            EXPECT_EQ(p[k].model, c.right);
            // The right part begins where the left one ends: for W = 300 it starts at 300 and is
            // 600 wide. With no left scan leftWidth is 0, so it takes all 900 pixels.
            EXPECT_EQ(p[k].scissor, (comparison::Box{c.leftWidth, 0, w - c.leftWidth, h}));
            ++k;
        }
        EXPECT_EQ(p.size(), k);
    }
}

// ---------------------------------------------------------------- the scan table's parser

TEST(ScanTableParser, ReadsTheHubsXmlWithEscapedTexts) {
    QFile file(":/scanlist.js");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "scanlist.js is not in the resources";
    QJSEngine engine;
    // A QML library file: its pragma line is QML's, not JavaScript's.
    const QJSValue loaded = engine.evaluate(QString::fromUtf8(file.readAll()).replace(".pragma library", ""));
    ASSERT_FALSE(loaded.isError()) << loaded.toString().toStdString();
    // The first row's tag holds an ampersand, angle brackets and quotes, which must come back
    // unescaped. The second row has an empty Tags element, which must still give a row with that
    // field.
    const QString xml = "<channel>\n<item>\n<ind>1</ind>\n<Id>20240302100000</Id>\n<Tags>A &amp; B &lt;\"x\"&gt;</Tags>\n"
                        "</item>\n<item>\n<ind>2</ind>\n<Id>20240301100000</Id>\n<Tags></Tags>\n</item>\n</channel>\n";
    // Evaluating the script leaves its top-level functions as properties of the global object,
    // which is how the parser is reached. The second argument lists the child elements to read as
    // fields of a row.
    const QJSValue rows = engine.globalObject().property("parseScanList").call(
        QJSValueList{QJSValue(xml), engine.toScriptValue(QStringList{"ind", "Id", "Tags"})});
    ASSERT_FALSE(rows.isError()) << rows.toString().toStdString();
    ASSERT_EQ(rows.property("length").toInt(), 2);
    EXPECT_EQ(rows.property(0).property("Tags").toString(), QStringLiteral("A & B <\"x\">"));
    EXPECT_EQ(rows.property(0).property("Id").toString(), QStringLiteral("20240302100000"));
    EXPECT_EQ(rows.property(1).property("ind").toString(), QStringLiteral("2"));
    // A field that was not set would convert to the text "undefined", so this check tells an empty
    // tag from a missing one.
    EXPECT_EQ(rows.property(1).property("Tags").toString(), QString());
}

// ---------------------------------------------------------------- jobs over a scanned client

// The render layer's GPU steps, recording the texture releases of the second model.
class RecordingSteps : public ForwardingGpuSteps {
public:
    using ForwardingGpuSteps::ForwardingGpuSteps;
    // The state is noted before the real release is called, while the model is still in the place
    // it is released from. The inner block ends the lock first, so the real step does not run
    // under this mutex. While watched is null no model matches and nothing is recorded.
    void releaseTexture(MeshOperationCls& m) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (&m == watched.load()) {
                watchedReleasedOnRenderThread = getRenderHubs()->onRenderThread();
                watchedStillSecond = jsonHubs::getInstance()->diffMesh.load() == &m;
                ++watchedReleases;
            }
        }
        real_->releaseTexture(m);
    }
    std::mutex mutex;
    // Set by the test's thread and read inside releaseTexture, which may run on the render thread,
    // hence atomic. The three results below are guarded by the mutex instead, and the two flags
    // describe the latest watched release.
    std::atomic<MeshOperationCls*> watched{nullptr};
    bool watchedReleasedOnRenderThread = false;
    bool watchedStillSecond = false;
    int watchedReleases = 0;
};

// Every signal a comparison job sends to the window, in arrival order.
struct SignalLog {
    std::vector<std::string> entries;
    std::vector<QMetaObject::Connection> connections;
    // The backends themselves are the receivers, so a signal emitted on a job's thread is queued
    // to the thread its backend lives in. The entries have no lock and rely on that being the
    // test's thread, where they arrive while waitFor runs events. Tests create the log after
    // open(), which keeps the signals of opening out of it.
    SignalLog() {
        ContrastAnalysis* c = getContrastAnalysis();
        MoreOpenBackends* m = getMoreOpenBackends();
        labelDelegate* d = getLabelDelegate();
        // The handlers copy this lambda, and with it the address of the log, so a SignalLog must
        // stay where it was built while it is connected.
        auto add = [this](const std::string& s) { entries.push_back(s); };
        connections.push_back(QObject::connect(c, &ContrastAnalysis::setModelFinish, c,
                                               [add](bool f) { add(std::string("setModelFinish ") + (f ? "true" : "false")); }));
        connections.push_back(QObject::connect(c, &ContrastAnalysis::multiModelOneScreenViewThreadFinishedStatus, c,
                                               [add](bool f) { add(std::string("status ") + (f ? "true" : "false")); }));
        connections.push_back(QObject::connect(m, &MoreOpenBackends::contrastModelsNameRenderinQml, m,
                                               [add](QVariantList v, bool e) {
                                                   QStringList s;
                                                   for (const QVariant& x : v) s << x.toString();
                                                   add("names " + s.join(",").toStdString() + (e ? " true" : " false"));
                                               }));
        connections.push_back(QObject::connect(d, &labelDelegate::drawLinesAndLebels, d,
                                               [add](int t) { add("lines " + std::to_string(t)); }));
        connections.push_back(QObject::connect(d, &labelDelegate::labelAlert, d, [add](QString t, double f) {
            add("alert " + t.toStdString() + " " + std::to_string(int(f)));
        }));
    }
    // The backends outlive the log. A handler left connected would write into a destroyed vector
    // at the next signal.
    ~SignalLog() {
        for (auto& c : connections) QObject::disconnect(c);
    }
    // Matches a whole entry and says nothing about order or number. Tests that care about those
    // compare the full list.
    bool has(const std::string& s) const { return std::find(entries.begin(), entries.end(), s) != entries.end(); }
};

class ScanPair : public RenderSceneTest {
protected:
    static void SetUpTestSuite() {
        installViewServices();  // the program's own wiring, hooks included
        // Read after the program's wiring is in place and kept for the suite: open() wraps these
        // steps in a recorder and TearDown installs them again.
        real_ = modelGpuSteps();
        startFrames();
    }
    // Called by the tests and not from SetUp, because they need different options. It leaves the
    // before scan as the current model, a 1200 x 600 view and a scan list of two. An assertion
    // that fails here returns from this function alone, which is why callers check for failure or
    // a skip straight afterwards.
    void open(const scanpair::Options& options = {}) {
        ORVEX_REQUIRE_SHARED_DATA();
        ASSERT_TRUE(tmp_.isValid());
        ASSERT_TRUE(framesReady());
        ASSERT_TRUE(scanpair::seedProgramData(tmp_.path(), &client_, options));
        steps_ = std::make_shared<RecordingSteps>(real_);
        installModelGpuSteps(steps_);
        *getCamera() = Camera();
        getCamera()->setViewport(1200.f, 600.f, 0);
        ASSERT_TRUE(jsonHubs::getInstance()->loadMeshFromDataBase(client_.folder, client_.beforeId, false));
        // The comparison calls name a scan by its index in this list, so the list has to be filled
        // before a test passes an index.
        getContrastAnalysis()->requestMeshList();
        ASSERT_EQ(jsonHubs::getInstance()->getModelIdList().size(), 2);
        opened_ = true;
    }
    // The order matters: the views lose their draw and running jobs finish before the second model
    // is unloaded, otherwise a frame or a job could still use it. The real GPU steps come back
    // after that, so the unloading still goes through the recorder. A test that did not get
    // through open() has nothing to undo here.
    void TearDown() override {
        if (!opened_) return;
        renderHubs* scene = getRenderHubs();
        for (const char* name : {viewrender::kSplitView, viewrender::kOneScreenContrastView})
            if (scene->hasViewRender(name)) scene->setViewRender(name, {});
        waitFor([] { return !comparisonJobRunning(); });
        jsonHubs::getInstance()->loadDiffMeshByIndex(-1);
        installModelGpuSteps(real_);
        DatabaseConnectionCls::instance().setDatabaseFile(QString());
        *getCamera() = Camera();
    }
    // Runs the event loop while it waits, since signals queued from job threads would otherwise
    // not arrive. It gives up after 120000 ms and returns false.
    static bool waitFor(const std::function<bool()>& done) { return testsupport::pumpEventsUntil(done, 120000); }
    static bool shown(const char* name) { return getRenderHubs()->hasViewRender(name); }

    static std::shared_ptr<ModelGpuSteps> real_;
    // A new directory for each test, so the scan files that some tests delete are back for the
    // next one.
    QTemporaryDir tmp_;
    scanpair::Client client_;
    std::shared_ptr<RecordingSteps> steps_;
    bool opened_ = false;
};
std::shared_ptr<ModelGpuSteps> ScanPair::real_;

TEST_F(ScanPair, SplitViewSignalsRegistrationAndTearDown) {
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    SignalLog log;
    const int after = client_.afterIndexDescending();
    getMorphBackends()->splitView(after);
    // A second press while the first job runs wins: the first job is cancelled (it frees the
    // panel and binds nothing), the second binds the pair and shows the view.
    getMorphBackends()->splitView(after);
    ASSERT_TRUE(waitFor([] { return shown(viewrender::kSplitView) && !comparisonJobRunning(); }));
    // The end of the job and the delivery of its queued signals are separate events, so the test
    // also waits for the tenth entry before comparing the list.
    ASSERT_TRUE(waitFor([&] { return log.entries.size() >= 10; }));
    // The first four entries belong to the cancelled job, which has no names or lines entry. The
    // other six are the second job's: the panel is freed last, after the names and the lines have
    // been sent.
    const std::vector<std::string> expected = {
        "setModelFinish false", "status false", "setModelFinish true", "status true",
        "setModelFinish false", "status false", "setModelFinish true",
        "names 20240301100000,20240302100000 false", "lines 1", "status true"};
    EXPECT_EQ(log.entries, expected);
    // The camera describes one half of the split: 1200 / 2 = 600.
    EXPECT_FLOAT_EQ(getCamera()->width, 600.f);
    EXPECT_EQ(getCamera()->layout, 1);

    // The later (after) scan was registered onto the earlier one: off the bump, its vertices
    // land on the before scan's within 0.05 mm.
    jsonHubs* hub = jsonHubs::getInstance();
    MeshOperationCls* before = hub->JSM.load();
    MeshOperationCls* later = hub->diffMesh.load();
    ASSERT_TRUE(before && later);
    ASSERT_EQ(before->verts.size(), later->verts.size());
    double worst = 0.0;
    size_t checked = 0;
    // Vertices are compared index by index, which works because both scans share one numbering;
    // the equal sizes are asserted above. Those on the bump are skipped, as their distance is a
    // real change of the surface and not an error of the registration.
    for (size_t i = 1; i < before->verts.size(); ++i) {
        if (client_.truth.displacement[i] != 0.0f) continue;
        // The registration is held in rtModel and the vertices keep their own coordinates, so the
        // matrix has to be applied before measuring.
        const glm::vec3 p = glm::vec3(later->rtModel * glm::vec4(later->verts[i].vert, 1.0f));
        worst = std::max(worst, double(glm::distance(p, before->verts[i].vert)));
        ++checked;
    }
    // Without this check the next one would pass on nothing: if no vertex were compared, worst
    // would stay 0.
    EXPECT_GT(checked, before->verts.size() / 2);
    EXPECT_LT(worst, 0.05) << "largest distance off the bump, mm";
    // The draw sets the render-step flag once it has drawn.
    ASSERT_TRUE(waitFor([] { return getContrastAnalysis()->renderStepDone.load(); }));

    // A start over the shown view keeps the halved width.
    getMorphBackends()->splitView(after);
    // Halving a second time would give 300.
    ASSERT_TRUE(waitFor([] { return !comparisonJobRunning(); }));
    EXPECT_FLOAT_EQ(getCamera()->width, 600.f);

    // The panel's tear-down hook ends it: texture released on the render thread while the
    // model was still the second model, then the model unloaded, the width restored.
    steps_->watched = hub->diffMesh.load();
    // Calling an empty std::function throws, so the hook is checked before it is used.
    ASSERT_TRUE(tearDownServices().startDeleteSplitViewThread) << "hook not filled by the program's wiring";
    tearDownServices().startDeleteSplitViewThread();
    ASSERT_TRUE(waitFor([] { return !jsonHubs::getInstance()->diffMesh.load(); }));
    EXPECT_FALSE(shown(viewrender::kSplitView));
    {
        std::lock_guard<std::mutex> lock(steps_->mutex);
        EXPECT_EQ(steps_->watchedReleases, 1);
        EXPECT_TRUE(steps_->watchedReleasedOnRenderThread);
        EXPECT_TRUE(steps_->watchedStillSecond);
    }
    EXPECT_FLOAT_EQ(getCamera()->width, 1200.f);
    EXPECT_TRUE(log.has("lines 0"));
    // Without the view the hook changes nothing.
    tearDownServices().startDeleteSplitViewThread();
    // Restoring the width twice would double it to 2400.
    EXPECT_FLOAT_EQ(getCamera()->width, 1200.f);
}

TEST_F(ScanPair, SwappedDatesPutTheBumpedScanFirst) {
    open({true, true, true, false});
    if (HasFatalFailure() || IsSkipped()) return;
    SignalLog log;
    getMorphBackends()->splitView(client_.afterIndexDescending());
    ASSERT_TRUE(waitFor([&] { return log.has("status true"); }));
    // The names go by date and not by which scan is current, so the entry is the same as in the
    // unswapped test.
    EXPECT_TRUE(log.has("names 20240301100000,20240302100000 false"));
    // The current (before) scan is now the later one: it was moved onto the second model.
    jsonHubs* hub = jsonHubs::getInstance();
    // The later scan is the one that moves and the earlier one keeps the identity matrix. Here the
    // later one is the current model, so its rtModel changes although it was loaded first.
    EXPECT_FALSE(hub->isJSMEarlierThanDiffMesh());
    EXPECT_NE(hub->JSM.load()->rtModel, glm::mat4(1.0f));
    EXPECT_EQ(hub->diffMesh.load()->rtModel, glm::mat4(1.0f));
}

TEST_F(ScanPair, ASecondScanWithoutLandmarksIsRefused) {
    open({true, true, false, true});
    if (HasFatalFailure() || IsSkipped()) return;
    SignalLog log;
    getMorphBackends()->splitView(client_.afterIndexDescending());
    ASSERT_TRUE(waitFor([&] { return log.has("status true") && !comparisonJobRunning(); }));
    // A refusal still ends with "status true", which frees the panel. No "setModelFinish true"
    // comes before it, and the width stays at 1200 because the halving belongs to a view that is
    // shown.
    const std::vector<std::string> expected = {"setModelFinish false", "status false",
                                               "alert 此模型未定点，请先定点或者选择其他模型 2000", "status true"};
    EXPECT_EQ(log.entries, expected);
    EXPECT_FALSE(shown(viewrender::kSplitView));
    EXPECT_FLOAT_EQ(getCamera()->width, 1200.f);
}

TEST_F(ScanPair, AMissingScanFileIsReportedAndNothingShown) {
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    // The file goes after open() has listed the scans, so its index is still valid and the job
    // fails at reading the file.
    ASSERT_TRUE(QFile::remove(client_.folder + client_.afterId + ".kiq"));
    SignalLog log;
    getMorphBackends()->oneScreenContrastView(client_.afterIndexDescending());
    ASSERT_TRUE(waitFor([&] { return log.has("status true") && !comparisonJobRunning(); }));
    EXPECT_EQ(log.entries.size(), 4u);
    EXPECT_EQ(log.entries.back(), "status true");
    // rfind with position 0 tests for a prefix. The wording of the alert is left open.
    EXPECT_EQ(log.entries[2].rfind("alert ", 0), 0u);
    EXPECT_FALSE(shown(viewrender::kOneScreenContrastView));
    EXPECT_FALSE(getContrastAnalysis()->localFilesDetectedonArchive(QString::number(client_.afterIndexDescending())));
}

TEST_F(ScanPair, OneScreenViewSignalsAndTearDownHook) {
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    SignalLog log;
    // The backend outlives the tests, so the flag is set to a known value before the names and
    // their order are compared.
    getMoreOpenBackends()->contrastExchanged = false;
    getMorphBackends()->oneScreenContrastView(client_.afterIndexDescending());
    // In this view the names follow "status true", unlike in the split view. Waiting for the
    // status alone could compare the list one entry too early.
    ASSERT_TRUE(waitFor([&] { return shown(viewrender::kOneScreenContrastView) && log.entries.size() >= 5; }));
    const std::vector<std::string> expected = {"setModelFinish false", "status false", "setModelFinish true",
                                               "status true", "names 20240301100000,20240302100000 false"};
    EXPECT_EQ(log.entries, expected);
    // The dividing column starts in the middle of the view: 1200 / 2 = 600.
    EXPECT_EQ(getContrastAnalysis()->oneScreenContrastWidth.load(), 600);
    EXPECT_FLOAT_EQ(getCamera()->width, 1200.f);  // the full width stays
    ASSERT_TRUE(tearDownServices().startDeleteOneScreenViewThread);
    tearDownServices().startDeleteOneScreenViewThread();
    ASSERT_TRUE(waitFor([] { return !jsonHubs::getInstance()->diffMesh.load(); }));
    EXPECT_FALSE(shown(viewrender::kOneScreenContrastView));
}

TEST_F(ScanPair, ScanListTagsFilesAndOriginal) {
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    ContrastAnalysis* contrast = getContrastAnalysis();
    // A tag with characters XML must escape.
    ASSERT_TRUE(TagDictTableOps::instance().ensureTable());
    TagDictTable tag;
    tag.setValue("id", "t1");
    tag.setValue("name", "A & B <\"x\">");
    ASSERT_TRUE(tag.insertIntoTable(TagDictTable::tableName()));
    ASSERT_TRUE(ArchiveTagTableOps::instance().ensureTable());
    ArchiveTagTable link;
    link.setValue("archive_id", client_.afterId);
    link.setValue("tag_id", "t1");
    ASSERT_TRUE(ArchiveTagTableOps::instance().insertRecord(link));

    QString xml, row;
    auto c = QObject::connect(contrast, &ContrastAnalysis::meshListChanged, contrast, [&](QString x, QString r) {
        xml = x;
        row = r;
    });
    contrast->requestMeshList();  // newest first by default
    QStringList ids, tags;
    {
        // A real XML reader is used, so a tag written without escaping would end in a reader error
        // instead of passing a text comparison.
        QXmlStreamReader reader(xml);
        while (!reader.atEnd() && !reader.hasError()) {
            reader.readNext();
            if (!reader.isStartElement()) continue;
            // Ids and tags are gathered in document order, so entry 0 of both lists belongs to the
            // newest scan, the one the tag was linked to.
            if (reader.name() == QLatin1String("Id")) ids << reader.readElementText();
            else if (reader.name() == QLatin1String("Tags")) tags << reader.readElementText();
        }
        EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    }
    EXPECT_EQ(ids, (QStringList{"20240302100000", "20240301100000"}));
    EXPECT_EQ(tags.value(0), QStringLiteral("A & B <\"x\">"));
    // The row is the place of the current scan in the list. The before scan is second when the
    // newest comes first and moves to 0 when the order is turned round.
    EXPECT_EQ(row, QStringLiteral("1"));
    contrast->requestMeshList(true);
    EXPECT_EQ(row, QStringLiteral("0"));
    QObject::disconnect(c);
    // Puts the list back to newest first, because the indices used below count in that order. The
    // handler is disconnected first.
    contrast->requestMeshList();

    // The index arrives as text and must be a whole number inside the list of two: "2" is one past
    // the end, and "1.5", "x" and the empty text are no index.
    const struct {
        QString index;
        bool expected;
    } files[] = {{"0", true}, {"1", true}, {"2", false}, {"-1", false}, {"x", false}, {"", false}, {"1.5", false}};
    for (const auto& f : files) EXPECT_EQ(contrast->localFilesDetectedonArchive(f.index), f.expected) << f.index.toStdString();
    // The scan file is still there, so this shows that a missing picture alone is enough for the
    // answer false.
    ASSERT_TRUE(QFile::remove(client_.folder + client_.afterId + ".jpg"));
    EXPECT_FALSE(contrast->localFilesDetectedonArchive(QString::number(client_.afterIndexDescending())));

    // The real-time comparison target: the original (before) scan; without its file the
    // current scan is compared with itself.
    EXPECT_TRUE(contrast->bindMeshDiffTargetforRT(true));
    ASSERT_TRUE(QFile::remove(client_.folder + client_.beforeId + ".kiq"));
    EXPECT_FALSE(contrast->bindMeshDiffTargetforRT(false));
    // The result tells whether the original was bound. It was true above while the file existed;
    // now false stands for the fallback to the current scan.
    EXPECT_FALSE(contrast->bindMeshDiffTargetforRT(true));
}

TEST_F(ScanPair, AreaViewOverTheSplitViewAndItsTimeLimit) {
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    morphBackends* morph = getMorphBackends();
    // Without a split view the wait runs out: logged, alerted, the progress dialog closed.
    {
        SignalLog log;
        testsupport::LogCapture lines;
        // A short limit keeps the expected timeout quick.
        morph->areaWaitLimitMs = 300;
        morph->areaContrastView();
        ASSERT_TRUE(waitFor([&] { return log.has("status true"); }));
        EXPECT_TRUE(lines.contains("areaContrastView: the split view did not show both scans"));
        EXPECT_FALSE(shown(viewrender::kSplitView));
        // The longer limit has to be back before the next request, which really waits for a split
        // view that is still loading.
        morph->areaWaitLimitMs = 60000;
    }
    // Asked right after the split view: it waits for the split view's first frame, then
    // replaces its draw.
    testsupport::LogCapture lines;
    morph->splitView(client_.afterIndexDescending());
    morph->areaContrastView();
    ASSERT_TRUE(waitFor([&] { return lines.contains("area contrast view shown"); }));
    EXPECT_TRUE(lines.contains("split view shown"));
    // The area view draws under the split view's name, so this is the registration it is found by.
    EXPECT_TRUE(shown(viewrender::kSplitView));
    const std::uint64_t drawn = getRenderHubs()->framesDrawn();
    // Waits for at least three further frames, so that the replaced draw has really run and not
    // just been registered.
    ASSERT_TRUE(waitFor([&] { return getRenderHubs()->framesDrawn() > drawn + 2; }));
    // An index of -1 names no scan and ends the view: the second model is unloaded and the full
    // width comes back.
    morph->splitView(-1);
    ASSERT_TRUE(waitFor([] { return !jsonHubs::getInstance()->diffMesh.load(); }));
    EXPECT_FLOAT_EQ(getCamera()->width, 1200.f);
}

TEST_F(ScanPair, RealTimeSplitHalvesOnceAndRestores) {
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    ContrastAnalysis* contrast = getContrastAnalysis();
    ASSERT_TRUE(contrast->bindMeshDiffTargetforRT(true));
    contrast->rTTwoModelShowContrast(true);
    contrast->rTTwoModelShowContrast(true);
    // The second call finds the split already on and must leave the width at 600, not 300. No wait
    // is needed, since the camera is changed before the call returns.
    EXPECT_FLOAT_EQ(getCamera()->width, 600.f);
    EXPECT_EQ(getCamera()->layout, 1);
    EXPECT_TRUE(shown(viewrender::kSplitView));
    const std::uint64_t drawn = getRenderHubs()->framesDrawn();
    ASSERT_TRUE(waitFor([&] { return getRenderHubs()->framesDrawn() > drawn + 2; }));
    contrast->rTTwoModelShowContrast(false);
    EXPECT_FLOAT_EQ(getCamera()->width, 1200.f);
    EXPECT_EQ(getCamera()->layout, 0);
    EXPECT_FALSE(shown(viewrender::kSplitView));
    contrast->bindMeshDiffTargetforRT(false);
}

TEST_F(ScanPair, PairOverlaysAndCrossLines) {
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    ContrastAnalysis* contrast = getContrastAnalysis();
    markRender* marks = getMarkRender();
    ASSERT_TRUE(marks);
    std::vector<QString> labels;
    labelDelegate* d = getLabelDelegate();
    auto c = QObject::connect(d, &labelDelegate::multiLableConstruction, d, [&](QString t) { labels.push_back(t); });
    // Without a second model: only the overlay goes.
    contrast->faceAnalysisTwoMesh(1);
    EXPECT_TRUE(labels.empty());
    EXPECT_FALSE(marks->hasOverlay());
    ASSERT_TRUE(jsonHubs::getInstance()->loadDiffMeshByIndex(client_.afterIndexDescending()));
    testsupport::LogCapture lines;
    contrast->faceAnalysisTwoMesh(1);
    EXPECT_TRUE(marks->hasOverlay());
    // The overlay is there at once, but the second scan's analysis is reported later through the
    // log. The test waits for it so that the next call does not overlap with it.
    ASSERT_TRUE(waitFor([&] { return lines.contains("facial analysis of the second scan computed"); }));
    contrast->faceAnalysisTwoMesh(9);  // no such analysis: cleared, nothing drawn
    EXPECT_FALSE(marks->hasOverlay());
    contrast->faceAnalysisTwoMesh(-100);
    QObject::disconnect(c);
    EXPECT_EQ(labels, (std::vector<QString>{"", "", "", " "}));

    // The cross-line overlay: the current line (the ray is active) and the kept lines, one
    // labelled line each.
    {
        // The lock is held because the overlay's draw on the render thread uses these lines. The
        // block releases it before the overlay is shown.
        std::lock_guard<std::mutex> lock(contrast->clipLineMutex);
        ClipLineRecord kept;
        kept.a = glm::vec3(0, 0, 0);
        kept.b = glm::vec3(0, 0, 10);
        kept.distance = 0.0;
        contrast->clipLineRecords = {kept, kept};
        contrast->currentClipLine.distance = 2.0;
    }
    getMorphBackends()->rayLine.active = true;
    contrast->showClipLineforCrossMesh();
    EXPECT_TRUE(getRenderHubs()->hasOverlayRender(viewrender::kShowClipLineforCrossMesh));
    const std::uint64_t drawn = getRenderHubs()->framesDrawn();
    // The labels are built by the draw, so they can be counted after some frames have passed.
    ASSERT_TRUE(waitFor([&] { return getRenderHubs()->framesDrawn() > drawn + 2; }));
    auto labelCount = [marks] {
        std::lock_guard<std::recursive_mutex> lock(marks->mutex());
        return marks->freeQuadTextures[0].size();
    };
    // Two kept lines and the current one, which counts because the ray is active: 2 + 1 = 3.
    EXPECT_EQ(labelCount(), 3u);
    getRenderHubs()->eraseOverlayRender(viewrender::kShowClipLineforCrossMesh);
    {
        // The overlay is already gone when the lines are cleared. The working line's distance
        // returns to 0, the start value CrossLineLabelColours expects of the shared object.
        std::lock_guard<std::mutex> lock(contrast->clipLineMutex);
        contrast->clipLineRecords.clear();
        contrast->currentClipLine.distance = 0.0;
    }
    contrast->showCrossClipLine = false;
    marks->clearDrawLinesFreeData();
}

}  // namespace
