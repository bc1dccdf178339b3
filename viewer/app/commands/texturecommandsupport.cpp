/*
 * Shared plumbing for commands that edit the current model's texture. A command first takes the
 * model and its texture from an idle scene, later checks that this model is still shown, and hands
 * the new image to the model's upload callable. Mask commands also run a clip pass with themselves
 * as the source of the uniforms, then turn the records that pass wrote into an outline of vertex
 * indices. Failures are logged under the caller's name and leave the texture alone.
 */
#include "texturecommandsupport.h"

#include <QOpenGLFunctions_4_5_Core>
#include <QOpenGLShaderProgram>

#include <easylogging++.h>

#include "measurecommandbase.h"
#include "core/geometry/regiontopology.h"
#include "core/mesh/meshregiontopology.h"
#include "commandreports.h"
#include "core/image/imgprocesscls.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/passes/cliprender.h"
#include "render/scene/glcontextfunctions.h"
#include "render/scene/programuniforms.h"
#include "render/scene/renderhubs.h"
#include "render/passes/streamhubs.h"

namespace texturecommand {

bool takeCurrentTexture(MeshOperationCls*& model, QImage& texture, const char* what) {
    renderHubs* scene = getRenderHubs();
    // The model is looked up only after this wait, so that model and texture are both read from
    // the idle scene.
    if (!scene->waitIdle(scene->waitLimits().idle, what)) {
        LOG(ERROR) << what << ": the view stayed busy; the texture was not taken and nothing is done";
        return false;
    }
    model = scene->currentModel();
    if (!model || model->texture.isNull()) {
        LOG(ERROR) << what << ": no current model with a texture; nothing is done";
        return false;
    }
    // QImage shares its pixels until one side writes, so this costs no pixel copy and keeps the
    // old content.
    texture = model->texture;
    return true;
}

bool stillCurrent(const MeshOperationCls* model, const char* what) {
    // Compares addresses without dereferencing `model`; null counts as not current.
    if (model && getRenderHubs()->currentModel() == model) return true;
    LOG(WARNING) << what << ": the model of this command is no longer shown; its texture is left as it is";
    return false;
}

cv::Mat bgraOf(const QImage& image) {
    return ImgProcessCls::bgraCopy(image);
}

void upload(MeshOperationCls& model, const QImage& image, const char* what) {
    if (image.isNull()) {
        LOG(ERROR) << what << ": no image to upload; the texture is left as it is";
        return;
    }
    if (!model.textureUpload) {
        LOG(ERROR) << what << ": the model has no texture upload; the texture is left as it is";
        return;
    }
    model.textureUpload(image);
}

void upload(MeshOperationCls& model, const cv::Mat& bgra, const char* what) {
    // An empty conversion result ends at the null check of the image overload.
    upload(model, ImgProcessCls::cvMat2QImage(bgra), what);
}

QImage readMask(const QString& file, const char* what) {
    QImage mask(file);
    if (mask.isNull())
        LOG(ERROR) << what << ": cannot read the mask image " << file.toStdString() << "; no region is selected";
    return mask;
}

void cursor(const QString& name, int x, int y) {
    if (const auto& report = commandReports().cursor) report(name, x, y);
}
void threadFinished(bool finished) {
    if (const auto& report = commandReports().threadFinished) report(finished);
}

void clipReset() {
    clipRender* clip = measurecommand::clip();
    if (!clip) return;
    clip->clearClip();
    clip->clipPass(nullptr, ClipNone);
}

}  // namespace texturecommand

TextureMaskCommand::TextureMaskCommand(const QString& file, const char* what)
    : maskImage(texturecommand::readMask(file, what)), maskFile(file), what_(what) {
    mode = ClipFreeMask;
}

TextureMaskCommand::TextureMaskCommand(const QImage& mask, const char* what) : maskImage(mask), what_(what) {
    mode = ClipFreeMask;
}

void TextureMaskCommand::setClipUniforms(QOpenGLShaderProgram& program) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return;
    ProgramUniforms u(program, *f);
    // passModel_ is set only while maskOutline runs its pass. During a transition (transitionFrame
    // not 0) the transition matrix replaces the model matrix, so the mask is tested against the
    // pose in use at that moment.
    if (passModel_) u.set("model", passModel_->transitionFrame != 0 ? passModel_->transitionMatrix : passModel_->modelMatrix);
    u.set("camera", getCamera()->projView);
    maskTexture_.bindForPass(maskImage, u);
}

void TextureMaskCommand::afterClipPass() { maskTexture_.release(); }

bool TextureMaskCommand::maskOutline(MeshOperationCls* model, MeshOperationCls& outlineOf, std::vector<int>& outline) {
    // Cleared first, so a missing clip renderer, a null mask or a failed pass leaves no outline
    // from an earlier call.
    outline.clear();
    clipRender* clip = measurecommand::clip();
    if (!clip) {
        LOG(ERROR) << what_ << ": no clip renderer; no region is selected";
        return false;
    }
    if (maskImage.isNull()) return false;
    // setClipUniforms takes its matrix from this pointer, so it must be set before the pass; it is
    // reset right after, so that no model pointer outlives the pass.
    passModel_ = &outlineOf;
    const bool ran = clip->clipPass(this, ClipFreeMask, model);
    passModel_ = nullptr;
    if (!ran) {
        LOG(ERROR) << what_ << ": the mask pass did not run; no region is selected";
        return false;
    }
    std::vector<glm::vec3> records;
    streamHubs* streams = getStreamHubs();
    const int n = streams->writtenCounts[3];
    // A failed read is treated like a pass that selected nothing: the records are emptied and the
    // outline test below returns false.
    if (n > 0 && !streams->readMeasureRecords(n, records)) records.clear();
    if (!buildTextureRegionOutline(outline, outlineOf, records) || outline.empty()) {
        LOG(INFO) << what_ << ": the mask covers no part of the model";
        return false;
    }
    return true;
}
