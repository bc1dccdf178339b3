/*
 * Completes, adjusts and snaps face landmarks in picture coordinates. Detected points are first
 * extended to 70, then the eye corners are widened and the derived points recomputed, and finally
 * each point moves to the nearest set pixel of a mask. The snapping uses an octree with Manhattan
 * distance plus a fixed rule for ties, so equal distances give a repeatable answer.
 */
#include "facelandmarkdetection.h"

#include "core/geometry/pointoctree.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

std::vector<cv::Point2f> completeTo70(const std::vector<cv::Point2f>& points68) {
    std::vector<cv::Point2f> out = points68;
    if (out.size() < 68) return out;
    out.resize(FaceLandmarkDetection::kPointCount);
    const cv::Point2f brows = 0.5f * (points68[21] + points68[22]);
    // Point 33 is mirrored across the middle of the brows: brows at y 100 and point 33 at y 160
    // give y 40.
    out[68] = 2.0f * brows - points68[33];
    out[69] = 0.5f * (points68[30] + points68[33]);
    return out;
}

std::vector<int> autoLandmarkIndices(bool otherFormat) {
    std::vector<int> out;
    const int first = otherFormat ? 0 : 17;
    const int last = otherFormat ? 69 : 67;
    for (int k = first; k <= last; ++k) out.push_back(k);
    return out;
}

std::vector<cv::Point> nearestMaskPixels(const cv::Mat& mask, const std::vector<cv::Point>& queries) {
    // (-1,-1) marks a query without an answer; it stays for an empty mask, a mask of another type
    // or one with no set pixel.
    std::vector<cv::Point> out(queries.size(), cv::Point(-1, -1));
    if (mask.empty() || mask.type() != CV_8UC1) return out;
    std::vector<glm::ivec3> pixels;
    pixels.reserve(static_cast<size_t>(mask.total() / 2));
    for (int r = 0; r < mask.rows; ++r) {
        const uchar* row = mask.ptr<uchar>(r);
        for (int c = 0; c < mask.cols; ++c)
            if (row[c]) pixels.emplace_back(c, r, 0);
    }
    if (pixels.empty()) return out;
    pointOctree<std::vector<glm::ivec3>, ManhattanDistance> tree;
    tree.initialize(pixels);  // bucket size 32, points not copied, minimum extent 0
    for (size_t i = 0; i < queries.size(); ++i) {
        const cv::Point q = queries[i];
        const int at = tree.findNeighbor(glm::vec3(float(q.x), float(q.y), 0.0f));
        if (at < 0) continue;
        const cv::Point found(pixels[size_t(at)].x, pixels[size_t(at)].y);
        out[i] = found;
        // Among the pixels at the same distance the octree answers the first it met; the
        // first in row-major order lies on the same diamond, read row by row.
        const int d = std::abs(found.x - q.x) + std::abs(found.y - q.y);
        bool done = false;
        for (int y = std::max(q.y - d, 0); y <= std::min(q.y + d, mask.rows - 1) && !done; ++y) {
            // The two pixels of this row at distance d: for q (10,10) and d 3, row 8 has half 1,
            // so x is 9 and 11. Trying the left one first keeps row-major order.
            const int half = d - std::abs(y - q.y);
            for (int x : {q.x - half, q.x + half}) {
                if (x < 0 || x >= mask.cols || !mask.at<uchar>(y, x)) continue;
                out[i] = cv::Point(x, y);
                done = true;
                break;
            }
        }
    }
    return out;
}

bool snapDetectedPoints(std::vector<cv::Point2f>& p, const cv::Mat& mask, bool otherFormat) {
    if (p.size() < size_t(FaceLandmarkDetection::kPointCount)) return false;
    // Taken once, before the corners move, and used for both eyes. With corners at x 100 and 140
    // it is -5, so they go to 95 and 145.
    const cv::Point2f d = (p[36] - p[39]) / 8.0f;
    p[36] += d;
    p[39] -= d;
    p[42] += d;
    p[45] -= d;
    // Derived points are set before the snapping, so they are snapped too.
    p[69] = (p[30] + p[33]) / 2.0f;
    if (otherFormat) {
        p[68] = (p[21] + p[22]) / 2.0f;
        p[68] = 2.0f * p[68] - p[33];
    }
    std::vector<cv::Point> queries;
    queries.reserve(p.size());
    for (const cv::Point2f& q : p) queries.emplace_back(int(q.x), int(q.y));  // truncated
    const std::vector<cv::Point> nearest = nearestMaskPixels(mask, queries);
    for (size_t i = 0; i < p.size(); ++i)
        if (nearest[i].x >= 0) p[i] = cv::Point2f(float(nearest[i].x), float(nearest[i].y));
    return true;
}

cv::Point2f orbitaleFromEyeCorners(const cv::Point2f& en, const cv::Point2f& ex) {
    const float dx = en.x - ex.x, dy = en.y - ex.y;
    const float width = std::sqrt(dx * dx + dy * dy);
    // Corners (100,50) and (140,50) have width 40 and give (116,70): nearer to en, and half a
    // width further down the picture.
    return cv::Point2f(0.6f * en.x + 0.4f * ex.x, 0.6f * en.y + 0.4f * ex.y + 0.5f * width);
}
