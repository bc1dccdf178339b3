// GPU steps of the model hub for GUI-layer tests of texture work: the upload keeps the image
// as the model's texture and counts the uploads; every other step does nothing. Tasks go to
// the render scene (a FrameThread runs them).
#pragma once

#include <QImage>

#include <atomic>

#include "core/mesh/meshoperationcls.h"
#include "support/nullgpusteps.h"

class TextureSteps : public NullGpuSteps {
public:
    std::atomic<int> uploads{0};
    void textureUpload(MeshOperationCls& model, const QImage& image) override {
        model.texture = image;
        ++uploads;
    }
};
