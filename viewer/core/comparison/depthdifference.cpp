/*
 * Compares two scans through their window depths. One path works per pixel: depthDifferenceMap
 * yields scaled differences, which colourBarIndex maps to colour entries and autoDifferenceMask
 * thresholds into an image. The other path unprojects window points to get distances in model
 * units, for the label at a pixel and for the end of the colour bar. The functions hold no state,
 * so callers must pass matching sizes, scale and matrices.
 */
#include "depthdifference.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include <easylogging++.h>
#include <glm/gtc/matrix_transform.hpp>
#include <opencv2/imgproc.hpp>

float depthDifferenceScale(bool orthographic) { return orthographic ? float(3e-4) : float(3e-6); }

std::vector<float> depthDifferenceMap(int w, int h, const PickReadback& a, const PickReadback& b,
                                      const DepthDifferenceParams& params) {
    const std::size_t n = std::size_t(std::max(w, 0)) * std::size_t(std::max(h, 0));
    std::vector<float> map(n, 0.0f);
    // Checked before the loop because it indexes both buffers up to n - 1; longer buffers are
    // accepted and their tail ignored.
    if (a.depth.size() < n || b.depth.size() < n) {
        LOG(ERROR) << "depth difference: a depth read-back holds fewer than " << n << " pixels; the map is zero";
        return map;
    }
    const float scale = params.scale;
    const float tol = params.backgroundTolerance;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::abs(a.depth[i] - 1.0f) <= tol || std::abs(b.depth[i] - 1.0f) <= tol) continue;
        if (std::abs(a.depth[i] - b.depth[i]) > params.maxDepthGap) continue;
        // With scale 3e-4, depths 0.5003 and 0.5 give about 1, one end of the bar.
        map[i] = (a.depth[i] - b.depth[i]) / scale;
    }
    return map;
}

int colourBarIndex(float d) {
    // A difference of -1 gives 0, 0 gives 128 and 1 gives 256, which is capped at 255. The limits
    // are tested on the float because converting NaN or a huge value to int is undefined.
    const float v = (d + 1.0f) / 2.0f * 256.0f;
    if (!(v > 0.0f)) return 0;  // NaN as well
    if (v >= 255.0f) return 255;
    return int(v);
}

float autoMaskThreshold(bool faceType) { return faceType ? 0.1f : 0.2f; }

cv::Mat autoDifferenceMask(int w, int h, const std::vector<float>& map, float threshold) {
    cv::Mat mask = cv::Mat::zeros(std::max(h, 0), std::max(w, 0), CV_8UC3);
    const std::size_t n = std::size_t(std::max(w, 0)) * std::size_t(std::max(h, 0));
    if (n == 0) return mask;
    if (map.size() < n) {
        LOG(ERROR) << "difference mask: the map holds fewer than " << n << " pixels; the mask is empty";
        return mask;
    }
    for (int r = 0; r < h; ++r) {
        cv::Vec3b* row = mask.ptr<cv::Vec3b>(r);
        for (int c = 0; c < w; ++c)
            if (std::abs(map[std::size_t(r) * std::size_t(w) + std::size_t(c)]) > threshold) row[c][2] = 255;
    }
    // The order matters: eroding first removes specks narrower than 3 pixels before dilation could
    // enlarge them. An isolated 3 × 3 block shrinks to one pixel and then grows to 7 × 7, so
    // surviving regions end up about 2 pixels wider on each side.
    cv::erode(mask, mask, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)), cv::Point(-1, -1), 1);
    cv::dilate(mask, mask, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7)), cv::Point(-1, -1), 1);
    return mask;
}

std::optional<float> splitDepthGap(const std::vector<float>& split, int w, int h, int x, int y,
                                   const glm::mat4& cameraModel) {
    if (w <= 0 || h <= 0 || x < 0 || y < 0 || x >= w || y >= h) return std::nullopt;
    // A row spans both halves, hence the stride of 2w: with w = 400, x = 10 and y = 2, the left
    // depth is at 1610 and the right one at 2010.
    const std::size_t row = std::size_t(y) * std::size_t(2 * w);
    if (split.size() < std::size_t(2 * w) * std::size_t(h)) return std::nullopt;
    const float e = split[row + std::size_t(x)];
    const float g = split[row + std::size_t(w) + std::size_t(x)];
    if (e == 1.0f || g == 1.0f) return std::nullopt;
    const glm::vec4 viewport(0.0f, 0.0f, float(w), float(h));
    // Both points use the same x, without the w offset, so they lie on one line of sight and
    // differ only in depth.
    const glm::vec3 left = glm::unProject(glm::vec3(float(x), float(y), e), glm::mat4(1.0f), cameraModel, viewport);
    const glm::vec3 right = glm::unProject(glm::vec3(float(x), float(y), g), glm::mat4(1.0f), cameraModel, viewport);
    const float length = glm::length(left - right);
    const float distance = e > g ? length : -length;
    // Equal depths end here as a zero distance, and a matrix that cannot be inverted can give a
    // non-finite one.
    if (!std::isfinite(distance) || distance == 0.0f || std::abs(distance) >= 1000.0f) return std::nullopt;
    return distance;
}

float colourBarEndDistance(const glm::vec3& point, const glm::mat4& cameraModel, float scale, int w, int h) {
    if (w <= 0 || h <= 0) return 0.0f;
    const glm::vec4 viewport(0.0f, 0.0f, float(w), float(h));
    const glm::vec3 window = glm::project(point, glm::mat4(1.0f), cameraModel, viewport);
    // Written as negated comparisons so that NaN also returns 0. The second test keeps the shifted
    // depth in front of the far plane.
    if (!(window.z > 0.0f) || !(window.z + scale < 1.0f)) return 0.0f;
    const glm::vec3 behind =
        glm::unProject(glm::vec3(window.x, window.y, window.z + scale), glm::mat4(1.0f), cameraModel, viewport);
    const float d = glm::length(behind - point);
    return std::isfinite(d) ? d : 0.0f;
}

std::string gapLabelText(float distance) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2fmm", double(distance));
    return text;
}
