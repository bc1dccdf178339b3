// The cross-section panel through the program's own wiring, on a client with the real head
// scanned twice a day apart (support/scanpair.h), run by a stand-in render thread: the point
// comparison (per-vertex distances in bytes 28..31 against a brute-force distance at the
// bump's apex, one automatic volume, the re-match), the line comparison (the plane through
// landmark 30 and its options, the drags, the width halved once, the close), and the alerts
// without a second scan.
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/system/bodypartchoosebackends.h"
#include "core/system/execontrol.h"
#include "core/system/filepathfun.h"
#include "core/database/queryops.h"
#include "core/records/jsonhubs.h"
#include "app/comparison/comparisonjobs.h"
#include "app/comparison/contrastanalysis.h"
#include "app/comparison/crossviewjobs.h"
#include "app/wiring/labeldelegate.h"
#include "app/wiring/viewwiring.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/overlays/markrender.h"
#include "render/passes/meshrender.h"
#include "render/passes/pickfbo.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/scene/shaderhubs.h"
#include "support/pairseed.h"
#include "support/renderscenetest.h"
#include "support/scanpair.h"
#include "support/testsupport.h"
#include "render/jobs/threadsforrendering.h"
#include "core/volume/autovolume.h"

namespace {

constexpr int kViewW = 480, kViewH = 320;

// Distance of p from triangle (a, b, c) (closest point by region, Ericson's construction).
double pointTriangle(glm::dvec3 p, glm::dvec3 a, glm::dvec3 b, glm::dvec3 c) {
    const glm::dvec3 ab = b - a, ac = c - a, ap = p - a;
    const double d1 = glm::dot(ab, ap), d2 = glm::dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return glm::length(p - a);
    const glm::dvec3 bp = p - b;
    const double d3 = glm::dot(ab, bp), d4 = glm::dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return glm::length(p - b);
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return glm::length(p - (a + ab * (d1 / (d1 - d3))));
    const glm::dvec3 cp = p - c;
    const double d5 = glm::dot(ab, cp), d6 = glm::dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return glm::length(p - c);
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return glm::length(p - (a + ac * (d2 / (d2 - d6))));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return glm::length(p - (b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)))));
    // Reached when p projects inside the triangle; vb and vc divided by the sum are the weights of
    // b and c. For the same triangle and p=(0.25,0.25,2), va=0.5 and vb=vc=0.25, so the foot is
    // (0.25,0.25,0) and the distance is 2.
    const double denom = 1.0 / (va + vb + vc);
    return glm::length(p - (a + ab * (vb * denom) + ac * (vc * denom)));
}

