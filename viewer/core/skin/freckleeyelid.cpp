/*
 * Retouches a face texture in two ways: it fills freckles from the neighbouring skin and erases
 * double eyelids by cloning a patch from close by. For freckles, removeFreckleInSquares draws a
 * circle per square and fillFreckleByGrabCut segments and overwrites the spot. For eyelids,
 * eraseDoubleEyelidTexture collects outline polygons per texture slot, turns them into masks,
 * trims these with shapeEyelidMasks and blends with cloneEyelidRegions. Masks, rectangles and
 * marks are matched by index throughout, so no step may drop an entry. Both entry points work on a
 * three-channel copy and return a new image.
 */
#include "freckleeyelid.h"

#include <algorithm>
#include <cmath>

#include <easylogging++.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "core/mesh/meshoperationcls.h"
#include "injecttexture.h"

namespace {
// A coordinate at or below this in u or v marks a vertex as absent from that texture slot.
constexpr float kEmptyUV = 1e-5f;
constexpr int kCloneShift = 20;
constexpr int kMinGrabCutSamples = 5;  // GrabCut's colour models need this many of each kind

// Only 8-bit four-channel input is converted; other types are copied as they are, so callers check
// for CV_8UC3 afterwards. Either way the result has its own pixels.
cv::Mat toBgr(const cv::Mat& m) {
    cv::Mat out;
    if (m.type() == CV_8UC4)
        cv::cvtColor(m, out, cv::COLOR_BGRA2BGR);
    else
        out = m.clone();
    return out;
}

cv::Mat toBgra(const cv::Mat& m) {
    cv::Mat out;
    if (m.type() == CV_8UC3)
        cv::cvtColor(m, out, cv::COLOR_BGR2BGRA);
    else
        out = m.clone();
    return out;
}

void clearRect(cv::Mat& canvas, const cv::Rect& r) {
    const cv::Rect c = r & cv::Rect(0, 0, canvas.cols, canvas.rows);
    // The trims below may compute negative sizes, which must clear nothing: with H = 1024 and L.y
    // = 600, H / 2 - L.y is -88.
    if (r.width < 1 || r.height < 1 || c.empty()) return;
    canvas(c).setTo(0);
}
}  // namespace

// ---------------------------------------------------------------- freckles

