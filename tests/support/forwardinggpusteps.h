// GPU steps of the model hub that hand every step to other steps (the render layer's own,
// installed before): a test derives from it and overrides the steps it records, calling the
// forwarding step after.
#pragma once

#include <QImage>

#include <functional>
#include <memory>
#include <utility>

#include "core/records/modelgpusteps.h"

class ForwardingGpuSteps : public ModelGpuSteps {
public:
    explicit ForwardingGpuSteps(std::shared_ptr<ModelGpuSteps> real) : real_(std::move(real)) {}
    bool postTask(std::function<void()> task) override { return real_->postTask(std::move(task)); }
    void genModelBuffers(MeshOperationCls& m) override { real_->genModelBuffers(m); }
    void textureUpload(MeshOperationCls& m, const QImage& i) override { real_->textureUpload(m, i); }
    void bindModel(MeshOperationCls* m) override { real_->bindModel(m); }
    void bindMeshRenderer(MeshOperationCls& m) override { real_->bindMeshRenderer(m); }
    void clipPass(MeshOperationCls* m) override { real_->clipPass(m); }
    void updateMarkBuffers() override { real_->updateMarkBuffers(); }
    void releaseTexture(MeshOperationCls& m) override { real_->releaseTexture(m); }
    void releaseModelBuffers(MeshOperationCls& m) override { real_->releaseModelBuffers(m); }

protected:
    std::shared_ptr<ModelGpuSteps> real_;
};
