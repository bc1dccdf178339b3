#pragma once
// The worker job of the non-rigid template's rigid pre-alignment
// (SkullBackends::registerSkull_NICP): the comparison busy state on (signal false),
// SkullBackends::preAlignTemplate, a redraw, the busy state off (signal true). It deletes
// itself after it ends.
#include <QThread>

class nicpICPThread : public QThread {
    Q_OBJECT
protected:
    void run() override;
};
