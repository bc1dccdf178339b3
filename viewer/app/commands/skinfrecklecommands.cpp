/*
 * Removes a freckle around one vertex from the model's texture and can put the old texture back.
 * The constructor saves the texture and keeps the model only if that worked; execute then uploads
 * either a newly computed image or the saved one. The finished flag goes false before the work and
 * true after it, even when nothing was uploaded.
 */
#include "skinfrecklecommands.h"

#include <easylogging++.h>

#include "texturecommandsupport.h"
#include "core/image/imgprocesscls.h"
#include "core/mesh/meshoperationcls.h"
#include "core/skin/freckleeyelid.h"

namespace {
const char* kWhat = "skinFreckleRemoveCommands";
constexpr int kHalfSide = 40;
}  // namespace

skinFreckleRemoveCommands::skinFreckleRemoveCommands(int vertex) : vertexIndex(vertex) {
    MeshOperationCls* model = nullptr;
    if (texturecommand::takeCurrentTexture(model, savedTexture, kWhat)) model_ = model;
}

QImage skinFreckleRemoveCommands::removeFreckle(const MeshOperationCls& model) const {
    int halfSide = kHalfSide;
    std::vector<cv::Rect2f> squares;
    // The squares must be filled before the removal, which gets the same halfSide.
    ImgProcessCls::getVertexRoisInTexture(model, squares, vertexIndex, halfSide);
    return ImgProcessCls::cvMat2QImage(
        removeFreckleInSquares(texturecommand::bgraOf(model.texture), squares, halfSide));
}

void skinFreckleRemoveCommands::execute() {
    texturecommand::threadFinished(false);
    const int s = state.load();
    if (model_ && texturecommand::stillCurrent(model_, kWhat)) {
        // Apply computes from the model's present texture; revert uploads a deep copy, so
        // savedTexture stays intact for another undo.
        if (s == CommandApply)
            texturecommand::upload(*model_, removeFreckle(*model_), kWhat);
        else if (s == CommandRevert)
            texturecommand::upload(*model_, savedTexture.copy(), kWhat);
    }
    texturecommand::cursor(QStringLiteral("祛痘"), -1, -1);
    texturecommand::threadFinished(true);
}
