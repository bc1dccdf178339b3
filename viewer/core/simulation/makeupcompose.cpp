/*
 * Paints make-up pictures into rectangular regions of a face texture and puts the old pixels back.
 * For brows, eraseBrows first covers the existing hair with neighbouring skin and hands out the
 * pixels from before and after. The point-pair builders then match key points of a picture to
 * places inside each region, and composeOverlay warps the picture by those pairs, blends it onto a
 * copy of the region's patch and writes the result to the texture. Patches, point pairs and
 * regions are matched by index, so a failed region keeps an empty entry instead of being dropped.
 * Blocks are cut to the texture before they are read or written.
 */
#include "makeupcompose.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <easylogging++.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "core/image/imgprocesscls.h"

namespace makeup {

namespace {
// Default rounding mode: ties to even. Values that are not numbers or do not fit give 0.
int roundEven(float v) {
    // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The bounds lie inside the range
    // of int, and a NaN fails both comparisons.
    const float r = std::nearbyint(v);
    return (r > -2.0e9f && r < 2.0e9f) ? static_cast<int>(r) : 0;
}
// Cuts towards zero, so -1.7 becomes -1; callers that need the next lower pixel apply floor first.
int truncated(float v) { return (v > -2.0e9f && v < 2.0e9f) ? static_cast<int>(v) : 0; }

bool validPoints(const PointRow& row, size_t n) {
    if (row.size() != n) return false;
    for (const cv::Point2f& p : row)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    return true;
}

// Texture coordinates become pixels relative to the region's corner, because the warped picture is
// only as large as the region: u = 0.5 on a 2048 wide texture is pixel 1024, and 24 in a region
// starting at x = 1000.
cv::Point2f targetOf(const glm::vec2& uv, const cv::Size& texture, const cv::Rect2f& region) {
    return cv::Point2f(uv.x * static_cast<float>(texture.width) - region.x,
                       uv.y * static_cast<float>(texture.height) - region.y);
}
}  // namespace

// Position and size are rounded separately, so the right edge can differ from the rounded true
// edge: x = 10.4 with width 20.4 gives 10 and 20, ending at 30 although the exact edge is 30.8.
// Saving, warping and writing back must use this same rounding for their sizes to agree.
cv::Rect roundedRect(const cv::Rect2f& r) {
    return cv::Rect(roundEven(r.x), roundEven(r.y), roundEven(r.width), roundEven(r.height));
}

// Adds a sixth of the size on each side: x = 60 with width 60 becomes x = 50 with width 80.
cv::Rect widenedRect(const cv::Rect2f& r) {
    return cv::Rect(truncated(r.x - r.width / 6.0f), truncated(r.y - r.height / 6.0f), truncated(r.width * 8.0f / 6.0f),
                    truncated(r.height * 8.0f / 6.0f));
}

// Any empty result is returned as the default rectangle, so callers need only test the area.
cv::Rect clipToImage(const cv::Rect& r, const cv::Size& size) {
    if (r.width <= 0 || r.height <= 0) return cv::Rect();
    const cv::Rect cut = r & cv::Rect(0, 0, size.width, size.height);
    return cut.area() > 0 ? cut : cv::Rect();
}

SavedBlock saveBlock(const cv::Mat& T, const cv::Rect& r) {
    SavedBlock b;
    b.rect = clipToImage(r, T.size());
    // The clone is needed because T(rect) is a view on the texture's pixels; later painting would
    // change the saved block too.
    if (b.rect.area() > 0) b.pixels = T(b.rect).clone();
    return b;
}

void restoreBlock(cv::Mat& T, const SavedBlock& block) {
    if (block.pixels.empty()) return;
    const cv::Rect r = clipToImage(block.rect, T.size());
    // Demands the full block: if clipping shortens the rectangle, the texture has another size
    // than when the block was saved, and a partial restore is refused.
    if (r != block.rect || block.pixels.size() != r.size() || block.pixels.type() != T.type()) {
        LOG(ERROR) << "make-up: a saved block does not fit the texture any more; not restored";
        return;
    }
    block.pixels.copyTo(T(r));
}

std::vector<SavedBlock> saveSurroundings(const cv::Mat& T, const std::vector<cv::Rect2f>& regions) {
    std::vector<SavedBlock> out;
    for (const cv::Rect2f& r : regions) {
        // The margin of a third plus two pixels exceeds the sixth that widenedRect adds: for width
        // 60 it is 22 pixels a side against 10.
        const float dx = r.width / 3.0f + 2.0f, dy = r.height / 3.0f + 2.0f;
        // Floor moves the corner outwards, and the extra pixel makes up for the fraction lost
        // there: x = 100.5 with width 60 starts at 78 and is 105 wide, so it ends at 183, beyond
        // the exact edge of 182.5.
        const cv::Rect around(truncated(std::floor(r.x - dx)), truncated(std::floor(r.y - dy)),
                              truncated(std::ceil(r.width + 2.0f * dx)) + 1, truncated(std::ceil(r.height + 2.0f * dy)) + 1);
        out.push_back(saveBlock(T, around));
    }
    return out;
}

// Draws the band that holds the brow hair, in the coordinates of `rect`. Its size scales with the
// distance between brow and lid, so it needs no pixel constants. An all-zero mask means that no
// band could be built, which the caller checks by counting pixels.
cv::Mat browBandMask(const BrowOutline& outline, const cv::Rect& rect) {
    cv::Mat mask = cv::Mat::zeros(std::max(rect.height, 0), std::max(rect.width, 0), CV_8UC1);
    if (mask.empty() || outline.brow.size() != 5 || outline.lid.empty()) return mask;
    // The first and last points are taken as the two ends of the brow, so the five points must run
    // in order along it.
    const cv::Point2f first = outline.brow.front(), last = outline.brow.back();
    cv::Point2f along = last - first;
    const float length = static_cast<float>(cv::norm(along));
    // Written as a negated comparison so that a NaN length is refused too; the division below
    // needs a real length.
    if (!(length > 1.0f)) return mask;
    along *= 1.0f / length;
    cv::Point2f browMean(0.0f, 0.0f), lidMean(0.0f, 0.0f);
    // The factor 0.2 is one fifth and relies on the check for exactly five points above.
    for (const cv::Point2f& p : outline.brow) browMean += p * 0.2f;
    for (const cv::Point2f& p : outline.lid) lidMean += p * (1.0f / static_cast<float>(outline.lid.size()));
    // "Down": from the brow towards the lid, square to the brow line.
    const cv::Point2f toLid = lidMean - browMean;
    // Removing the part that runs along the brow leaves the perpendicular part: with along = (1,
    // 0) and toLid = (5, 30), down is (0, 30) and gap is 30. The band then reaches 10.5 pixels
    // above the brow points, 21 below them and 9 beyond each end.
    cv::Point2f down = toLid - along * toLid.dot(along);
    const float gap = static_cast<float>(cv::norm(down));
    if (!(gap > 1.0f)) return mask;
    down *= 1.0f / gap;
    const float above = 0.35f * gap, below = 0.7f * gap, ends = 0.3f * gap;
    const cv::Point2f corner(static_cast<float>(rect.x), static_cast<float>(rect.y));
    std::vector<cv::Point> polygon;
    const auto add = [&](const cv::Point2f& p) {
        const cv::Point2f q = p - corner;
        polygon.emplace_back(static_cast<int>(std::lround(q.x)), static_cast<int>(std::lround(q.y)));
    };
    for (size_t k = 0; k < 5; ++k) {
        cv::Point2f p = outline.brow[k] - down * above;
        if (k == 0) p -= along * ends;
        if (k == 4) p += along * ends;
        add(p);
    }
    // The lower edge is walked backwards so that the outline closes without crossing itself. The
    // test decrements k after comparing, so the body sees 4 down to 0 and the unsigned counter is
    // never used after wrapping.
    for (size_t k = 5; k-- > 0;) {
        cv::Point2f p = outline.brow[k] + down * below;
        if (k == 0) p -= along * ends;
        if (k == 4) p += along * ends;
        add(p);
    }
    cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{polygon}, cv::Scalar(255), cv::LINE_8);
    return mask;
}

