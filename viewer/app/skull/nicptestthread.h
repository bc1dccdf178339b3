#pragma once
// The worker job of one optimal-step non-rigid ICP step of the skull template towards the
// target (SkullBackends::nicpTest): the comparison busy state on (signal false),
// the step the skull facade hands in (SkullBackends::nicpStep) with the job's
// alpha and gamma, a redraw, the busy state off
// (signal true). It deletes itself after it ends.
#include <QThread>

#include <functional>

class nicpTestThread : public QThread {
    Q_OBJECT
public:
    float alpha = 10.0f;  // stiffness, above 0
    float gamma = 1.0f;   // translation weight
    std::function<void(float alpha, float gamma)> step;  // runs on the job's thread

protected:
    void run() override;
};
