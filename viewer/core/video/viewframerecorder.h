#pragma once
// What the 3D view hands a running screen recording: one 1540 × 960 copy of every frame,
// on the render thread (render/scene/modelfborender.h installs and removes the recorder).
#include <QImage>

class ViewFrameRecorder {
public:
    static constexpr int kWidth = 1540;
    static constexpr int kHeight = 960;

    virtual ~ViewFrameRecorder() = default;
    // `frame`: 1540 × 960, first row = top of the view as shown; the recorder may change it
    // in place.
    virtual void writeFrame(QImage& frame) = 0;
};
