#pragma once
// Texture make-up: the image work on the texture, as plain functions over OpenCV matrices.
//
// Frames and shapes:
//   - T is the texture as an 8-bit 4-channel matrix (B, G, R, A), row 0 at the top; a texture
//     position of (u, v) is (u * W, v * H) with W x H the matrix size; no axis is flipped.
//   - A region is a float rectangle of texture pixels (x, y, width, height), one per texture
//     slot and side (makeup::overlayRegions). Region pixels are relative to (x, y).
//   - Pictures are 8-bit 4-channel matrices whose alpha says how much of each pixel shows.
//   - round() rounds half to even, int() truncates toward zero.
// Every rectangle is cut to the texture before pixels are read or written: a block that
// lies wholly outside is skipped.
#include <vector>

#include <glm/glm.hpp>
#include <opencv2/core.hpp>

#include "makeuptables.h"

namespace makeup {

// (round(x), round(y), round(w), round(h)).
cv::Rect roundedRect(const cv::Rect2f& r);
// The region widened by a sixth on each side: (int(x - w/6), int(y - h/6), int(w*8/6), int(h*8/6)).
cv::Rect widenedRect(const cv::Rect2f& r);
// The part of r inside an image of `size` (empty when none).
cv::Rect clipToImage(const cv::Rect& r, const cv::Size& size);

// A copy of some texture pixels and where they came from.
struct SavedBlock {
    cv::Rect rect;
    cv::Mat pixels;
};
// Copy of T at r cut to T (an empty block when nothing is left).
SavedBlock saveBlock(const cv::Mat& T, const cv::Rect& r);
void restoreBlock(cv::Mat& T, const SavedBlock& block);

// The old brow of a region in texture pixels: its five landmarks (inner to outer or the
// other way; in the order of the landmark numbers) and the upper-lid landmarks below it.
struct BrowOutline {
    std::vector<cv::Point2f> brow;
    std::vector<cv::Point2f> lid;
};
// The band of `outline` the erasure covers, as an 8-bit mask of `rect` (255 inside, rect's
// pixels relative to its corner): along the brow line, longer by 0.3 g at both ends, 0.3 g
// away from the lid and 0.45 g towards it, g being the distance from the brow line to the
// lid; so it stops short of the eye. An empty (all 0) mask without five brow points and a lid.
cv::Mat browBandMask(const BrowOutline& outline, const cv::Rect& rect);
// What the brow erasure keeps, per region.
struct BrowErasure {
    std::vector<cv::Mat> patches;  // the region after the erasure: the skin the pictures are drawn on
    std::vector<cv::Mat> backups;  // the region pixels before the erasure
    // The texture around every region (a third of its size on each side, more than any
    // widened rectangle the cloning writes), taken before anything was written: restoring
    // these returns the texture byte for byte.
    std::vector<SavedBlock> surroundings;
};
// Covers the old brow of every region (outlines[i]) with skin Poisson-cloned from the block
// of the region's size just left (even i) or right (odd i) of it, inside the brow band only:
// no pixel outside the band changes (the eye below it stays as it was). T is changed in
// place, region by region. A region without an outline or without skin beside it keeps its
// brow (logged). The patch of a region is its pixels after the erasure.
BrowErasure eraseBrows(cv::Mat& T, const std::vector<cv::Rect2f>& regions, const std::vector<BrowOutline>& outlines);
// Copies of T at the rounded regions (double eyelid and nose keep these unchanged pixels).
std::vector<cv::Mat> copyRegions(const cv::Mat& T, const std::vector<cv::Rect2f>& regions);
// The surroundings as in BrowErasure, for callers that keep them themselves.
std::vector<SavedBlock> saveSurroundings(const cv::Mat& T, const std::vector<cv::Rect2f>& regions);

// Control points of the picture (source, picture pixels shifted into the padded picture) and
// of the key points (target, region pixels), one list per region.
struct PointPairs {
    std::vector<PointRow> source;
    std::vector<PointRow> target;
};
// keyUVs[k][s]: texture coordinates of key point k in slot s. Eyebrow and double eyelid, three
// key points per region: side 1 or 2 key points 0-2 in slot i; side 0 the first half of the
// regions key points 0-2 (slot i) with the right row, the second half key points 3-5 (slot
// i - n/2) with the left row. A key point that is missing gives no list for that region.
PointPairs buildOverlayPointPairs(const std::vector<cv::Rect2f>& regions, const std::vector<std::vector<glm::vec2>>& keyUVs,
                                  const cv::Size& texture, int eyeSide, const PointRow& rightRow,
                                  const PointRow& leftRow);
// Nose: key points 0-3 in slot i for every region.
PointPairs buildNosePointPairs(const std::vector<cv::Rect2f>& regions, const std::vector<std::vector<glm::vec2>>& keyUVs,
                               const cv::Size& texture, const PointRow& row);
// A dragged key point: slotUVs[j] is its new position in slot j. Eyebrow / double eyelid key
// point k <= 2 moves point k of region j, k >= 3 point k - 3 of region j + n/2; nose key point
// k moves point k of region j. Regions that do not exist are left alone.
void moveKeyPointTargets(PointPairs& pairs, const std::vector<cv::Rect2f>& regions, const cv::Size& texture,
                         Overlay overlay, int activeKeyPoint, const std::vector<glm::vec2>& slotUVs);

// Padding of the picture for a region: int(w / 4) columns on the left and right, int(h / 4)
// rows above and below (transparent). The source points are shifted by the same amounts.
cv::Point picturePadding(const cv::Rect2f& region);
cv::Mat padPicture(const cv::Mat& picture, const cv::Rect2f& region);
// The padded picture warped so that `source` lands on `target`: affine from three pairs,
// perspective from four; bilinear, border 0. An empty matrix when the points give no
// transform.
cv::Mat warpPicture(const cv::Mat& padded, const PointRow& source, const PointRow& target, const cv::Size& size);
// patch colour := trunc(patch (1 - a) + warped a), a = warped alpha / 255 * alpha kept in 0..1 (0 when not a number),
// over the rows and columns both have; the patch's alpha is not changed.
void blendPicture(cv::Mat& patch, const cv::Mat& warped, float alpha);

struct ComposeInput {
    Overlay overlay = Overlay::Eyebrow;
    int eyeSide = 0;        // which picture a region gets (eyebrow, double eyelid)
    float alpha = 0.5f;     // overlay strength
    cv::Mat rightPicture;   // side 1 (the nose picture for the nose)
    cv::Mat leftPicture;    // side 2
};
// Rebuilds workPatches from regionPatches with the picture warped and blended in and writes
// them into T at the rounded region (for the eyebrow the patches are the erased region, so
// only the old brow band and the picture's own pixels differ from the texture before).
// Regions without a patch, a picture or a transform are left alone (logged). Returns the
// number of regions written.
int composeOverlay(cv::Mat& T, std::vector<cv::Rect2f>& regions, const std::vector<cv::Mat>& regionPatches,
                   const PointPairs& pairs, const ComposeInput& input, std::vector<cv::Mat>& workPatches);

// Writes saved region copies back at the rounded regions; adoptSavedSize first gives a region
// the saved copy's width and height where they differ (eyebrow).
void restoreRegions(cv::Mat& T, std::vector<cv::Rect2f>& regions, const std::vector<cv::Mat>& saved,
                    bool adoptSavedSize);

}  // namespace makeup
