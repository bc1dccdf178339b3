// The automatic modes of the soft-tissue job with a stub face detection, stub picks and
// CPU sections, through the program's services (render tasks on a stand-in render thread):
// mode 0 writes all landmarks or none and restores the pose after twenty faceless tries;
// mode 1 picks the eye, orbitale and mouth-corner points where the detection puts them and
// takes the others from the section searches.
#include <gtest/gtest.h>

#include <chrono>

#include <glm/gtc/matrix_transform.hpp>


#include <atomic>
#include <memory>
#include <mutex>

#include "core/geometry/meshplanesection.h"
#include "core/records/jsonhubs.h"
#include "core/records/softtissuekptset.h"
#include "app/landmarks/autofacemarkptsadjusttool.h"
#include "app/scan/commonbackends.h"
#include "app/landmarks/facekeypointsdisplay.h"
#include "app/main/programwiring.h"
#include "core/io/examplemodel.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/renderhubs.h"
#include "support/renderscenetest.h"
#include "support/testsupport.h"

namespace {

std::unique_ptr<MeshOperationCls> smallHead() {
    ExampleHeadParams p;
    p.latitudeRings = 60;
    p.longitudeSegments = 80;
    p.textureWidth = 64;
    p.textureHeight = 32;
    auto m = std::move(makeExampleHead(p).mesh);
    m->updateMeshData(true);
    return m;
}

// A detection that answers fixed points (70, window pixels) and a mask, or no face.
class StubDetection : public FaceLandmarkDetectionStep {
public:
    FaceLandmarkDetection detect(int) override {
        ++calls;
        FaceLandmarkDetection d;
        d.found = found;
        if (found) d.points = points;
        d.mask = mask;
        return d;
    }
    bool found = true;
    std::vector<cv::Point2f> points;
    cv::Mat mask;
    std::atomic<int> calls{0};
};

// Face of a window pixel: spread over the model's faces; its centre is the picked point.
int faceAt(const MeshOperationCls& m, int x, int y) { return 1 + (x * 7 + y * 13) % int(m.faces.size() - 1); }
glm::vec3 centreOf(const MeshOperationCls& m, int face) {
    const FaceItem& f = m.faces[size_t(face)];
    return (m.verts[size_t(std::abs(f.a))].vert + m.verts[size_t(std::abs(f.b))].vert +
            m.verts[size_t(std::abs(f.c))].vert) /
           3.0f;
}

struct StubPick {
    const MeshOperationCls* model = nullptr;
    cv::Point miss{-1000, -1000};  // a request here hits the background
    std::vector<PickPoint> requests;
    PickResult operator()(const std::vector<PickPoint>& points) {
        requests = points;
        PickResult r;
        r.ok = true;
        for (const PickPoint& p : points) {
            const bool off = p.x == miss.x && p.y == miss.y;
            const int f = faceAt(*model, p.x, p.y);
            r.ids.push_back(off ? -1.0f : float(f));
            r.points.push_back(off ? glm::vec3(0.0f) : centreOf(*model, f));
        }
        return r;
    }
};

// Sections of the model on the CPU, with the face of each segment.
SectionCutter cpuCutter(const MeshOperationCls* m) {
    return [m](const glm::vec3& n, const glm::vec3& p, PlaneSection& out) {
        out = {};
        for (size_t f = 1; f < m->faces.size(); ++f) {
            const std::vector<glm::vec3> s =
                sliceMeshByPlane(&m->verts[0].vert.x, m->verts.size(), 16, &m->faces[f].a, 1, 4, p, n, false);
            for (size_t i = 0; i + 1 < s.size(); i += 2) {
                out.points.push_back(s[i]);
                out.points.push_back(s[i + 1]);
                out.faces.push_back(int(f));
            }
        }
        return true;
    };
}

class AutoLandmarksJob : public RenderSceneTest {
protected:
    static void SetUpTestSuite() {
        installProgramServices();
        startFrames();
    }
    void SetUp() override {
        ASSERT_TRUE(framesReady());
        display()->setSoftTissueSet(nullptr);
        model_ = smallHead();
        jsonHubs::getInstance()->JSM.store(model_.get());
        detection_ = std::make_shared<StubDetection>();
        detection_->points.resize(70);
        for (int i = 0; i < 70; ++i)
            detection_->points[size_t(i)] = cv::Point2f(100.5f + 4.0f * float(i % 10), 60.25f + 5.0f * float(i / 10));
        detection_->mask = cv::Mat(300, 400, CV_8UC1, cv::Scalar(255));
        pick_ = std::make_shared<StubPick>();
        pick_->model = model_.get();
    }
    void TearDown() override {
        testsupport::pumpEventsUntil([] { return getRenderHubs()->pendingTaskCount() == 0; }, 60000);
        // A task taken off the queue may still be running on the render thread with this
        // test's model: the model goes only once the scene is idle.
        EXPECT_TRUE(getRenderHubs()->waitIdle(std::chrono::milliseconds(60000), "test tear-down"));
        display()->setSoftTissueSet(nullptr);
        // A frame in progress may still draw this test's model: it leaves between two frames.
        clearCurrentModel();
    }
    static CFaceKeyPointsDisplay* display() { return getFaceKeyPointsDisplay(); }
    AutoLandmarkServices services() {
        AutoLandmarkServices s;
        s.detection = detection_;
        auto pick = pick_;
        s.pick = [pick](const std::vector<PickPoint>& p) { return (*pick)(p); };
        s.cut = cpuCutter(model_.get());
        MeshOperationCls* m = model_.get();
        s.model = [m] { return m; };
        s.waitLimitMs = waitLimitMs_;
        return s;
    }
    // Runs the job's work in `mode` here; counts its failure and done signals.
    void runJob(int mode) {
        failures = done = saves = 0;
        std::vector<bool> panel;
        std::vector<QMetaObject::Connection> c;
        c.push_back(QObject::connect(display(), &CFaceKeyPointsDisplay::doKeyPtsAdjustFailed, [this] { ++failures; }));
        c.push_back(QObject::connect(display(), &CFaceKeyPointsDisplay::stKptsAutoInitDone, [this] { ++done; }));
        c.push_back(QObject::connect(getBackends(), &backends::saveMeshToDisk, [this] { ++saves; }));
        c.push_back(QObject::connect(getBackends(), &backends::enableToolPanelInMainQML,
                                     [&panel](bool on) { panel.push_back(on); }));
        {
            AutoFaceMarkPtsAdjustTool job(mode, display(), services());
            job.work();
        }
        for (const auto& k : c) QObject::disconnect(k);
        ASSERT_EQ(panel.size(), 2u);
        EXPECT_FALSE(panel[0]);
        EXPECT_TRUE(panel[1]) << "the tool panel is enabled again";
    }
    // The position the stub picks for detected point k (after snapping: truncated).
    glm::vec3 pickedFor(const cv::Point2f& p) const { return centreOf(*model_, faceAt(*model_, int(p.x), int(p.y))); }

