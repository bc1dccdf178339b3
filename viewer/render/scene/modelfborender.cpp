#include "modelfborender.h"

#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_4_5_Core>
#include <QQuickWindow>
#include <QRunnable>

#include <utility>

#include <easylogging++.h>

#include "camera.h"
#include "glcontextfunctions.h"
#include "renderhubs.h"
#include "shaderhubs.h"

std::atomic<ModelFboRender*> viewRenderer{nullptr};

ModelFboRender::ModelFboRender() : wake_(std::make_shared<Wake>()) {
    const shaderHubs::InitResult shaders = getShaderHubs()->initShaders();
    if (!shaders.ok()) LOG(ERROR) << "view renderer: " << shaders.failed.size() << " shader programs failed";
    getRenderHubs()->initRenders();
    wake_->renderer = this;
    getRenderHubs()->setFrameRequester([wake = wake_] { requestFrame(wake); });
    viewRenderer.store(this);
}

void ModelFboRender::setWindow(QQuickWindow* window) {
    window_ = window;
    std::lock_guard<std::mutex> lock(wake_->mutex);
    wake_->window = window;
}

// A frame request on its way to the render thread. The window runs it there between frames
// (also while the thread sleeps), or drops it when it is not shown (it draws nothing then);
// either way the next request may be sent once it is gone.
class ModelFboRender::WakeJob : public QRunnable {
public:
    explicit WakeJob(std::shared_ptr<Wake> wake) : wake_(std::move(wake)) {}
    ~WakeJob() override { wake_->posted.store(false); }
    void run() override {
        wake_->posted.store(false);
        std::lock_guard<std::mutex> lock(wake_->mutex);
        if (wake_->renderer) wake_->renderer->update();  // the renderer may be gone by now
    }

private:
    std::shared_ptr<Wake> wake_;
};

void ModelFboRender::requestFrame(const std::shared_ptr<Wake>& wake) {
    if (wake->posted.exchange(true)) return;  // a request is on its way already
    std::lock_guard<std::mutex> lock(wake->mutex);
    if (!wake->renderer || !wake->window) {
        wake->posted.store(false);
        return;
    }
    wake->window->scheduleRenderJob(new WakeJob(wake), QQuickWindow::NoStage);
}

ModelFboRender::~ModelFboRender() {
    {
        std::lock_guard<std::mutex> lock(wake_->mutex);
        wake_->renderer = nullptr;  // frame requests still on their way find nobody
        wake_->window = nullptr;
    }
    {
        std::lock_guard<std::timed_mutex> lock(handoffMutex_);
        recorder_.reset();
        hasRecorder_.store(false);
        snapshotImage_ = QImage();
        snapshotRequested.store(false);
    }
    snapshotDone_.notify_all();
    ModelFboRender* self = this;
    if (viewRenderer.compare_exchange_strong(self, nullptr)) {
        // Qt Quick deletes the renderer with the view's context current, before that
        // context goes: the GL side goes with it and is made again by the next renderer.
        getRenderHubs()->setFrameRequester({});
        getRenderHubs()->releaseRenders();
        getShaderHubs()->releaseShaders();
    }
}

ModelFboRender::Layout ModelFboRender::chooseLayout(const renderHubs& scene, const QSize& size) {
    const double w = size.width();
    const double h = size.height();
    if (scene.hasViewRender("splitView")) return {static_cast<float>(w * 0.5), static_cast<float>(h), 1};
    if (scene.hasViewRender("bindDiffMeshTripleView")) return {static_cast<float>(w * 0.5), static_cast<float>(h), 2};
    if (scene.hasViewRender("spiltViewForSkullPick"))
        return {static_cast<float>(w * 0.5), static_cast<float>(h * 0.5), 3};
    return {static_cast<float>(w), static_cast<float>(h), 0};
}

QOpenGLFramebufferObject* ModelFboRender::createFramebufferObject(const QSize& size) {
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    format.setSamples(kSamples);

    renderHubs* scene = getRenderHubs();
    const Layout layout = chooseLayout(*scene, size);
    {
        // The frame's width and the camera change together for a job that reads the camera
        // while it holds the drawing (the one-screen view's column).
        auto hold = scene->holdDrawing();
        scene->frameWidthChanged(std::exchange(frameWidth_, size.width()), size.width());
        getCamera()->setViewport(layout.width, layout.height, layout.code);
    }
    if (ScenePickServer* pick = scene->pickBuffer()) pick->resize(size.width(), size.height());
    scene->redraw.store(true);
    if (SceneMeshRenderer* mesh = scene->meshRenderer()) {
        if (MeshOperationCls* current = scene->currentModel()) mesh->resizeModelTexture(current);
        if (MeshOperationCls* second = scene->secondModel()) mesh->resizeModelTexture(second);
    }
    fbo_ = new QOpenGLFramebufferObject(size, format);
    return fbo_;
}

