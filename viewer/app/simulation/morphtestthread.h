#pragma once
// The worker job of the skull template's handle deformation (SkullBackends::morphTest): the
// comparison busy state on (signal false), the step the skull facade hands in (SkullBackends::morphTemplate), a redraw, the busy
// state off (signal true). It deletes itself after it ends.
#include <QThread>

#include <functional>

class morphTestThread : public QThread {
    Q_OBJECT
public:
    std::function<void()> step;  // runs on the job's thread

protected:
    void run() override;
};
