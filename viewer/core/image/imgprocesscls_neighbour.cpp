/*
 * Searches growing windows around a point for the first zero pixel and gives back one of its
 * nonzero neighbours, or the point itself when there is none.
 */
#include "imgprocesscls.h"

#include <algorithm>

#include <easylogging++.h>

void ImgProcessCls::findMaskNeighborPixel(const cv::Mat& mask, int x, int y, cv::Point& result) {
    result = cv::Point(x, y);
    if (mask.empty() || mask.type() != CV_8UC1) {
        if (!mask.empty()) LOG(ERROR) << "findMaskNeighborPixel: not an 8-bit one-channel mask";
        return;
    }
    const auto inside = [&](int px, int py) { return px >= 0 && py >= 0 && px < mask.cols && py < mask.rows; };
    for (int j = 1; j <= 9; ++j) {
        if (x - j < 0 || y - j < 0) return;  // the larger windows start further out
        // The end is exclusive: x = 5 and j = 2 scan columns 3 to 6.
        const int xEnd = std::min(x + j, mask.cols);
        const int yEnd = std::min(y + j, mask.rows);
        for (int cx = x - j; cx < xEnd; ++cx) {
            for (int cy = y - j; cy < yEnd; ++cy) {
                if (mask.at<uchar>(cy, cx) != 0) continue;
                const cv::Point neighbours[4] = {{cx, cy - 1}, {cx - 1, cy}, {cx, cy + 1}, {cx + 1, cy}};
                // No break here: a later neighbour in the list replaces an earlier one, so right
                // beats down.
                for (const cv::Point& n : neighbours)
                    if (inside(n.x, n.y) && mask.at<uchar>(n.y, n.x) != 0) result = n;
                return;
            }
        }
    }
}