// The tests share process-wide objects (camera, scene, hubs, database connection), so open() puts
// them into a known start state and TearDown() has to put them back, or the next test would start
// with a leftover view, scan or halved width.
class CrossContrast : public RenderSceneTest {
protected:
    static void SetUpTestSuite() {
        installViewServices();
        startFrames();
    }
    // Called by the test body rather than from SetUp. An ASSERT in here returns from open() alone,
    // which is why every caller checks HasFatalFailure() and IsSkipped() before going on.
    void open() {
        ORVEX_REQUIRE_SHARED_DATA();
        ASSERT_TRUE(tmp_.isValid());
        ASSERT_TRUE(framesReady());
        ASSERT_TRUE(scanpair::seedProgramData(tmp_.path(), &client_));
        savedDir_ = QDir::currentPath();
        // Files written under relative names land in the temporary directory; the point comparison
        // test looks for freemask.bmp there.
        QDir::setCurrent(tmp_.path());
        *getCamera() = Camera();
        // Follows the camera reset, so the width that the tests read as the full one comes from
        // this viewport and not from an earlier test.
        getCamera()->setViewport(float(kViewW), float(kViewH), 0);
        // The earlier scan becomes the current mesh; the tests then pick the later one by its
        // index as the second scan.
        ASSERT_TRUE(jsonHubs::getInstance()->loadMeshFromDataBase(client_.folder, client_.beforeId, false));
        ASSERT_TRUE(prepareView(kViewW, kViewH));
        ASSERT_TRUE(waitFor([] { return getMarkRender() != nullptr; }));
        getContrastAnalysis()->requestMeshList();
        ASSERT_EQ(jsonHubs::getInstance()->getModelIdList().size(), 2);
        alerts_ = 0;
        // The lambda holds this fixture while the delegate outlives it, so the connection is kept
        // for TearDown() to cut.
        alertConnection_ = QObject::connect(getLabelDelegate(), &labelDelegate::labelAlert, getLabelDelegate(),
                                            [this](QString, double) { ++alerts_; });
        opened_ = true;
    }
    void TearDown() override {
        // opened_ is set on the last line of open(), so a skipped test leaves the shared scene
        // alone here.
        if (!opened_) return;
        QObject::disconnect(alertConnection_);
        renderHubs* scene = getRenderHubs();
        // Waits before anything is taken away: the steps below drop the views, the second scan and
        // the volume that a running comparison works with.
        waitFor([] { return !comparisonJobRunning(); });
        for (const char* name : {viewrender::kCrossMeshView, viewrender::kBindDiffMeshTripleView})
            if (scene->hasViewRender(name)) scene->setViewRender(name, {});
        jsonHubs::getInstance()->loadDiffMeshByIndex(-1);
        getContrastAnalysis()->setAutoVolume(nullptr);
        DatabaseConnectionCls::instance().setDatabaseFile(QString());
        *getCamera() = Camera();
        // Leaves the temporary directory before tmp_ is destroyed and deletes it.
        QDir::setCurrent(savedDir_);
    }
    // Pumps the event loop while it polls, so work posted to this thread can run; gives up with
    // false after 180 seconds.
    static bool waitFor(const std::function<bool()>& done) { return testsupport::pumpEventsUntil(done, 180000); }
    static bool shown(const char* name) { return getRenderHubs()->hasViewRender(name); }
    // Both halves are needed: a job can run while its view is already shown, as in the second
    // start of the line comparison.
    static bool settled(const char* name) { return shown(name) && !comparisonJobRunning(); }
    static multiview::Plane plane() { return getMarkRender()->crossPlane(); }
    // Frames drawn after this call (the view has drawn with what was set before it).
    static bool nextFrames(int n) {
        const std::uint64_t start = getRenderHubs()->framesDrawn();
        getRenderHubs()->redraw.store(true);
        return waitFor([start, n] {
            getRenderHubs()->redraw.store(true);
            return getRenderHubs()->framesDrawn() >= start + std::uint64_t(n);
        });
    }

    QTemporaryDir tmp_;
    QString savedDir_;
    scanpair::Client client_;
    bool opened_ = false;
    std::atomic<int> alerts_{0};
    QMetaObject::Connection alertConnection_;
};

