/*
 * Whitens, smooths and repairs textures held as OpenCV matrices, and saves an image that arrives
 * as a data URL. The methods keep no state between calls. whiten builds a 256-entry curve and
 * returns a new matrix, while skinBuffing and removeSpots check their arguments first and then
 * write through views into the caller's image. They take one rectangle or spot after another, so
 * where areas overlap the later one works on the earlier result. writeDataUrlImage decodes the
 * picture before it opens the target.
 */
#include "texturecosmetology.h"

#include <QBuffer>
#include <QImage>
#include <QSaveFile>

#include <cmath>

#include <easylogging++.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

namespace {
// 255 * ln(1 + s * x) / ln(1 + s) in 32-bit float, x = value / 255.
float logCurve(int strength, int value) {
    // x lies in 0..1, so for a strength of 1 or more both logarithms are defined and the divisor
    // is positive. Strength 0 would divide 0 by 0; whiteningTable gives it a branch of its own.
    const float x = static_cast<float>(value) / 255.0f;
    const float s = static_cast<float>(strength);
    return 255.0f * std::log(1.0f + s * x) / std::log(1.0f + s);
}
}  // namespace

std::array<uint8_t, 256> TextureCosmetology::whiteningTable(int val) {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        if (val > 0) {
            table[i] = cv::saturate_cast<uint8_t>(logCurve(val, i));
        } else if (val < 0) {
            // The lift of the curve is rounded before it is subtracted: 190.88 - 128 gives 63, and
            // 128 - 63 = 65. Near black the lift can exceed the value itself: at strength -10
            // input 1 has a lift of 3, and the outer saturation turns -2 into 0.
            const uint8_t d = cv::saturate_cast<uint8_t>(logCurve(-val, i) - static_cast<float>(i));
            table[i] = cv::saturate_cast<uint8_t>(i - static_cast<int>(d));
        } else {
            table[i] = static_cast<uint8_t>(i);
        }
    }
    return table;
}

cv::Mat TextureCosmetology::whiten(const cv::Mat& baseBgra, int val) {
    if (baseBgra.type() != CV_8UC4) {
        LOG(ERROR) << "whitening: the texture is not an 8-bit four-channel image (type " << baseBgra.type() << ")";
        return cv::Mat();
    }
    const std::array<uint8_t, 256> t = whiteningTable(val);
    cv::Mat lut(1, 256, CV_8UC4);
    // cv::LUT looks up each channel in the same channel of the table, so alpha becomes 255
    // whatever it was.
    for (int i = 0; i < 256; ++i) lut.at<cv::Vec4b>(0, i) = cv::Vec4b(t[i], t[i], t[i], 255);
    cv::Mat out;
    cv::LUT(baseBgra, lut, out);
    return out;
}

bool TextureCosmetology::skinBuffing(cv::Mat& bgr, const std::vector<cv::Rect2f>& rects,
                                     const BuffingParams& params, int* count) {
    if (count) *count = 0;
    if (params.buffingDegree < 1 || params.detailDegree < 1) {
        LOG(ERROR) << "skinBuffing: degrees " << params.buffingDegree << ", " << params.detailDegree
                   << " refused (both must be at least 1)";
        return false;
    }
    if (bgr.type() != CV_8UC3) {
        LOG(ERROR) << "skinBuffing: the texture is not an 8-bit three-channel image";
        return false;
    }
    const int diameter = 5 * params.buffingDegree;
    const double sigma = 12.5 * params.detailDegree;
    // An odd size, as GaussianBlur requires. At degree 1 the kernel is a single pixel and the blur
    // changes nothing.
    const int kernel = 2 * params.detailDegree - 1;
    const cv::Rect whole(0, 0, bgr.cols, bgr.rows);
    for (const cv::Rect2f& r : rects) {
        const cv::Rect rounded(static_cast<int>(std::nearbyint(r.x)), static_cast<int>(std::nearbyint(r.y)),
                               static_cast<int>(std::nearbyint(r.width)), static_cast<int>(std::nearbyint(r.height)));
        const cv::Rect clipped = rounded & whole;
        if (clipped.empty()) continue;
        if (clipped != rounded)
            LOG(WARNING) << "skinBuffing: rectangle (" << rounded.x << ", " << rounded.y << ", " << rounded.width
                         << ", " << rounded.height << ") clipped to the texture";
        // A view into bgr: the last addWeighted writes through it into the caller's image.
        cv::Mat roi = bgr(clipped);
        cv::Mat bf;
        cv::bilateralFilter(roi, bf, diameter, sigma, sigma, cv::BORDER_REFLECT_101);
        cv::Mat hp;
        cv::addWeighted(bf, 1.0, roi, -1.0, 128.0, hp);  // one saturation at the end
        cv::Mat g;
        cv::GaussianBlur(hp, g, cv::Size(kernel, kernel), 0, 0, cv::BORDER_REFLECT_101);
        cv::Mat t;
        // hp is 128 where the filter changed nothing. At detail degree 1, roi 100 and bf 110 give
        // hp = g = 138, t = 100 + 276 - 255 = 121 and a mean of 110.5, stored as 110.
        cv::addWeighted(roi, 1.0, g, 2.0, -255.0, t);
        cv::addWeighted(roi, 0.5, t, 0.5, 0.0, roi);
        if (count) ++*count;
    }
    return true;
}

