/*
 * Converts a QImage to an OpenCV grey matrix, then looks for a symbol's corners or reads its text;
 * a null picture is answered before any conversion.
 */
#include "support/qrdecode.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/wechat_qrcode.hpp>

namespace testsupport {

namespace {

cv::Mat grayOf(const QImage& picture) {
    QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    // The matrix borrows the local image's rows, so it must be cloned before that image goes.
    return cv::Mat(gray.height(), gray.width(), CV_8UC1, gray.bits(), static_cast<size_t>(gray.bytesPerLine()))
        .clone();
}

}  // namespace

bool detectQRCode(const QImage& picture) {
    if (picture.isNull()) return false;
    std::vector<cv::Point2f> corners;
    return cv::QRCodeDetector().detect(grayOf(picture), corners) && corners.size() == 4;
}

QString decodeQRCode(const QImage& picture) {
    if (picture.isNull()) return QString();
    cv::wechat_qrcode::WeChatQRCode reader;
    const std::vector<std::string> texts = reader.detectAndDecode(grayOf(picture));
    // Two symbols read also give an empty text.
    return texts.size() == 1 ? QString::fromStdString(texts.front()) : QString();
}

}  // namespace testsupport
