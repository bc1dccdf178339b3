// GPU steps of the model hub for GUI-layer tests of texture work: the upload keeps the image
// as the model's texture and counts the uploads; every other step does nothing. Tasks go to
// the render scene (a FrameThread runs them).
#pragma once

#include <QImage>

#include <atomic>
#include <functional>

#include "gl_hubs/modelgpusteps.h"
#include "meshes/meshoperationcls.h"
#include "render/renderhubs.h"

class TextureSteps : public ModelGpuSteps {
public:
    std::atomic<int> uploads{0};
    bool postTask(std::function<void()> task) override { return getRenderHubs()->addTask(std::move(task)); }
    void genModelBuffers(MeshOperationCls&) override {}
    void textureUpload(MeshOperationCls& model, const QImage& image) override {
        model.texture = image;
        ++uploads;
    }
    void bindModel(MeshOperationCls*) override {}
    void bindMeshRenderer(MeshOperationCls&) override {}
    void clipPass(MeshOperationCls*) override {}
    void updateMarkBuffers() override {}
    void releaseTexture(MeshOperationCls&) override {}
    void releaseModelBuffers(MeshOperationCls&) override {}
};