// Covers each brow with skin cloned from the block next to it. A region that cannot be treated
// keeps its brow and the loop goes on with the next one. T must have four channels, as the colour
// conversions and the alpha copy below depend on it.
BrowErasure eraseBrows(cv::Mat& T, const std::vector<cv::Rect2f>& regions, const std::vector<BrowOutline>& outlines) {
    BrowErasure out;
    const size_t n = regions.size();
    out.patches.resize(n);
    out.backups.resize(n);
    // Has to run before the loop writes anything, so that all blocks show the same untouched
    // texture even where neighbouring regions overlap.
    out.surroundings = saveSurroundings(T, regions);
    for (size_t i = 0; i < n; ++i) {
        const cv::Rect2f& r = regions[i];
        const float x = r.x, y = r.y, w = r.width, h = r.height;
        const cv::Rect R = roundedRect(r);
        out.backups[i] = saveBlock(T, R).pixels;
        // Called on each way out of the loop body, so patches[i] holds what the texture shows in
        // the end, whether or not the brow was covered. backups[i] is taken before region i is
        // changed.
        const auto keepPatch = [&] { out.patches[i] = saveBlock(T, R).pixels; };

        cv::Rect E = widenedRect(r);
        ImgProcessCls::clampRectToMatSym(T, E);
        // Cut once more so that the view T(E) below cannot leave the texture.
        E = clipToImage(E, T.size());
        // The skin: the block of the region's size beside it, cut to the texture.
        const bool even = i % 2 == 0;
        // Even regions take the skin at their left, odd ones at their right: with x = 300 and w =
        // 60 the block starts at 240 or at 360.
        const cv::Rect S(truncated(even ? x - w : x + w), truncated(y), truncated(w), truncated(h));
        const SavedBlock skin = saveBlock(T, S);
        const cv::Mat band = i < outlines.size() ? browBandMask(outlines[i], E) : cv::Mat();
        if (E.area() == 0 || skin.pixels.empty() || band.empty() || cv::countNonZero(band) == 0) {
            LOG(ERROR) << "make-up: brow region " << i << " (" << x << ", " << y << ", " << w << " x " << h
                       << ") has no brow outline, no skin block or no room inside the " << T.cols << " x " << T.rows
                       << " texture; its brow is kept";
            keepPatch();
            continue;
        }
        // The skin block laid over E where the region lies (as far as both reach), the band
        // cut to what it covers.
        cv::Mat source = T(E).clone();
        // Offset of the region inside E, for example 10 when R.x is 60 and E.x is 50. Using the
        // clipped size of the skin block keeps the copy below within its pixels.
        const cv::Rect placed = clipToImage(cv::Rect(R.x - E.x, R.y - E.y, skin.rect.width, skin.rect.height), E.size());
        cv::Mat mask = cv::Mat::zeros(E.size(), CV_8UC1);
        if (placed.area() > 0) {
            skin.pixels(cv::Rect(0, 0, placed.width, placed.height)).copyTo(source(placed));
            // Outside the skin block `source` still shows the old brow, so the mask must stay zero
            // there or hair would be cloned back.
            band(placed).copyTo(mask(placed));
        }
        // The clone needs a pixel of the destination around the band.
        mask.row(0).setTo(0);
        mask.row(mask.rows - 1).setTo(0);
        mask.col(0).setTo(0);
        mask.col(mask.cols - 1).setTo(0);
        if (cv::countNonZero(mask) == 0) {
            LOG(ERROR) << "make-up: brow region " << i << ": the brow band lies outside the skin block; its brow is kept";
            keepPatch();
            continue;
        }
        cv::Mat src3, dst3, out3;
        // seamlessClone works on three-channel images, so the alpha channel is dropped here and
        // added again after the clone.
        cv::cvtColor(source, src3, cv::COLOR_BGRA2BGR);
        cv::cvtColor(T(E), dst3, cv::COLOR_BGRA2BGR);
        try {
            // The clone places the mask's bounding box centred at the point given.
            const cv::Rect box = cv::boundingRect(mask);
            // Source and destination share the coordinates of E, so centring on the mask's own
            // bounding box makes the skin land exactly where it was laid, without a shift.
            cv::seamlessClone(src3, dst3, mask, cv::Point(box.x + box.width / 2, box.y + box.height / 2), out3,
                              cv::NORMAL_CLONE);
        } catch (const std::exception& e) {
            // The clone writes to out3 and not to the texture, so after a failure the region is
            // still unchanged.
            LOG(ERROR) << "make-up: brow region " << i << " could not be cloned: " << e.what() << "; its brow is kept";
            keepPatch();
            continue;
        }
        // Only the band changes; the alpha channel stays.
        std::vector<cv::Mat> channels;
        cv::split(T(E), channels);
        std::vector<cv::Mat> cloned;
        cv::split(out3, cloned);
        // The untouched alpha channel of the texture brings the result back to four channels,
        // which the masked copy into T(E) needs.
        cloned.push_back(channels[3]);
        cv::Mat result;
        cv::merge(cloned, result);
        result.copyTo(T(E), mask);
        LOG(INFO) << "make-up: brow region " << i << ": " << cv::countNonZero(mask) << " pixels of the old brow covered";
        keepPatch();
    }
    return out;
}

