/*
 * Turns drawn views into the pictures of the reports and writes them as PNG files, with tables
 * that pair view codes and overlay kinds with file names. The picture functions leave the view
 * untouched and return a new Mat, or an empty one when there is nothing to show. writePicture
 * accepts that empty Mat and answers with a warning and false, so results can be passed on
 * unchecked.
 */
#include "reportpictures.h"

#include <QByteArray>
#include <QDir>

#include <easylogging++.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/system/atomicfilewrite.h"
#include "imagemarks.h"

namespace reportpictures {

const AnalysisPicture kAnalysisPictures[8] = {
    {1, 0, "capture_threecourt"}, {1, 1, "capture_fivepart"}, {1, 2, "capture_mouth"},
    {1, 3, "capture_lefteye"},    {1, 4, "capture_righteye"}, {1, 5, "capture_eyebrow"},
    {5, 6, "capture_nose"},       {0, 7, "capture_eline"},
};

// The kinds here are numbered differently from kAnalysisPictures: both eyes share kind 3, so the
// brows are 4 instead of 5, and the later kinds shift likewise.
const ComparisonPicture kComparisonPictures[8] = {
    {"threecourt", 0, 1}, {"fivepart", 1, 1}, {"mouth", 2, 1}, {"lefteye", 3, 1},
    {"righteye", 3, 1},   {"eyebrow", 4, 1},  {"nose", 5, 5},  {"eline", 6, 0},
};

const SixView kSixViews[6] = {
    {1, "frontview"}, {11, "up45view"}, {0, "left90view"}, {2, "right90view"}, {6, "left45view"}, {5, "right45view"},
};

cv::Rect widenSideViewCrop(cv::Rect crop, int viewCode, int viewWidth) {
    if (viewCode != 0 && viewCode != 2) return crop;
    crop.width += 2 * kSideViewWidening;
    crop.x = std::max(crop.x - kSideViewWidening, 0);
    // Uses the shifted x and the widened width, so it must come last: x = 900, width 80 in a view
    // 1000 wide become 840 and 200, then 160.
    if (crop.x + crop.width > viewWidth) crop.width = viewWidth - crop.x;
    return crop;
}

cv::Mat analysisPicture(const cv::Mat& view, cv::Rect crop, int viewCode) {
    if (view.empty()) return {};
    crop = widenSideViewCrop(crop, viewCode, view.cols) & cv::Rect(0, 0, view.cols, view.rows);
    if (crop.width <= 0 || crop.height <= 0) return {};
    // view(crop) shares its pixels with the view; the clone gives the squaring step a buffer of
    // its own.
    cv::Mat square = imagemarks::getSquareImage(view(crop).clone());
    if (square.empty()) return {};
    cv::Mat out;
    cv::resize(square, out, cv::Size(kAnalysisSide, kAnalysisSide), 0, 0, cv::INTER_LINEAR);
    return out;
}

cv::Mat comparisonPicture(const cv::Mat& view) {
    if (view.empty()) return {};
    const int w = view.cols, h = view.rows, s = std::max(w, h);
    // An odd difference is truncated: a 480 x 485 view gets 2 empty columns on the left and 3 on
    // the right.
    const int margin = static_cast<int>(std::abs(h - w) * 0.5);
    cv::Mat canvas(s, s, view.type(), cv::Scalar::all(0));
    const cv::Point at = w < h ? cv::Point(margin, 0) : (w > h ? cv::Point(0, margin) : cv::Point(0, 0));
    view.copyTo(canvas(cv::Rect(at.x, at.y, w, h)));
    return canvas;
}

cv::Mat sixViewPicture(const cv::Mat& view) {
    if (view.empty()) return {};
    cv::Mat out;
    // The aspect ratio is not kept: a 370 x 370 view shrinks to half its width but only to about
    // 0.62 of its height.
    cv::resize(view, out, cv::Size(kSixViewWidth, kSixViewHeight), 0, 0, cv::INTER_LINEAR);
    return out;
}

bool writePicture(const QString& path, const cv::Mat& picture) {
    if (picture.empty()) {
        LOG(WARNING) << "report picture " << path.toStdString() << ": nothing to write (empty crop)";
        return false;
    }
    std::vector<uchar> encoded;
    try {
        // A false return and an exception both leave the buffer empty, so the one check below
        // covers both.
        if (!cv::imencode(".png", picture, encoded)) encoded.clear();
    } catch (const cv::Exception& e) {
        LOG(ERROR) << "report picture " << path.toStdString() << ": " << e.what();
        encoded.clear();
    }
    if (encoded.empty()) {
        LOG(ERROR) << "report picture " << path.toStdString() << ": cannot be encoded";
        return false;
    }
    QString error;
    if (!writeFileAtomically(path, QByteArray(reinterpret_cast<const char*>(encoded.data()), int(encoded.size())),
                             &error)) {
        LOG(ERROR) << "report picture " << path.toStdString() << " not written: " << error.toStdString();
        return false;
    }
    return true;
}

bool makePictureFolder(const QString& folder) {
    if (makeOwnerOnlyPath(folder)) return true;
    LOG(ERROR) << "report pictures: cannot create the folder " << folder.toStdString() << "; none written";
    return false;
}

}  // namespace reportpictures