    std::unique_ptr<MeshOperationCls> model_;
    std::shared_ptr<StubDetection> detection_;
    std::shared_ptr<StubPick> pick_;
    int failures = 0, done = 0, saves = 0;
    int waitLimitMs_ = 30000;
};

}  // namespace

TEST_F(AutoLandmarksJob, ModeZeroOnAScanRewritesLandmarksSeventeenToSixtySeven) {
    const std::vector<glm::vec3> before = model_->fmiCoords;
    std::vector<cv::Point2f> snapped = detection_->points;  // eyes widened, 69 between 30 and 33
    ASSERT_TRUE(snapDetectedPoints(snapped, detection_->mask, false));
    runJob(AutoFaceMarkPtsAdjustTool::AdjustLandmarks);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(saves, 0) << "a scan is not saved as a mesh";
    ASSERT_EQ(pick_->requests.size(), 51u);
    for (int k = 0; k < 70; ++k) {
        if (k < 17 || k > 67) {
            EXPECT_EQ(model_->fmiCoords[size_t(k)], before[size_t(k)]) << "landmark " << k << " keeps its place";
            continue;
        }
        if (k == 33) continue;  // subnasale, refined on the profile
        const cv::Point2f p = snapped[size_t(k)];
        EXPECT_EQ(model_->fmiFace[size_t(k)], faceAt(*model_, int(p.x), int(p.y))) << k;
        EXPECT_LT(glm::distance(model_->fmiCoords[size_t(k)], pickedFor(p)), 1e-4f) << k;
    }
    // Eye corners widened before the pick.
    EXPECT_EQ(pick_->requests[36 - 17].x, int(detection_->points[36].x + (detection_->points[36].x - detection_->points[39].x) / 8));
    // Subnasale on the profile section: a point of the model's surface on its face.
    const int f33 = model_->fmiFace[33];
    ASSERT_GT(f33, 0);
    const auto& F = model_->faces[size_t(f33)];
    const glm::vec3 a = model_->verts[size_t(std::abs(F.a))].vert, b = model_->verts[size_t(std::abs(F.b))].vert,
                    c = model_->verts[size_t(std::abs(F.c))].vert;
    EXPECT_NEAR(glm::dot(glm::normalize(glm::cross(b - a, c - a)), model_->fmiCoords[33] - a), 0.0f, 1e-3f);
}

