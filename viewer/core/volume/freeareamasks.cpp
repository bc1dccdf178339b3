/*
 * Turns painted images and depth read-backs into region masks. Picking the drawn half is a plain
 * pixel scan and copy. The agreement mask is built in stages: per-pixel depth differences, a
 * cut-off taken from their sorted list, thresholding, then morphology and clearing of the
 * quadrilateral. Bad sizes or an empty overlap return early with a zero mask.
 */
#include "freeareamasks.h"

#include <algorithm>
#include <cmath>

#include <easylogging++.h>
#include <opencv2/imgproc.hpp>

QImage keepDrawnHalf(const QImage& mask) {
    if (mask.isNull()) return mask;
    // Both halves are this wide, so an odd width leaves its last column in neither: 801 gives
    // columns 0-399 and 400-799.
    const int half = mask.width() / 2;
    const QImage left = mask.copy(0, 0, half, mask.height());
    for (int y = 0; y < left.height(); ++y)
        for (int x = 0; x < left.width(); ++x)
            if (qRed(left.pixel(x, y)) == 255) return left;
    return mask.copy(half, 0, half, mask.height());
}

AgreementMaskResult buildAgreementMask(int width, int height, const std::vector<float>& depthA,
                                       const std::vector<float>& depthB, const std::vector<float>& heightA,
                                       const std::vector<float>& heightB, const std::array<glm::vec2, 4>& quad,
                                       bool clearQuad, const AgreementMaskParams& params) {
    AgreementMaskResult out;
    if (width <= 0 || height <= 0) {
        LOG(ERROR) << "agreement mask: empty viewport " << width << " x " << height;
        out.mask = cv::Mat::zeros(std::max(height, 0), std::max(width, 0), CV_8UC3);
        return out;
    }
    out.mask = cv::Mat::zeros(height, width, CV_8UC3);
    const std::size_t n = std::size_t(width) * std::size_t(height);
    if (depthA.size() < n || depthB.size() < n || heightA.size() < n || heightB.size() < n) {
        LOG(ERROR) << "agreement mask: a read-back holds fewer than " << n << " pixels; the mask is empty";
        return out;
    }
    // Larger than a difference of two window depths in 0..1 can be, so pixels left at this value
    // fail the threshold test below.
    constexpr float kExcluded = 100000.0f;
    std::vector<float> diff(n, kExcluded);
    std::vector<float> collected;
    collected.reserve(std::size_t(0.3 * double(n)));
    for (std::size_t i = 0; i < n; ++i) {
        const bool background = std::abs(depthA[i] - 1.0f) < 1e-8f || std::abs(depthB[i] - 1.0f) < 1e-8f;
        if (background || std::abs(heightA[i] - heightB[i]) > params.maxModelGap) continue;
        diff[i] = std::abs(depthA[i] - depthB[i]);
        collected.push_back(diff[i]);
    }
    out.collected = collected.size();
    if (collected.empty()) {
        LOG(WARNING) << "agreement mask: the two models overlap nowhere in the view; the mask is empty";
        return out;
    }
    std::sort(collected.begin(), collected.end());
    // Ten differences at quantile 0.4 give index 4, the fifth smallest. The clamp keeps a quantile
    // of 1 inside the list.
    const std::size_t k = std::min(collected.size() - 1, std::size_t(std::floor(params.quantile * double(collected.size()))));
    out.threshold = collected[k];
    for (int y = 0; y < height; ++y) {
        cv::Vec3b* row = out.mask.ptr<cv::Vec3b>(y);
        for (int x = 0; x < width; ++x)
            if (diff[std::size_t(y) * std::size_t(width) + std::size_t(x)] <= out.threshold) row[x][2] = 255;
    }
    const cv::Mat grow = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(params.dilateSize, params.dilateSize));
    const cv::Mat shrink = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(params.erodeSize, params.erodeSize));
    // Growing first closes narrow gaps before the shrink. With the default sizes edges move out 5
    // pixels, then in 8, a net loss of 3.
    cv::dilate(out.mask, out.mask, grow, cv::Point(-1, -1), 1);
    cv::erode(out.mask, out.mask, shrink, cv::Point(-1, -1), 1);
    // Cleared after the morphology, since the dilation would otherwise grow back into the
    // quadrilateral.
    if (clearQuad) {
        std::vector<cv::Point> corners;
        for (const glm::vec2& p : quad) corners.emplace_back(int(std::lround(p.x)), int(std::lround(p.y)));
        cv::fillPoly(out.mask, std::vector<std::vector<cv::Point>>{corners}, cv::Scalar(0, 0, 0), cv::LINE_8);
    }
    return out;
}