std::vector<cv::Mat> copyRegions(const cv::Mat& T, const std::vector<cv::Rect2f>& regions) {
    std::vector<cv::Mat> out;
    // A region outside the texture adds an empty image, which keeps the list parallel to
    // `regions`.
    for (const cv::Rect2f& r : regions) out.push_back(saveBlock(T, roundedRect(r)).pixels);
    return out;
}

// Pairs three picture points with three texture points per region; keyUVs is indexed by key point
// first and slot second. With eyeSide 0 the first half of the regions belongs to the right side
// and the second half to the left: for four regions, region 1 uses key points 0 to 2 in slot 1,
// and region 3 uses key points 3 to 5, also in slot 1. Otherwise all regions share one side, key
// points 0 to 2 and their own index as slot.
PointPairs buildOverlayPointPairs(const std::vector<cv::Rect2f>& regions, const std::vector<std::vector<glm::vec2>>& keyUVs,
                                  const cv::Size& texture, int eyeSide, const PointRow& rightRow,
                                  const PointRow& leftRow) {
    PointPairs pairs;
    const size_t n = regions.size();
    for (size_t i = 0; i < n; ++i) {
        const cv::Rect2f& r = regions[i];
        size_t first = 0, slot = i;
        bool right = eyeSide == 1;
        if (eyeSide == 0) {
            right = i < n / 2;
            if (!right) {
                first = 3;
                slot = i - n / 2;
            }
        }
        const PointRow& row = right ? rightRow : leftRow;
        PointRow source, target;
        const cv::Point pad = picturePadding(r);
        for (size_t l = 0; l < 3; ++l) {
            const size_t k = first + l;
            if (k >= keyUVs.size() || slot >= keyUVs[k].size() || l >= row.size()) break;
            target.push_back(targetOf(keyUVs[k][slot], texture, r));
            // The row's points refer to the bare picture, but the warp reads the padded one, so
            // they move by the padding.
            source.push_back(row[l] + cv::Point2f(static_cast<float>(pad.x), static_cast<float>(pad.y)));
        }
        // An incomplete region still adds two empty rows, so later pairs keep their index;
        // warpPicture refuses the empty rows.
        if (source.size() != 3) {
            LOG(ERROR) << "make-up: region " << i << " has no three key points";
            source.clear();
            target.clear();
        }
        pairs.source.push_back(source);
        pairs.target.push_back(target);
    }
    return pairs;
}

