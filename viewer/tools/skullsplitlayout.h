#pragma once
// The split view of the skull matching: two picking viewports side by side and the overlay
// of both below them, in frame pixel coordinates (origin at the frame's first row and
// column, the coordinates in which clicks arrive and the pick buffer is read back).
// w and h are the camera's sub-view size (half the frame in each direction).
#include <glm/glm.hpp>

enum class SkullSplitSide { None = -1, Left = 0, Right = 1 };

// Which picking viewport a click at frame pixel (x, y) falls in: None below the picking
// viewports (y > h), Left for x < w, else Right.
SkullSplitSide skullSplitSide(float x, float y, float w, float h);

// Viewports (x, y, width, height): Left (0, 0, w, h), Right (w, 0, w, h); None gives the
// overlay (w / 2, h, w, h).
glm::vec4 skullSplitViewport(SkullSplitSide side, float w, float h);
