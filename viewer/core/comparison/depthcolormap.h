#pragma once
// Depth values of the depth colour map and the display aids' stroke lists (no GL).
#include <array>
#include <vector>

#include <glm/glm.hpp>

// What normaliseDepths found.
struct DepthRange {
    float minimum = 10000.0f;   // smallest non-zero depth (start value when none counted)
    float maximum = -10000.0f;  // largest non-zero depth (start value when none counted)
    std::size_t counted = 0;    // number of non-zero values
    bool spread = false;        // maximum > minimum: the values were mapped onto [-1, 1]
};

// Maps depths (one per pixel, 0 = background) onto the colour-bar range of the difference
// shading: v -> 1 - 2 (v - minimum) / (maximum - minimum) over every value, background
// included, so that the smallest depth becomes 1 and the largest -1. Minimum and maximum
// are taken over the non-zero values. When there is no spread (no value counted, or all
// counted values equal) every value becomes 0: the middle of the bar, never a division by
// zero or by the start values' -20000.
//   values  depths along the model's depth axis (model units, mm); changed in place
DepthRange normaliseDepths(std::vector<float>& values);

// The strokes of the bounding-box display, as point pairs (GL lines) in model space.
struct BoundingBoxStrokes {
    std::vector<glm::vec3> box;    // the twelve edges
    std::vector<glm::vec3> xAxis;  // axis 0..150, arrow head, letter "X"
    std::vector<glm::vec3> yAxis;  // axis 0..150, arrow head, letter "Y"
    std::vector<glm::vec3> zAxis;  // axis 0..150, arrow head, letter "Z"
};
//   corners  the eight box corners in the model's stored order (MeshOperationCls::bboxCorners:
//            0 (min,min,min) 1 (min,max,min) 2 (max,max,min) 3 (max,min,min)
//            4 (max,min,max) 5 (max,max,max) 6 (min,max,max) 7 (min,min,max))
BoundingBoxStrokes boundingBoxStrokes(const std::array<glm::vec3, 8>& corners);