cv::Rect TextureCosmetology::spotSquare(float u, float v, int width, int height, int radius) {
    const int cx = static_cast<int>(u * static_cast<float>(width));
    const int cy = static_cast<int>(v * static_cast<float>(height));
    return cv::Rect(cx - radius, cy - radius, 2 * radius, 2 * radius);
}

bool TextureCosmetology::removeSpots(cv::Mat& bgr, const std::vector<cv::Point2f>& uvs, int radius, int* count) {
    if (count) *count = 0;
    if (radius < 1) {
        LOG(ERROR) << "spot removal: radius " << radius << " refused (at least 1 texture pixel)";
        return false;
    }
    if (bgr.type() != CV_8UC3 || bgr.empty()) {
        LOG(ERROR) << "spot removal: the texture is not an 8-bit three-channel image";
        return false;
    }
    cv::Mat disc = cv::Mat::zeros(2 * radius, 2 * radius, CV_8UC1);
    // The circle spans columns and rows 0..2r, one more than the mask has, so its outermost right
    // and bottom pixels are cut off.
    cv::circle(disc, cv::Point(radius, radius), radius, cv::Scalar(255), cv::FILLED, cv::LINE_8);
    const cv::Rect whole(0, 0, bgr.cols, bgr.rows);
    for (const cv::Point2f& uv : uvs) {
        if (uv.x == 0.0f && uv.y == 0.0f) continue;  // empty texture slot
        const cv::Rect square = spotSquare(uv.x, uv.y, bgr.cols, bgr.rows, radius);
        const cv::Rect inside = square & whole;
        if (inside.empty()) continue;
        // The same cut in mask coordinates. Radius 5 around column 2 gives a square from -3; the
        // image keeps 7 columns from 0, and the mask part starts at column 3.
        const cv::Rect maskPart(inside.x - square.x, inside.y - square.y, inside.width, inside.height);
        cv::Mat roi = bgr(inside);
        cv::Mat mask = disc(maskPart).clone();
        // A square clipped at a corner can hold no pixel of the disc; there is nothing to fill and
        // it is not counted.
        if (cv::countNonZero(mask) == 0) continue;
        cv::Mat out;
        // The fill draws on the pixels of the clipped square outside the disc; nothing beyond the
        // square contributes.
        cv::inpaint(roi, mask, out, 3.0, cv::INPAINT_TELEA);
        out.copyTo(roi);
        if (count) ++*count;
    }
    return true;
}

QByteArray TextureCosmetology::dataUrlBytes(const QString& url) {
    // The base64 alphabet has no comma, so the last match cannot lie within the payload.
    const int at = url.lastIndexOf(QStringLiteral("64,"));
    return QByteArray::fromBase64(url.mid(at + 3).toLatin1());
}

bool TextureCosmetology::writeDataUrlImage(const QString& url, const QString& path) {
    const QImage image = QImage::fromData(dataUrlBytes(url));
    if (image.isNull()) {
        LOG(ERROR) << "imageTest: the data URL holds no image (" << url.left(40).toStdString() << "...); "
                   << path.toStdString() << " not written";
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        LOG(ERROR) << "imageTest: cannot write " << path.toStdString() << ": " << file.errorString().toStdString();
        return false;
    }
    // Kept in a variable so that constData() stays valid during the save.
    const QByteArray suffix = path.section('.', -1).toLatin1();
    // commit() runs after a successful save, and it is what replaces the target.
    if (!image.save(&file, suffix.isEmpty() ? "PNG" : suffix.constData()) || !file.commit()) {
        LOG(ERROR) << "imageTest: writing " << path.toStdString() << " failed: " << file.errorString().toStdString();
        file.cancelWriting();
        return false;
    }
    LOG(INFO) << "imageTest: wrote " << path.toStdString() << " (" << image.width() << "x" << image.height() << ")";
    return true;
}
