#pragma once
// The program's face detection of the current view: a render task draws the current model
// (at up to four times the view's resolution, for the detector's precision)
// as the view shows it (renderViewForDetection) and the 68-point face-landmark detector
// runs on the calling thread on that picture. The mask is the model's coverage.
// Not to be called on the render thread.
#include "core/landmarks/facelandmarkdetection.h"

class ProgramFaceDetectionStep : public FaceLandmarkDetectionStep {
public:
    FaceLandmarkDetection detect(int limitMs) override;
};
