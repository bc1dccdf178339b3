/*
 * Retouches a whole face texture in one pass that ends in removeBlemishes. Blobs are detected on
 * one thread while the calling thread brightens a copy of the texture and smooths it; the result
 * is mixed with the original texture, and the blobs are then cloned over one by one in that mix.
 * The skin mask steers both halves: it selects the pixels for the brightness histogram and decides
 * where a blemish may be patched and from where skin may be copied. The functions keep no state of
 * their own; the counter of blemishRemovalDetects belongs to the caller.
 */
#include "skinretouch.h"

#include <algorithm>
#include <cmath>
#include <future>

#include <easylogging++.h>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "texturecosmetology.h"

namespace {
constexpr int kBlemishTarget = 230;
constexpr double kOriginalShare = 0.3;  // of the texture in the brightened, smoothed base
}  // namespace

// ---------------------------------------------------------------- smoothing

void skinBuffingFilter(cv::Mat& bgr, int sizeFactor, int toneFactor) {
    // The single rectangle covers the full image, so smoothing is not limited to a face region.
    TextureCosmetology::skinBuffing(bgr, {cv::Rect2f(0.0f, 0.0f, float(bgr.cols), float(bgr.rows))},
                                    TextureCosmetology::BuffingParams{sizeFactor, toneFactor});
}

void skinBuffingFilter(cv::Mat source, cv::Mat& destination, int sizeFactor, int toneFactor) {
    // A cv::Mat passed by value still shares its pixels with the caller, so the in-place overload
    // needs a deep copy to work on.
    cv::Mat work = source.clone();
    if (work.type() != CV_8UC3) {
        LOG(ERROR) << "skinBuffingFilter: not an 8-bit three-channel image";
        destination = cv::Mat();
        return;
    }
    skinBuffingFilter(work, sizeFactor, toneFactor);
    destination = work;
}

// ---------------------------------------------------------------- brightening

bool brightenSkinToTarget(cv::Mat source, cv::Mat& destination, int target, const cv::Mat& skinRegion,
                          const cv::RotatedRect& faceEllipse) {
    if (source.empty() || source.type() != CV_8UC3 || skinRegion.type() != CV_8UC1 ||
        skinRegion.size() != source.size()) {
        LOG(ERROR) << "brightenSkinToTarget: needs an 8-bit BGR image and a skin mask of its size";
        destination = cv::Mat();
        return false;
    }
    cv::Mat hsv;
    cv::cvtColor(source, hsv, cv::COLOR_BGR2HSV);
    std::vector<cv::Mat> ch;
    cv::split(hsv, ch);
    cv::Mat hist;
    const int bins = 256;
    const float range[] = {0.0f, 256.0f};
    const float* ranges[] = {range};
    const int channel = 0;
    // The mask limits only this histogram. The lift below is applied to all pixels, including
    // those off the skin.
    cv::calcHist(&ch[2], 1, &channel, skinRegion, hist, 1, &bins, ranges, true, false);
    // Without a single skin pixel the histogram is all zero, peak stays 0 and the lift becomes the
    // full target.
    int peak = 0;
    for (int i = 1; i < bins; ++i)
        if (hist.at<float>(i) > hist.at<float>(peak)) peak = i;
    const cv::Rect box = faceEllipse.boundingRect();
    // Integer division, so a 600 x 750 box gives max(20, 25) + 1 = 26. The added 1 keeps the
    // kernel valid for boxes under 30 pixels.
    const int k = int(std::max(box.width / 30, box.height / 30)) + 1;
    cv::Mat blur;
    cv::boxFilter(ch[2], blur, CV_32F, cv::Size(k, k), cv::Point(-1, -1), true);
    cv::Mat value;
    ch[2].convertTo(value, CV_32F);
    // Negative when the skin is already brighter than the target, which then darkens the image.
    const float lift = float(target - peak);
    for (int y = 0; y < value.rows; ++y) {
        float* v = value.ptr<float>(y);
        const float* b = blur.ptr<float>(y);
        for (int x = 0; x < value.cols; ++x) {
            // The weight 1 - q * q follows the local mean brightness, so dark surroundings such as
            // hair or brows change little. With target 230 and peak 180 the lift is 50: a mean of
            // 255 adds all 50, a mean of 127.5 adds 37.5 and a mean of 0 adds nothing.
            const float q = 1.0f - b[x] / 255.0f;
            v[x] += lift * (1.0f - q * q);
        }
    }
    // The conversion rounds and clamps to 0..255, so an overshooting lift cannot wrap around. Hue
    // and saturation go back unchanged.
    value.convertTo(ch[2], CV_8U);
    cv::merge(ch, hsv);
    cv::cvtColor(hsv, destination, cv::COLOR_HSV2BGR);
    return true;
}

