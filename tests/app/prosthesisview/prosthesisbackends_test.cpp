// The chest backend's prosthesis members: placement on landmark 2, the gesture table through
// the invokables, the box overlay, deleting, the view facade's hook, and the application
// job's refusals (no prosthesis, no footprint in time, no footprint written).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <mutex>
#include <vector>

#include "app/commands/undobackends.h"
#include "app/chest/applychestprothsisthread.h"
#include "app/chest/chestcommonbackends.h"
#include "app/wiring/facadeservices.h"
#include "core/mesh/chestprosthesismesh.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/renderhubs.h"
#include "support/meshfixtures.h"
#include "support/testsupport.h"

namespace {

// Records every ischestProsImageDone flag, from whichever thread emits it.
struct DoneFlags {
    explicit DoneFlags(ChestCommonBackends* chest) {
        connection = QObject::connect(chest, &ChestCommonBackends::ischestProsImageDone,
                                      [this](bool flag) {
                                          std::lock_guard<std::mutex> lock(mutex);
                                          flags.push_back(flag);
                                      });
    }
    ~DoneFlags() { QObject::disconnect(connection); }
    int count() {
        std::lock_guard<std::mutex> lock(mutex);
        return int(flags.size());
    }
    bool at(int i) {
        std::lock_guard<std::mutex> lock(mutex);
        return flags.at(size_t(i));
    }
    std::mutex mutex;
    std::vector<bool> flags;
    QMetaObject::Connection connection;
};

glm::vec3 apply(const glm::mat4& m, const glm::vec3& p) {
    const glm::vec4 h = m * glm::vec4(p, 1.0f);
    return glm::vec3(h) / h.w;
}
void expectNear(const glm::vec3& a, const glm::vec3& b, float eps = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

class ProsthesisBackend : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        previousDir_ = QDir::currentPath();
        QDir::setCurrent(dir_.path());
        model_ = meshfix::makeMesh({{0, 0, 0}, {0, 40, 10}, {0, 0, 50}, {5, -30, 20}}, {{0, 1, 2}, {0, 2, 3}});
        model_->fmi.assign(kFmiCount, 0);
        model_->fmi[2] = 2;  // (0, 40, 10)
        model_->model_csys = glm::mat3(glm::rotate(glm::mat4(1.0f), 0.4f, glm::vec3(0, 1, 0)));
        model_->modelMatrix = glm::translate(glm::mat4(1.0f), glm::vec3(0.02f, -0.05f, 0.0f)) *
                              glm::scale(glm::mat4(1.0f), glm::vec3(0.004f));
        savedHook_ = meshHooks().currentModel;
        meshHooks().currentModel = [this] { return model_.get(); };
        Camera* c = getCamera();
        savedOrth_ = c->isOrth;
        savedFov_ = c->fov;
        savedAppliedFov_ = c->appliedFov;
        chest()->deleteChestProsMesh();
    }
    void TearDown() override {
        chest()->deleteChestProsMesh();
        meshHooks().currentModel = savedHook_;
        Camera* c = getCamera();
        c->isOrth = savedOrth_;
        c->fov = savedFov_;
        c->appliedFov = savedAppliedFov_;
        QDir::setCurrent(previousDir_);
    }
    static ChestCommonBackends* chest() { return getChestCommon(); }
    void loadBoth() {
        chest()->loadLeftChestProsMesh();
        chest()->loadRightChestProsMesh();
        ASSERT_NE(chest()->leftProsMesh, nullptr);
        ASSERT_NE(chest()->rightProsMesh, nullptr);
    }

    QTemporaryDir dir_;
    QString previousDir_;
    std::unique_ptr<MeshOperationCls> model_;
    std::function<MeshOperationCls*()> savedHook_;
    bool savedOrth_ = false;
    float savedFov_ = 0, savedAppliedFov_ = 0;
};

TEST_F(ProsthesisBackend, LoadedOnLandmarkTwoTurnedAQuarterAboutTheBodyX) {
    chest()->loadLeftChestProsMesh();
    const ChestProsthesisMesh* left = chest()->leftProsMesh;
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->faces.size(), 3644u);
    // Cap centre on the landmark (world).
    expectNear(apply(left->modelMatrix, glm::vec3(0)), apply(model_->modelMatrix, glm::vec3(0, 40, 10)), 1e-4f);
    // In model coordinates: the body's x axis stays, the prosthesis's y axis turns to be
    // perpendicular to where it was, by a positive quarter turn about the body x.
    const glm::mat4 local = glm::inverse(model_->modelMatrix) * left->modelMatrix;
    const glm::vec3 bx = model_->model_csys[0];
    expectNear(glm::normalize(glm::vec3(local * glm::vec4(bx, 0))), bx, 1e-5f);
    const glm::vec3 y = glm::normalize(glm::vec3(local * glm::vec4(0, 1, 0, 0)));
    EXPECT_NEAR(glm::dot(y, glm::vec3(0, 1, 0)), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::dot(glm::cross(glm::vec3(0, 1, 0), y), bx), 1.0f, 1e-5f);
    EXPECT_TRUE(getRenderHubs()->hasOverlayRender("showLCP"));

    // A failed load keeps the prosthesis there.
    meshHooks().currentModel = [] { return nullptr; };
    chest()->loadLeftChestProsMesh();
    EXPECT_EQ(chest()->leftProsMesh, left);
}