bool fillFreckleByGrabCut(cv::Mat& texture, const cv::Rect& rect, const cv::Mat& circleMask) {
    if (texture.type() != CV_8UC3 || rect.empty() || (rect & cv::Rect(0, 0, texture.cols, texture.rows)) != rect ||
        circleMask.size() != rect.size())
        return false;
    // Zero is GrabCut's "certain background", so pixels outside the circle stay fixed and only
    // those inside can be reassigned.
    cv::Mat m = cv::Mat::zeros(rect.size(), CV_8UC1);
    m.setTo(cv::GC_PR_FGD, circleMask);
    // Counted beforehand because GrabCut raises an error when either kind lacks samples, for
    // instance if the circle covers the whole square.
    const int fg = cv::countNonZero(m), bg = int(m.total()) - fg;
    if (fg < kMinGrabCutSamples || bg < kMinGrabCutSamples) {
        LOG(INFO) << "freckle removal: the square at (" << rect.x << ", " << rect.y
                  << ") has no skin around the spot to compare with; skipped";
        return false;
    }
    try {
        cv::Mat bgModel, fgModel;
        // The empty rectangle is ignored since the mask sets the start; one iteration is run.
        cv::grabCut(texture(rect), m, cv::Rect(), bgModel, fgModel, 1, cv::GC_INIT_WITH_MASK);
    } catch (const cv::Exception& e) {
        LOG(ERROR) << "freckle removal: GrabCut failed: " << e.what();
        return false;
    }
    cv::Mat spot = (m == cv::GC_PR_FGD);
    // Three passes with the default 3x3 kernel grow the spot by 3 pixels, taking in its soft rim;
    // it may leave the circle but not the square.
    cv::dilate(spot, spot, cv::Mat(), cv::Point(-1, -1), 3, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    // Rows must run downwards and columns to the right, so that the pixel up and to the left is
    // already repaired. If (5,5) and (6,6) are both spot, (5,5) takes (4,4) and (6,6) then takes
    // that same colour. The reverse order would only shift the spot by a pixel.
    for (int y = 0; y < spot.rows; ++y)
        for (int x = 0; x < spot.cols; ++x) {
            if (!spot.at<uchar>(y, x)) continue;
            const int ty = rect.y + y, tx = rect.x + x;
            // The first row and column of the texture have no such neighbour and keep their
            // colour.
            if (ty < 1 || tx < 1) continue;
            texture.at<cv::Vec3b>(ty, tx) = texture.at<cv::Vec3b>(ty - 1, tx - 1);
        }
    return true;
}

cv::Mat removeFreckleInSquares(const cv::Mat& textureBgra, const std::vector<cv::Rect2f>& squares, int halfSide) {
    cv::Mat tex = toBgr(textureBgra);
    if (tex.type() != CV_8UC3) return toBgra(textureBgra);
    const cv::Rect whole(0, 0, tex.cols, tex.rows);
    // The squares share one working image, so overlapping ones see the repairs made before them.
    for (const cv::Rect2f& q : squares) {
        const cv::Rect rounded(int(std::lround(q.x)), int(std::lround(q.y)), int(std::lround(q.width)),
                               int(std::lround(q.height)));
        const cv::Rect r = rounded & whole;
        if (r.empty()) continue;
        cv::Mat circle = cv::Mat::zeros(r.size(), CV_8UC1);
        cv::circle(circle, cv::Point(halfSide, halfSide), halfSide / 2, cv::Scalar(255), cv::FILLED, cv::LINE_8);
        // The result is ignored on purpose: a skipped spot does not stop the remaining ones.
        fillFreckleByGrabCut(tex, r, circle);
    }
    return toBgra(tex);
}

// ---------------------------------------------------------------- double eyelids

std::vector<std::vector<cv::Point2f>> eyelidSlotPolygons(const std::vector<int>& outline,
                                                         const std::vector<VertItem>& verts, std::vector<int>& usedSlots) {
    std::vector<std::vector<cv::Point2f>> polygons;
    // Filled in step with the polygons, as empty slots are left out: an outline present only in
    // slots 1 and 3 gives two polygons and the list {1, 3}.
    usedSlots.clear();
    for (int s = 0; s < 4; ++s) {
        std::vector<cv::Point2f> poly;
        for (int v : outline) {
            if (v < 0 || size_t(v) >= verts.size()) continue;
            const glm::vec2 uv = verts[size_t(v)].uvs[s];
            if (uv.x > kEmptyUV && uv.y > kEmptyUV) poly.emplace_back(uv.x, uv.y);
        }
        if (poly.empty()) continue;
        polygons.push_back(std::move(poly));
        usedSlots.push_back(s);
    }
    return polygons;
}

void shapeEyelidMasks(std::vector<cv::Mat>& masks, std::vector<cv::Rect>& rects,
                      const std::vector<std::vector<cv::Point>>& borders, const std::vector<EyelidSlotMarks>& marks,
                      int W, int H) {
    // The number of regions tells which texture layout is in use; with two, the noseV test below
    // is reversed.
    const int n = int(masks.size());
    for (size_t j = 0; j < masks.size() && j < rects.size(); ++j) {
        // Entries without a border or marks keep their mask and rectangle unchanged.
        if (j >= borders.size() || borders[j].empty() || j >= marks.size()) continue;
        const std::vector<cv::Point>& border = borders[j];
        const EyelidSlotMarks& mk = marks[j];
        // The border is in texture pixels, so the trimming is done on a canvas of full texture
        // size rather than in the small mask.
        cv::Mat canvas = cv::Mat::zeros(H, W, CV_8UC1);
        const cv::Rect r = rects[j] & cv::Rect(0, 0, W, H);
        // A rectangle reaching outside the texture is not copied; its canvas stays black and the
        // region is emptied further down.
        if (!r.empty() && masks[j].size() == rects[j].size() && r == rects[j]) masks[j].copyTo(canvas(r));
        const cv::Point F = border.front(), L = border.back();
        if ((n == 2 && mk.noseV < 0.5f) || (n != 2 && mk.noseV > 0.5f)) {
            clearRect(canvas, cv::Rect(0, 0, F.x, F.y));
            clearRect(canvas, cv::Rect(0, L.y, L.x, H / 2 - L.y));
        } else {
            clearRect(canvas, cv::Rect(F.x, H / 2, W - F.x, F.y - H / 2));
            clearRect(canvas, cv::Rect(L.x, L.y, W - L.x, H - L.y));
        }
        for (size_t i = 1; i < border.size(); ++i) {
            const cv::Point P = border[i - 1], Q = border[i];
            // The line is written as x over y because whole rows are cleared. The tiny term avoids
            // dividing by zero on level segments, for which the row loop does not run. From (100,
            // 200) to (110, 220), row 211 gives 105.5 and so x = 105.
            const double slope = double(Q.x - P.x) / (double(Q.y - P.y) + 1e-7);
            const double offset = double(P.x) - double(P.y) * slope;
            for (int y = std::min(P.y, Q.y); y < std::max(P.y, Q.y); ++y) {
                const int x = int(double(y) * slope + offset);
                // The side to clear follows the direction from forehead to chin in u;
                // cloneEyelidRegions uses the same comparison to choose where its patch comes
                // from.
                if (mk.chinU > mk.foreheadU)
                    clearRect(canvas, cv::Rect(x, y, W - x, 1));
                else
                    clearRect(canvas, cv::Rect(0, y, x, 1));
            }
        }
        // Opening removes slivers narrower than 5 pixels that the trims leave behind.
        cv::morphologyEx(canvas, canvas, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)),
                         cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
        std::vector<cv::Point> inside;
        cv::findNonZero(canvas, inside);
        if (inside.empty()) {
            // Emptied instead of erased, so later regions keep their index; the cloning step skips
            // empty ones.
            rects[j] = cv::Rect(0, 0, 0, 0);
            masks[j] = cv::Mat();
            continue;
        }
        rects[j] = cv::boundingRect(inside);
        masks[j] = canvas(rects[j]).clone();
    }
}

