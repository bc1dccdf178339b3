#pragma once
// The face-landmark detection the automatic landmark job consumes, and the job's plain
// steps on its results (index lists, snapping to the face mask, the orbitale formula).
//
// Window coordinates: device pixels of the 3D view, x from the left edge, y from the top
// edge, the same as the pick requests (PickPoint) use; image row y of a mask is window row y.
//
// Points are numbered like the model's landmarks: 0..67 the 68-point face scheme, 68 the
// top of the forehead, 69 the point between the nose tip (30) and subnasale (33).
#include <vector>

#include <QString>

#include <opencv2/core.hpp>

struct FaceLandmarkDetection {
    static constexpr int kPointCount = 70;
    bool found = false;               // a face was found (points valid)
    std::vector<cv::Point2f> points;  // kPointCount window positions (empty when not found)
    cv::Mat mask;                     // CV_8UC1 of the view's size; non-zero: the model is drawn there
    QString missingModel;             // the detector's model file, when that file is missing
};

// One detection of the current model as the view shows it now. Implementations render the
// model on the render thread and detect on the calling thread (the job's, never the render
// thread). `limitMs` bounds every wait for another thread; a time-out answers found false
// (logged).
class FaceLandmarkDetectionStep {
public:
    virtual ~FaceLandmarkDetectionStep() = default;
    virtual FaceLandmarkDetection detect(int limitMs) = 0;
};

// The 70 points from the 68 of the face scheme: 68 = the middle of the inner brow ends
// (21, 22) lifted above them by the distance to subnasale (33), 69 = (30 + 33) / 2.
std::vector<cv::Point2f> completeTo70(const std::vector<cv::Point2f>& points68);

// The model landmarks the adjustment rewrites: 0..69 (70) for a model imported from another
// file format, else 17..67 (51: brows, nose, eyes and mouth; jaw contour, 68 and 69 stay).
std::vector<int> autoLandmarkIndices(bool otherFormat);

// Snapping of the detected points (70, window coordinates) before they are picked:
//   1. both eyes widened at each corner by an eighth of the right eye's width
//      d = (p36 - p39) / 8: p36 += d, p39 -= d, p42 += d, p45 -= d;
//   2. p69 = (p30 + p33) / 2;
//   3. otherFormat: p68 = 2 (p21 + p22) / 2 - p33;
//   4. every point moves to the mask pixel nearest (Manhattan, first of equals in the
//      mask's row-major order) to its truncated position; a point on a mask pixel stays.
//      An empty mask (no non-zero pixel) leaves the points where steps 1-3 put them.
// Fewer than 70 points: nothing is changed (false).
bool snapDetectedPoints(std::vector<cv::Point2f>& points, const cv::Mat& mask, bool otherFormat);

// The nearest non-zero pixel of `mask` (CV_8UC1) to each query, Manhattan distance, the
// first of equals in row-major order; (-1, -1) for every query when the mask is empty.
// Built on the Manhattan point octree (bucket size 32).
std::vector<cv::Point> nearestMaskPixels(const cv::Mat& mask, const std::vector<cv::Point>& queries);

// Orbitale's window position from the inner (en) and outer (ex) eye corner:
// x = 0.6 en.x + 0.4 ex.x, y = 0.6 en.y + 0.4 ex.y + 0.5 |en - ex|.
cv::Point2f orbitaleFromEyeCorners(const cv::Point2f& en, const cv::Point2f& ex);