TEST_F(ProsthesisBackend, GestureTable) {
    loadBoth();
    ChestProsthesisMesh* left = chest()->leftProsMesh;
    ChestProsthesisMesh* right = chest()->rightProsMesh;
    const glm::vec3 p(10, -20, 30);
    struct Case {
        const char* name;
        std::function<void()> act;
        std::function<glm::vec3(const glm::vec3&)> expected;  // world point before -> after
        bool rightFollows;
    };
    const glm::mat4 turnY = glm::rotate(glm::mat4(1.0f), 0.03f, glm::vec3(0, 1, 0));
    const Case cases[] = {
        {"move (10, 2)", [] { chest()->move(10, 2); }, [](const glm::vec3& w) { return w + glm::vec3(0.01f, 0, 0); }, true},
        {"moveMesh (10, 2)", [] { chest()->moveMesh(10, 2); }, [](const glm::vec3& w) { return w + glm::vec3(0.01f, 0, 0); }, true},
        {"move (3, 3)", [] { chest()->move(3, 3); }, [](const glm::vec3& w) { return w; }, true},
        {"move (1, 0)", [] { chest()->move(1, 0); }, [](const glm::vec3& w) { return w; }, true},
        {"moveMesh (0, -4)", [] { chest()->moveMesh(0, -4); }, [](const glm::vec3& w) { return w + glm::vec3(0, -0.004f, 0); }, true},
        {"rotate (10, 0)", [] { chest()->rotate(10, 0); }, [turnY](const glm::vec3& w) { return glm::vec3(turnY * glm::vec4(w, 1)); }, true},
        {"rotate (3, 3)", [] { chest()->rotate(3, 3); }, [](const glm::vec3& w) { return w; }, true},
    };
    for (const Case& c : cases) {
        const glm::mat4 l = left->modelMatrix, r = right->modelMatrix;
        c.act();
        expectNear(apply(left->modelMatrix, p), c.expected(apply(l, p)));
        expectNear(apply(right->modelMatrix, p), c.rightFollows ? c.expected(apply(r, p)) : apply(r, p));
        if (c.expected(glm::vec3(1, 2, 3)) == glm::vec3(1, 2, 3)) EXPECT_EQ(left->modelMatrix, l) << c.name;
    }
    // rotateMesh: the left one only, about its cap centre.
    const glm::mat4 l = left->modelMatrix, r = right->modelMatrix;
    chest()->rotateMesh(10, 0);
    expectNear(apply(left->modelMatrix, glm::vec3(0)), apply(l, glm::vec3(0)));
    EXPECT_NE(left->modelMatrix, l);
    EXPECT_EQ(right->modelMatrix, r);
}

TEST_F(ProsthesisBackend, ResizeScalesInOrthographicAndZoomsInPerspective) {
    loadBoth();
    ChestProsthesisMesh* left = chest()->leftProsMesh;
    ChestProsthesisMesh* right = chest()->rightProsMesh;
    Camera* c = getCamera();
    c->isOrth = true;
    const glm::mat4 l = left->modelMatrix, r = right->modelMatrix;
    chest()->resize(-1);
    chest()->resize(-1);
    EXPECT_NEAR(left->modelMatrix[3][3], l[3][3] / 1.21f, 1e-6f);
    EXPECT_NEAR(right->modelMatrix[3][3], r[3][3] / 1.21f, 1e-6f);
    chest()->resize(1);
    chest()->resize(1);
    EXPECT_NEAR(left->modelMatrix[3][3], l[3][3], 1e-6f);

    c->isOrth = false;
    c->fov = c->appliedFov = 16.0f;
    const glm::mat4 l2 = left->modelMatrix, r2 = right->modelMatrix;
    chest()->resize(-1);
    chest()->resize(-1);
    EXPECT_EQ(left->modelMatrix, l2);
    EXPECT_EQ(right->modelMatrix, r2);
    EXPECT_NEAR(c->fov, 15.0f, 1e-5f);
    EXPECT_NEAR(c->appliedFov, 15.0f, 1e-5f);
}

