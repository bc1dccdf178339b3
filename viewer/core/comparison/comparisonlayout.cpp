/*
 * Turns an age-ordered pair of scans and a view size into draw placements, and keeps the split
 * column in range. The pair from orderPair feeds both placement functions, and movedSplitColumn
 * and splitColumnOf yield a W that oneScreenPlacement can take. No state is kept between calls.
 */
#include "comparisonlayout.h"

#include <algorithm>
#include <cstdlib>

namespace comparison {

OrderedPair orderPair(MeshOperationCls* current, MeshOperationCls* second, bool currentIsEarlier) {
    return currentIsEarlier ? OrderedPair{current, second} : OrderedPair{second, current};
}

std::vector<Placement> splitPlacement(const OrderedPair& pair, float w, float h) {
    std::vector<Placement> out;
    if (pair.earlier) out.push_back({pair.earlier, {0.f, 0.f, w, h}, false, {}});
    if (pair.later) out.push_back({pair.later, {w, 0.f, w, h}, false, {}});
    return out;
}

std::vector<Placement> oneScreenPlacement(const OrderedPair& pair, int W, float w, float h, bool exchanged) {
    // The inner max keeps the upper bound from going below 0, which std::clamp requires.
    const float column = float(std::clamp(W, 0, std::max(0, int(w))));
    MeshOperationCls* left = exchanged ? pair.later : pair.earlier;
    MeshOperationCls* right = exchanged ? pair.earlier : pair.later;
    const Box view{0.f, 0.f, w, h};
    std::vector<Placement> out;
    if (left && column > 0.f) out.push_back({left, view, true, {0.f, 0.f, column, h}});
    if (right && column < w) out.push_back({right, view, true, {column, 0.f, w - column, h}});
    return out;
}

int movedSplitColumn(int W, int dx, int dy, float w) {
    // The comparison is strict, so a diagonal drag of (5, 5) leaves W alone while (5, -3) adds 5.
    if (std::abs(dy) < std::abs(dx) && std::abs(dx) > 0) W += dx;
    return std::clamp(W, 0, std::max(0, int(w)));
}

int splitColumnOf(float val, float w) {
    const int W = int(w * val);
    if (W < 0) return 0;
    return std::min(W, int(w));
}

}  // namespace comparison
