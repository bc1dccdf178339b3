#pragma once
// The texture track's arrows grow from nothing to full length: the growth factor of the
// simulation's feature match climbs from 0 by 0.01 every 20 ms (about 100 steps) and ends at
// 1.0. The job ends at once when the match is deleted meanwhile.
#include <QThread>

class TextureFeatureAnimationThread : public QThread {
    Q_OBJECT
public:
    int steps() const { return steps_; }  // growth steps made (for tests)

protected:
    void run() override;

private:
    int steps_ = 0;
};
