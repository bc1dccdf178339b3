// The volume panel's sets through the comparison backend and the program's own wiring: the
// show job's stop path, the panel's tear-down, manual records restoring their view, and
// set indices that name no set.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>

#include <glm/gtc/matrix_transform.hpp>
#include <opencv2/imgcodecs.hpp>

#include "core/system/filepathfun.h"
#include "core/records/jsonhubs.h"
#include "app/comparison/autovolumejobs.h"
#include "app/scan/commonbackends.h"
#include "app/comparison/contrastanalysis.h"
#include "app/wiring/lefttoolpluginbackends.h"
#include "app/wiring/teardownservices.h"
#include "app/main/programwiring.h"
#include "support/meshfixtures.h"
#include "render/scene/camera.h"
#include "render/passes/meshrender.h"
#include "render/scene/renderhubs.h"
#include "support/testsupport.h"
#include "render/jobs/threadsforrendering.h"
#include "core/volume/autovolume.h"
#include "core/volume/manualvolume.h"

namespace {

using Clock = std::chrono::steady_clock;

// A 60 × 60 mm grid (1 mm cells) from (-30, -30).
std::unique_ptr<MeshOperationCls> flatScan() { return meshfix::grid(60, 60, -30.0f, -30.0f); }

// The same grid with a Gaussian bump of 2 mm (sigma 6 mm) around (5, -3).
std::unique_ptr<MeshOperationCls> bumpedScan() {
    auto m = flatScan();
    for (size_t i = 1; i < m->verts.size(); ++i) {
        glm::vec3& p = m->verts[i].vert;
        const glm::vec2 d = glm::vec2(p) - glm::vec2(5.0f, -3.0f);
        p.z += 2.0f * std::exp(-glm::dot(d, d) / 72.0f);
    }
    return m;
}

std::shared_ptr<AutoVolume> setsOf(const MeshOperationCls& current, const MeshOperationCls& second) {
    return std::make_shared<AutoVolume>(AutoVolumeSurface{current.verts, current.faces, current.vertFaces},
                                        AutoVolumeSurface{second.verts, second.faces, second.vertFaces},
                                        glm::mat4(1.0f));
}

class VolumeSets : public ::testing::Test {
protected:
    static void SetUpTestSuite() { installProgramServices(); }
    void SetUp() override {
        *getCamera() = Camera();
        getCamera()->setViewport(300.f, 200.f, 0);
        current_ = flatScan();
        jsonHubs* hub = jsonHubs::getInstance();
        hub->JSM.store(current_.get());
        hub->diffMesh.store(bumpedScan().release());
        AutoVolumeLimits& limits = autoVolumeLimits();
        limits.pollMs = 20;
        limits.idleMs = 300;
        limits.busyMs = 300;
        limits.pauseMs = 10;
        ASSERT_TRUE(dir_.isValid());
        previousDir_ = QDir::currentPath();
        QDir::setCurrent(dir_.path());
    }
    void TearDown() override {
        QDir::setCurrent(previousDir_);
        ContrastAnalysis* contrast = getContrastAnalysis();
        contrast->setAutoVolume(nullptr);
        contrast->setManualVolume(nullptr);
        getRenderHubs()->removeOverlayRender(viewrender::kAutoVolumeEdge);
        jsonHubs* hub = jsonHubs::getInstance();
        delete hub->diffMesh.exchange(nullptr);
        hub->JSM.store(nullptr);
        *getCamera() = Camera();
    }
    MeshOperationCls* second() const { return jsonHubs::getInstance()->diffMesh.load(); }

    // Gives the second model a view transition that lags behind, as a view change of both
    // models leaves it when the frames that animate the current model end first.
    void lagSecondTransition(const glm::mat4& target) {
        second()->transitionMatrix = second()->modelMatrix;
        second()->targetMatrix = target;
        second()->transitionPending = 1;
        second()->transitionFrame = 3;
    }
    // The frames of the pick pass until neither model has a transition (each frame steps both).
    void runTransitionFrames() {
        Camera camera;
        for (int frame = 0; frame < 40 && (current_->transitionPending || second()->transitionPending); ++frame) {
            meshRender::animatePickHeights(*current_, camera, current_.get());
            meshRender::animatePickHeights(*second(), camera, current_.get());
        }
        EXPECT_FALSE(current_->transitionPending);
        EXPECT_FALSE(second()->transitionPending);
    }

