#pragma once
// The report pictures as plain image work: which pictures the analysis and comparison
// reports hold (view, overlay kind, file name), how a drawn view is cut into each of them,
// and how they are written.
//
// Pictures are 8-bit BGRA cv::Mats of the view's size (view width × view height pixels),
// rows as read back from the framebuffer; crop rectangles are in the same pixels.
//
// Any thread.
#include <QString>

#include <opencv2/core.hpp>

namespace reportpictures {

constexpr int kAnalysisSide = 480;    // analysis report pictures: 480 × 480
constexpr int kSixViewWidth = 185;    // six-view pictures: 185 wide, 231 high
constexpr int kSixViewHeight = 231;
constexpr int kSideViewWidening = 60; // pixels added on each side of a side-view crop

// One picture of the analysis report: the current scan in view `viewCode` with the
// overlay `kind` (0 three courts, 1 five eyes, 2 mouth, 3 left eye, 4 right eye, 5 brows,
// 6 nose angles, 7 E-line), written as name + ".png".
struct AnalysisPicture {
    int viewCode;
    int kind;
    const char* name;
};
extern const AnalysisPicture kAnalysisPictures[8];

// One pair of pictures of the comparison report: "before-" / "after-" + name + ".png", the
// scan in view `viewCode` with the overlay `kind` (0 three courts, 1 five eyes, 2 mouth,
// 3 eyes, 4 brows, 5 nose angles, 6 E-line).
struct ComparisonPicture {
    const char* name;
    int kind;
    int viewCode;
};
extern const ComparisonPicture kComparisonPictures[8];

// The six views of the six-view pictures, in file order: prefix + name + ".png".
struct SixView {
    int viewCode;
    const char* name;
};
extern const SixView kSixViews[6];

// A side view (codes 0 and 2) widens the crop by kSideViewWidening on the left and on the
// right: x − 60 but at least 0, width + 120, cut at the view's right edge. Other codes
// keep it.
cv::Rect widenSideViewCrop(cv::Rect crop, int viewCode, int viewWidth);

// The analysis picture of a drawn view: the crop (widened for side views, kept inside the
// view), squared (imagemarks::getSquareImage), resized to 480 × 480 (bilinear). Empty when
// the crop is empty or off the view.
cv::Mat analysisPicture(const cv::Mat& view, cv::Rect crop, int viewCode);

// The comparison picture of a drawn view: a canvas of s × s, s = max(width, height), all
// four channels 0, with the view at (int(|h − w| / 2), 0) when w < h, at
// (0, int(|h − w| / 2)) when w > h, at (0, 0) when they are equal. Empty for an empty view.
cv::Mat comparisonPicture(const cv::Mat& view);

// The six-view picture of a drawn view: resized to 185 × 231 (bilinear); empty for an empty
// view.
cv::Mat sixViewPicture(const cv::Mat& view);

// Writes `picture` as a PNG at `path` (atomically). An empty picture writes nothing. False,
// logged with the path, when nothing was written.
bool writePicture(const QString& path, const cv::Mat& picture);

// Creates `folder` when missing; false, logged, when it cannot be made.
bool makePictureFolder(const QString& folder);

}  // namespace reportpictures