void ModelFboRender::render() {
    rendering.store(true);
    if (QOpenGLFunctions_4_5_Core* f = currentGl45()) {
        // The scene graph's drawing of the previous frame leaves its own state and a
        // window-sized viewport behind: start every frame from the same state.
        f->glEnable(GL_DEPTH_TEST);
        f->glDepthFunc(GL_LESS);
        f->glDepthMask(GL_TRUE);
        f->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        f->glDisable(GL_BLEND);
        f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        f->glDisable(GL_SCISSOR_TEST);
        f->glDisable(GL_STENCIL_TEST);
        f->glDisable(GL_CULL_FACE);
        Camera* camera = getCamera();
        camera->applyViewports(camera->layout);
    }
    renderHubs* scene = getRenderHubs();
    scene->renderFrame();
    handOffFrame();
    rendering.store(false);
    if (window_) window_->resetOpenGLState();
    frames_.fetch_add(1);
    if (frameCallback_) frameCallback_();
    // The next frame only when there is something to draw (or a recording takes every one).
    if (scene->wantsFrame() || hasRecorder_.load() || snapshotRequested.load()) update();
}

void ModelFboRender::requestSnapshot() {
    snapshotRequested.store(true);
    getRenderHubs()->requestFrame();
}

void ModelFboRender::handOffFrame() {
    if (!hasRecorder_.load() && !snapshotRequested.load()) return;
    std::unique_lock<std::timed_mutex> lock(handoffMutex_);
    if (!fbo_) return;
    // The view shows framebuffer row 0 at its top edge: the copy keeps the row order, so
    // its first row is the top of the view as shown.
    const QImage frame = fbo_->toImage(false);
    if (recorder_) {
        QImage scaled = frame.scaled(kRecordWidth, kRecordHeight, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        recorder_->writeFrame(scaled);
    }
    if (snapshotRequested.load()) {
        snapshotImage_ = frame;
        snapshotRequested.store(false);
        lock.unlock();
        snapshotDone_.notify_all();
    }
}

bool ModelFboRender::bindViewFramebuffer() { return fbo_ && fbo_->bind(); }

bool ModelFboRender::installRecorder(std::unique_ptr<ViewFrameRecorder> recorder, std::chrono::milliseconds limit) {
    std::unique_lock<std::timed_mutex> lock(handoffMutex_, std::defer_lock);
    if (!lock.try_lock_for(limit)) {
        LOG(ERROR) << "installRecorder: a frame kept the view busy for more than " << limit.count() << " ms";
        return false;
    }
    recorder_ = std::move(recorder);
    hasRecorder_.store(recorder_ != nullptr);
    lock.unlock();
    getRenderHubs()->requestFrame();  // a recording takes every frame from now on
    return true;
}

std::unique_ptr<ViewFrameRecorder> ModelFboRender::takeRecorder(std::chrono::milliseconds limit) {
    std::unique_lock<std::timed_mutex> lock(handoffMutex_, std::defer_lock);
    if (!lock.try_lock_for(limit)) {
        LOG(ERROR) << "takeRecorder: a frame kept the view busy for more than " << limit.count() << " ms";
        return nullptr;
    }
    hasRecorder_.store(false);
    return std::move(recorder_);
}

QImage ModelFboRender::getSnapshot(std::chrono::milliseconds limit) {
    if (getRenderHubs()->onRenderThread()) {
        LOG(ERROR) << "getSnapshot called on the render thread; it would wait for itself";
        return QImage();
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock<std::timed_mutex> lock(handoffMutex_, std::defer_lock);
    if (!lock.try_lock_until(deadline)) {
        LOG(ERROR) << "getSnapshot: the view stayed busy for more than " << limit.count() << " ms";
        return QImage();
    }
    snapshotRequested.store(true);
    getRenderHubs()->requestFrame();
    if (!snapshotDone_.wait_until(lock, deadline, [this] { return !snapshotRequested.load(); })) {
        snapshotRequested.store(false);
        LOG(ERROR) << "getSnapshot: no frame was drawn within " << limit.count() << " ms";
        return QImage();
    }
    return snapshotImage_.copy();
}

QImage ModelFboRender::snapshotImage() const {
    std::lock_guard<std::timed_mutex> lock(handoffMutex_);
    return snapshotImage_.copy();
}
