#include "fborenderer.h"

#include <QMetaObject>
#include <QTime>
#include <QtQml/qqml.h>

#include "modelfborender.h"

FboRenderer::FboRenderer(QQuickItem* parent)
    : QQuickFramebufferObject(parent), link_(std::make_shared<Link>()), lastSecond_(QTime::currentTime().second()) {
    link_->item = this;
    // Model space has y towards the chin (the body frame of a scan), so the view shows
    // framebuffer row 0 at its top edge: scans appear upright. With this Qt and Mesa that
    // is the item's unmirrored setting.
    setMirrorVertically(false);
}

FboRenderer::~FboRenderer() {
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
    if (second != lastSecond_) {
        const double value = frameCount_;
        frameCount_ = 0;
        lastSecond_ = second;
        QMetaObject::invokeMethod(this, [this, value] { setFps(value); }, Qt::QueuedConnection);
    }
    ++frameCount_;
}

void registerRendererType() { qmlRegisterType<FboRenderer>("SceneGraphRendering", 1, 0, "Renderer"); }
