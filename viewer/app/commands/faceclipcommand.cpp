#include "faceclipcommand.h"

#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>

#include <easylogging++.h>

#include <vector>

#include "maskpass.h"
#include "core/mesh/faceclipcounts.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/passes/cliprender.h"
#include "render/passes/meshrender.h"
#include "render/scene/programuniforms.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/passes/streamhubs.h"

faceClipCommand::faceClipCommand(const QString& file) : maskFile(file) { maskpass::setUp(*this); }

bool faceClipCommand::reloadMask() {
    QImage image(maskFile);
    if (image.isNull())
        LOG(ERROR) << "faceClipCommand: cannot read the mask image " << maskFile.toStdString()
                   << "; nothing is selected or trimmed";
    const glm::mat4 camera = getCamera()->projView;
    MeshOperationCls* model = getRenderHubs()->currentModel();
    std::lock_guard<std::mutex> lock(mutex_);
    maskImage_ = image;
    cameraMatrix = camera;
    if (model) modelMatrix = maskpass::drawnModelMatrix(*model);
    return !image.isNull();
}

bool faceClipCommand::hasMask() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !maskImage_.isNull();
}

faceClipCommand::Outcome faceClipCommand::lastOutcome() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return outcome_;
}

void faceClipCommand::takeMatrices() {
    std::lock_guard<std::mutex> lock(mutex_);
    passMask_ = maskImage_;
    passModel_ = modelMatrix;
    passCamera_ = cameraMatrix;
}

void faceClipCommand::setClipUniforms(QOpenGLShaderProgram& program) {
    // Trimmed faces inside the mask are reported as selected, so that nested trims count.
    maskpass::setUniforms(program, maskTexture_, passMask_, passModel_, passCamera_,
                          [](ProgramUniforms& u) { u.set("selectTrimmed", 1); });
}

void faceClipCommand::afterClipPass() { maskTexture_.release(); }

void faceClipCommand::execute() {
    const int s = state.load();
    Outcome outcome;
    outcome.state = s;
    const maskpass::Targets targets = maskpass::targets("faceClipCommand", "nothing trimmed");
    clipRender* clip = targets.clip;
    MeshOperationCls* model = targets.model;
    if (!clip) return;
    takeMatrices();
    if (passMask_.isNull()) {
        LOG(ERROR) << "faceClipCommand: no mask image (" << maskFile.toStdString() << "); nothing trimmed";
        std::lock_guard<std::mutex> lock(mutex_);
        outcome_ = outcome;
        return;
    }
    if (!clip->clipPass(this, ClipFreeMask)) {
        LOG(ERROR) << "faceClipCommand: the mask pass did not run; nothing trimmed";
        return;
    }
    std::vector<glm::ivec4> selected;
    if (!getStreamHubs()->readFeedbackBuffer(selected)) {
        LOG(ERROR) << "faceClipCommand: the selected faces could not be read; nothing trimmed";
        return;
    }
    outcome.selected = selected.size();
    if (onSelection) {
        std::vector<glm::ivec4> visible;
        visible.reserve(selected.size());
        for (const glm::ivec4& f : selected)
            if (f.w >= 0) visible.push_back(f);
        onSelection(std::move(visible));
    }

    if (s == CommandPreview) {
        std::lock_guard<std::mutex> lock(mutex_);
        outcome_ = outcome;
        return;
    }
    removing = s == CommandApply;
    const FaceClipStepResult step =
        applyFaceClipStep(model->faces.data(), model->faces.size(), selected.data(), selected.size(), removing);
    outcome.changed = step.changed;
    if (step.missing > 0)
        LOG(ERROR) << "faceClipCommand: " << step.missing << " selected records name no face of the model";
    LOG(INFO) << "faceClipCommand: " << step.changed << " faces " << (removing ? "trimmed" : "restored");
    if (meshRender* mesh = getMeshRender())
        mesh->uploadFaces(*model);
    else
        LOG(ERROR) << "faceClipCommand: no mesh renderer; the faces were not uploaded";
    clip->clearClip();
    clip->clipPass(nullptr, ClipNone);
    std::lock_guard<std::mutex> lock(mutex_);
    outcome_ = outcome;
}
