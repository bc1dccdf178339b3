#pragma once
// The split view of the skull matching: two picking viewports side by side and the overlay
// of both below them, in frame pixel coordinates (origin at the frame's first row and
// column, the coordinates in which clicks arrive and the pick buffer is read back).
// w and h are the camera's sub-view size; `left` is the frame's columns left of the split
// (covered by the tool panel), 0 when the split fills the frame: the two picking viewports
// then take half the frame each in width, the view's own part otherwise.
#include <glm/glm.hpp>

enum class SkullSplitSide { None = -1, Left = 0, Right = 1 };

// Which picking viewport a click at frame pixel (x, y) falls in: None below the picking
// viewports (y > h) or left of them (x < left), Left for x < left + w, else Right.
SkullSplitSide skullSplitSide(float x, float y, float w, float h, float left = 0.0f);

// Viewports (x, y, width, height): Left (left, 0, w, h), Right (left + w, 0, w, h); None
// gives the overlay (left + w / 2, h, w, h).
glm::vec4 skullSplitViewport(SkullSplitSide side, float w, float h, float left = 0.0f);

// The split's sub-view for a frame of frameW x frameH pixels whose first `inset` columns are
// covered: w = (frameW - inset) / 2, h = frameH / 2 (inset clamped to 0 .. frameW / 2).
struct SkullSplitSize {
    float w = 0.0f, h = 0.0f, left = 0.0f;
};
SkullSplitSize skullSplitSize(float frameW, float frameH, float inset);
