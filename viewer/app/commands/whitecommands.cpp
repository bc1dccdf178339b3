/*
 * Retouches the whole texture of the current model as one undoable step. The constructor keeps the
 * texture of that moment for undo; execute then reads the state once and uploads either a freshly
 * retouched texture or the kept one. The static retouches work on a BGR copy without alpha and
 * return an empty Mat when there is nothing to upload. For blemish removal the model's
 * textureBgrMat follows the texture in both directions, under the skin data's mutex.
 */
#include "whitecommands.h"

#include <easylogging++.h>
#include <opencv2/imgproc.hpp>

#include "texturecommandsupport.h"
#include "core/mesh/meshoperationcls.h"
#include "core/mesh/meshskindata.h"
#include "core/skin/injecttexture.h"
#include "core/skin/skinretouch.h"

namespace {
const char* kWhat = "whiteCommands";

// An empty input gives an empty result, because cvtColor throws on an empty Mat; the retouches
// test for that.
cv::Mat bgrOf(const cv::Mat& bgra) {
    cv::Mat bgr;
    if (!bgra.empty()) cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    return bgr;
}
// The alpha added here is opaque (255), so a retouched texture does not keep the alpha of its
// source.
cv::Mat bgraOfBgr(const cv::Mat& bgr) {
    cv::Mat bgra;
    if (!bgr.empty()) cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    return bgra;
}
bool isMFaceCode(int code) { return code == 0 || code == 6 || code == 7; }
}  // namespace

whiteCommands::whiteCommands(int type) : retouchType(type) {
    MeshOperationCls* model = nullptr;
    if (!texturecommand::takeCurrentTexture(model, savedTexture, kWhat)) return;
    model_ = model;
    if (retouchType == 2) {
        const std::lock_guard<std::mutex> lock(model->skinData->mutex);
        // This shares pixels instead of copying them, so undo relies on textureBgrMat being
        // replaced by a new Mat, as execute does, and not written in place.
        savedTextureBgr = model->skinData->textureBgrMat;
    }
}

cv::Mat whiteCommands::whitenTexture(const cv::Mat& bgra) {
    cv::Mat bgr = bgrOf(bgra);
    if (bgr.empty()) return cv::Mat();
    whitenSkinByHlsCurve(bgr, kWhitenStrength);
    return bgraOfBgr(bgr);
}

cv::Mat whiteCommands::buffTexture(const cv::Mat& bgra) {
    cv::Mat bgr = bgrOf(bgra);
    if (bgr.empty()) return cv::Mat();
    skinBuffingFilter(bgr, 3, 1);
    return bgraOfBgr(bgr);
}

cv::Mat whiteCommands::removeBlemishes(MeshOperationCls& model) {
    const cv::Mat tex = bgrOf(texturecommand::bgraOf(model.texture));
    MeshSkinData& skin = *model.skinData;
    BlemishInputs in;
    {
        // The masks the detection last assigned: it may assign new ones while this runs.
        const std::lock_guard<std::mutex> lock(skin.mutex);
        if (tex.empty() || skin.skinRegionMat.size() != tex.size() || skin.textureBgrMat.empty() ||
            skin.faceEllipses.empty() || skin.noseBridgePts.empty()) {
            LOG(ERROR) << "removeBlemishes: the skin detection has not run for this texture; nothing is removed";
            return cv::Mat();
        }
        in.textureBgr = skin.textureBgrMat;
        in.skinRegion = skin.skinRegionMat;
        in.noseBridgePts = skin.noseBridgePts;
        in.faceEllipses = skin.faceEllipses;
        in.bodyType = MeshOperationCls::bodyType();
        in.mFaceType = isMFaceCode(in.bodyType);
        in.detect = blemishRemovalDetects(skin.blemishRemovals, in.mFaceType);
    }
    // Runs without the lock, since the filter can take long: the Mats in `in` hold references that
    // keep their pixels alive if the detection assigns new ones.
    const BlemishResult r = ::removeBlemishes(tex, in);
    return r.ok ? bgraOfBgr(r.image) : cv::Mat();
}

void whiteCommands::execute() {
    texturecommand::cursor("WaitCursor");
    texturecommand::threadFinished(false);
    const int s = state.load();
    if (model_ && texturecommand::stillCurrent(model_, kWhat)) {
        MeshOperationCls& m = *model_;
        if (s == CommandApply) {
            cv::Mat out;
            if (retouchType == 0)
                out = whitenTexture(texturecommand::bgraOf(m.texture));
            else if (retouchType == 1)
                out = buffTexture(texturecommand::bgraOf(m.texture));
            else if (retouchType == 2)
                out = removeBlemishes(m);
            // Empty when the retouch gave no result or retouchType is none of 0, 1 and 2; the
            // model then keeps its texture.
            if (!out.empty()) {
                texturecommand::upload(m, out, kWhat);
                if (retouchType == 2) {
                    // Read from the model after the upload, not from `out`, so that the skin data
                    // matches what the model holds. The conversion is done before locking to keep
                    // the lock short.
                    const cv::Mat bgr = bgrOf(texturecommand::bgraOf(m.texture));
                    const std::lock_guard<std::mutex> lock(m.skinData->mutex);
                    m.skinData->textureBgrMat = bgr;
                }
                LOG(INFO) << kWhat << ": retouch " << retouchType << " applied";
            }
        } else if (s == CommandRevert) {
            // The deep copy keeps savedTexture apart from the model's image, so undo still works
            // after a redo.
            texturecommand::upload(m, savedTexture.copy(), kWhat);
            if (retouchType == 2) {
                const std::lock_guard<std::mutex> lock(m.skinData->mutex);
                m.skinData->textureBgrMat = savedTextureBgr;
            }
            LOG(INFO) << kWhat << ": retouch " << retouchType << " undone";
        }
    }
    texturecommand::cursor("ArrowCursor");
    texturecommand::threadFinished(true);
}
