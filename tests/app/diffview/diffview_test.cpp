// The depth-difference views through the program's own wiring: the difference view and the
// colour contrast of a client with the real head scanned twice a day apart
// (support/scanpair.h), run by a stand-in render thread; the automatic mask file, the no-view
// form, the close of each view and the colour contrast's distance label.
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "core/system/bodypartchoosebackends.h"
#include "core/system/execontrol.h"
#include "core/system/filepathfun.h"
#include "core/database/queryops.h"
#include "core/records/jsonhubs.h"
#include "app/comparison/comparisonjobs.h"
#include "app/comparison/contrastanalysis.h"
#include "app/comparison/diffviewjobs.h"
#include "app/wiring/labeldelegate.h"
#include "app/wiring/viewwiring.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/passes/pickfbo.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/scene/shaderhubs.h"
#include "support/pairseed.h"
#include "support/renderscenetest.h"
#include "support/scanpair.h"
#include "support/testsupport.h"
#include "render/jobs/threadsforrendering.h"
#include "core/comparison/depthdifference.h"

namespace {

// Small enough for quick draws. The sizes below follow from these: the split view gives each scan
// 240 x 320 pixels, its depth read-back holds 2 * 240 * 320 = 153600 values, and the limit for the
// mask's region is 480 * 320 / 10 = 15360 pixels.
constexpr int kViewW = 480, kViewH = 320;

// Fixture for views that are set up by a comparison job and drawn by a render thread. A test calls
// open(), starts a job through ContrastAnalysis, then waits on shared state (registered views, the
// running job, the second model) instead of on a return value. The scene, camera, model hub and
// contrast object outlive the test, so TearDown has to put them back.
class DiffViews : public RenderSceneTest {
protected:
    static void SetUpTestSuite() {
        installViewServices();  // the program's own wiring, hooks included
        startFrames();
    }
    // Called by each test rather than run as SetUp. A failed ASSERT or a skip in here only returns
    // from open(), so the caller must check HasFatalFailure() and IsSkipped() before it goes on.
    void open() {
        ORVEX_REQUIRE_SHARED_DATA();
        ASSERT_TRUE(tmp_.isValid());
        ASSERT_TRUE(framesReady());
        ASSERT_TRUE(scanpair::seedProgramData(tmp_.path(), &client_));
        savedDir_ = QDir::currentPath();
        QDir::setCurrent(tmp_.path());  // the working folder of the mask files
        *getCamera() = Camera();
        getCamera()->setViewport(float(kViewW), float(kViewH), 0);
        ASSERT_TRUE(jsonHubs::getInstance()->loadMeshFromDataBase(client_.folder, client_.beforeId, false));
        ASSERT_TRUE(prepareView(kViewW, kViewH));
        // The tests hand meshDiffView and colorContrast an index, so the list is requested first
        // and must hold both of the client's scans.
        getContrastAnalysis()->requestMeshList();
        ASSERT_EQ(jsonHubs::getInstance()->getModelIdList().size(), 2);
        opened_ = true;
    }
    // The order matters: the views go first, then the running job is waited for, and only then is
    // the second model unloaded, so neither is left working with it. The working folder is changed
    // back here because tmp_ is deleted with the fixture, after TearDown.
    void TearDown() override {
        if (!opened_) return;
        renderHubs* scene = getRenderHubs();
        for (const char* name : {viewrender::kSplitView, viewrender::kDiffView})
            if (scene->hasViewRender(name)) scene->setViewRender(name, {});
        waitFor([] { return !comparisonJobRunning(); });
        jsonHubs::getInstance()->loadDiffMeshByIndex(-1);
        DatabaseConnectionCls::instance().setDatabaseFile(QString());
        *getCamera() = Camera();
        QDir::setCurrent(savedDir_);
    }
    // Keeps this thread's Qt events running while it waits, so that queued signals still arrive.
    // Returns false when the condition does not come true within the limit.
    static bool waitFor(const std::function<bool()>& done) { return testsupport::pumpEventsUntil(done, 120000); }
    static bool shown(const char* name) { return getRenderHubs()->hasViewRender(name); }
    // Largest distance of the second model's vertices off the bump from the current model's.
    double worstOffBump() const {
        jsonHubs* hub = jsonHubs::getInstance();
        MeshOperationCls* current = hub->JSM.load();
        MeshOperationCls* second = hub->diffMesh.load();
        // A missing model or an unequal vertex count gives a huge distance, so the 0.05 mm checks
        // fail instead of passing on a worst value of 0.
        if (!current || !second || current->verts.size() != second->verts.size()) return 1e9;
        double worst = 0.0;
        for (size_t i = 1; i < current->verts.size(); ++i) {
            // Vertices the seeded bump moved are skipped, since they differ even under a perfect
            // registration. What remains should coincide, so its distance is the registration
            // error.
            if (client_.truth.displacement[i] != 0.0f) continue;
            // rtModel carries the second model into the current one's frame. Vertices are paired
            // by index: if it leaves one 0.1 mm away from its partner, the result is at least 0.1
            // and the checks fail.
            const glm::vec3 p = glm::vec3(second->rtModel * glm::vec4(second->verts[i].vert, 1.0f));
            worst = std::max(worst, double(glm::distance(p, current->verts[i].vert)));
        }
        return worst;
    }

