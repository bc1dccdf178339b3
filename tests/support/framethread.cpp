/*
 * Draws the scene's frames on a separate thread: the constructor makes surface and context, run()
 * uses the context and hands it back, and stop() sets a flag and waits.
 */
#include "support/framethread.h"

#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>

#include "render/scene/renderhubs.h"

FrameThread::FrameThread(bool onRequest) : onRequest_(onRequest) {
    QSurfaceFormat format;
    format.setVersion(4, 5);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    surface_ = std::make_unique<QOffscreenSurface>();
    surface_->setFormat(format);
    surface_->create();
    context_ = new QOpenGLContext();
    context_->setFormat(format);
    if (!context_->create()) {
        delete context_;
        context_ = nullptr;
        return;
    }
    // A context can be made current only in the thread it belongs to, so it is handed over before
    // the thread starts.
    context_->moveToThread(this);
}

FrameThread::~FrameThread() {
    stop();
    delete context_;  // moved back to the GUI thread by run
}

void FrameThread::stop() {
    stop_.store(true);
    wait();
}

void FrameThread::run() {
    if (!context_) return;
    if (context_->makeCurrent(surface_.get())) {
        {
            QOpenGLFramebufferObject target(64, 64, QOpenGLFramebufferObject::Depth);
            target.bind();
            getRenderHubs()->initRenders();  // the renderers, when a factory is installed
            while (!stop_.load()) {
                if (!onRequest_) getRenderHubs()->redraw.store(true);
                getRenderHubs()->renderFrame();
                QThread::msleep(5);  // frame pacing only: each pass draws whatever was posted
            }
            // Must come while the context is still current, as releasing GL objects needs it.
            getRenderHubs()->releaseRenders();
        }
        context_->doneCurrent();
    }
    // Only the owning thread can give the context away, so this happens here, before the
    // destructor's wait ends.
    context_->moveToThread(QCoreApplication::instance()->thread());
}
