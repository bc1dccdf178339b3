#pragma once
// Whole-texture skin retouches: skin smoothing by a bilateral high-pass blend, brightening of
// the skin toward a target value, and blemish (acne) removal by blob detection and seamless
// cloning over a brightened, smoothed texture. The whitening curve lives in
// core/skin/injecttexture.h (whitenSkinByHlsCurve).
//
// Images are OpenCV 8-bit matrices in memory order B, G, R, row 0 at the top of the texture;
// points and rectangles are texture pixels (x column, y row). Inputs are never written
// unless a function says "in place".
#include <vector>

#include <opencv2/core.hpp>

// ---------------------------------------------------------------- smoothing

// B = bilateral(source, 5 sizeFactor, 12.5 toneFactor, 12.5 toneFactor), reflect-101;
// H = sat(B - source + 128); G = Gaussian(H, 2 toneFactor - 1 square); T = sat(source + 2G - 255);
// result = sat((T + source) / 2), rounded. With (3, 1): diameter 15, sigmas 12.5, kernel 1 x 1.
// An image that is not 8-bit three-channel, or factors below 1: logged, unchanged / empty.
void skinBuffingFilter(cv::Mat& bgr, int sizeFactor = 3, int toneFactor = 1);
void skinBuffingFilter(cv::Mat source, cv::Mat& destination, int sizeFactor = 3, int toneFactor = 1);

// ---------------------------------------------------------------- brightening

// Lifts the value channel (HSV) toward `target`:
//   peak  = fullest bin (lowest index on ties) of the value histogram over skinRegion != 0;
//   k     = int(max(ellipse bounding box width / 30, height / 30)) + 1;
//   blur  = k x k box mean of value (float);
//   value = value + (target - peak) (1 - (1 - blur / 255)^2), rounded and saturated.
//   source       8-bit BGR; skinRegion 8-bit one channel of the source's size
//   faceEllipse  the face ellipse of the first texture slot (texture pixels)
// False (logged, destination empty) when the inputs do not fit.
bool brightenSkinToTarget(cv::Mat source, cv::Mat& destination, int target, const cv::Mat& skinRegion,
                          const cv::RotatedRect& faceEllipse);

// ---------------------------------------------------------------- blemishes

// The simple blob detector's settings for dark blemishes: thresholds 0 to 200 (step 10,
// repeatability 2), no minimum distance, area 10 to 600 pixels, circularity 0.4 to 1.1,
// convexity 0.5 to 1.1, inertia ratio from 0.1, dark blobs.
struct BlemishDetectorParams {
    float minThreshold = 0.0f;
    float maxThreshold = 200.0f;
    float minDistBetweenBlobs = 0.0f;
    float minArea = 10.0f, maxArea = 600.0f;
    float minCircularity = 0.4f, maxCircularity = 1.1f;
    float minConvexity = 0.5f, maxConvexity = 1.1f;
};
// Centres and diameters (texture pixels) of the dark blobs of an 8-bit BGR image, in the
// detector's order.
std::vector<cv::KeyPoint> detectBlemishes(const cv::Mat& bgr, const BlemishDetectorParams& params = {});

// The nose-bridge entry that gives the direction to look for clean skin from a blemish at
// (x, y) of a columns x rows texture: M-face types slot 2 below the middle row, else slot 1
// on the left half, else slot 0; type 1 (the 600 face type) slot 1 in the upper half, else
// slot 0; any other type slot 0.
int blemishReferenceSlot(int bodyType, bool mFaceType, float x, float y, int columns, int rows);

// Patches one blemish into `out` (8-bit BGR, in place): with s = 2d, the spot square of side
// 2s around the centre is walked 1.5 s toward `reference`, then turned by quarter turns; when
// all four candidate squares touch skinRegion, the last one is seamlessly cloned (normal
// clone) over the 10 s neighbourhood at the blemish. False (nothing changed) when the
// centre is off the skin, a candidate misses the skin, or the clone does not fit.
bool patchBlemish(cv::Mat& out, const cv::KeyPoint& blemish, const cv::Mat& skinRegion, cv::Point2f reference);

// What blemish removal reads of the model's skin analysis (core/mesh/meshskindata.h).
struct BlemishInputs {
    cv::Mat textureBgr;                        // 8-bit BGR, the image blobs are detected on
    cv::Mat skinRegion;                        // 8-bit one channel, texture size
    std::vector<cv::Point2f> noseBridgePts;    // per texture slot
    std::vector<cv::RotatedRect> faceEllipses; // per texture slot; the first is used
    int bodyType = 1;
    bool mFaceType = false;
    bool detect = true;                        // false: brighten and smooth only
};
struct BlemishResult {
    bool ok = false;     // false: the skin analysis data do not fit the texture (logged)
    cv::Mat image;       // 8-bit BGR, texture size (empty when !ok)
    int detected = 0;    // blobs found
    int patched = 0;     // blobs cloned over
};
// Whether a blemish removal detects blemishes: M-face types count their removals in
// `counter` (one per model) and detect only at the first; other types always detect.
bool blemishRemovalDetects(int& counter, bool mFaceType);

// out = 0.3 tex + 0.7 skinBuffingFilter(brightenSkinToTarget(tex, 230)), then every detected
// blemish patched in detection order. `tex`: the texture, 8-bit BGR.
BlemishResult removeBlemishes(const cv::Mat& tex, const BlemishInputs& in);
