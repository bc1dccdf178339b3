/*
 * Fills the table of texture command makers, so that code holding the table can create these
 * commands through their common base type. Slots already filled are left alone, which lets another
 * maker be set beforehand and means a second call changes nothing.
 */
#include "texturecommandmakers.h"

#include "app/commands/featurematchcommand.h"
#include "app/commands/skinfrecklecommands.h"
#include "app/commands/texturemagicstickercommands.h"
#include "app/commands/whitecommands.h"
#include "app/commands/wrinklesremovecommand.h"

namespace {
// The command when it took the texture, else null (it is deleted).
template <class Command>
ClipMorphCommand* readyOrNull(Command* command) {
    // Callers have to test for null; a command that is returned is no longer held here and passes
    // to the caller.
    if (command->ready()) return command;
    delete command;
    return nullptr;
}
}  // namespace

void installTextureCommandMakers() {
    TextureCommandMakers& m = textureCommandMakers();
    if (!m.skinFreckleRemove)
        m.skinFreckleRemove = [](int vertex) { return readyOrNull(new skinFreckleRemoveCommands(vertex)); };
    if (!m.textureMagicSticker)
        m.textureMagicSticker = [](const QString& mask, int source, int target, int radius) {
            return readyOrNull(new textureMagicStickerCommands(mask, source, target, radius));
        };
    if (!m.white) m.white = [](int type) { return readyOrNull(new whiteCommands(type)); };
    if (!m.wrinklesRemove)
        m.wrinklesRemove = [](const QString& mask, int style, double intensity) {
            return readyOrNull(new wrinklesRemoveCommand(mask, style, intensity));
        };
    if (!m.wrinklesRemoveBorders)
        m.wrinklesRemoveBorders = [](const QString& mask, const std::vector<std::vector<cv::Point>>& borders) {
            return readyOrNull(new wrinklesRemoveCommand(mask, borders));
        };
    // Both feature match makers skip readyOrNull, so their command is handed back without the
    // ready test and is not null.
    if (!m.featureMatch)
        m.featureMatch = [](const cv::Mat& mask, int side) -> ClipMorphCommand* {
            return new featureMatchCommand(mask, side);
        };
    if (!m.featureMatchFile)
        m.featureMatchFile = [](const QString& maskFile, int side) -> ClipMorphCommand* {
            return new featureMatchCommand(maskFile, side);
        };
}
