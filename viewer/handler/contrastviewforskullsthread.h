#pragma once
// The worker job of the skull comparison view (SkullBackends::contrastViewForSkulls): with
// isLoad it enters the view (SkullBackends::enterSkullContrast), without it leaves it
// (SkullBackends::leaveSkullContrast). It deletes itself after it ends.
#include <QThread>

class contrastViewForSkullsThread : public QThread {
    Q_OBJECT
public:
    bool isLoad = false;

protected:
    void run() override;
};
