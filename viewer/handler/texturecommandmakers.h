#pragma once
// Makers of the texture retouch commands that the procedure simulation builds and pushes:
// freckle removal, magic sticker, whole-texture beauty, wrinkle removal (painted mask) and
// its eyelid form (mask plus the border polylines of one eye). The skin and texture part of
// the program installs them once at start-up (textureCommandMakers() = ...).
//
// Each maker runs on the GUI thread and returns a new command (the caller pushes it on the
// undo stack, which owns it from then on) or null when it could not be built. An empty
// member means that the command does not exist in this build: the action logs "texture
// command not available" and pushes nothing.
#include <functional>
#include <vector>

#include <QString>

#include <opencv2/core.hpp>

class ClipMorphCommand;

struct TextureCommandMakers {
    // Freckle removal at a vertex.
    std::function<ClipMorphCommand*(int vertex)> skinFreckleRemove;
    // Skin copied from the source vertex to the target vertex within `radius`; reads the
    // mask image file.
    std::function<ClipMorphCommand*(const QString& mask, int source, int target, int radius)> textureMagicSticker;
    // Whole texture: 0 whitening, 1 smoothing, 2 blemish removal.
    std::function<ClipMorphCommand*(int mode)> white;
    // Wrinkle removal inside the mask image file: style 1 or 2, intensity 0..1.
    std::function<ClipMorphCommand*(const QString& maskFile, int style, double intensity)> wrinklesRemove;
    // Eyelid erase (style 4): the mask image file and one border polyline per texture slot
    // (texture pixels) of the stroke's eye; the list may be empty.
    std::function<ClipMorphCommand*(const QString& maskFile, const std::vector<std::vector<cv::Point>>& borders)>
        wrinklesRemoveBorders;
};

TextureCommandMakers& textureCommandMakers();
