/*
 * Finds the largest face in a picture and places 68 points on it with dlib. Each call asks the
 * settings for the model path and lets the shared state load that file if it is not the one in
 * memory. The picture is then turned into a grey dlib image, and detector and predictor run on it
 * under the same mutex that guards loading. Failures come back as a reason in the result, with
 * found left false.
 */
#include "dlibfacelandmarks.h"

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>

#include <opencv2/imgproc.hpp>

#include <easylogging++.h>

#include <QDateTime>
#include <QFileInfo>

#include "core/system/execontrol.h"

#include <mutex>

struct DlibFaceLandmarks::Impl {
    mutable std::mutex mutex;
    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    dlib::shape_predictor predictor;
    bool ready = false;
    QString readPath;       // the file `predictor` was read from
    QString failedPath;     // the last file that was missing or could not be read
    QDateTime failedStamp;  // its modification time then (invalid: it was missing)

    // Under `mutex`: makes `predictor` the model of `path`; false when it is missing or
    // unreadable (logged once for each state of the file).
    bool load(const QString& path) {
        // A model in use is matched by path alone, so a changed file under the same path is not
        // read again.
        if (ready && path == readPath) return true;
        const QFileInfo file(path);
        const QDateTime stamp = file.exists() ? file.lastModified() : QDateTime();
        // Two invalid stamps compare equal, so a file that is still missing fails here without
        // another log line. Once it appears, its valid stamp differs and it is tried.
        if (path == failedPath && stamp == failedStamp) return false;
        // The failure is noted in advance, so every failing exit below is remembered; success
        // clears the path again.
        failedPath = path;
        failedStamp = stamp;
        if (!file.exists()) {
            LOG(ERROR) << "face landmarks: the model file " << path.toStdString()
                       << " is missing (Debian package libdlib-data, or the application value "
                       << kModelPathSetting << ")";
            return false;
        }
        try {
            // Reading into a local object leaves the earlier predictor intact on failure.
            // Switching back to its path then works without a new read.
            dlib::shape_predictor read;
            dlib::deserialize(path.toStdString()) >> read;
            // detect() reads parts 0 to 67, so a model with another number of points is refused
            // here.
            if (read.num_parts() != 68) {
                LOG(ERROR) << "face landmarks: " << path.toStdString() << " does not hold 68 points";
                return false;
            }
            predictor = std::move(read);
        } catch (const std::exception& e) {
            LOG(ERROR) << "face landmarks: cannot read " << path.toStdString() << ": " << e.what();
            return false;
        }
        ready = true;
        readPath = path;
        failedPath.clear();
        LOG(INFO) << "face landmarks: model " << path.toStdString();
        return true;
    }
};

QString DlibFaceLandmarks::modelPath() {
    const QString path = ExeControl::readAppSettingValue(QString::fromLatin1(kModelPathSetting), QString()).toString();
    return path.isEmpty() ? QString::fromUtf8(kDefaultModelPath) : path;
}

DlibFaceLandmarks& DlibFaceLandmarks::instance() {
    // Leaving the object alive lets a thread that is still detecting at program exit go on using
    // it.
    static DlibFaceLandmarks* landmarks = new DlibFaceLandmarks();  // never freed
    return *landmarks;
}

// State sits behind a plain pointer, which is why the const methods ready() and detect() can load
// a model and run the detector.
DlibFaceLandmarks::DlibFaceLandmarks() : impl_(new Impl) {}

DlibFaceLandmarks::~DlibFaceLandmarks() { delete impl_; }

bool DlibFaceLandmarks::ready() const {
    const QString path = modelPath();
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->load(path);
}

FaceLandmarks68 DlibFaceLandmarks::detect(const cv::Mat& picture) const {
    FaceLandmarks68 out;
    const QString path = modelPath();
    {
        // This lock covers loading only. The conversion below works on local data and does not
        // hold up other callers.
        std::lock_guard<std::mutex> lock(impl_->mutex);
        if (!impl_->load(path)) {
            if (!QFileInfo::exists(path)) {
                out.missingModel = path;
                out.error = QStringLiteral("the face-landmark model file is missing: ") + path;
            } else {
                out.error = QStringLiteral("the face-landmark model cannot be read: ") + path;
            }
            return out;
        }
    }
    // For a grey picture this shares the caller's pixels instead of copying them; they are only
    // read.
    cv::Mat grey;
    if (picture.type() == CV_8UC3)
        cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
    else if (picture.type() == CV_8UC1)
        grey = picture;
    else {
        out.error = QStringLiteral("the picture is neither 8-bit BGR nor 8-bit grey");
        return out;
    }
    dlib::array2d<unsigned char> image(grey.rows, grey.cols);
    for (int r = 0; r < grey.rows; ++r) {
        // The row pointer is fetched anew for each row because a cv::Mat may have padding between
        // rows, as in a cropped view.
        const uchar* row = grey.ptr<uchar>(r);
        for (int c = 0; c < grey.cols; ++c) image[r][c] = row[c];
    }
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const std::vector<dlib::rectangle> faces = impl_->detector(image);
    if (faces.empty()) {
        out.error = QStringLiteral("no face found");
        return out;
    }
    const dlib::rectangle* largest = &faces[0];
    // The strict comparison keeps the earlier of two faces with equal area.
    for (const dlib::rectangle& f : faces)
        if (f.area() > largest->area()) largest = &f;
    const dlib::full_object_detection shape = impl_->predictor(image, *largest);
    if (shape.num_parts() != 68) {
        out.error = QStringLiteral("the predictor gave no 68 points");
        return out;
    }
    out.points.reserve(68);
    for (unsigned long i = 0; i < 68; ++i) out.points.emplace_back(float(shape.part(i).x()), float(shape.part(i).y()));
    // dlib's right and bottom edges are inclusive and its width counts pixels: left 10 and right
    // 19 give 10, as cv::Rect expects. The box is not clipped, and it can reach past the picture's
    // edge.
    out.face = cv::Rect(int(largest->left()), int(largest->top()), int(largest->width()), int(largest->height()));
    out.found = true;
    return out;
}