// Same scheme with four points and no split into sides. The number of points matters later: four
// make warpPicture use a perspective transform, three an affine one.
PointPairs buildNosePointPairs(const std::vector<cv::Rect2f>& regions, const std::vector<std::vector<glm::vec2>>& keyUVs,
                               const cv::Size& texture, const PointRow& row) {
    PointPairs pairs;
    for (size_t i = 0; i < regions.size(); ++i) {
        const cv::Rect2f& r = regions[i];
        const cv::Point pad = picturePadding(r);
        PointRow source, target;
        for (size_t l = 0; l < 4; ++l) {
            if (l >= keyUVs.size() || i >= keyUVs[l].size() || l >= row.size()) break;
            target.push_back(targetOf(keyUVs[l][i], texture, r));
            source.push_back(row[l] + cv::Point2f(static_cast<float>(pad.x), static_cast<float>(pad.y)));
        }
        if (source.size() != 4) {
            LOG(ERROR) << "make-up: nose region " << i << " has no four key points";
            source.clear();
            target.clear();
        }
        pairs.source.push_back(source);
        pairs.target.push_back(target);
    }
    return pairs;
}

// Moves one key point in all regions it belongs to, without rebuilding the pairs. Only the targets
// change, since the points on the picture stay where they are.
void moveKeyPointTargets(PointPairs& pairs, const std::vector<cv::Rect2f>& regions, const cv::Size& texture,
                         Overlay overlay, int activeKeyPoint, const std::vector<glm::vec2>& slotUVs) {
    if (activeKeyPoint < 0) return;
    const size_t n = regions.size();
    for (size_t j = 0; j < slotUVs.size(); ++j) {
        size_t region = j, point = static_cast<size_t>(activeKeyPoint);
        // Key points from 3 upwards belong to the second half of the regions: with four regions
        // and key point 4, slot 1 changes point 1 of region 3.
        if (overlay != Overlay::Nose && activeKeyPoint >= 3) {
            region = j + n / 2;
            point = static_cast<size_t>(activeKeyPoint - 3);
        }
        // The size test also passes over regions whose rows were emptied for lack of key points.
        if (region >= n || region >= pairs.target.size() || point >= pairs.target[region].size()) continue;
        pairs.target[region][point] = targetOf(slotUVs[j], texture, regions[region]);
    }
}

