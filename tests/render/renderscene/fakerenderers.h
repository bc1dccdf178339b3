#pragma once
// Renderers, pick buffer and undo step that only record that they were called, so that
// tests can check what a frame ran and in which order.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <QOpenGLFunctions_4_5_Core>

#include "render/scene/glcontextfunctions.h"
#include "render/scene/renderscenehooks.h"

class CallLog {
public:
    void add(std::string call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
    }
    // The calls so far, emptying the log.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        out.swap(calls_);
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

class FakeRenderer : public SceneRenderer {
public:
    FakeRenderer(CallLog& log, std::string name) : log_(log), name_(std::move(name)) {}
    void render() override { log_.add(name_); }
    void bindModel(MeshOperationCls*) override { log_.add(name_ + ".bind"); }

private:
    CallLog& log_;
    std::string name_;
};

// Draws by clearing the bound framebuffer to green.
class FakeMeshRenderer : public SceneMeshRenderer {
public:
    explicit FakeMeshRenderer(CallLog& log) : log_(log) {}
    void render() override {
        log_.add("mesh");
        if (auto* f = currentGl45()) {
            f->glClearColor(0.f, 1.f, 0.f, 1.f);
            f->glClear(GL_COLOR_BUFFER_BIT);
        }
    }
    void bindModel(MeshOperationCls*) override { log_.add("mesh.bind"); }
    void resizeModelTexture(MeshOperationCls*) override { log_.add("mesh.resizeTexture"); }

private:
    CallLog& log_;
};

class FakePickServer : public ScenePickServer {
public:
    explicit FakePickServer(CallLog& log) : log_(log) {}
    void servePick() override { log_.add("pick"); }
    void resize(int width, int height) override {
        log_.add("pick.resize " + std::to_string(width) + "x" + std::to_string(height));
    }

private:
    CallLog& log_;
};

class FakeCommand : public PendingRenderStep {
public:
    explicit FakeCommand(CallLog& log) : log_(log) {}
    void execute() override { log_.add("command"); }

private:
    CallLog& log_;
};

// The full set, all writing into one log.
inline SceneRendererSet makeFakeRenderers(CallLog& log) {
    SceneRendererSet set;
    set.pickBuffer = std::make_unique<FakePickServer>(log);
    set.meshRenderer = std::make_unique<FakeMeshRenderer>(log);
    set.markRenderer = std::make_unique<FakeRenderer>(log, "mark");
    set.clipRenderer = std::make_unique<FakeRenderer>(log, "clip");
    set.morphRenderer = std::make_unique<FakeRenderer>(log, "morph");
    return set;
}
