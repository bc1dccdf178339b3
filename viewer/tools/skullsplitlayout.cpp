/*
 * Splits the frame into left and right picking areas with an overlay centred below them.
 */
#include "tools/skullsplitlayout.h"

SkullSplitSide skullSplitSide(float x, float y, float w, float h) {
    if (y > h) return SkullSplitSide::None;
    return x < w ? SkullSplitSide::Left : SkullSplitSide::Right;
}

glm::vec4 skullSplitViewport(SkullSplitSide side, float w, float h) {
    switch (side) {
    case SkullSplitSide::Left: return {0.0f, 0.0f, w, h};
    case SkullSplitSide::Right: return {w, 0.0f, w, h};
    case SkullSplitSide::None: break;
    }
    // With w = 400 the overlay spans x 200 to 600.
    return {w / 2.0f, h, w, h};
}
