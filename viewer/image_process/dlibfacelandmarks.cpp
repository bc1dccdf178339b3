/*
 * Finds the largest face in a picture and places 68 landmarks on it. The constructor loads the
 * predictor once, and its outcome in `ready` does not change afterwards, so detect() reads it
 * without the lock. Failures come back as a reason text with found false.
 */
#include "image_process/dlibfacelandmarks.h"

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>

#include <opencv2/imgproc.hpp>

#include <easylogging++.h>

#include <QFileInfo>

#include <mutex>

struct DlibFaceLandmarks::Impl {
    mutable std::mutex mutex;
    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    dlib::shape_predictor predictor;
    bool ready = false;
};

DlibFaceLandmarks& DlibFaceLandmarks::instance() {
    // C++ runs this initialisation once even when several threads make the first call together.
    static DlibFaceLandmarks* landmarks = new DlibFaceLandmarks();  // never freed
    return *landmarks;
}

DlibFaceLandmarks::DlibFaceLandmarks() : impl_(new Impl) {
    if (!QFileInfo::exists(QString::fromUtf8(kPredictorPath))) {
        LOG(ERROR) << "face landmarks: the predictor file " << kPredictorPath << " is missing";
        return;
    }
    try {
        dlib::deserialize(kPredictorPath) >> impl_->predictor;
        // A readable file with another point count is refused as well, because detect() reads
        // parts 0 to 67.
        impl_->ready = impl_->predictor.num_parts() == 68;
        if (!impl_->ready) LOG(ERROR) << "face landmarks: " << kPredictorPath << " does not hold 68 points";
    } catch (const std::exception& e) {
        // A failed read leaves ready false, so the object still exists and detect() reports the
        // predictor as unavailable.
        LOG(ERROR) << "face landmarks: cannot read " << kPredictorPath << ": " << e.what();
    }
}

DlibFaceLandmarks::~DlibFaceLandmarks() { delete impl_; }

bool DlibFaceLandmarks::ready() const { return impl_->ready; }

FaceLandmarks68 DlibFaceLandmarks::detect(const cv::Mat& picture) const {
    FaceLandmarks68 out;
    if (!impl_->ready) {
        out.error = QStringLiteral("the face-landmark predictor is not available");
        return out;
    }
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
        const uchar* row = grey.ptr<uchar>(r);
        for (int c = 0; c < grey.cols; ++c) image[r][c] = row[c];
    }
    // Colour conversion and pixel copying work on local data and stay outside the lock; only the
    // detector and predictor are serialised.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const std::vector<dlib::rectangle> faces = impl_->detector(image);
    if (faces.empty()) {
        out.error = QStringLiteral("no face found");
        return out;
    }
    const dlib::rectangle* largest = &faces[0];
    // The strict comparison keeps the first of several equally large faces.
    for (const dlib::rectangle& f : faces)
        if (f.area() > largest->area()) largest = &f;
    const dlib::full_object_detection shape = impl_->predictor(image, *largest);
    if (shape.num_parts() != 68) {
        out.error = QStringLiteral("the predictor gave no 68 points");
        return out;
    }
    out.points.reserve(68);
    for (unsigned long i = 0; i < 68; ++i) out.points.emplace_back(float(shape.part(i).x()), float(shape.part(i).y()));
    // The box is not clipped to the picture: a face at the border can give a negative left or top,
    // so clip it before using it as a region.
    out.face = cv::Rect(int(largest->left()), int(largest->top()), int(largest->width()), int(largest->height()));
    out.found = true;
    return out;
}
