#pragma once
// The worker job of the skull template's handle deformation (SkullBackends::morphTest): the
// comparison busy state on (signal false), SkullBackends::morphTemplate, a redraw, the busy
// state off (signal true). It deletes itself after it ends.
#include <QThread>

class morphTestThread : public QThread {
    Q_OBJECT
protected:
    void run() override;
};
