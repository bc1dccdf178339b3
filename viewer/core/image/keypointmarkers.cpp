/*
 * Draws key-point markers by letting OpenCV paint directly into the memory of a QImage copy, which
 * is then returned.
 */
#include "keypointmarkers.h"

#include <opencv2/imgproc.hpp>

QColor keyPointMarkerColour(bool selected) { return selected ? QColor(239, 155, 160) : QColor(0, 124, 195); }

QImage drawKeyPointMarkers(const QImage& picture, const std::vector<KeyPointMarker>& markers) {
    if (picture.isNull()) return QImage();
    // The conversion may share pixels with the picture; the non-const bits() below detaches the
    // copy, so the caller's picture stays unpainted.
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    // The 32-bit picture's bytes are blue, green, red, alpha.
    cv::Mat view(out.height(), out.width(), CV_8UC4, out.bits(), static_cast<size_t>(out.bytesPerLine()));
    for (const KeyPointMarker& m : markers) {
        const QColor c = keyPointMarkerColour(m.selected);
        cv::circle(view, cv::Point(m.at.x(), m.at.y()), kKeyPointMarkerRadius, cv::Scalar(c.blue(), c.green(), c.red(), 255),
                   cv::FILLED, cv::LINE_8, 0);
    }
    return out;
}