// ---------------------------------------------------------------- blemishes

std::vector<cv::KeyPoint> detectBlemishes(const cv::Mat& bgr, const BlemishDetectorParams& p) {
    std::vector<cv::KeyPoint> found;
    if (bgr.empty()) return found;
    // Settings not assigned here keep OpenCV's defaults, and these include the dark-blob colour
    // filter and the inertia filter.
    cv::SimpleBlobDetector::Params d;
    d.minThreshold = p.minThreshold;
    d.maxThreshold = p.maxThreshold;
    d.minDistBetweenBlobs = p.minDistBetweenBlobs;
    d.filterByArea = true;
    d.minArea = p.minArea;
    d.maxArea = p.maxArea;
    d.filterByCircularity = true;
    d.minCircularity = p.minCircularity;
    d.maxCircularity = p.maxCircularity;
    d.filterByConvexity = true;
    d.minConvexity = p.minConvexity;
    d.maxConvexity = p.maxConvexity;
    cv::Ptr<cv::SimpleBlobDetector> detector = cv::SimpleBlobDetector::create(d);
    detector->detect(bgr, found);
    return found;
}

// The M-face flag is tested first and overrides bodyType. In a 1000 x 1000 texture such a face
// gives slot 2 at y 501, but at y 500 slot 1 for x up to 500 and slot 0 beyond. The caller must
// check the slot against its list of points.
int blemishReferenceSlot(int bodyType, bool mFaceType, float x, float y, int columns, int rows) {
    if (mFaceType) {
        if (y > float(rows) / 2.0f) return 2;
        return x <= float(columns) / 2.0f ? 1 : 0;
    }
    if (bodyType == 1) return y <= float(rows) / 2.0f ? 1 : 0;
    return 0;
}

// Expects skinRegion to have the size of out, because rectangles clipped to out are used to index
// the mask. For a blemish of size 6 at (100, 100), s is 12, the spot S is 24 pixels wide from (88,
// 88) and the neighbourhood N is 120 wide from (40, 40).
bool patchBlemish(cv::Mat& out, const cv::KeyPoint& blemish, const cv::Mat& skinRegion, cv::Point2f reference) {
    const float x = blemish.pt.x, y = blemish.pt.y;
    const int xi = int(x), yi = int(y);
    if (xi < 0 || yi < 0 || xi >= skinRegion.cols || yi >= skinRegion.rows || skinRegion.at<uchar>(yi, xi) == 0)
        return false;
    const float s = 2.0f * blemish.size;
    const cv::Rect I(0, 0, out.cols, out.rows);
    const cv::Rect N = cv::Rect(int(x - 5 * s), int(y - 5 * s), int(10 * s), int(10 * s)) & I;
    const cv::Rect S = cv::Rect(int(x - s), int(y - s), int(2 * s), int(2 * s)) & I;
    cv::Point2f dir = reference - cv::Point2f(x, y);
    const float length = std::sqrt(dir.dot(dir));
    // A reference exactly on the blemish would divide by zero; the direction becomes the zero
    // vector instead.
    dir = length > 0.0f ? dir / length : cv::Point2f(0.0f, 0.0f);
    cv::Rect C;
    // Each step moves S by 1.5 s, here 18 pixels. Starting toward (1, 0), the squares begin at
    // (106, 88), (88, 106), (70, 88) and (88, 70). C keeps the fourth, the one cloned from; the
    // first three only have to contain at least one skin pixel.
    for (int j = 0; j < 4; ++j) {
        C = cv::Rect(int(float(S.x) + dir.x * 1.5f * s), int(float(S.y) + dir.y * 1.5f * s), S.width, S.height) & I;
        if (C.empty() || cv::countNonZero(skinRegion(C)) == 0) return false;
        if (j < 3) dir = cv::Point2f(-dir.y, dir.x);
    }
    // The clone keeps the mask's inner part (one pixel in from each edge) and centres it at
    // the blemish: it must fit into the neighbourhood.
    if (C.width < 3 || C.height < 3 || N.empty()) return false;
    // The clone centre is relative to N, not to the texture: (60, 60) in the example. Near a
    // border N is clipped and the centre is no longer in its middle, hence the fit test that
    // follows.
    const cv::Point at(int(std::lround(x - float(N.x))), int(std::lround(y - float(N.y))));
    const cv::Rect inner(at.x - (C.width - 2) / 2, at.y - (C.height - 2) / 2, C.width - 2, C.height - 2);
    if ((inner & cv::Rect(0, 0, N.width, N.height)) != inner) return false;
    try {
        // C can overlap N, so both are copied before blending. out is written only after the clone
        // has succeeded, which leaves it unchanged on failure.
        const cv::Mat source = out(C).clone();
        const cv::Mat destination = out(N).clone();
        const cv::Mat mask(C.height, C.width, CV_8UC1, cv::Scalar(255));
        cv::Mat blend;
        cv::seamlessClone(source, destination, mask, at, blend, cv::NORMAL_CLONE);
        // With another size, copyTo would reallocate the temporary header of out(N) and the
        // texture would not receive the pixels.
        if (blend.size() != destination.size()) return false;
        blend.copyTo(out(N));
    } catch (const cv::Exception& e) {
        LOG(ERROR) << "patchBlemish: the clone at (" << x << ", " << y << ") failed: " << e.what();
        return false;
    }
    return true;
}