    // Starts the show job of `volume` while the test holds the drawing, so that the job is
    // held in its first set; `whileHeld` runs before the hold ends.
    std::unique_ptr<AutoVolumeFrontShowThread> startHeldShow(const std::shared_ptr<AutoVolume>& volume,
                                                             const std::function<void()>& whileHeld) {
        auto job = std::make_unique<AutoVolumeFrontShowThread>(volume);
        auto hold = getRenderHubs()->holdDrawing();
        job->start();
        EXPECT_TRUE(testsupport::pumpEventsUntil([&] { return volume->frontShowRunning.load(); }, 10000));
        whileHeld();
        return job;
    }

    std::unique_ptr<MeshOperationCls> current_;
    QTemporaryDir dir_;
    QString previousDir_;
};

}  // namespace

TEST_F(VolumeSets, AStopInTheFirstPhaseMeasuresNothingAndRemovesTheOverlay) {
    std::shared_ptr<AutoVolume> volume = setsOf(*current_, *second());
    ASSERT_EQ(volume->getSetCount(), 1);
    getContrastAnalysis()->setAutoVolume(volume);
    auto job = startHeldShow(volume, [] { tearDownServices().autoVolumeStop(); });
    ASSERT_TRUE(job->wait(30000));
    EXPECT_EQ(job->measuredSets(), 0);
    EXPECT_FALSE(volume->frontShowRunning.load());
    EXPECT_FALSE(tearDownServices().autoVolumeRunning());
    EXPECT_FALSE(getRenderHubs()->hasOverlayRender(viewrender::kAutoVolumeEdge));
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("freemask.bmp")));  // no mask measured
}

TEST_F(VolumeSets, ThePanelTearDownStopsTheShowAndDropsBothKindsOfSet) {
    std::shared_ptr<AutoVolume> volume = setsOf(*current_, *second());
    ContrastAnalysis* contrast = getContrastAnalysis();
    contrast->setAutoVolume(volume);
    contrast->getCurrentSelectStatus();  // makes the manual records
    ASSERT_TRUE(contrast->getManualVolume());
    LeftToolPlugInBackends::WaitLimits limits;
    limits.taskMs = limits.drawingMs = limits.textureMs = 300;
    limits.volumeMs = 5000;
    getLeftToolPlugIn()->setWaitLimits(limits);
    current_->verts[5].color_weight = 1.5f;
    auto job = startHeldShow(volume, [] {});
    const auto start = Clock::now();
    getLeftToolPlugIn()->destructionForQml3_4();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
    ASSERT_TRUE(job->wait(30000));
    EXPECT_FALSE(volume->frontShowRunning.load());
    EXPECT_FALSE(contrast->getAutoVolume());
    EXPECT_FALSE(contrast->getManualVolume());
    EXPECT_FALSE(getRenderHubs()->hasOverlayRender(viewrender::kAutoVolumeEdge));
    EXPECT_EQ(current_->verts[5].color_weight, 0.0f);
    getLeftToolPlugIn()->setWaitLimits(LeftToolPlugInBackends::WaitLimits());
}