TEST_F(ProsthesisBackend, BoxOverlayDeleteAndTheFacadeHook) {
    renderHubs* scene = getRenderHubs();
    chest()->showCBBox(true);  // nothing loaded: nothing shown
    EXPECT_FALSE(scene->hasOverlayRender("showCBBox"));
    loadBoth();
    chest()->showCBBox(true);
    EXPECT_TRUE(scene->hasOverlayRender("showCBBox"));
    chest()->showCBBox(false);
    EXPECT_FALSE(scene->hasOverlayRender("showCBBox"));
    chest()->showCBBox(true);

    installChestProsthesisServices();
    ASSERT_TRUE(facadeServices().prostheses);
    const std::vector<ChestProsthesisMesh*> present = facadeServices().prostheses();
    ASSERT_EQ(present.size(), 2u);
    EXPECT_EQ(present[0], chest()->leftProsMesh);
    EXPECT_EQ(present[1], chest()->rightProsMesh);

    chest()->deleteChestProsMesh();
    EXPECT_EQ(chest()->leftProsMesh, nullptr);
    EXPECT_EQ(chest()->rightProsMesh, nullptr);
    EXPECT_FALSE(scene->hasOverlayRender("showLCP"));
    EXPECT_FALSE(scene->hasOverlayRender("showCBBox"));
    EXPECT_TRUE(facadeServices().prostheses().empty());
    // Gestures on empty slots change nothing and do not fail; the wheel does not zoom the
    // camera a second time.
    chest()->move(10, 0);
    chest()->rotateMesh(0, 10);
    Camera* c = getCamera();
    c->isOrth = false;
    const float fov = c->fov;
    chest()->resize(1);
    chest()->resize(-1);
    chest()->resize(-1);
    EXPECT_EQ(c->fov, fov);
}

TEST_F(ProsthesisBackend, ApplyWithoutProsthesisStartsNothing) {
    DoneFlags spy(chest());
    testsupport::LogCapture log;
    chest()->applyChestProthsis();
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.contains("no prosthesis is loaded"));
    EXPECT_EQ(spy.count(), 0);
}

// No frames: the footprint task never runs. The job gives up at its limit, pushes nothing,
// and ends the view's busy state; an older "chest.bmp" is not used.
TEST_F(ProsthesisBackend, FootprintWaitRunsOutWithoutUsingAnOldFootprint) {
    loadBoth();
    QImage old(64, 64, QImage::Format_RGB32);
    old.fill(Qt::red);
    ASSERT_TRUE(old.save(ChestCommonBackends::footprintPath(), "BMP"));
    const int commands = getUndoBackends()->undoStack.count();
    DoneFlags spy(chest());
    testsupport::LogCapture log;
    applyChestProthsisThread job(ChestCommonBackends::footprintPath(), std::chrono::milliseconds(300));
    job.start();
    ASSERT_TRUE(job.wait(20000));
    EXPECT_EQ(job.outcome(), applyChestProthsisThread::Outcome::TimedOut);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_FALSE(spy.at(0));
    EXPECT_TRUE(spy.at(1));
    EXPECT_EQ(getUndoBackends()->undoStack.count(), commands);
    EXPECT_TRUE(log.contains("the footprint was not drawn within 300 ms"));
    // The task is still queued; it must not outlive the slot it reads: deleting waits for
    // nothing and the queued task finds the slot empty later.
}

// The footprint task ran but wrote nothing (here: it found no prosthesis): nothing pushed.
TEST_F(ProsthesisBackend, NoFootprintWrittenPushesNothing) {
    const int commands = getUndoBackends()->undoStack.count();
    DoneFlags spy(chest());
    applyChestProthsisThread job(ChestCommonBackends::footprintPath(), std::chrono::seconds(20));
    // Play the footprint task's answer: it ran and wrote nothing.
    job.start();
    QElapsedTimer t;
    t.start();
    // Polls for the condition, not a time: until the job waits for the footprint (or has ended),
    // at most 20 s; the answer below is only played once it is waiting.
    while (!job.busy() && !job.isFinished() && t.elapsed() < 20000) QThread::msleep(5);
    job.footprint->written.store(false);
    job.footprint->busy.store(false);
    ASSERT_TRUE(job.wait(20000));
    EXPECT_EQ(job.outcome(), applyChestProthsisThread::Outcome::NoFootprint);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_TRUE(spy.at(1));
    EXPECT_EQ(getUndoBackends()->undoStack.count(), commands);
}

}  // namespace
