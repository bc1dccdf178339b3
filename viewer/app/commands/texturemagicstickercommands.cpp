/*
 * Retouches a masked region of the model's texture and restores the texture taken at construction
 * on undo. Apply gets the region's outline from the mask pass and uploads the retouched result;
 * every step for the current model ends with a clip reset.
 */
#include "texturemagicstickercommands.h"

#include <easylogging++.h>

#include "core/image/imgprocesscls.h"
#include "core/mesh/meshoperationcls.h"
#include "core/skin/textureregionretouch.h"

namespace {
const char* kWhat = "textureMagicStickerCommands";
}

textureMagicStickerCommands::textureMagicStickerCommands(const QString& maskFile, int source, int target, int r)
    : TextureMaskCommand(maskFile, kWhat), sourceVertex(source), targetVertex(target), radius(r) {
    MeshOperationCls* model = nullptr;
    // model_ stays null when no texture was taken; ready() is then false and execute only switches
    // the cursor.
    if (texturecommand::takeCurrentTexture(model, savedTexture, kWhat)) model_ = model;
}

void textureMagicStickerCommands::execute() {
    texturecommand::cursor("WaitCursor");
    const int s = state.load();
    if (model_ && texturecommand::stillCurrent(model_, kWhat)) {
        MeshOperationCls& m = *model_;
        if (s == CommandApply) {
            std::vector<int> outline;
            const cv::Mat tex = texturecommand::bgraOf(m.texture);
            // Null selects the current model, which stillCurrent has just confirmed to be `m`.
            if (maskOutline(nullptr, m, outline))
                texturecommand::upload(m, retouchTextureRegion(outline, sourceVertex, m.verts, tex, RetouchCopySource, 0.0),
                                       kWhat);
            else
                texturecommand::upload(m, m.texture.copy(), kWhat);
        } else if (s == CommandRevert) {
            // A deep copy, so the uploaded image shares no pixels with the one kept for later
            // undos.
            texturecommand::upload(m, savedTexture.copy(), kWhat);
        }
        texturecommand::clipReset();
    }
    texturecommand::cursor("ArrowCursor");
}
