/*
 * Stores painted selections with the view they were made in, and blanks map values outside the
 * chosen one. A selection first becomes the current status, is then copied into the record list,
 * and can later be activated by index to restore its view and mask the map. The current status,
 * the records and the active index share one mutex, which isn't recursive, so no method may call
 * another locking method while holding it.
 */
#include "manualvolume.h"
#include "core/comparison/secondscanpose.h"

#include <algorithm>

#include <QFile>

#include <easylogging++.h>
#include <opencv2/imgcodecs.hpp>

void ManualVolume::setCurrentStatus(const glm::mat4& relativeMatrix, const glm::vec3& eye, const QString& maskPath) {
    // The stroke's own mask, read now: the file is shared, and activating a volume set
    // writes that set's mask into it before the user may press "add".
    cv::Mat mask;
    // Decoding happens before the lock is taken, so a slow disk doesn't hold up a thread that is
    // reading the records.
    if (!maskPath.isEmpty()) mask = cv::imread(QFile::encodeName(maskPath).toStdString(), cv::IMREAD_COLOR);
    std::lock_guard<std::mutex> lock(mutex_);
    currentStatus = ManualVolumeSet();
    currentStatus.relativeMatrix = relativeMatrix;
    currentStatus.eyePosition = eye;
    currentStatus.maskPath = maskPath;
    currentStatus.mask = std::move(mask);
}

void ManualVolume::appendCurrentStatus() {
    ManualVolumeSet record;
    QString path;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        path = currentStatus.maskPath;
        record.relativeMatrix = currentStatus.relativeMatrix;
        record.eyePosition = currentStatus.eyePosition;
        // Copying a cv::Mat shares its pixels, so clone gives the record a buffer of its own. The
        // current status stays as it is, and a second call adds a second, equal record.
        record.mask = currentStatus.mask.clone();
    }
    if (record.mask.empty())
        LOG(WARNING) << "manual volume: the selection mask \"" << path.toStdString()
                     << "\" could not be read; the record limits nothing";
    std::lock_guard<std::mutex> lock(mutex_);
    records.push_back(std::move(record));
}

std::optional<ManualVolumeView> ManualVolume::activateRecord(int i, const glm::mat4& currentBase,
                                                             const glm::mat4& secondRegistration) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (i < 0 || i >= int(records.size())) return std::nullopt;
    activeIndex = i;
    const ManualVolumeSet& r = records[size_t(i)];
    ManualVolumeView view;
    view.currentModel = r.relativeMatrix * currentBase;
    // The second pose is derived from the matrix restored just above, so that line has to come
    // first.
    view.secondModel = secondScanPose(view.currentModel, secondRegistration);
    view.eye = r.eyePosition;
    return view;
}

void ManualVolume::removeRecord(int i) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (i < 0 || i >= int(records.size())) return;
    records.erase(records.begin() + i);
    // Erasing shifts later records down: after removing 1, the former 2 is 1. A kept index could
    // then name a different record, so it is dropped even when the removed record wasn't the
    // active one.
    activeIndex = -1;
}

void ManualVolume::clearRecords() {
    std::lock_guard<std::mutex> lock(mutex_);
    records.clear();
    activeIndex = -1;
}

void ManualVolume::maskOutsideActiveRecord(std::vector<float>& values, int w, int h) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (activeIndex < 0 || activeIndex >= int(records.size())) return;
    const cv::Mat& mask = records[size_t(activeIndex)].mask;
    // The type test protects the Vec3b access below, and the width test protects the division that
    // follows.
    if (mask.empty() || mask.type() != CV_8UC3 || w <= 0 || h <= 0) return;
    // The row count is also bounded by the data held: 256000 values at width 640 give 400 rows,
    // even if h says 480.
    const int rows = std::min({mask.rows, h, int(values.size() / size_t(w))});
    const int cols = std::min(mask.cols, w);
    for (int r = 0; r < rows; ++r) {
        const cv::Vec3b* row = mask.ptr<cv::Vec3b>(r);
        float* out = values.data() + size_t(r) * size_t(w);
        for (int c = 0; c < cols; ++c)
            if (row[c][2] != 255) out[c] = kNoValue;
    }
}

int ManualVolume::getActiveIndex() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return activeIndex;
}

int ManualVolume::getRecordCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return int(records.size());
}

ManualVolumeSet ManualVolume::getRecord(int i) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The returned struct is a copy, but its mask still shares pixels with the record, so a caller
    // must clone it before drawing into it.
    return i >= 0 && i < int(records.size()) ? records[size_t(i)] : ManualVolumeSet();
}

ManualVolumeSet ManualVolume::getCurrentStatus() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return currentStatus;
}