TEST_F(VolumeSets, IndicesThatNameNoSetChangeNothing) {
    std::shared_ptr<AutoVolume> volume = setsOf(*current_, *second());
    ContrastAnalysis* contrast = getContrastAnalysis();
    contrast->setAutoVolume(volume);
    const glm::mat4 before = current_->modelMatrix;
    for (int index : {-1, 1, 7}) {
        contrast->activeCurrentAutoVolumeSet(index);
        contrast->getAutoVolumeLabelInfo(index, 3.0f);
    }
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("freemask.bmp")));  // no stale mask measured
    EXPECT_FALSE(getRenderHubs()->hasOverlayRender(viewrender::kAutoVolumeEdge));
    for (int index : {-1, 1, 7}) contrast->deleteCurrentAutoVolumeSet(index);
    EXPECT_EQ(volume->getSetCount(), 1);
    EXPECT_EQ(volume->getSetVolume(0), 0.0f);
    EXPECT_EQ(current_->modelMatrix, before);
    contrast->getAutoVolumeLabelInfo(0, 2.25f);
    EXPECT_FLOAT_EQ(volume->getSetVolume(0), 2.25f);
    // Outside the view the probe reads nothing.
    EXPECT_EQ(contrast->showShiftValueInAutoVolume(-1, 5), 0.0f);
    EXPECT_EQ(contrast->showShiftValueInAutoVolume(300, 5), 0.0f);
}

// A set's turn keeps the second model where the current one faces it, also when the second
// still had a transition of an earlier view change whose last frame comes after the turn
// (the set's mask then selected another part of the second scan: -74.8 ml for a 2.5 ml bump).
TEST_F(VolumeSets, TheTurnToASetKeepsTheSecondModelWithTheCurrentOneAfterALaggingTransition) {
    std::shared_ptr<AutoVolume> volume = setsOf(*current_, *second());
    ASSERT_EQ(volume->getSetCount(), 1);
    getContrastAnalysis()->setAutoVolume(volume);
    const glm::mat4 front = glm::rotate(glm::mat4(1.0f), glm::radians(20.0f), glm::vec3(1, 0, 0));
    current_->modelMatrix = current_->targetMatrix = front;
    const glm::mat4 placed = front * glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 0.0f, 0.0f));
    second()->modelMatrix = placed;
    // The earlier view change's target: the second model turned away from the current one.
    lagSecondTransition(glm::rotate(glm::mat4(1.0f), glm::radians(-36.0f), glm::vec3(0, 1, 0)));
    const glm::mat4 relative = glm::inverse(front) * placed;

    for (bool keepBackup : {true, false}) {
        turnViewToSet(volume, 0, keepBackup);
        runTransitionFrames();
        const glm::mat4 turned = volume->viewTurnToSet(0, glm::vec3(0.0f), glm::vec3(1.0f, 0.0f, 0.0f),
                                                       current_->alignMatrix, front, placed)->currentModel;
        const glm::mat4 now = glm::inverse(current_->modelMatrix) * second()->modelMatrix;
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) {
                EXPECT_NEAR(current_->modelMatrix[c][r], turned[c][r], 1e-5f) << keepBackup;
                EXPECT_NEAR(now[c][r], relative[c][r], 1e-5f) << keepBackup << " " << c << "," << r;
            }
        current_->modelMatrix = current_->targetMatrix = front;
        second()->modelMatrix = placed;
        lagSecondTransition(glm::rotate(glm::mat4(1.0f), glm::radians(-36.0f), glm::vec3(0, 1, 0)));
    }
}

TEST_F(VolumeSets, ADragOrWheelAfterALaggingTransitionIsKeptOnBothModels) {
    // A view change's transition still runs on both models (the pick pass of the difference
    // view has turned them part of the way) when the user turns or zooms through the window.
    const glm::mat4 target = glm::rotate(glm::mat4(1.0f), glm::radians(-36.0f), glm::vec3(0, 1, 0));
    const glm::mat4 dragTurn = glm::rotate(glm::mat4(1.0f), 100 * 0.003f, glm::vec3(0, 1, 0));
    glm::mat4 wheelZoom = target;
    wheelZoom[3][3] *= 1.1f;
    struct Case {
        const char* name;
        bool orthographic;
        std::function<void()> act;
        glm::mat4 expected;  // both models' matrix once the frames have run
    };
    const Case cases[] = {
        {"drag of 100 px to the right", false, [] { getBackends()->rotate(100, 0); }, dragTurn * target},
        {"wheel step, orthographic", true, [] { getBackends()->resize(1.0); }, wheelZoom},
    };
    for (const Case& c : cases) {
        getCamera()->isOrth = c.orthographic;
        current_->modelMatrix = second()->modelMatrix = glm::mat4(1.0f);
        current_->zoomScale = second()->zoomScale = 1.0;
        lagSecondTransition(target);
        current_->transitionMatrix = current_->modelMatrix;
        current_->targetMatrix = target;
        current_->transitionPending = 1;
        current_->transitionFrame = 3;
        c.act();
        runTransitionFrames();
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 4; ++row) {
                EXPECT_NEAR(current_->modelMatrix[col][row], c.expected[col][row], 1e-5f) << c.name;
                EXPECT_NEAR(second()->modelMatrix[col][row], c.expected[col][row], 1e-5f) << c.name;
            }
    }
}