// Call it once per removal, since it counts as well as answers. From 0, the first M-face call
// makes the counter 1 and returns true, the second makes it 2 and returns false. Other types only
// read the counter.
bool blemishRemovalDetects(int& counter, bool mFaceType) {
    if (mFaceType) ++counter;
    return counter <= 1;
}

BlemishResult removeBlemishes(const cv::Mat& tex, const BlemishInputs& in) {
    BlemishResult r;
    if (tex.empty() || tex.type() != CV_8UC3) {
        LOG(ERROR) << "removeBlemishes: the texture is not an 8-bit three-channel image";
        return r;
    }
    const bool skinFits = in.skinRegion.type() == CV_8UC1 && in.skinRegion.size() == tex.size();
    // The detection image is required only when detection is on.
    const bool detectFits = !in.detect || (!in.textureBgr.empty() && in.textureBgr.type() == CV_8UC3);
    if (!skinFits || in.faceEllipses.empty() || in.noseBridgePts.empty() || !detectFits) {
        LOG(ERROR) << "removeBlemishes: no skin analysis for this texture (run the skin detection first); nothing done";
        return r;
    }
    // The brightened, smoothed base and the detection run side by side (different data).
    auto detection = std::async(std::launch::async, [&in] {
        // The task holds `in` by reference and only reads it; get() below waits for it before any
        // later return.
        return in.detect ? detectBlemishes(in.textureBgr) : std::vector<cv::KeyPoint>();
    });
    cv::Mat bright;
    const bool brightened = brightenSkinToTarget(tex, bright, kBlemishTarget, in.skinRegion, in.faceEllipses[0]);
    const std::vector<cv::KeyPoint> blemishes = detection.get();
    if (!brightened) return r;
    skinBuffingFilter(bright, 3, 1);
    // Writes a new matrix, so the patches never reach tex. A channel of 100 in tex and 200 in
    // bright becomes 170.
    cv::addWeighted(tex, kOriginalShare, bright, 1.0 - kOriginalShare, 0.0, r.image);
    r.detected = int(blemishes.size());
    // In detection order: neighbourhoods may overlap, so one after another.
    for (const cv::KeyPoint& k : blemishes) {
        const int slot = blemishReferenceSlot(in.bodyType, in.mFaceType, k.pt.x, k.pt.y, tex.cols, tex.rows);
        // A blemish without a reference point is skipped, though it still counts as detected.
        if (size_t(slot) >= in.noseBridgePts.size()) continue;
        const bool patched = patchBlemish(r.image, k, in.skinRegion, in.noseBridgePts[size_t(slot)]);
        if (patched) ++r.patched;
        const int xi = int(k.pt.x), yi = int(k.pt.y);
        const bool onSkin = xi >= 0 && yi >= 0 && xi < in.skinRegion.cols && yi < in.skinRegion.rows &&
                            in.skinRegion.at<uchar>(yi, xi) != 0;
        LOG(INFO) << "removeBlemishes: blemish at (" << k.pt.x << ", " << k.pt.y << "), diameter " << k.size
                  << (patched ? ": patched" : onSkin ? ": not patched (no skin around it to copy)" : ": outside the skin region, left");
    }
    // Success means the image was produced, even if no blemish was found or patched.
    r.ok = true;
    LOG(INFO) << "removeBlemishes: " << r.detected << " blemishes found, " << r.patched << " patched";
    return r;
}
