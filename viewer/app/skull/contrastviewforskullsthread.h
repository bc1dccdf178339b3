#pragma once
// The worker job of the skull comparison view (SkullBackends::contrastViewForSkulls): with
// isLoad it enters the view, without it leaves it (the skull facade hands in both steps:
// SkullBackends::enterSkullContrast, leaveSkullContrast). It deletes itself after it ends.
#include <QThread>

#include <functional>

class contrastViewForSkullsThread : public QThread {
    Q_OBJECT
public:
    bool isLoad = false;
    std::function<void()> enter;  // runs on the job's thread when isLoad
    std::function<void()> leave;  // otherwise

protected:
    void run() override;
};
