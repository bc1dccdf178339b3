#pragma once
// The render-thread side of the 3D view: Qt Quick creates one ModelFboRender for the view
// item on the scene-graph render thread. It starts the GL side of the program (shader
// library, render scene and its renderers), owns the view's framebuffer (4× multisampled,
// depth and stencil), runs one render-scene frame per Qt Quick frame, and hands finished
// frames to the screen recorder and to a pending snapshot.
//
// Frames on request: the view draws only when something asks for a frame. It installs the
// render scene's frame requester (renderHubs::setFrameRequester), which any thread may call:
// the request reaches the render thread as a window render job (run there between frames,
// also while it sleeps), so it needs neither the GUI thread (which may be waiting for the
// frame, e.g. for a pick) nor a running frame. After a frame the next one is asked for only while the scene wants one
// (renderHubs::wantsFrame: a redraw requested, an animation, "view settled" to log), a
// snapshot is pending or a recording runs (a recording takes every frame).
//
// Images handed to the recorder and to snapshots are upright pictures of the view as shown:
// their first row is the top edge (framebuffer row height - 1, see FboRenderer).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include <QImage>
#include <QQuickFramebufferObject>

#include "core/video/viewframerecorder.h"

class QOpenGLFramebufferObject;
class QQuickWindow;
class renderHubs;

class ModelFboRender : public QQuickFramebufferObject::Renderer {
public:
    static constexpr int kRecordWidth = ViewFrameRecorder::kWidth;
    static constexpr int kRecordHeight = ViewFrameRecorder::kHeight;
    static constexpr int kSamples = 4;

    // Render thread, GL context current: builds the shader library, makes the render
    // scene's renderers, then registers itself as the view renderer.
    ModelFboRender();
    ~ModelFboRender() override;

    // Called at the end of every frame (render thread); the view item counts frames with it.
    void setFrameCallback(std::function<void()> callback) { frameCallback_ = std::move(callback); }
    // The window whose GL state is reset after each frame.
    void setWindow(QQuickWindow* window);

    // ---- Qt Quick hooks (render thread)
    void render() override;
    QOpenGLFramebufferObject* createFramebufferObject(const QSize& size) override;

    // ---- hand-offs used from other threads
    std::atomic<bool> rendering{false};  // true while render() runs
    // Frames of the view item so far (render() calls, with or without a model); any thread.
    std::uint64_t frameCount() const { return frames_.load(); }

    // Installs a recording (owned here from now on) / removes and returns it. Wait for a
    // running frame at most `limit`; false / null (logged) when it ran out.
    // The limits allow for slow software-rendered frames on a busy machine.
    bool installRecorder(std::unique_ptr<ViewFrameRecorder> recorder,
                         std::chrono::milliseconds limit = std::chrono::milliseconds(20000));
    std::unique_ptr<ViewFrameRecorder> takeRecorder(std::chrono::milliseconds limit = std::chrono::milliseconds(20000));
    bool isRecording() const { return hasRecorder_.load(); }

    // Asks the next frame for a full-size copy of the framebuffer (and for that frame).
    void requestSnapshot();
    std::atomic<bool> snapshotRequested{false};
    // Requests a snapshot and waits until a frame has answered it; a null image (logged)
    // when no frame answered within `limit` (no frames are drawn while the window is hidden).
    QImage getSnapshot(std::chrono::milliseconds limit = std::chrono::milliseconds(20000));
    // The last snapshot copy (null before the first).
    QImage snapshotImage() const;

    // ---- render thread
    QOpenGLFramebufferObject* fbo() const { return fbo_; }
    // Binds the view's framebuffer again after an offscreen pass; false when there is none.
    bool bindViewFramebuffer();

    // The viewport layout a framebuffer of `size` gets from the view renders installed in
    // `scene`: "splitView" → (W/2, H, 1); "bindDiffMeshTripleView" → (W/2, H, 2);
    // "spiltViewForSkullPick" → (W/2, H/2, 3); otherwise (W, H, 0).
    struct Layout {
        float width = 0.f;
        float height = 0.f;
        int code = 0;
    };
    static Layout chooseLayout(const renderHubs& scene, const QSize& size);

private:
    void handOffFrame();

    // The frame requester's link to this renderer: `renderer` is null once it is gone;
    // `posted` keeps one request in flight at a time.
    struct Wake {
        std::mutex mutex;
        ModelFboRender* renderer = nullptr;
        QQuickWindow* window = nullptr;
        std::atomic<bool> posted{false};
    };
    class WakeJob;
    static void requestFrame(const std::shared_ptr<Wake>& wake);
    std::shared_ptr<Wake> wake_;

    std::function<void()> frameCallback_;
    QQuickWindow* window_ = nullptr;
    int frameWidth_ = 0;  // the width of the last frame buffer made
    QOpenGLFramebufferObject* fbo_ = nullptr;  // owned by Qt Quick

    mutable std::timed_mutex handoffMutex_;    // recorder and snapshot image
    std::unique_ptr<ViewFrameRecorder> recorder_;
    std::atomic<bool> hasRecorder_{false};
    QImage snapshotImage_;
    std::condition_variable_any snapshotDone_;
    std::atomic<std::uint64_t> frames_{0};
};

// The most recently constructed view renderer (null when none exists).
extern std::atomic<ModelFboRender*> viewRenderer;