    QTemporaryDir tmp_;
    QString savedDir_;
    scanpair::Client client_;
    bool opened_ = false;
};

TEST_F(DiffViews, DifferenceViewRegistersDrawsAndWritesTheMask) {
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    ContrastAnalysis* contrast = getContrastAnalysis();
    // Connected before the job starts so that the first mask cannot be missed, and atomic because
    // drawing runs on another thread.
    std::atomic<int> masks{0};
    auto c = QObject::connect(contrast, &ContrastAnalysis::autoFreeMaskDone, contrast, [&] { ++masks; });
    contrast->meshDiffView(client_.afterIndexDescending());
    // Both conditions are needed: a registered view alone does not show that the job has finished.
    ASSERT_TRUE(waitFor([] { return shown(viewrender::kDiffView) && !comparisonJobRunning(); }));
    EXPECT_LT(worstOffBump(), 0.05) << "mm";
    ASSERT_TRUE(waitFor([&] { return masks.load() > 0; })) << "the first draw writes the mask";
    // The lambda refers to a counter on this stack, while the contrast object lives on after the
    // test.
    QObject::disconnect(c);
    EXPECT_FALSE(contrast->autoFreeMaskPending.load());
    const cv::Mat mask = cv::imread(QDir(tmp_.path()).absoluteFilePath("freemaskAuto.bmp").toStdString());
    ASSERT_FALSE(mask.empty());
    EXPECT_EQ(mask.cols, kViewW);
    EXPECT_EQ(mask.rows, kViewH);
    std::vector<cv::Mat> channels;
    cv::split(mask, channels);
    // OpenCV loads colour images as blue, green, red, so channel 2 is red, which marks the region,
    // and channel 0 is blue, which must stay empty.
    const int inside = cv::countNonZero(channels[2]);
    EXPECT_GT(inside, 0) << "the 4 mm bump";
    EXPECT_LT(inside, kViewW * kViewH / 10) << "the bump only";
    EXPECT_EQ(cv::countNonZero(channels[0]), 0);

    // -1 arms the mask again, removes the view and unloads the second model.
    contrast->meshDiffView(-1);
    // Checked without a wait: the mask is armed again by the time the call returns, whereas the
    // second model is unloaded later and has to be waited for.
    EXPECT_TRUE(contrast->autoFreeMaskPending.load());
    ASSERT_TRUE(waitFor([] { return !jsonHubs::getInstance()->diffMesh.load(); }));
    EXPECT_FALSE(shown(viewrender::kDiffView));
}

TEST_F(DiffViews, AMaskThatCannotBeWrittenIsAlertedAndNotMeasured) {
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    // A folder where the mask file should be: the write cannot replace it.
    ASSERT_TRUE(QDir(tmp_.path()).mkdir("freemaskAuto.bmp"));
    ContrastAnalysis* contrast = getContrastAnalysis();
    labelDelegate* d = getLabelDelegate();
    std::atomic<int> masks{0}, alerts{0};
    auto c1 = QObject::connect(contrast, &ContrastAnalysis::autoFreeMaskDone, contrast, [&] { ++masks; });
    auto c2 = QObject::connect(d, &labelDelegate::labelAlert, d, [&](QString, double) { ++alerts; });
    contrast->meshDiffView(client_.afterIndexDescending());
    ASSERT_TRUE(waitFor([] { return shown(viewrender::kDiffView) && !comparisonJobRunning(); }));
    // The alert comes from the draw after the failed write; a done signal would come before it.
    ASSERT_TRUE(waitFor([&] { return alerts.load() > 0; }));
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    EXPECT_EQ(masks.load(), 0);
    EXPECT_TRUE(QFileInfo(QDir(tmp_.path()).absoluteFilePath("freemaskAuto.bmp")).isDir());
    // Without the folder in the way the next write succeeds.
    std::vector<float> map(16, 0.5f);
    // The 16 values make a 4 x 4 map. The same call fails while the folder is in the way and
    // succeeds once it is gone. rmdir removes only an empty folder, so it also shows that the
    // failed writes left nothing inside.
    EXPECT_FALSE(writeAutoFreeMask(map, 4, 4, true));
    ASSERT_TRUE(QDir(tmp_.path()).rmdir("freemaskAuto.bmp"));
    EXPECT_TRUE(writeAutoFreeMask(map, 4, 4, true));
    EXPECT_FALSE(cv::imread(QDir(tmp_.path()).absoluteFilePath("freemaskAuto.bmp").toStdString()).empty());
}

TEST_F(DiffViews, RegionRegistrationAgreesOffTheBump) {
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    ContrastAnalysis* contrast = getContrastAnalysis();
    // The third argument selects registration by region. This form leaves its region in
    // freemask.bmp, a different file from the freemaskAuto.bmp of the first draw.
    contrast->meshDiffView(client_.afterIndexDescending(), false, true);
    ASSERT_TRUE(waitFor([] { return shown(viewrender::kDiffView) && !comparisonJobRunning(); }));
    EXPECT_LT(worstOffBump(), 0.05) << "mm";
    EXPECT_TRUE(QFileInfo(QDir(tmp_.path()).absoluteFilePath("freemask.bmp")).isFile()) << "the agreeing region";
}

TEST_F(DiffViews, AWaitThatRunsOutEndsTheJobWithAnAlert) {
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    // The limits are shared by the whole process, so a copy is kept to restore them for later
    // tests.
    const DiffViewWaitLimits saved = diffViewWaitLimits();
    diffViewWaitLimits().renderStepMs = 0;  // no draw can come first
    ContrastAnalysis* contrast = getContrastAnalysis();
    labelDelegate* d = getLabelDelegate();
    std::vector<std::string> log;
    // Both signals write to one log so that their order relative to each other can be compared.
    auto c1 = QObject::connect(d, &labelDelegate::labelAlert, d, [&](QString t, double) { log.push_back("alert " + t.toStdString()); });
    auto c2 = QObject::connect(contrast, &ContrastAnalysis::multiModelOneScreenViewThreadFinishedStatus, contrast,
                               [&](bool ready) { log.push_back(ready ? "status true" : "status false"); });
    contrast->meshDiffView(client_.afterIndexDescending());
    // The result is kept rather than asserted at once: a failed ASSERT returns immediately, which
    // would leave the zero limit and both connections in place.
    const bool ended = waitFor([&] { return !comparisonJobRunning() && log.size() >= 4; });
    diffViewWaitLimits() = saved;
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    ASSERT_TRUE(ended);
    // The whole sequence must match: one ready status comes before the alert and a second one
    // after it, so the panel is usable again even though the view never appeared.
    const std::vector<std::string> expected = {"status false", "status true",
                                               "alert " + comparisonMessage("对比视图未能显示，请重试").toStdString(),
                                               "status true"};
    EXPECT_EQ(log, expected);
}

TEST_F(DiffViews, NoViewFormRegistersOnly) {
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    ContrastAnalysis* contrast = getContrastAnalysis();
    // Cleared first, otherwise a true left by an earlier job would end the wait below too soon.
    contrast->renderStepDone = false;
    contrast->meshDiffView(client_.afterIndexDescending(), true);
    ASSERT_TRUE(waitFor([] { return !comparisonJobRunning() && getContrastAnalysis()->renderStepDone.load(); }));
    EXPECT_FALSE(shown(viewrender::kDiffView));
    // Without a view the second model still stays loaded, with its registration applied.
    EXPECT_NE(jsonHubs::getInstance()->diffMesh.load(), nullptr);
    EXPECT_LT(worstOffBump(), 0.05) << "mm";
}

TEST_F(DiffViews, ColourContrastLabelAndClose) {
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    ContrastAnalysis* contrast = getContrastAnalysis();
    std::mutex m;
    std::vector<std::string> labels;
    labelDelegate* d = getLabelDelegate();
    auto c = QObject::connect(d, &labelDelegate::labelConstruction, d, [&](uint x, uint y, QString t) {
        std::lock_guard<std::mutex> lock(m);
        labels.push_back(std::to_string(x) + " " + std::to_string(y) + " " + t.toStdString());
    });
    EXPECT_TRUE(contrast->colorContrast(client_.afterIndexDescending()));
    ASSERT_TRUE(waitFor([] { return shown(viewrender::kSplitView) && !comparisonJobRunning(); }));
    EXPECT_FLOAT_EQ(getCamera()->width, kViewW / 2.0f);
    const int w = kViewW / 2, h = kViewH;
    ASSERT_TRUE(waitFor([&] {
        // Draws replace the read-back from the render thread, so its size and contents are read
        // only under this mutex.
        std::lock_guard<std::mutex> lock(contrast->splitDepthMutex);
        return contrast->splitDepthBuffer.size() == size_t(2 * w * h);
    }));
    // A pixel where both scans are drawn, and the label the kept read-back gives there.
    int px = -1, py = -1;
    std::optional<float> gap;
    {
        // One lock covers the whole search, so the buffer and its matrix stay the same throughout.
        // The search samples every third pixel of the middle half, x from 60 and y from 80, and
        // stops at the first one with a gap.
        std::lock_guard<std::mutex> lock(contrast->splitDepthMutex);
        for (int y = h / 4; y < 3 * h / 4 && !gap; y += 3)
            for (int x = w / 4; x < 3 * w / 4 && !gap; x += 3)
                if ((gap = splitDepthGap(contrast->splitDepthBuffer, w, h, x, y, contrast->splitDepthMatrix))) px = x, py = y;
    }
    ASSERT_TRUE(gap.has_value()) << "no pixel with both scans";
    // The read-back changes only by whole draws: ask until the label matches one of them.
    contrast->getDepthInScreen(px, py);
    // Four points outside the left half: both coordinates negative, x at 240 just past its right
    // edge, y at 320 just past the bottom, and only x negative.
    contrast->getDepthInScreen(-1, -1);
    contrast->getDepthInScreen(w, py);
    contrast->getDepthInScreen(px, h);
    contrast->getDepthInScreen(-5, py);
    {
        std::lock_guard<std::mutex> lock(m);
        // One label for each call, in call order, with no wait needed.
        ASSERT_EQ(labels.size(), 5u);
        // The label sits 30 pixels right of and below the pointer: a hit at 60, 80 must start with
        // "90 110 ". rfind with position 0 tests only the start of the text.
        EXPECT_EQ(labels[0].rfind(std::to_string(px + 30) + " " + std::to_string(py + 30) + " ", 0), 0u) << labels[0];
        EXPECT_NE(labels[0].find("mm"), std::string::npos) << labels[0];
        // A point outside gives an empty text at 0, 0, which the lambda above joins into "0 0 ".
        for (size_t i = 1; i < 5; ++i) EXPECT_EQ(labels[i], "0 0 ") << i;
    }
    QObject::disconnect(c);

    contrast->colorContrast(-1);
    ASSERT_TRUE(waitFor([] { return !jsonHubs::getInstance()->diffMesh.load(); }));
    // The read-back empties on its own schedule after the close, so it gets a separate wait from
    // the model's.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> lock(contrast->splitDepthMutex);
        return contrast->splitDepthBuffer.empty();
    }));
    EXPECT_FALSE(shown(viewrender::kSplitView));
    // Closing must also undo the halved camera width, from 240 back to 480.
    EXPECT_FLOAT_EQ(getCamera()->width, float(kViewW));
}

}  // namespace