TEST_F(AutoLandmarksJob, ModeZeroWithAMissedPickChangesNothingAndSignals) {
    const std::vector<glm::vec3> coords = model_->fmiCoords;
    const std::vector<int> faces = model_->fmiFace, fmi = model_->fmi;
    const cv::Point2f p40 = detection_->points[40];
    pick_->miss = cv::Point(int(p40.x), int(p40.y));
    runJob(AutoFaceMarkPtsAdjustTool::AdjustLandmarks);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(model_->fmiCoords, coords);
    EXPECT_EQ(model_->fmiFace, faces);
    EXPECT_EQ(model_->fmi, fmi);
}

TEST_F(AutoLandmarksJob, ModeZeroWithoutAFaceTriesTwentyPosesAndRestoresTheMatrix) {
    model_->thirdParty = 1;
    model_->modelMatrix = glm::rotate(glm::mat4(1.0f), 0.3f, glm::vec3(0, 1, 0));
    const glm::mat4 matrix = model_->modelMatrix;
    const std::vector<glm::vec3> coords = model_->fmiCoords;
    detection_->found = false;
    runJob(AutoFaceMarkPtsAdjustTool::AdjustLandmarks);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(detection_->calls.load(), 20);
    EXPECT_EQ(model_->modelMatrix, matrix) << "the pose is restored";
    EXPECT_EQ(model_->fmiCoords, coords);
    EXPECT_EQ(model_->keyPtsLocated, 0);
}

TEST_F(AutoLandmarksJob, ModeZeroOnAnImportedMeshTakesTheFrontViewAndAsksToSave) {
    model_->thirdParty = 1;
    runJob(AutoFaceMarkPtsAdjustTool::AdjustLandmarks);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(model_->keyPtsLocated, 1);
    EXPECT_EQ(detection_->calls.load(), 2) << "the first pose, then the front view";
    ASSERT_EQ(pick_->requests.size(), 70u);
    // 69 between the nose tip and subnasale, 68 above the brows.
    const auto& p = detection_->points;
    EXPECT_EQ(pick_->requests[69].x, int((p[30].x + p[33].x) / 2));
    EXPECT_EQ(pick_->requests[68].y, int(2 * (p[21].y + p[22].y) / 2 - p[33].y));
    for (int k : {0, 8, 16, 68, 69}) {
        const PickPoint& r = pick_->requests[size_t(k)];
        EXPECT_EQ(model_->fmiFace[size_t(k)], faceAt(*model_, r.x, r.y)) << k;
    }
}

