// The double-eyelid view of SkinAnalysisBackendsCls: the eye crops and the brush (see the
// header).
#include <easylogging++.h>

#include "backends/skinanalysisbackendscls.h"
#include "command/clipmorphcommand.h"
#include "command/texturecommandsupport.h"
#include "command/textureeyeliedremovecommands.h"
#include "command/undobackends.h"
#include "image_process/facekeypointsdisplay.h"
#include "image_process/imgprocesscls.h"
#include "meshes/meshoperationcls.h"
#include "render/renderhubs.h"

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
