#pragma once
// The 3D view item: QML type "Renderer" of module "SceneGraphRendering" 1.0. It draws the
// render scene through its render-thread renderer (ModelFboRender) and counts frames per
// second for the "fps" label.
//
// Orientation: the item is set to mirror its framebuffer vertically, which with this Qt
// and Mesa shows the framebuffer the OpenGL way: row 0 at the item's bottom edge, so the
// scene appears upright. Window (item) y, counted downwards, and framebuffer rows are
// related by row = height - 1 - y: picking, screen labels and masks built from window
// coordinates flip y; copies of the framebuffer handed out are flipped to upright pictures.
#include <atomic>
#include <memory>
#include <mutex>

#include <QQuickFramebufferObject>

class FboRenderer : public QQuickFramebufferObject {
    Q_OBJECT
    Q_PROPERTY(double fps READ fps WRITE setFps NOTIFY fpsChanged)
public:
    explicit FboRenderer(QQuickItem* parent = nullptr);
    ~FboRenderer() override;

    Renderer* createRenderer() const override;

    double fps() const { return fps_.load(); }
    void setFps(double value);

    // Render thread, once per frame: when the wall-clock second has changed, publishes the
    // number of frames counted in the previous second as fps (set on the GUI thread, where
    // fpsChanged is emitted, so that QML bindings never run on the render thread); then
    // counts this frame.
    void countFrame();

signals:
    void fpsChanged();

private:
    // Lets the render thread reach the item only while it exists.
    struct Link {
        std::mutex mutex;
        FboRenderer* item = nullptr;
    };
    std::shared_ptr<Link> link_;
    std::atomic<double> fps_{0.0};
    int frameCount_ = 0;   // render thread only
    int lastSecond_ = 0;   // render thread only
};

// Registers FboRenderer as "Renderer" in "SceneGraphRendering" 1.0.
void registerRendererType();
