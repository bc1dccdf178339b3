#pragma once
// Magic sticker as an undoable step: the region painted in the mask image is covered with
// skin copied from around the source vertex (region retouch style 3, feathered). A mask that
// covers no part of the model uploads an unchanged copy. Wait cursor, then arrow cursor; the
// clip state is reset at the end of every step.
#include <QImage>
#include <QString>

#include "texturecommandsupport.h"

class MeshOperationCls;

class textureMagicStickerCommands : public TextureMaskCommand {
public:
    textureMagicStickerCommands(const QString& maskFile, int source, int target, int radius);
    bool ready() const { return model_ != nullptr; }
    void execute() override;

    QImage savedTexture;
    const int sourceVertex;
    const int targetVertex;  // kept with the command; the region comes from the mask
    const int radius;

private:
    MeshOperationCls* model_ = nullptr;
};
