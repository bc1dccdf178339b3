#pragma once
// The 68-point face landmarks of a picture: a HOG frontal face detector and the 68-point
// shape predictor of the system's face-landmark data
// ("/usr/share/dlib/shape_predictor_68_face_landmarks.dat"), loaded once per process, on
// first use.
//
//   picture  CV_8UC3 (BGR) or CV_8UC1, any size; pixel coordinates x right, y down
//   result   the 68 points of the largest face found, in the picture's pixels; found
//            false (and a reason) when no face was found or the predictor is unavailable
//
// Any thread; calls are serialised (the detector keeps scratch state).
#include <QString>

#include <vector>

#include <opencv2/core.hpp>

struct FaceLandmarks68 {
    bool found = false;
    std::vector<cv::Point2f> points;  // 68 when found
    cv::Rect face;                    // the detector's box of the face
    QString error;                    // why not found
};

class DlibFaceLandmarks {
public:
    static constexpr const char* kPredictorPath = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";
    // The process-wide detector (the predictor file is read the first time).
    static DlibFaceLandmarks& instance();

    // True when the predictor file was read.
    bool ready() const;
    FaceLandmarks68 detect(const cv::Mat& picture) const;

    DlibFaceLandmarks(const DlibFaceLandmarks&) = delete;
    DlibFaceLandmarks& operator=(const DlibFaceLandmarks&) = delete;

private:
    DlibFaceLandmarks();
    ~DlibFaceLandmarks();
    struct Impl;
    Impl* impl_;
};