TEST_F(VolumeSets, AManualRecordRestoresTheCurrentFrontViewTheSecondByItsRegistrationAndTheEye) {
    ContrastAnalysis* contrast = getContrastAnalysis();
    current_->baseMatrix = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -2.0f));
    second()->baseMatrix = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 0.0f, 0.0f));
    // Registered afresh since its front view was set: the registration places it.
    second()->rtModel = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 0.0f, 0.0f)), glm::radians(5.0f),
                                    glm::vec3(0, 0, 1));
    const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), glm::radians(25.0f), glm::vec3(0, 1, 0));
    current_->modelMatrix = turn * current_->baseMatrix;
    getCamera()->eye = glm::vec3(0.0f, 0.5f, 6.0f);
    // The stroke's mask, where the panel's canvas writes it.
    const QString folder = getAppRootDirPath() + "/meshdesk";
    ASSERT_TRUE(QDir().mkpath(folder));
    cv::Mat mask = cv::Mat::zeros(200, 300, CV_8UC3);
    mask(cv::Rect(10, 10, 50, 40)).setTo(cv::Scalar(0, 0, 255));
    ASSERT_TRUE(cv::imwrite((folder + "/freemask.bmp").toStdString(), mask));
    contrast->getCurrentSelectStatus();
    contrast->addLastSelectStatus();
    QFile::remove(folder + "/freemask.bmp");

    // The user turns and pans away, then picks the row again.
    current_->modelMatrix = glm::mat4(1.0f);
    second()->modelMatrix = glm::mat4(1.0f);
    getCamera()->eye = glm::vec3(0.0f, 0.0f, 7.0f);
    // A transition of an earlier view change still runs on the second model; its last frame
    // comes after the activation and must not move the second model again.
    lagSecondTransition(glm::rotate(glm::mat4(1.0f), glm::radians(-36.0f), glm::vec3(0, 1, 0)));
    contrast->activeCurrentManualVolumeSet(0);
    runTransitionFrames();
    const glm::mat4 expectedCurrent = turn * current_->baseMatrix;
    const glm::mat4 expectedSecond = turn * current_->baseMatrix * second()->rtModel;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            EXPECT_NEAR(current_->modelMatrix[c][r], expectedCurrent[c][r], 1e-5f);
            EXPECT_NEAR(second()->modelMatrix[c][r], expectedSecond[c][r], 1e-5f);
        }
    EXPECT_EQ(getCamera()->eye, glm::vec3(0.0f, 0.5f, 6.0f));

    // The difference map is limited to the record's region.
    std::vector<float> map(300 * 200, 0.3f);
    contrast->limitDiffMapToManualSelection(map, 300, 200);
    EXPECT_FLOAT_EQ(map[size_t(20 * 300 + 20)], 0.3f);
    EXPECT_FLOAT_EQ(map[size_t(100 * 300 + 100)], ManualVolume::kNoValue);
    // Clearing ends the limit.
    contrast->clearSelection();
    std::vector<float> again(300 * 200, 0.3f);
    contrast->limitDiffMapToManualSelection(again, 300, 200);
    EXPECT_FLOAT_EQ(again[size_t(100 * 300 + 100)], 0.3f);
}