TEST_F(CrossContrast, PointComparisonStoresTheDistancesAndReMatchBuildsOneNewVolume) {
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    ContrastAnalysis* contrast = getContrastAnalysis();
    const float fullWidth = getCamera()->width;
    EXPECT_TRUE(contrast->bindDiffMeshCrossView(client_.afterIndexDescending()));
    contrast->crossMeshByDotView();  // follows the job
    ASSERT_TRUE(waitFor([] { return settled(viewrender::kCrossMeshView); }));
    ASSERT_TRUE(nextFrames(2));
    EXPECT_EQ(getMeshRender()->gradientType, 1);
    EXPECT_FLOAT_EQ(getCamera()->width, fullWidth / 2) << "the five-view layout";
    EXPECT_TRUE(QFileInfo(QDir(tmp_.path()).absoluteFilePath("freemask.bmp")).isFile()) << "the agreeing region";

    std::shared_ptr<AutoVolume> volume = contrast->getAutoVolume();
    ASSERT_TRUE(volume);
    jsonHubs* hub = jsonHubs::getInstance();
    MeshOperationCls* current = hub->JSM.load();
    MeshOperationCls* second = hub->diffMesh.load();
    ASSERT_TRUE(current && second);
    const std::vector<float>& d = volume->getDistances();
    ASSERT_EQ(d.size(), current->verts.size());
    size_t apex = 1;
    for (size_t i = 1; i < d.size(); ++i) {
        // Exact equality on purpose: the vertex must carry the very float the volume holds, not a
        // recomputed one.
        EXPECT_EQ(current->verts[i].color_weight, d[i]) << "bytes 28..31 of vertex " << i;
        // The distances are signed, so the apex is sought by magnitude; a dent counts like a bump.
        if (std::abs(d[i]) > std::abs(d[apex])) apex = i;
        // Stops at the first mismatch, which would otherwise be reported for vertex after vertex.
        if (::testing::Test::HasFailure()) break;
    }
    // The apex: the bump's top, about 4 mm; its distance against every face of the
    // registered second scan.
    EXPECT_GT(std::abs(d[apex]), 3.0f);
    double brute = std::numeric_limits<double>::infinity();
    const glm::dvec3 p(current->verts[apex].vert);
    // rtModel carries the second scan's vertices into the current mesh's frame; without it the
    // distance would include the offset between the two scans. The work is done in double to keep
    // rounding far below the 0.05 mm tolerance.
    const glm::dmat4 m(second->rtModel);
    for (const auto& f : second->faces) {
        glm::dvec3 v[3];
        // Face indices can carry a sign, so the magnitude is the vertex slot.
        for (int k = 0; k < 3; ++k) v[k] = glm::dvec3(m * glm::dvec4(glm::dvec3(second->verts[size_t(std::abs(f[k]))].vert), 1.0));
        brute = std::min(brute, pointTriangle(p, v[0], v[1], v[2]));
    }
    EXPECT_NEAR(std::abs(d[apex]), brute, 0.05) << "mm at vertex " << apex;

    // The re-match: one new volume, no kept cross lines, the view again.
    {
        std::lock_guard<std::mutex> lock(contrast->clipLineMutex);
        // A marker record, so that the empty list checked later proves the re-match cleared it.
        // The lock ends with this block, before the re-match, which needs the list itself.
        contrast->clipLineRecords.push_back(ClipLineRecord{});
    }
    contrast->reMatchTwoMesh();
    // The old volume may still be in place, or none at all, while the job runs, so both are ruled
    // out. The test's own pointer keeps the old volume alive, so the new one cannot reuse its
    // address and pass for the old.
    ASSERT_TRUE(waitFor([&] { return !comparisonJobRunning() && contrast->getAutoVolume() != volume &&
                                     contrast->getAutoVolume() && shown(viewrender::kCrossMeshView); }));
    EXPECT_NE(contrast->getAutoVolume(), volume);
    // The returned copy is one owner and the backend the other; a finished job still holding the
    // volume would make it 3.
    EXPECT_EQ(contrast->getAutoVolume().use_count(), 2) << "held by the backend alone (and this test)";
    {
        std::lock_guard<std::mutex> lock(contrast->clipLineMutex);
        EXPECT_TRUE(contrast->clipLineRecords.empty());
    }
    volume.reset();

    // -1 removes the view and unloads the second scan.
    EXPECT_TRUE(contrast->bindDiffMeshCrossView(-1));
    EXPECT_FLOAT_EQ(getCamera()->width, fullWidth);
    // The width is back at once, but the second scan is unloaded later, so this has to wait.
    ASSERT_TRUE(waitFor([] { return !jsonHubs::getInstance()->diffMesh.load(); }));
    EXPECT_FALSE(shown(viewrender::kCrossMeshView));
    EXPECT_EQ(getMeshRender()->gradientType, 0);
}

