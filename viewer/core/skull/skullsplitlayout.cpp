/*
 * Divides a frame into two side-by-side picking viewports and an overlay centred below them;
 * skullSplitSize gives the sizes that the other two functions take.
 */
#include "skullsplitlayout.h"

#include <algorithm>

SkullSplitSide skullSplitSide(float x, float y, float w, float h, float left) {
    if (y > h || x < left) return SkullSplitSide::None;
    return x < left + w ? SkullSplitSide::Left : SkullSplitSide::Right;
}

glm::vec4 skullSplitViewport(SkullSplitSide side, float w, float h, float left) {
    switch (side) {
    case SkullSplitSide::Left: return {left, 0.0f, w, h};
    case SkullSplitSide::Right: return {left + w, 0.0f, w, h};
    case SkullSplitSide::None: break;
    }
    return {left + w / 2.0f, h, w, h};
}

SkullSplitSize skullSplitSize(float frameW, float frameH, float inset) {
    // The clamp leaves at least half the frame: 1000 columns with inset 700 give left 500, w 250.
    const float left = std::clamp(inset, 0.0f, frameW / 2.0f);
    return {(frameW - left) / 2.0f, frameH / 2.0f, left};
}
