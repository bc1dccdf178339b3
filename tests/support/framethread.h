#pragma once
// A stand-in for the view's render thread: a thread with its own 4.5 core GL context that
// runs the program's render-scene frames (getRenderHubs()->renderFrame) until stopped, so
// that tasks posted by GUI-thread code run as they do in the program.
#include <QThread>

#include <atomic>
#include <memory>

class QOffscreenSurface;
class QOpenGLContext;

class FrameThread : public QThread {
public:
    // onRequest: a frame draws only when the scene asks for one (redraw set, an animation
    // running), as the view does in the program; otherwise every pass draws.
    explicit FrameThread(bool onRequest = false);
    ~FrameThread() override;  // stops the thread
    // False when no 4.5 core context could be made.
    bool ready() const { return context_ != nullptr; }
    void stop();

protected:
    void run() override;

private:
    std::unique_ptr<QOffscreenSurface> surface_;
    QOpenGLContext* context_ = nullptr;
    std::atomic<bool> stop_{false};
    bool onRequest_ = false;
};
