#pragma once
// The 68-point face landmarks of a picture: a HOG frontal face detector and the 68-point
// shape predictor of a model file. The model file is the application value
// "faceLandmarkModelPath" (kModelPathSetting), by default the file of Debian's package
// libdlib-data ("/usr/share/dlib/shape_predictor_68_face_landmarks.dat"). It is read on the
// first detection, and read again when the setting names another file or when a file that
// was missing or unreadable has changed since.
//
//   picture  CV_8UC3 (BGR) or CV_8UC1, any size; pixel coordinates x right, y down
//   result   the 68 points of the largest face found, in the picture's pixels; found
//            false (and a reason) when no face was found or the model is unavailable;
//            missingModel names the model file when it does not exist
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
    QString missingModel;             // the model file's path when that file does not exist
};

class DlibFaceLandmarks {
public:
    static constexpr const char* kDefaultModelPath = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";
    static constexpr const char* kModelPathSetting = "faceLandmarkModelPath";
    // The model file the settings name now (kDefaultModelPath when the value is missing or empty).
    static QString modelPath();
    // The process-wide detector.
    static DlibFaceLandmarks& instance();

    // True when the model file that modelPath() names is read (reading it when needed).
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
