#pragma once
// The table of makers of the texture retouch commands that the procedure simulation builds
// and pushes: freckle removal, magic sticker, whole-texture beauty, wrinkle removal (painted
// mask) and its eyelid form (mask plus the border polylines of one eye), and the texture
// feature match. The skin and texture part of the program fills it once at start-up
// (app/simulation/texturecommandmakers.h).
//
// Each maker runs on the GUI thread and returns a new command (the caller pushes it on the
// undo stack, which owns it from then on) or null when it could not be built. An empty
// member means that the command does not exist in this build: the action logs "texture
// command not available" and pushes nothing.
#include <functional>
#include <vector>

#include <QString>

#include <glm/glm.hpp>
#include <opencv2/core.hpp>

#include "core/skin/textureregionretouch.h"

class ClipMorphCommand;

// What the texture feature match starts from: the region of the older scan (A) and of the
// newer one (B), each an 8-bit BGRA view of its texture with the polygon's mask and
// rectangle and its region index, the older scan's view direction (model space) and the
// side the command was built for (1 left, 0 right or from the mask file).
struct TextureFeatureMatchRequest {
    FeatureMatchRegion a;
    FeatureMatchRegion b;
    glm::vec3 viewZDir{0.0f};
    int side = 0;
};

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
    // Feature match of the two loaded scans inside a mask: an 8-bit one-channel mask of the
    // view's size (non-zero inside) and its side.
    std::function<ClipMorphCommand*(const cv::Mat& mask, int side)> featureMatch;
    // The same from a mask image file, of which the half holding the drawing is kept.
    std::function<ClipMorphCommand*(const QString& maskFile, int side)> featureMatchFile;
    // Render thread: replaces the simulation's texture feature match by one made from the
    // request (it runs the match, uploads its geometry and writes its data file). Empty:
    // the feature match command logs "texture feature match not available".
    std::function<bool(const TextureFeatureMatchRequest& request)> textureFeatureMatch;
};

TextureCommandMakers& textureCommandMakers();
