#pragma once
// The worker job of the non-rigid template's rigid pre-alignment
// (SkullBackends::registerSkull_NICP): the comparison busy state on (signal false),
// the step the skull facade hands in
// (SkullBackends::preAlignTemplate), a redraw, the busy state off (signal true). It deletes
// itself after it ends.
#include <QThread>

#include <functional>

class nicpICPThread : public QThread {
    Q_OBJECT
public:
    std::function<void()> step;  // runs on the job's thread

protected:
    void run() override;
};