int cloneEyelidRegions(const std::vector<cv::Mat>& masks, const std::vector<cv::Rect>& rects, cv::Mat& texture,
                       const std::vector<EyelidSlotMarks>& marks) {
    const int W = texture.cols, H = texture.rows;
    int cloned = 0;
    for (size_t i = 0; i < masks.size() && i < rects.size() && i < marks.size(); ++i) {
        const cv::Rect& r = rects[i];
        if (masks[i].empty() || r.empty() || cv::countNonZero(masks[i]) == 0) continue;
        if ((r & cv::Rect(0, 0, W, H)) != r || masks[i].size() != r.size() || r.width < 3 || r.height < 3) continue;
        const EyelidSlotMarks& mk = marks[i];
        // The patch is taken 20 pixels away on the side that the trimming kept: a region at x =
        // 300 reads from 280 when chinU is larger, otherwise from 320.
        const cv::Rect source = r + cv::Point(mk.chinU <= mk.foreheadU ? kCloneShift : -kCloneShift, 0);
        cv::Rect bounds(0, 0, W, H);
        // With other than two regions, the patch has to stay within the quarter of the texture
        // that the nose landmark points to, so that it does not pick up pixels of another part.
        if (masks.size() != 2) {
            if (mk.noseV >= 0.5f)
                bounds = cv::Rect(0, H / 2, W / 2, H / 2);
            else if (mk.noseU < 0.5f)
                bounds = cv::Rect(0, 0, W / 2, H / 2);
            else
                bounds = cv::Rect(W / 2, 0, W / 2, H / 2);
        }
        const cv::Rect clipped = source & bounds;
        // A patch cut by the limits no longer matches the mask in size, so the region is left as
        // it is.
        if (clipped.size() != r.size()) continue;
        try {
            cv::Mat blend;
            // Source and target are both copies, so the texture is unchanged if the clone throws.
            cv::seamlessClone(texture(clipped).clone(), texture(r).clone(), masks[i],
                              cv::Point(r.width / 2, r.height / 2), blend, cv::NORMAL_CLONE);
            if (blend.size() != r.size()) continue;
            // The solver's rectangle drifts a little outside the mask too: only the masked
            // pixels are taken, so everything the trims left out stays as it was.
            blend.copyTo(texture(r), masks[i]);
            ++cloned;
        } catch (const cv::Exception& e) {
            LOG(ERROR) << "eyelid erase: the clone of region " << i << " failed: " << e.what();
        }
    }
    return cloned;
}

cv::Mat eraseDoubleEyelidTexture(const std::vector<int>& outline, const std::vector<std::vector<cv::Point>>& borders,
                                 const std::vector<VertItem>& verts, const std::array<EyelidSlotMarks, 4>& slotMarks,
                                 const cv::Mat& textureBgra) {
    cv::Mat tex = toBgr(textureBgra);
    if (tex.type() != CV_8UC3) return toBgra(textureBgra);
    std::vector<int> usedSlots;
    const std::vector<std::vector<cv::Point2f>> polygons = eyelidSlotPolygons(outline, verts, usedSlots);
    RegionRois rois = buildRegionRois(polygons, tex.cols, tex.rows);
    // Each region reads the landmarks of its own slot.
    std::vector<EyelidSlotMarks> marks;
    for (int s : usedSlots) marks.push_back(slotMarks[size_t(s)]);
    // Without usable borders the regions are still cloned, using their untrimmed masks. Borders
    // are matched to regions by position, not by slot number.
    const bool shaped = borders.size() >= 2 && !borders[0].empty() && !borders[1].empty() && !borders.back().empty();
    if (shaped) shapeEyelidMasks(rois.masks, rois.rects, borders, marks, tex.cols, tex.rows);
    const int cloned = cloneEyelidRegions(rois.masks, rois.rects, tex, marks);
    LOG(INFO) << "eyelid erase: " << polygons.size() << " regions, " << (shaped ? "shaped by the border, " : "")
              << cloned << " cloned";
    return toBgra(tex);
}
