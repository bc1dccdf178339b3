/*
 * Combines two mask pictures, traces the outline of a mask and stores masks on disk. mixFiles
 * loads both pictures, lets mix do the channel arithmetic and hands the result to
 * writeBmpAtomically; outlineFile loads one picture and passes it to outline. Failures come back
 * as an empty result or false, with the file functions logging the reason.
 */
#include "freemaskmix.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <easylogging++.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace freemaskmix {

cv::Mat mix(const cv::Mat& first, const cv::Mat& second, bool isAdd) {
    if (first.type() != CV_8UC3 || second.type() != CV_8UC3 || first.size() != second.size()) return {};
    std::vector<cv::Mat> a, b;
    cv::split(first, a);
    cv::split(second, b);
    // Adding 255 to 255 stays 255, and cutting 255 from 0 stays 0, so repeating a stroke does no
    // harm.
    if (isAdd) cv::add(a[2], b[2], a[2]);          // saturating
    else cv::subtract(a[2], b[1], a[2]);
    cv::Mat out;
    cv::merge(a, out);
    return out;
}

std::vector<cv::Point> outline(const cv::Mat& mask) {
    std::vector<cv::Point> out;
    if (mask.type() != CV_8UC3) return out;
    cv::Mat region;
    cv::extractChannel(mask, region, 2);
    // A value of 1 becomes 255, and 2 becomes 510, which saturates to 255.
    region.convertTo(region, CV_8U, 255.0);  // every non-zero pixel becomes 255
    std::vector<std::vector<cv::Point>> contours;
    // List retrieval returns the borders of holes as well as outer borders, without telling them
    // apart.
    cv::findContours(region, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
    for (const std::vector<cv::Point>& c : contours) {
        if (c.empty()) continue;
        out.insert(out.end(), c.begin(), c.end());
        // Repeating the start closes the contour; a contour of a single pixel therefore yields the
        // same point twice.
        out.push_back(c.front());
    }
    return out;
}

std::vector<cv::Point> outlineFile(const QString& folder) {
    const QString path = QDir(folder).filePath(QStringLiteral("freemask.bmp"));
    if (!QFileInfo(path).isFile()) {
        LOG(WARNING) << "displayEdgeLineByFreeMaskImg: no freemask.bmp";
        return {};
    }
    const cv::Mat mask = cv::imread(path.toStdString(), cv::IMREAD_COLOR);
    if (mask.empty()) {
        LOG(ERROR) << "displayEdgeLineByFreeMaskImg: freemask.bmp cannot be read";
        return {};
    }
    return outline(mask);
}

bool writeBmpAtomically(const cv::Mat& picture, const QString& path) {
    std::vector<uchar> bytes;
    if (picture.empty() || !cv::imencode(".bmp", picture, bytes)) {
        LOG(ERROR) << "free mask: the picture could not be encoded for " << path.toStdString();
        return false;
    }
    // QSaveFile writes to a temporary file until commit; leaving early on an open or short write
    // discards it and keeps the old file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size()) ||
        !file.commit()) {
        LOG(ERROR) << "free mask: " << path.toStdString() << " could not be written";
        return false;
    }
    return true;
}

bool mixFiles(const QString& folder, bool isAdd) {
    const QDir dir(folder);
    const QString firstPath = dir.filePath(QStringLiteral("freemask.bmp"));
    const QString secondPath = dir.filePath(QStringLiteral("secondFreemask.bmp"));
    if (!QFileInfo(secondPath).isFile()) {
        LOG(WARNING) << "mixFreemaskImg: no secondFreemask.bmp";
        return false;
    }
    const cv::Mat second = cv::imread(secondPath.toStdString(), cv::IMREAD_COLOR);
    if (second.empty()) {
        LOG(ERROR) << "mixFreemaskImg: secondFreemask.bmp cannot be read";
        return false;
    }
    // With nothing to mix into, adding stores the second picture with all its channels, while
    // cutting stores black of the same size.
    if (!QFileInfo(firstPath).isFile())
        return writeBmpAtomically(isAdd ? second : cv::Mat(second.size(), CV_8UC3, cv::Scalar::all(0)), firstPath);
    // IMREAD_COLOR gives both pictures three 8-bit channels, so an empty result from mix can only
    // mean different sizes, as the message below says.
    const cv::Mat first = cv::imread(firstPath.toStdString(), cv::IMREAD_COLOR);
    if (first.empty()) {
        LOG(ERROR) << "mixFreemaskImg: freemask.bmp cannot be read; left as it is";
        return false;
    }
    const cv::Mat mixed = mix(first, second, isAdd);
    if (mixed.empty()) {
        LOG(ERROR) << "mixFreemaskImg: the masks differ in size (" << first.cols << "x" << first.rows << ", "
                   << second.cols << "x" << second.rows << "); freemask.bmp left as it is";
        return false;
    }
    return writeBmpAtomically(mixed, firstPath);
}

}  // namespace freemaskmix
