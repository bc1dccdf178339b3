/*
 * Prepares data for two display aids: it rescales a depth image in place to the colour-bar range,
 * and builds point pairs for the bounding box and its labelled axes. The two functions are
 * independent and share no state.
 */
#include "depthcolormap.h"

DepthRange normaliseDepths(std::vector<float>& values) {
    DepthRange r;
    for (float v : values) {
        // Background zeros would otherwise become the minimum and squeeze the real depths
        // together.
        if (v == 0.0f) continue;
        ++r.counted;
        if (v < r.minimum) r.minimum = v;
        if (v > r.maximum) r.maximum = v;
    }
    r.spread = r.counted > 0 && r.maximum > r.minimum;
    if (!r.spread) {
        for (float& v : values) v = 0.0f;
        return r;
    }
    const float span = r.maximum - r.minimum;
    // With depths 10 and 30, 10 becomes 1, 20 becomes 0 and 30 becomes -1; a background 0 becomes
    // 2, outside the bar's range.
    for (float& v : values) v = 1.0f - 2.0f * (v - r.minimum) / span;
    return r;
}

BoundingBoxStrokes boundingBoxStrokes(const std::array<glm::vec3, 8>& c) {
    BoundingBoxStrokes s;
    // Corners 4..7 run the opposite way round to 0..3, so the joining edges pair indices that add
    // up to 7.
    const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                              {6, 7}, {7, 4}, {0, 7}, {1, 6}, {2, 5}, {3, 4}};
    for (const auto& e : edges) {
        s.box.push_back(c[size_t(e[0])]);
        s.box.push_back(c[size_t(e[1])]);
    }
    using v = glm::vec3;
    s.xAxis = {v(0, 0, 0),     v(150, 0, 0),     v(150, 0, 0),   v(145, 5, 0),
               v(150, 0, 0),   v(145, -5, 0),    v(150, -5, 5),  v(150, -15, -5),
               v(150, -5, -5), v(150, -15, 5)};
    s.yAxis = {v(0, 0, 0),       v(0, 150, 0),     v(0, 150, 0),     v(0, 145, 5),
               v(0, 150, 0),     v(0, 145, -5),    v(0, 155, 2.5f),  v(0, 157.5f, 0),
               v(0, 155, -2.5f), v(0, 157.5f, 0),  v(0, 157.5f, 0),  v(0, 162.5f, 0)};
    s.zAxis = {v(0, 0, 0),      v(0, 0, 150),     v(0, 0, 150),     v(5, 0, 145),
               v(0, 0, 150),    v(-5, 0, 145),    v(0, -5, 150),    v(0, -5, 155),
               v(0, -10, 150),  v(0, -10, 155),   v(0, -10, 155),   v(0, -5, 150)};
    return s;
}
