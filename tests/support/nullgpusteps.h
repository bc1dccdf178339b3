// GPU steps of the model hub that do nothing, for GUI-layer tests whose models are never
// drawn; tasks go to the render scene (a FrameThread runs them). A test that records some
// steps derives from it and overrides those.
#pragma once

#include <QImage>

#include <functional>

#include "core/records/modelgpusteps.h"
#include "render/scene/renderhubs.h"

class NullGpuSteps : public ModelGpuSteps {
public:
    bool postTask(std::function<void()> task) override { return getRenderHubs()->addTask(std::move(task)); }
    void genModelBuffers(MeshOperationCls&) override {}
    void textureUpload(MeshOperationCls&, const QImage&) override {}
    void bindModel(MeshOperationCls*) override {}
    void bindMeshRenderer(MeshOperationCls&) override {}
    void clipPass(MeshOperationCls*) override {}
    void updateMarkBuffers() override {}
    void releaseTexture(MeshOperationCls&) override {}
    void releaseModelBuffers(MeshOperationCls&) override {}
};