TEST_F(CrossContrast, LineComparisonPlaneDragsAndClose) {
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    ContrastAnalysis* contrast = getContrastAnalysis();
    const float fullWidth = getCamera()->width;
    EXPECT_TRUE(contrast->bindDiffMeshTripleView(client_.afterIndexDescending()));
    contrast->crossMeshByLineSplitView(1);
    ASSERT_TRUE(waitFor([] { return settled(viewrender::kBindDiffMeshTripleView); }));
    EXPECT_FLOAT_EQ(getCamera()->width, fullWidth / 2);
    MeshOperationCls* current = jsonHubs::getInstance()->JSM.load();
    ASSERT_TRUE(current);
    // fmi maps the landmark number to a vertex slot. The position is copied, so it stays the
    // reference while the plane is changed.
    const glm::vec3 landmark30 = current->verts[size_t(current->fmi[30])].vert;
    EXPECT_EQ(plane().norm, current->getCsysY());
    EXPECT_EQ(plane().vert, landmark30);
    contrast->crossMeshByLineSplitView(3);  // keeps the normal
    EXPECT_EQ(plane().norm, current->getCsysY());
    // Options 0, 1 and 2 select the X, Y and Z axis of the mesh's coordinate system as the normal;
    // this call changes the normal and leaves the point.
    contrast->setBasePtOfLineInCrossView(0);
    EXPECT_EQ(plane().norm, current->getCsysX());
    EXPECT_EQ(plane().vert, landmark30) << "the point stays";
    contrast->setBasePtOfLineInCrossView(2);
    EXPECT_EQ(plane().norm, current->getCsysZ());

    // The larger component picks the screen axis and a tie moves nothing: (10, 3) goes right, (3,
    // 10) up, (4, 4) nowhere.
    const struct {
        int dx, dy;
        int axis;  // 0 screen right, 1 screen up, -1 none
    } drags[] = {{10, 3, 0}, {3, 10, 1}, {4, 4, -1}};
    for (const auto& d : drags) {
        const glm::vec3 before = plane().vert;
        const glm::vec3 step = d.axis == 0 ? current->getViewXDir() : d.axis == 1 ? current->getViewYDir() : glm::vec3(0);
        contrast->moveBasePtOfLineInCrossView(d.dx, d.dy);
        // The step is 0.5 along the view direction whatever the drag's length, so 10 pixels do not
        // move the plane by 5. The start is read anew each round because the moves add up.
        EXPECT_LT(glm::length(plane().vert - (before + 0.5f * step)), 1e-5f) << d.dx << ", " << d.dy;
    }
    ASSERT_TRUE(nextFrames(2));
    EXPECT_EQ(getMeshRender()->gradientType, 1);

    // A second start over the shown view keeps the halved width.
    EXPECT_TRUE(contrast->bindDiffMeshTripleView(client_.afterIndexDescending()));
    ASSERT_TRUE(waitFor([] { return !comparisonJobRunning(); }));
    // Halving again would leave a quarter: 480 becomes 240 and must not become 120.
    EXPECT_FLOAT_EQ(getCamera()->width, fullWidth / 2);

    // Closing a shown line view returns false, and true when there is none, unlike
    // bindDiffMeshCrossView(-1), which returns true in both cases.
    EXPECT_FALSE(contrast->bindDiffMeshTripleView(-1));
    EXPECT_FLOAT_EQ(getCamera()->width, fullWidth);
    EXPECT_EQ(getMeshRender()->gradientType, 0);
    EXPECT_FALSE(shown(viewrender::kBindDiffMeshTripleView));
    ASSERT_TRUE(waitFor([] { return !jsonHubs::getInstance()->diffMesh.load(); }));
    EXPECT_TRUE(contrast->bindDiffMeshTripleView(-1)) << "nothing shown";
}

TEST_F(CrossContrast, WithoutASecondScanTheStepsAlertAtOnce) {
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    ContrastAnalysis* contrast = getContrastAnalysis();
    const std::function<void()> steps[] = {[contrast] { contrast->crossMeshByDotView(); },
                                           [contrast] { contrast->crossMeshByLineSplitView(0); },
                                           [contrast] { contrast->reMatchTwoMesh(); }};
    int expected = 0;
    for (const auto& step : steps) {
        step();
        // Read without pumping events, so an alert that arrived through the event queue would fail
        // here. The running count also catches a step that alerts twice.
        EXPECT_EQ(alerts_.load(), ++expected) << "an alert, at once";
    }
    EXPECT_FALSE(comparisonJobRunning());
    EXPECT_FALSE(shown(viewrender::kCrossMeshView));
    EXPECT_FALSE(shown(viewrender::kBindDiffMeshTripleView));
    EXPECT_TRUE(contrast->bindDiffMeshCrossView(-1));
}

}  // namespace
