#pragma once
// A render thread for tests of code that posts to the program's render scene from the GUI
// (test main) thread: its own 4.5 core context on an offscreen surface made by the GUI
// thread, frames of getRenderHubs() in a loop until stopped. `pause` holds the frames off,
// so that a test can look at what is posted before it runs.
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSurfaceFormat>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "render/scene/renderhubs.h"

class TestRenderThread {
public:
    // `factory` makes the renderers (on the render thread).
    explicit TestRenderThread(SceneRendererFactory factory) {
        QSurfaceFormat format;
        format.setVersion(4, 5);
        format.setProfile(QSurfaceFormat::CoreProfile);
        format.setDepthBufferSize(24);
        surface_ = std::make_unique<QOffscreenSurface>();
        surface_->setFormat(format);
        surface_->create();
        getRenderHubs()->setRendererFactory(std::move(factory));
        thread_ = std::thread([this, format] { run(format); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!started_.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // polls; ends once the thread has started
    }
    ~TestRenderThread() {
        stop_.store(true);
        thread_.join();
    }
    bool ready() const { return contextOk_.load(); }
    void pause(bool on) {
        paused_.store(on);
        // A frame that started before the pause finishes before pause returns.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (on && inFrame_.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // polls; ends when the running frame is done
    }
    std::uint64_t framesRun() const { return framesRun_.load(); }

private:
    void run(QSurfaceFormat format) {
        {
            QOpenGLContext context;
            context.setFormat(format);
            if (context.create() && context.makeCurrent(surface_.get())) {
                contextOk_.store(true);
                QOpenGLFramebufferObject fbo(64, 48, QOpenGLFramebufferObject::Depth);
                renderHubs* scene = getRenderHubs();
                scene->initRenders();
                started_.store(true);
                while (!stop_.load()) {
                    if (!paused_.load()) {
                        inFrame_.store(true);
                        if (!paused_.load()) {
                            fbo.bind();
                            scene->renderFrame();
                            framesRun_.fetch_add(1);
                        }
                        inFrame_.store(false);
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // frame pacing only: each frame runs whatever was posted
                }
                scene->releaseRenders();
                context.doneCurrent();
            }
        }
        started_.store(true);
    }

    std::unique_ptr<QOffscreenSurface> surface_;
    std::thread thread_;
    std::atomic<bool> started_{false}, stop_{false}, paused_{false}, inFrame_{false}, contextOk_{false};
    std::atomic<std::uint64_t> framesRun_{0};
};

// Waits (up to 60 s) for `condition`; true when it held.
inline bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // polls; the loop ends on the condition or the limit
    }
    return true;
}