TEST_F(AutoLandmarksJob, ModeOnePicksEyesOrbitaleAndMouthAndSearchesTheRest) {
    runJob(AutoFaceMarkPtsAdjustTool::PlaceSoftTissue);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(done, 1);
    const auto set = display()->softTissueSet();
    ASSERT_NE(set, nullptr);
    const std::vector<SoftTissueKpt> pts = set->points();
    ASSERT_EQ(pts.size(), 32u);
    // The eight picks, in order En_r, Ex_r, En_l, Ex_l, Or_r, Or_l, C_r, C_l.
    ASSERT_EQ(pick_->requests.size(), 8u);
    std::vector<cv::Point2f> p = detection_->points;
    ASSERT_TRUE(snapDetectedPoints(p, detection_->mask, false));
    const cv::Point2f orR = orbitaleFromEyeCorners(p[39], p[36]);
    const std::vector<std::pair<int, cv::Point2f>> picked = {{4, p[39]}, {6, p[36]}, {5, p[42]}, {7, p[45]},
                                                             {8, orR},   {9, orbitaleFromEyeCorners(p[42], p[45])},
                                                             {23, p[48]}, {24, p[54]}};
    for (size_t i = 0; i < picked.size(); ++i) {
        const cv::Point2f s = picked[i].second;
        EXPECT_EQ(pick_->requests[i].x, int(s.x)) << i;
        EXPECT_EQ(pick_->requests[i].y, int(s.y)) << i;
        const SoftTissueKpt& k = pts[size_t(picked[i].first)];
        EXPECT_EQ(k.face, faceAt(*model_, int(s.x), int(s.y))) << k.name.toStdString();
        EXPECT_LT(glm::distance(k.position, centreOf(*model_, k.face)), 1e-4f) << k.name.toStdString();
    }
    // The others as the section searches place them.
    SoftTissuePlacementInput in;
    in.landmarks = model_->fmiCoords;
    in.csysX = model_->getCsysX();
    in.csysY = model_->getCsysY();
    in.orbitaleRight = pts[8].position;
    in.orbitaleLeft = pts[9].position;
    const auto searched = placeSoftTissueOnSections(in, cpuCutter(model_.get()));
    int placedBySearch = 0;
    for (int i = 0; i < 32; ++i) {
        if (!searched[size_t(i)].placed) continue;
        ++placedBySearch;
        EXPECT_EQ(pts[size_t(i)].face, searched[size_t(i)].face) << pts[size_t(i)].name.toStdString();
        EXPECT_LT(glm::distance(pts[size_t(i)].position, searched[size_t(i)].position), 1e-3f)
            << pts[size_t(i)].name.toStdString();
    }
    EXPECT_GE(placedBySearch, 20);
    EXPECT_EQ(display()->keyPoints().size(), 32u) << "the set is shown";
}

TEST_F(AutoLandmarksJob, ModeOneKeepsAMissedPickAndPlacesNothingWithoutAFace) {
    auto existing = std::make_shared<SoftTissueKptSet>(false);
    const glm::vec3 kept = centreOf(*model_, 5);
    ASSERT_TRUE(existing->placePoint(8, kept, 5, *model_));
    display()->setSoftTissueSet(existing);
    std::vector<cv::Point2f> p = detection_->points;
    ASSERT_TRUE(snapDetectedPoints(p, detection_->mask, false));
    const cv::Point2f orR = orbitaleFromEyeCorners(p[39], p[36]);
    pick_->miss = cv::Point(int(orR.x), int(orR.y));
    runJob(AutoFaceMarkPtsAdjustTool::PlaceSoftTissue);
    EXPECT_EQ(display()->softTissueSet(), existing) << "the set is placed again, not replaced";
    EXPECT_EQ(existing->points()[8].face, 5) << "a missed pick keeps its point";
    EXPECT_EQ(existing->points()[8].position, kept);
    EXPECT_EQ(done, 1);

    display()->setSoftTissueSet(nullptr);
    detection_->found = false;
    runJob(AutoFaceMarkPtsAdjustTool::PlaceSoftTissue);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(done, 0);
    const auto blank = display()->softTissueSet();
    ASSERT_NE(blank, nullptr);
    for (const SoftTissueKpt& k : blank->points()) EXPECT_EQ(k.face, 0) << k.name.toStdString();
}

TEST_F(AutoLandmarksJob, ARenderTaskThatDoesNotRunEndsModeOneWithItsFailureSignal) {
    // No current model in the scene: its tasks wait for one, so the placement task does not
    // run within the job's limit.
    jsonHubs::getInstance()->JSM.store(nullptr);
    waitLimitMs_ = 400;
    runJob(AutoFaceMarkPtsAdjustTool::PlaceSoftTissue);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(done, 0);
    // The task runs once the model is back (and writes only into its own result).
    jsonHubs::getInstance()->JSM.store(model_.get());
    EXPECT_TRUE(testsupport::pumpEventsUntil([] { return getRenderHubs()->pendingTaskCount() == 0; }, 60000));
}
