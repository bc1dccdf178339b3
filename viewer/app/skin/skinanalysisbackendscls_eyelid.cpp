// The double-eyelid view of SkinAnalysisBackendsCls: the eye crops and the brush (see the
// header).
#include <easylogging++.h>

#include "skinanalysisbackendscls.h"
#include "app/commands/clipmorphcommand.h"
#include "app/commands/texturecommandsupport.h"
#include "app/commands/textureeyeliedremovecommands.h"
#include "app/commands/undobackends.h"
#include "app/landmarks/facekeypointsdisplay.h"
#include "core/image/imgprocesscls.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/renderhubs.h"

void SkinAnalysisBackendsCls::actionDoubleEdgedEyelid() {
    // The texture is held (taken once the view is idle, so no queued upload replaces it
    // meanwhile) and read as a copy of its own whatever its format.
    MeshOperationCls* model = nullptr;
    QImage held;
    if (!texturecommand::takeCurrentTexture(model, held, "actionDoubleEdgedEyelid")) {
        LOG(ERROR) << "actionDoubleEdgedEyelid: no current model with a texture; no eye crops";
        eyeAreaImages.reset();
        return;
    }
    const cv::Mat texture = ImgProcessCls::bgraCopy(held);
    eyeAreaImages = std::make_unique<EyeAreaImages>(EyeAreaImages::build(*model, texture));
    LOG(INFO) << "actionDoubleEdgedEyelid: crops " << eyeAreaImages->images[0].cols << "x"
              << eyeAreaImages->images[0].rows << ", " << eyeAreaImages->images[1].cols << "x"
              << eyeAreaImages->images[1].rows;
}

void SkinAnalysisBackendsCls::setEyeAreaImage(int index) {
    if (!eyeAreaImages || (index != 0 && index != 1)) return;
    const cv::Mat& crop = eyeAreaImages->images[std::size_t(index)];
    getFaceKeyPointsDisplay()->setDisplayImage(crop.empty() ? QImage() : ImgProcessCls::cvMat2QImage(crop));
}

void SkinAnalysisBackendsCls::deleteDoubleEdgedEyelid() {
    if (eyelidStroke_) {
        ClipMorphCommand::dispose(eyelidStroke_);
        eyelidStroke_ = nullptr;
    }
    eyeAreaImages.reset();
}

void SkinAnalysisBackendsCls::textureDoubleEyelidRemoveAction(int x, int y, int radius, bool is_end) {
    if (!is_end && !eyelidStroke_) eyelidStroke_ = new textureEyeliedRemoveCommands(x, y, radius);
    if (!eyelidStroke_) return;
    pendingCommand = eyelidStroke_;
    if (is_end) {
        getUndoBackends()->push(eyelidStroke_);
        eyelidStroke_ = nullptr;
        pendingCommand = nullptr;
        return;
    }
    eyelidStroke_->reshow();
}
