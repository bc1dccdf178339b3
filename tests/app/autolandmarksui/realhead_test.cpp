// The automatic modes on the real head scan through the program's own services: the view
// drawn offscreen, the 68-point detector, GPU picks and GPU sections, with this thread
// drawing the frames. Mode 0 from the front view against the scan's known landmarks
// (build/test-artifacts/autolandmarks-error.txt); mode 1's midline points, saved and read back.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <mutex>

#include "core/system/execontrol.h"
#include "core/records/softtissuekptset.h"
#include "app/landmarks/autofacemarkptsadjusttool.h"
#include "app/scan/commonbackends.h"
#include "core/landmarks/dlibfacelandmarks.h"
#include "app/landmarks/facekeypointsdisplay.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/passes/cliprender.h"
#include "render/passes/meshrender.h"
#include "render/passes/pickfbo.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "tests/render/renderscene/glharness.h"
#include "support/headscanfile.h"
#include "support/testsupport.h"

namespace {

constexpr int W = 640;
constexpr int H = 480;

// A landmark of landmarks_scan.csv: its position in the file (mm) and on its face.
struct KnownLandmark {
    glm::vec3 file{0.0f};
    int face = 0;  // face of the file (from 0)
    glm::vec3 weights{0.0f};
};

// The scan's 70 landmarks from landmarks_scan.csv.
std::vector<KnownLandmark> readKnownLandmarks() {
    std::vector<KnownLandmark> out;
    if (const auto rows = headscan::readLandmarks())
        for (const headscan::LandmarkRow& r : *rows) out.push_back({glm::vec3(r.file), r.face, glm::vec3(r.weights)});
    return out;
}

// The landmarks on the model as it is now: the imported faces follow the file's after the
// placeholder face 0, corners in the file's order.
std::vector<glm::vec3> onModel(const MeshOperationCls& m, const std::vector<KnownLandmark>& known) {
    std::vector<glm::vec3> out;
    for (const KnownLandmark& k : known) {
        const FaceItem& f = m.faces[size_t(k.face + 1)];
        out.push_back(k.weights.x * m.verts[size_t(std::abs(f.a))].vert + k.weights.y * m.verts[size_t(std::abs(f.b))].vert +
                      k.weights.z * m.verts[size_t(std::abs(f.c))].vert);
    }
    return out;
}

// The scan staged with its landmarks beside it, as a user imports it.
QString stageHeadScan(const QString& dir, const std::vector<KnownLandmark>& landmarks) {
    const QString from = testsupport::sharedDataDir() + "/head/";
    for (const char* name : {"head_scan.obj", "head_scan.mtl", "head.jpg"})
        if (!QFile::copy(from + name, dir + "/" + name)) return QString();
    QFile txt(dir + "/head_scan.txt");
    if (!txt.open(QIODevice::WriteOnly | QIODevice::Text)) return QString();
    QTextStream out(&txt);
    for (const KnownLandmark& k : landmarks) out << k.file.x << ' ' << k.file.y << ' ' << k.file.z << '\n';
    return dir + "/head_scan.obj";
}

double meanDistance(const std::vector<glm::vec3>& a, const std::vector<glm::vec3>& b, int first, int last) {
    double sum = 0.0;
    for (int k = first; k <= last; ++k) sum += glm::distance(a[size_t(k)], b[size_t(k)]);
    return sum / double(last - first + 1);
}

class RealHeadAutoLandmarks : public ::testing::Test {
protected:
    void SetUp() override {
        ORVEX_REQUIRE_SHARED_DATA();
        records_ = readKnownLandmarks();
        ASSERT_EQ(records_.size(), 70u);
        ASSERT_TRUE(dir_.isValid());
        const QString path = stageHeadScan(dir_.path(), records_);
        ASSERT_FALSE(path.isEmpty());
        model_ = std::make_unique<MeshOperationCls>();
        ASSERT_TRUE(model_->loadMeshFromDisc(path)) << model_->importError;
        ASSERT_GE(model_->fmiCoords.size(), 70u);
        std::vector<glm::vec3> fileFrame = onModel(*model_, records_);
        for (size_t k = 0; k < 70; ++k)
            ASSERT_LT(glm::distance(fileFrame[k], records_[k].file), 1e-2f) << "landmark " << k << " on its face";
        model_->updateMeshData(true);
        model_->setViewMode(1);
        known_ = onModel(*model_, records_);

        renderHubs* scene = getRenderHubs();
        scene->setModelSource({[this] { return current_; }, [] { return nullptr; }, {}});
        ASSERT_TRUE(glharness::startSceneRenderers(*scene, true));
        glharness::lookFromFront(W, H);
        getPickFbo()->resize(W, H);
        target_ = std::make_unique<glharness::Target>(W, H);
        getMeshRender()->genModelBuffers(*model_);
        meshRender::createGlTexture(*model_);
        current_ = model_.get();
        scene->bindModel(current_);
        getClipRender()->clipPass(nullptr, 0);
        getFaceKeyPointsDisplay()->setSoftTissueSet(nullptr);
    }
    void TearDown() override {
        getFaceKeyPointsDisplay()->setSoftTissueSet(nullptr);
        renderHubs* scene = getRenderHubs();
        if (glharness::makeCurrent()) {
            if (model_) meshRender::releaseModelBuffers(*model_);
            target_.reset();
            scene->releaseRenders();
        }
        current_ = nullptr;
        scene->setModelSource({[] { return nullptr; }, [] { return nullptr; }, {}});
    }
    // Runs the job's work on a worker while this thread draws the frames; false when it
    // did not end within the limit.
    bool runJob(int mode) {
        failures_ = 0;
        const auto c = QObject::connect(getFaceKeyPointsDisplay(), &CFaceKeyPointsDisplay::doKeyPtsAdjustFailed,
                                        [this] { ++failures_; });
        AutoFaceMarkPtsAdjustTool job(mode, getFaceKeyPointsDisplay());
        auto done = std::async(std::launch::async, [&job] { job.work(); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        bool ended = false;
        while (std::chrono::steady_clock::now() < deadline) {
            target_->bind();
            getRenderHubs()->renderFrame();
            if (done.wait_for(std::chrono::milliseconds(5)) == std::future_status::ready) {
                ended = true;
                break;
            }
        }
        if (!ended) done.wait();  // every wait of the job has its own limit
        // The labels task of the showing is not waited for by the job.
        for (int i = 0; i < 3; ++i) {
            target_->bind();
            getRenderHubs()->renderFrame();
        }
        QObject::disconnect(c);
        return ended;
    }

    QTemporaryDir dir_;
    std::vector<KnownLandmark> records_;
    std::vector<glm::vec3> known_;  // the known landmarks in model coordinates
    std::unique_ptr<MeshOperationCls> model_;
    MeshOperationCls* current_ = nullptr;
    std::unique_ptr<glharness::Target> target_;
    std::atomic<int> failures_{0};
};

}  // namespace

// The truth the accuracy run rests on: the window point where a known landmark is drawn
// picks that landmark (rows and unprojection as the job's picks use them).
TEST_F(RealHeadAutoLandmarks, PicksOfTheProjectedLandmarksLandOnThem) {
    std::vector<PickPoint> request;
    const glm::mat4 camera = getCamera()->getMatrix();
    for (int k = 0; k < 70; ++k) {
        const glm::vec3 w = glm::project(known_[size_t(k)], model_->modelMatrix, camera, glm::vec4(0, 0, W, H));
        request.push_back({int(w.x), int(w.y), 1});
    }
    auto answer = std::async(std::launch::async, [&] { return getPickFbo()->pickPoints(request); });
    while (answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        target_->bind();
        getRenderHubs()->renderFrame();
    }
    const PickResult r = answer.get();
    ASSERT_TRUE(r.ok);
    double sum = 0;
    for (int k = 17; k < 68; ++k) sum += glm::distance(r.points[size_t(k)], known_[size_t(k)]);
    EXPECT_LT(sum / 51.0, 1.0) << "mean distance (mm) of the picked points from the landmarks they show";
}

TEST_F(RealHeadAutoLandmarks, ModeZeroFromTheFrontViewFindsTheKnownLandmarks) {
    ASSERT_TRUE(runJob(AutoFaceMarkPtsAdjustTool::AdjustLandmarks));
    EXPECT_EQ(failures_.load(), 0);
    EXPECT_EQ(model_->keyPtsLocated, 1);
    const std::vector<glm::vec3>& found = model_->fmiCoords;
    const double inner = meanDistance(found, known_, 17, 67), jaw = meanDistance(found, known_, 0, 16),
                 extra = meanDistance(found, known_, 68, 69), all = meanDistance(found, known_, 0, 69);
    QFile report(testsupport::artifactsDir() + "/autolandmarks-error.txt");
    ASSERT_TRUE(report.open(QIODevice::WriteOnly | QIODevice::Text));
    QTextStream out(&report);
    out << "mean_17_67_mm=" << inner << "\nmean_0_16_mm=" << jaw << "\nmean_68_69_mm=" << extra
        << "\nmean_all_mm=" << all << '\n';
    EXPECT_LE(inner, 3.0) << "mean 3D distance over landmarks 17-67";
    std::printf("mean distances (mm): 17-67 %.3f, 0-16 %.3f, 68-69 %.3f, all %.3f\n", inner, jaw, extra, all);
}

TEST_F(RealHeadAutoLandmarks, ModeOnePlacesTheMidlinePointsOnTheProfileInOrder) {
    ASSERT_TRUE(runJob(AutoFaceMarkPtsAdjustTool::PlaceSoftTissue));
    EXPECT_EQ(failures_.load(), 0);
    const auto set = getFaceKeyPointsDisplay()->softTissueSet();
    ASSERT_NE(set, nullptr);
    const std::vector<SoftTissueKpt> pts = set->points();
    ASSERT_EQ(pts.size(), 32u);
    auto named = [&](const char* name) {
        for (const SoftTissueKpt& p : pts)
            if (p.name == QString::fromUtf8(name)) return p;
        ADD_FAILURE() << name;
        return SoftTissueKpt();
    };
    EXPECT_LE(glm::distance(named("Pn").position, known_[69]), 2.0f) << "nose tip by landmark 69";
    // The midline plane: through landmark 30 across the lateral axis of the front view.
    const glm::vec3 lateral = glm::normalize(model_->getCsysX());
    for (const SoftTissueKpt& p : pts) {
        EXPECT_GT(p.face, 0) << p.name.toStdString();
        EXPECT_LT(size_t(p.face), model_->faces.size()) << p.name.toStdString();
        if (p.midline)
            EXPECT_LE(std::fabs(glm::dot(p.position - model_->fmiCoords[30], lateral)), 2.0f) << p.name.toStdString();
    }
    const char* order[] = {"Tri", "G", "N'", "Pn", "Sn", "Ls", "St", "Li", "Pg'", "Me'"};
    for (size_t i = 1; i < std::size(order); ++i)
        EXPECT_LT(named(order[i - 1]).position.y, named(order[i]).position.y) << order[i - 1] << " above " << order[i];

    // The set as saved reads back on the same faces and places.
    const QString side = dir_.path() + "/head_scan.json";
    ASSERT_TRUE(set->save(side, model_.get(), false));
    const SoftTissueKptSet reread(side, model_.get());
    ASSERT_TRUE(reread.loaded());
    const std::vector<SoftTissueKpt> back = reread.points();
    for (size_t i = 0; i < 32; ++i) {
        EXPECT_EQ(back[i].face, pts[i].face) << pts[i].name.toStdString();
        EXPECT_LT(glm::distance(back[i].position, pts[i].position), 1e-3f) << pts[i].name.toStdString();
    }
}

// A face-landmark model file that is missing (the application value names another file):
// the job fails once, names that file for the user's message, and no landmark moves.
TEST_F(RealHeadAutoLandmarks, AMissingModelFileIsNamedAndNoLandmarkMoves) {
    const QString missing = dir_.path() + "/no_such_model.dat";
    ExeControl::writeAppSettingValue(DlibFaceLandmarks::kModelPathSetting, missing);
    std::mutex guard;
    QStringList named;
    const auto c = QObject::connect(getFaceKeyPointsDisplay(), &CFaceKeyPointsDisplay::doKeyPtsAdjustFailed,
                                    [&](const QString& model) {
                                        std::lock_guard<std::mutex> lock(guard);
                                        named << model;
                                    });
    const std::vector<glm::vec3> before = model_->fmiCoords;
    const bool ended = runJob(AutoFaceMarkPtsAdjustTool::AdjustLandmarks);
    QObject::disconnect(c);
    ExeControl::writeAppSettingValue(DlibFaceLandmarks::kModelPathSetting, QString());
    ASSERT_TRUE(ended);
    EXPECT_EQ(failures_.load(), 1);
    EXPECT_EQ(named, QStringList{missing});
    EXPECT_EQ(model_->fmiCoords, before);
}