// A quarter of the region's size, so 15 pixels for width 60, and not below 0, which copyMakeBorder
// would reject. The pair builders and padPicture both take the padding from here; if they
// differed, the picture would land shifted.
cv::Point picturePadding(const cv::Rect2f& region) {
    return cv::Point(std::max(0, truncated(region.width * 0.25f)), std::max(0, truncated(region.height * 0.25f)));
}

cv::Mat padPicture(const cv::Mat& picture, const cv::Rect2f& region) {
    const cv::Point pad = picturePadding(region);
    cv::Mat padded;
    // The border has alpha 0, so blendPicture leaves the patch as it is wherever the border lands.
    cv::copyMakeBorder(picture, padded, pad.y, pad.y, pad.x, pad.x, cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0, 0));
    return padded;
}

cv::Mat warpPicture(const cv::Mat& padded, const PointRow& source, const PointRow& target, const cv::Size& size) {
    if (padded.empty() || size.width <= 0 || size.height <= 0) return cv::Mat();
    const bool perspective = source.size() == 4;
    // Any count other than four is treated as the affine case and must then be exactly three; the
    // target row needs the same count as the source row.
    if (!validPoints(source, perspective ? 4 : 3) || !validPoints(target, source.size())) return cv::Mat();
    cv::Mat out;
    try {
        if (perspective) {
            const cv::Mat M = cv::getPerspectiveTransform(source.data(), target.data());
            // Key points in a degenerate position can yield a matrix with entries that are not
            // finite, which must not reach the warp.
            if (!cv::checkRange(M)) return cv::Mat();
            cv::warpPerspective(padded, out, M, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
        } else {
            const cv::Mat M = cv::getAffineTransform(source.data(), target.data());
            if (!cv::checkRange(M)) return cv::Mat();
            cv::warpAffine(padded, out, M, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
        }
    } catch (const std::exception& e) {
        LOG(ERROR) << "make-up: no transform for the picture: " << e.what();
        return cv::Mat();
    }
    return out;
}

void blendPicture(cv::Mat& patch, const cv::Mat& warped, float alpha) {
    if (patch.type() != CV_8UC4 || warped.type() != CV_8UC4) return;
    const int rows = std::min(patch.rows, warped.rows), cols = std::min(patch.cols, warped.cols);
    for (int r = 0; r < rows; ++r) {
        cv::Vec4b* p = patch.ptr<cv::Vec4b>(r);
        const cv::Vec4b* w = warped.ptr<cv::Vec4b>(r);
        for (int c = 0; c < cols; ++c) {
            float a = static_cast<float>(w[c][3] / 255.0) * alpha;
            if (!(a > 0.0f)) a = 0.0f;  // negative, or not a number
            if (a > 1.0f) a = 1.0f;
            for (int k = 0; k < 3; ++k)
                p[c][k] = cv::saturate_cast<uchar>(static_cast<int>(static_cast<float>(p[c][k]) * (1.0f - a) +
                                                                    static_cast<float>(w[c][k]) * a));
        }
    }
}

// Starts from the saved patches on each call, not from the texture, so repeated calls with another
// strength or other points replace the earlier picture instead of stacking on it. A region that
// fails is logged and skipped, and the return value counts those actually written to T.
int composeOverlay(cv::Mat& T, std::vector<cv::Rect2f>& regions, const std::vector<cv::Mat>& regionPatches,
                   const PointPairs& pairs, const ComposeInput& input, std::vector<cv::Mat>& workPatches) {
    workPatches.clear();
    // Deep copies are required: copying a cv::Mat shares its pixels, and blending would then alter
    // the caller's patches.
    for (const cv::Mat& p : regionPatches) workPatches.push_back(p.clone());
    const size_t n = regions.size();
    int written = 0;
    for (size_t i = 0; i < n; ++i) {
        if (i >= workPatches.size() || workPatches[i].empty() || i >= pairs.source.size() ||
            i >= pairs.target.size()) {
            LOG(ERROR) << "make-up: region " << i << " (" << regions[i].x << ", " << regions[i].y << ", "
                       << regions[i].width << " x " << regions[i].height << ") has no saved patch or no point pairs";
            continue;
        }
        cv::Rect2f& r = regions[i];
        const cv::Mat* picture = &input.rightPicture;
        // The nose has a single picture, which is passed as the right one; for the other overlays
        // this split into halves must match the one in buildOverlayPointPairs.
        if (input.overlay != Overlay::Nose &&
            (input.eyeSide == 2 || (input.eyeSide == 0 && i >= n / 2)))
            picture = &input.leftPicture;
        if (picture->empty() || picture->type() != CV_8UC4) {
            LOG(ERROR) << "make-up: no picture for region " << i;
            continue;
        }
        const cv::Mat warped = warpPicture(padPicture(*picture, r), pairs.source[i], pairs.target[i],
                                           cv::Size(roundEven(r.width), roundEven(r.height)));
        if (warped.empty()) {
            LOG(ERROR) << "make-up: the picture of region " << i << " could not be warped";
            continue;
        }
        cv::Mat& patch = workPatches[i];
        blendPicture(patch, warped, input.alpha);

        cv::Rect R = roundedRect(r);
        // A patch saved at the texture's edge is smaller than its region, so the rectangle shrinks
        // to the pixels that exist.
        R.width = std::min(R.width, patch.cols);
        R.height = std::min(R.height, patch.rows);
        const cv::Rect cut = clipToImage(R, T.size());
        if (cut.area() == 0) continue;
        patch(cv::Rect(cut.x - R.x, cut.y - R.y, cut.width, cut.height)).copyTo(T(cut));
        ++written;
    }
    return written;
}

// Writes saved pixels back region by region; entries without pixels are passed over, and regions
// beyond the end of `saved` stay as they are.
void restoreRegions(cv::Mat& T, std::vector<cv::Rect2f>& regions, const std::vector<cv::Mat>& saved,
                    bool adoptSavedSize) {
    for (size_t i = 0; i < regions.size() && i < saved.size(); ++i) {
        if (saved[i].empty()) continue;
        cv::Rect2f& r = regions[i];
        if (adoptSavedSize) {
            // Compared after rounding, so that a fractional size survives when it already matches:
            // a width of 60.4 stays with a 60 pixel image, but becomes 58 with one of 58 pixels.
            if (saved[i].cols != roundEven(r.width)) r.width = static_cast<float>(saved[i].cols);
            if (saved[i].rows != roundEven(r.height)) r.height = static_cast<float>(saved[i].rows);
        }
        cv::Rect R = roundedRect(r);
        R.width = std::min(R.width, saved[i].cols);
        R.height = std::min(R.height, saved[i].rows);
        const cv::Rect cut = clipToImage(R, T.size());
        if (cut.area() == 0) continue;
        saved[i](cv::Rect(cut.x - R.x, cut.y - R.y, cut.width, cut.height)).copyTo(T(cut));
    }
}

}  // namespace makeup
