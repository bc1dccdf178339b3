/*
 * Counts the frames its renderer reports and publishes the total as fps when the clock second
 * changes. The renderer's callback holds a shared link instead of the item itself, so it can still
 * be called after the item is gone. Counting happens inside the callback, while the fps value is
 * set by a call queued to the item's own thread.
 */
#include "render/fborenderer.h"

#include <QMetaObject>
#include <QTime>
#include <QtQml/qqml.h>

#include "render/modelfborender.h"

FboRenderer::FboRenderer(QQuickItem* parent)
    : QQuickFramebufferObject(parent), link_(std::make_shared<Link>()), lastSecond_(QTime::currentTime().second()) {
    link_->item = this;
    // Shows the framebuffer the OpenGL way (row 0 at the bottom edge) with this Qt and Mesa.
    setMirrorVertically(true);
}

FboRenderer::~FboRenderer() {
    // Waits for a callback that is counting now; later ones find null and do nothing.
    std::lock_guard<std::mutex> lock(link_->mutex);
    link_->item = nullptr;
}

QQuickFramebufferObject::Renderer* FboRenderer::createRenderer() const {
    auto* renderer = new ModelFboRender();
    renderer->setWindow(window());
    std::shared_ptr<Link> link = link_;
    renderer->setFrameCallback([link] {
        std::lock_guard<std::mutex> lock(link->mutex);
        if (link->item) link->item->countFrame();
    });
    return renderer;
}

void FboRenderer::setFps(double value) {
    if (fps_.load() == value) return;
    fps_.store(value);
    emit fpsChanged();
}

void FboRenderer::countFrame() {
    const int second = QTime::currentTime().second();
    // The frame that opens a second belongs to that second: 60 frames drawn in second 12 are
    // published by the first frame of second 13, which then makes the new count 1. While no frame
    // is drawn, the old value stays.
    if (second != lastSecond_) {
        const double value = frameCount_;
        frameCount_ = 0;
        lastSecond_ = second;
        QMetaObject::invokeMethod(this, [this, value] { setFps(value); }, Qt::QueuedConnection);
    }
    ++frameCount_;
}

void registerRendererType() { qmlRegisterType<FboRenderer>("SceneGraphRendering", 1, 0, "Renderer"); }
