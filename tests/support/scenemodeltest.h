#pragma once
// A model on the program's render scene, for app-layer tests of commands and backends: the
// scene runs its frames on a test render thread with recording renderers (`calls`), the
// model's vertex records sit in a storage buffer the fixture makes (what the view shows, read
// back by shown()), and the undo stack starts empty.
//
// A test's SetUp builds `model`, then `ASSERT_TRUE(startScene());`. TearDown empties the
// stack, deletes the buffer, stops the render thread and takes the model off the scene; a
// test that overrides it calls SceneModelTest::TearDown() last.
#include <QOpenGLFunctions_4_5_Core>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "app/undostack/renderthread.h"
#include "app/commands/facecommand.h"
#include "app/commands/undobackends.h"
#include "app/simulation/analogueplastic.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/glcontextfunctions.h"
#include "render/scene/renderhubs.h"
#include "tests/render/renderscene/fakerenderers.h"

class SceneModelTest : public ::testing::Test {
protected:
    // Puts `model` (already built) on the scene, starts the render thread and uploads the
    // vertex records; `original` keeps them for comparisons.
    ::testing::AssertionResult startScene() {
        using namespace std::chrono_literals;
        scene = getRenderHubs();
        scene->setWaitLimits({60000ms, 60000ms});
        original = model.verts;
        scene->setModelSource({[this] { return &model; }, [] { return nullptr; }, {}});
        render = std::make_unique<TestRenderThread>([this] { return makeFakeRenderers(calls); });
        if (!render->ready())
            return ::testing::AssertionFailure() << "no 4.5 core context (run under Xvfb with QT_QPA_PLATFORM=xcb)";
        stack = getUndoBackends();
        stack->clear();
        const bool uploaded = runOnRender([this](QOpenGLFunctions_4_5_Core& f) {
            GLuint b = 0;
            f.glGenBuffers(1, &b);
            f.glBindBuffer(GL_SHADER_STORAGE_BUFFER, b);
            f.glBufferData(GL_SHADER_STORAGE_BUFFER, GLsizeiptr(model.verts.size() * sizeof(VertItem)),
                           model.verts.data(), GL_DYNAMIC_COPY);
            f.glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
            model.vertSsbo = b;
        });
        if (!uploaded) return ::testing::AssertionFailure() << "the render thread did not take the vertex buffer";
        return ::testing::AssertionSuccess();
    }
    void TearDown() override {
        if (!scene) return;
        if (stack) stack->clear();
        if (render) {
            runOnRender([this](QOpenGLFunctions_4_5_Core& f) {
                GLuint b = model.vertSsbo;
                f.glDeleteBuffers(1, &b);
                model.vertSsbo = 0;
            });
        }
        render.reset();
        ClipMorphCommand::purgeDisposed();
        scene->setModelSource({[] { return nullptr; }, [] { return nullptr; }, {}});
    }
    // Runs `work` on the render thread and waits for it (60 s).
    bool runOnRender(std::function<void(QOpenGLFunctions_4_5_Core&)> work) {
        auto done = std::make_shared<std::promise<bool>>();
        std::future<bool> result = done->get_future();
        scene->addTask([work, done] {
            QOpenGLFunctions_4_5_Core* f = currentGl45();
            if (f) work(*f);
            done->set_value(f != nullptr);
        });
        return result.wait_for(std::chrono::seconds(60)) == std::future_status::ready && result.get();
    }
    void settle() { ASSERT_TRUE(scene->waitIdle(std::chrono::milliseconds(60000))); }
    // The vertex records the storage buffer holds: what the view shows.
    std::vector<VertItem> shown() {
        std::vector<VertItem> out(model.verts.size());
        EXPECT_TRUE(runOnRender([&](QOpenGLFunctions_4_5_Core& f) {
            f.glBindBuffer(GL_SHADER_STORAGE_BUFFER, model.vertSsbo);
            f.glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, GLsizeiptr(out.size() * sizeof(VertItem)), out.data());
            f.glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
        }));
        return out;
    }

    renderHubs* scene = nullptr;
    undoBackends* stack = nullptr;
    MeshOperationCls model;
    std::vector<VertItem> original;
    CallLog calls;
    std::unique_ptr<TestRenderThread> render;
};

// The volumes (ml) the simulation reports to its panel, as they arrive on any thread.
class PanelVolumes {
public:
    PanelVolumes() {
        connection_ = QObject::connect(
            getAnaloguePlastic(), &AnaloguePlastic::calculatePreVolumeforUI, getAnaloguePlastic(),
            [this](float ml) {
                std::lock_guard<std::mutex> lock(mutex_);
                volumes_.push_back(ml);
            },
            Qt::DirectConnection);
    }
    ~PanelVolumes() { QObject::disconnect(connection_); }
    PanelVolumes(const PanelVolumes&) = delete;
    PanelVolumes& operator=(const PanelVolumes&) = delete;
    // The volumes reported since the last take.
    std::vector<float> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<float> out;
        out.swap(volumes_);
        return out;
    }

private:
    QMetaObject::Connection connection_;
    std::mutex mutex_;
    std::vector<float> volumes_;
};
