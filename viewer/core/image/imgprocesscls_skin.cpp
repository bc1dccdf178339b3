// ImgProcessCls: skin-colour detection, texture rectangles around landmarks and the skin
// region of the texture (face ellipse minus lips, nose, brows and eyes).
#include "imgprocesscls.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <Eigen/Dense>
#include <easylogging++.h>
#include <opencv2/imgproc.hpp>

#include "core/system/bodypartchoosebackends.h"
#include "core/memory/hugepages.h"
#include "core/mesh/meshoperationcls.h"
#include "core/mesh/meshskindata.h"

namespace {
// A texture slot counts as unused when both u and v lie below this bound; one coordinate near 0 is
// still a real position.
constexpr float kEmptyUV = 0.00001f;

// Number of texture slots the skin and pimple masks walk. The rectangle helpers go through four
// slots instead and skip the unused ones.
int slotCount() { return BodyPartChooseBackends::isMFaceType() ? 3 : 2; }

// Texture coordinates of landmark `mark` in slot k; false when the landmark names no vertex.
bool landmarkUV(const MeshOperationCls& m, int mark, int k, glm::vec2& uv) {
    // A landmark reaches its vertex through fmi, so both the landmark number and the vertex index
    // it holds are checked. On false, uv keeps the caller's value; callers that ignore the result
    // start from (0, 0) for that reason.
    if (mark < 0 || static_cast<size_t>(mark) >= m.fmi.size()) return false;
    const int v = m.fmi[static_cast<size_t>(mark)];
    if (v < 0 || static_cast<size_t>(v) >= m.verts.size() || k < 0 || k > 3) return false;
    uv = m.verts[static_cast<size_t>(v)].uvs[k];
    return true;
}

// Outline point (trunc(W u), trunc(H v)) of a landmark in slot k ((0, 0) when it has none).
cv::Point outlinePoint(const MeshOperationCls& m, int mark, int k) {
    glm::vec2 uv(0.0f);
    landmarkUV(m, mark, k, uv);
    const float W = static_cast<float>(m.texture.width()), H = static_cast<float>(m.texture.height());
    return cv::Point(static_cast<int>(W * uv.x), static_cast<int>(H * uv.y));
}

// Points keep the order of `marks`, so callers may pick them by position in the list. `close`
// repeats the first point at the end, which erasePolygons needs: it joins consecutive points and
// adds no closing edge itself.
std::vector<cv::Point> outline(const MeshOperationCls& m, std::initializer_list<int> marks, int k, bool close) {
    std::vector<cv::Point> pts;
    for (int mark : marks) pts.push_back(outlinePoint(m, mark, k));
    if (close && !pts.empty()) pts.push_back(pts.front());
    return pts;
}

// True when every landmark of `marks` has a texture position in slot k.
bool slotHasMarks(const MeshOperationCls& m, std::initializer_list<int> marks, int k) {
    // Stricter than landmarkUV alone: a landmark whose vertex exists but whose position in this
    // slot is unused also fails.
    for (int mark : marks) {
        glm::vec2 uv(0.0f);
        if (!landmarkUV(m, mark, k, uv) || (uv.x < kEmptyUV && uv.y < kEmptyUV)) return false;
    }
    return true;
}

// The pimple region's work matrices, reused while the texture size stays the same.
struct PimpleWork {
    cv::Mat bgr, blurred;  // 8-bit B, G, R
    cv::Mat barrier;       // (H + 2) x (W + 2), the flood fills' mask
    cv::Mat skin, band;    // 8-bit, texture size
};

// m as a rows x cols matrix of `type`, its storage kept when it has that shape already; new
// storage is advised onto huge pages before its first write.
void ensureShape(cv::Mat& m, int rows, int cols, int type) {
    // On this early return the old pixels are still there, so a caller has to overwrite or clear
    // the whole matrix before reading it.
    if (m.rows == rows && m.cols == cols && m.type() == type) return;
    m.create(rows, cols, type);
    adviseHugePages(m.data, m.total() * m.elemSize());
}

// Clips to the mask first, so callers may pass rectangles that reach outside it or have a zero or
// negative size; those without any overlap change nothing.
void fillRect(cv::Mat& mask, const cv::Rect& r, uchar value) {
    const cv::Rect inside = r & cv::Rect(0, 0, mask.cols, mask.rows);
    if (!inside.empty()) mask(inside).setTo(value);
}
}  // namespace

cv::Mat ImgProcessCls::detectSkinColorYCrCb(const cv::Mat& bgr) {
    LOG(INFO) << "YCrCb_detect  begin!";
    cv::Mat mask = cv::Mat::zeros(bgr.rows, bgr.cols, CV_8UC1);
    if (bgr.empty() || bgr.type() != CV_8UC3) {
        LOG(ERROR) << "detectSkinColorYCrCb: not an 8-bit three-channel image";
        return mask;
    }
    cv::Mat ycrcb;
    cv::cvtColor(bgr, ycrcb, cv::COLOR_BGR2YCrCb);
    // OpenCV orders the channels Y, Cr, Cb: brightness is left free, Cr must lie in 133..173 and
    // Cb in 77..127, both ends included. Matching pixels become 255, the others 0.
    cv::inRange(ycrcb, cv::Scalar(0, 133, 77), cv::Scalar(255, 173, 127), mask);
    return mask;
}

// The origin is the smallest x and y of the four points less the margin, but the size comes from
// the pairs p0-p1 and p2-p3, so the order of the points matters. With W = 1000, mx = 10 and x
// values 0.2, 0.3, 0.22, 0.26 the left edge is 190 and the width 100 + 20 = 120.
cv::Rect2f ImgProcessCls::getQuadRoi(const glm::vec2& p0, const glm::vec2& p1, const glm::vec2& p2,
                                     const glm::vec2& p3, float W, float H, int mx, int my) {
    const float fx = static_cast<float>(mx), fy = static_cast<float>(my);
    float x = std::min({p0.x, p1.x, p2.x, p3.x}) * W - fx;
    float y = std::min({p0.y, p1.y, p2.y, p3.y}) * H - fy;
    if (!(x >= 0.0f)) x = 0.0f;  // also a value that is not a number
    if (!(y >= 0.0f)) y = 0.0f;
    float width = std::max(std::abs(p0.x - p1.x), std::abs(p2.x - p3.x)) * W + 2.0f * fx;
    float height = std::max(std::abs(p0.y - p1.y), std::abs(p2.y - p3.y)) * H + 2.0f * fy;
    if (!(width >= 0.0f)) width = 0.0f;  // also a value that is not a number
    if (!(height >= 0.0f)) height = 0.0f;
    // Cuts the far side at the texture's edge: x = 950 and width 120 in a texture 1000 wide leave
    // 50.
    if (x + width > W) width = W - x;
    if (y + height > H) height = H - y;
    return cv::Rect2f(x, y, width, height);
}

// Appends one rectangle per used slot and does not clear `rects`, so several calls can gather into
// one list. `ids` are landmarks or plain vertex indices, depending on isLandmark, in the pair
// order getQuadRoi expects.
void ImgProcessCls::getQuadRoisInTexture(const MeshOperationCls& mesh, std::vector<cv::Rect2f>& rects,
                                         std::vector<int> ids, bool isLandmark, int mx, int my) {
    if (ids.size() != 4) {
        LOG(ERROR) << "getQuadRoisInTexture: " << ids.size() << " ids given, 4 needed";
        return;
    }
    const float W = static_cast<float>(mesh.texture.width()), H = static_cast<float>(mesh.texture.height());
    // A zero my means "same as mx". This has to come before the division, which works on whole
    // numbers: margins 50 and 60 become 16 and 20.
    if (my == 0) my = mx;
    if (BodyPartChooseBackends::isMFaceType()) {
        mx /= 3;
        my /= 3;
    }
    // The four ids are resolved before a rectangle is added, so a bad id leaves `rects` as it was.
    int v[4];
    for (int i = 0; i < 4; ++i) {
        v[i] = ids[static_cast<size_t>(i)];
        if (isLandmark) v[i] = (v[i] >= 0 && static_cast<size_t>(v[i]) < mesh.fmi.size()) ? mesh.fmi[v[i]] : -1;
        if (v[i] < 0 || static_cast<size_t>(v[i]) >= mesh.verts.size()) {
            LOG(ERROR) << "getQuadRoisInTexture: id " << ids[static_cast<size_t>(i)] << " names no vertex";
            return;
        }
    }
    for (int k = 0; k < 4; ++k) {
        glm::vec2 uv[4];
        // The slot is skipped when none of the four corners has a position; a single used corner
        // is enough to keep it.
        bool allEmpty = true;
        for (int i = 0; i < 4; ++i) {
            uv[i] = mesh.verts[static_cast<size_t>(v[i])].uvs[k];
            if (!(uv[i].x < kEmptyUV && uv[i].y < kEmptyUV)) allEmpty = false;
        }
        if (allEmpty) continue;
        rects.push_back(getQuadRoi(uv[0], uv[1], uv[2], uv[3], W, H, mx, my));
    }
}

namespace {
// Moves each point of `poly` away from the polygon's centroid (the mean of its points) by
// `s` times its offset, truncated to whole pixels: s = 1 doubles the polygon about it.
void growAboutCentroid(std::vector<cv::Point>& poly, double s) {
    // The mean is taken over the points as listed, so the repeated first point of a closed outline
    // weighs twice. Example: with cx = 100 and s = 0.5, a point at x = 110 moves to 115.
    if (poly.empty()) return;
    double cx = 0.0, cy = 0.0;
    for (const cv::Point& p : poly) {
        cx += p.x;
        cy += p.y;
    }
    cx /= static_cast<double>(poly.size());
    cy /= static_cast<double>(poly.size());
    for (cv::Point& p : poly)
        p = cv::Point(static_cast<int>(p.x + s * (p.x - cx)), static_cast<int>(p.y + s * (p.y - cy)));
}
}  // namespace

// Scanline eraser. The edges of the grown polygons leave their x crossings in one map keyed by
// row; then, for each polygon, the rows between its first point and the point halfway along its
// list are cleared between the two smallest crossings. The polygons are taken by value because
// they are grown in place.
void ImgProcessCls::erasePolygons(std::vector<std::vector<cv::Point>> polygons, cv::Mat& mask, double s) {
    if (polygons.empty() || mask.empty()) return;
    for (std::vector<cv::Point>& poly : polygons) growAboutCentroid(poly, s);
    std::map<int, std::vector<int>> rows;
    for (const std::vector<cv::Point>& poly : polygons) {
        if (poly.size() < 2) continue;
        for (size_t i = 0; i + 1 < poly.size(); ++i) {
            const cv::Point& a = poly[i];
            const cv::Point& b = poly[i + 1];
            // U is the end with the larger y, so the row loop below runs upwards from L.y.
            const cv::Point U = (a.y >= b.y) ? a : b;
            const cv::Point L = (a.y >= b.y) ? b : a;
            // x is written as a function of y, which suits a walk over rows. The 1e-7 keeps a
            // horizontal edge from dividing by zero; such an edge then adds no row. Edge (10,
            // 0)-(20, 10) gives x = 15 at y = 5.
            const double slope = static_cast<double>(U.x - L.x) / (static_cast<double>(U.y - L.y) + 1e-7);
            const double intercept = U.x - U.y * slope;
            // U.y is left out, so a corner where the outline goes on in the same vertical
            // direction is entered once and not twice.
            for (int y = L.y; y < U.y; ++y) rows[y].push_back(static_cast<int>(y * slope + intercept));
        }
    }
    // Taken from the first polygon and used for the others too, so the outlines of one call should
    // have the same number of points. A closed lip outline has 13 points, so a = 6 picks landmark
    // 54, across from 48.
    const size_t a = polygons.front().size() / 2;
    for (const std::vector<cv::Point>& poly : polygons) {
        if (poly.empty()) continue;
        // The edge loop skips each edge's larger y, so the two points that bound the cleared rows
        // are entered here by themselves.
        rows[poly.front().y].push_back(poly.front().x);
        if (a < poly.size()) rows[poly[a].y].push_back(poly[a].x);
    }
    for (const std::vector<cv::Point>& poly : polygons) {
        if (poly.empty() || a >= poly.size()) continue;
        const int y0 = std::min(poly.front().y, poly[a].y), y1 = std::max(poly.front().y, poly[a].y);
        for (int y = y0; y < y1; ++y) {
            auto it = rows.find(y);
            // A row with fewer than two crossings has no span to clear.
            if (it == rows.end() || it->second.size() < 2) continue;
            std::vector<int> xs = it->second;
            std::sort(xs.begin(), xs.end());
            // The right end is exclusive: crossings 40 and 90 clear columns 40 to 89.
            fillRect(mask, cv::Rect(xs[0], y, xs[1] - xs[0], 1), 0);
        }
    }
}

void ImgProcessCls::eraseFilledPolygons(std::vector<std::vector<cv::Point>> polygons, cv::Mat& mask, double s) {
    if (mask.empty() || mask.type() != CV_8UC1) return;
    // One polygon at a time: where two slots' outlines overlap, both are filled.
    for (std::vector<cv::Point>& poly : polygons) {
        // Fewer than three points enclose no area.
        if (poly.size() < 3) continue;
        growAboutCentroid(poly, s);
        // fillPoly applies the even-odd rule across the contours of one call, so an overlap of two
        // outlines passed together would stay unfilled.
        const std::vector<std::vector<cv::Point>> one = {poly};
        cv::fillPoly(mask, one, cv::Scalar(0), cv::LINE_8);
    }
}

// Roots of a*t^2 + b*t + c; for positive a the larger one comes first, e.g. 1, -3, 2 gives about 2
// and 1. A negative discriminant yields NaN, which the caller has to test for. The 1e-7 keeps a =
// 0 from dividing by zero.
std::array<double, 2> ImgProcessCls::solveQuadratic(double a, double b, double c) {
    const double root = std::sqrt(b * b - 4.0 * a * c);
    return {(root - b) / (2.0 * a + 1e-7), (-b - root) / (2.0 * a + 1e-7)};
}

// Least-squares fit of x as a polynomial in y, not the usual y of x, with the constant term first
// in the result. For degree 2 the point (7, 3) gives the matrix row 1, 3, 9 and the right side 7.
std::vector<double> ImgProcessCls::polyfit(std::vector<cv::Point> points, int degree) {
    const int n = static_cast<int>(points.size());
    Eigen::MatrixXd A(n, degree + 1);
    Eigen::VectorXd b(n);
    for (int i = 0; i < n; ++i) {
        double power = 1.0;
        for (int k = 0; k <= degree; ++k) {
            A(i, k) = power;
            power *= points[static_cast<size_t>(i)].y;
        }
        b(i) = points[static_cast<size_t>(i)].x;
    }
    const Eigen::VectorXd c = A.colPivHouseholderQr().solve(b);
    return std::vector<double>(c.data(), c.data() + c.size());
}

// Clears a strip that follows a parabola fitted through five points, row by row. Curves with
// another number of points are skipped, since the positions 0, 2 and 4 are used as start, middle
// and end.
void ImgProcessCls::eraseCurveBands(std::vector<std::vector<cv::Point>> curves, cv::Mat& mask) {
    for (const std::vector<cv::Point>& P : curves) {
        if (P.size() != 5) continue;
        const std::vector<double> c = polyfit(P, 2);
        auto X = [&c](int y) { return c[0] + c[1] * y + c[2] * static_cast<double>(y) * y; };
        // Sideways bulge of the curve: how far the middle point lies from the midpoint of the
        // ends. It sets the strip's width, so a curve without bulge clears nothing. Ends at x =
        // 100 and 110 with the middle at 125 give g = 20.
        const double g = std::abs(P[2].x - (P[0].x + P[4].x) / 2.0);
        const bool falling = P[0].y > P[4].y;
        // The strip runs four rows past both ends of the curve.
        const int from = (falling ? P[4].y : P[0].y) - 4, to = (falling ? P[0].y : P[4].y) + 4;
        for (int y = from; y <= to; ++y) {
            // The strip is 2g wide but not centred on the curve. For g = 20 it covers 10 pixels
            // left and 30 right of it when the first point has the larger y, and 30 left and 10
            // right otherwise.
            const int x0 = static_cast<int>(X(y) - (falling ? 0.5 : 1.5) * g);
            fillRect(mask, cv::Rect(x0, y, static_cast<int>(2.0 * g), 1), 0);
        }
    }
}

// Each brow has five landmarks, as eraseCurveBands requires. In a slot where they all sit at (0,
// 0) the bulge is 0, so nothing is erased there.
void ImgProcessCls::eraseEyebrows(const MeshOperationCls& model, cv::Mat& mask, int n) {
    std::vector<std::vector<cv::Point>> first, second;
    for (int k = 0; k < n; ++k) {
        first.push_back(outline(model, {17, 18, 19, 20, 21}, k, false));
        second.push_back(outline(model, {22, 23, 24, 25, 26}, k, false));
    }
    eraseCurveBands(first, mask);
    eraseCurveBands(second, mask);
}

// Fits one ellipse per slot to the landmarks 0 to 16 and the forehead, fills part of it, keeps
// what `source` also marks and adds two blocks of `source` as they are. `destination` must come in
// zeroed and of the same size as `source`; noseBridge and ellipses are refilled, with entry k
// belonging to slot k.
void ImgProcessCls::getFaceEllipseMask(const MeshOperationCls& model, cv::Mat source, cv::Mat& destination,
                                       std::vector<cv::Point2f>& noseBridge, std::vector<cv::RotatedRect>& ellipses,
                                       int n) {
    noseBridge.clear();
    ellipses.clear();
    const float W = static_cast<float>(model.texture.width()), H = static_cast<float>(model.texture.height());
    std::vector<std::vector<cv::Point>> outlines;
    for (int k = 0; k < n; ++k) {
        glm::vec2 uv(0.0f);
        landmarkUV(model, 27, k, uv);
        noseBridge.emplace_back(W * uv.x, H * uv.y);
        // The list order fixes the positions used below: o[8] is landmark 8 and o[17] is the
        // forehead point.
        outlines.push_back(outline(model, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, kFmiForehead}, k,
                                   false));
    }
    for (int k = 0; k < n; ++k) {
        const std::vector<cv::Point>& o = outlines[static_cast<size_t>(k)];
        const cv::RotatedRect E = cv::fitEllipse(o);
        ellipses.push_back(E);
        // p and q are the squared half axes. With dx and dy measured from the centre, the rotated
        // ellipse is A*dy^2 + N*dx*dy + K*dx^2 + M = 0. At angle 0 with size 200 x 100, p = 10000
        // and q = 2500, so the column dx = 60 gives dy = -40 and 40.
        const double p = std::pow(E.size.width / 2.0, 2.0), q = std::pow(E.size.height / 2.0, 2.0);
        const double theta = E.angle * CV_PI / 180.0, s = std::sin(theta), c = std::cos(theta);
        const double A = s * s * q + c * c * p;
        const double N = (p - q) * (-2.0) * c * s;
        const double K = c * c * q + s * s * p;
        const double M = -p * q;
        // Fills just the columns between landmark 8 and the forehead point; the ellipse's parts
        // beyond them stay empty.
        const int x0 = std::min(o[8].x, o[17].x), x1 = std::max(o[8].x, o[17].x);
        for (int x = x0; x <= x1; ++x) {
            const double dx = x - E.center.x;
            std::array<double, 2> r = solveQuadratic(A, dx * N, dx * dx * K + M);
            if (!std::isfinite(r[0]) || !std::isfinite(r[1])) continue;  // the column misses the ellipse
            // The fill height is y1 - y0, which must not be negative, or fillRect would draw
            // nothing.
            if (r[0] > r[1]) std::swap(r[0], r[1]);
            const double y0 = r[0] + E.center.y, y1 = r[1] + E.center.y;
            fillRect(destination, cv::Rect(x, static_cast<int>(y0), 1, static_cast<int>(y1 - y0)), 255);
        }
    }
    // Until here the ellipse is solid; this keeps those of its pixels that the skin colour also
    // marks.
    cv::bitwise_and(destination, source, destination);
    const cv::Rect whole(0, 0, destination.cols, destination.rows);
    if (n >= 2) {
        // Upper half, left of slot 1's landmark 8: the skin-colour mask is taken over here without
        // regard to the ellipse. Slot 1 exists from n = 2 on.
        const cv::Rect R1 = cv::Rect(0, 0, outlines[1][8].x, destination.rows / 2) & whole;
        if (!R1.empty()) source(R1).copyTo(destination(R1));
    }
    if (n >= 1) {
        const int x = outlines[0][8].x;
        // Lower half, right of slot 0's landmark 8, less 10 pixels at the right and bottom. For
        // 1000 x 800 pixels and x = 400 this is columns 400 to 989 and rows 400 to 789.
        const cv::Rect R2 =
            cv::Rect(x, destination.rows / 2, destination.cols - x - 10, destination.rows / 2 - 10) & whole;
        if (!R2.empty()) source(R2).copyTo(destination(R2));
    }
}

// Uses the model's own texture size and skin data; skinData is dereferenced at once, so it must be
// set.
bool ImgProcessCls::skinRegionMask(MeshOperationCls& model) {
    return skinRegionMask(model, cv::Size(model.texture.width(), model.texture.height()), *model.skinData);
}

// Builds skin.skinRegionMat from skin.skinColorMat, which must have been computed for this texture
// beforehand. The outlines are scaled by model.texture, so textureSize has to agree with it. On
// false, the region of an earlier run is left in place.
bool ImgProcessCls::skinRegionMask(const MeshOperationCls& model, cv::Size textureSize, MeshSkinData& skin) {
    const int W = textureSize.width, H = textureSize.height;
    if (model.fmi.size() < static_cast<size_t>(kFmiCount) || W <= 0 || H <= 0) {
        LOG(ERROR) << "skinRegionMask: the model has no texture or no landmarks";
        return false;
    }
    if (skin.skinColorMat.rows != H || skin.skinColorMat.cols != W || skin.skinColorMat.type() != CV_8UC1) {
        LOG(ERROR) << "skinRegionMask: the skin-colour mask does not match the texture (run the skin detection)";
        return false;
    }
    const int n = slotCount();
    skin.skinRegionMat = cv::Mat::zeros(H, W, CV_8UC1);
    // This has to run before the erasing steps below: it writes skin pixels, and would bring back
    // whatever they had cleared.
    getFaceEllipseMask(model, skin.skinColorMat, skin.skinRegionMat, skin.noseBridgePts, skin.faceEllipses, n);
    std::vector<std::vector<cv::Point>> lips, nose;
    for (int k = 0; k < n; ++k) {
        lips.push_back(outline(model, {48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59}, k, true));
        // The nose: from the nostril wing 31 up to the ridge (29), down to the other wing
        // (35) and back along the nostrils' lower edge (34, 33, 32), doubled about its
        // middle so that the wings beside the nostrils go with it. It is filled whole: the
        // two wings often lie on one texture row, where a fill between their rows has none.
        if (slotHasMarks(model, {29, 31, 32, 33, 34, 35}, k))
            nose.push_back(outline(model, {31, 29, 35, 34, 33, 32}, k, false));
    }
    // A growth of 0.01 hardly widens the lips: a point 200 pixels from the middle moves by 2, one
    // nearer than 100 by at most one pixel.
    erasePolygons(lips, skin.skinRegionMat, 0.01);
    eraseFilledPolygons(nose, skin.skinRegionMat, 1.0);
    eraseEyebrows(model, skin.skinRegionMat, n);
    std::vector<cv::Rect2f> eyes;
    // Both calls append to `eyes`. The first two landmarks form one measured pair and the last two
    // the other, as getQuadRoi expects.
    getQuadRoisInTexture(model, eyes, {36, 39, 40, 38}, true, 50, 60);
    getQuadRoisInTexture(model, eyes, {42, 45, 46, 44}, true, 50, 60);
    for (const cv::Rect2f& r : eyes)
        fillRect(skin.skinRegionMat,
                 cv::Rect(static_cast<int>(std::nearbyint(r.x)), static_cast<int>(std::nearbyint(r.y)),
                          static_cast<int>(std::nearbyint(r.width)), static_cast<int>(std::nearbyint(r.height))),
                 0);
    return true;
}

// ---------------------------------------------------------------- blemish regions

namespace {
// True when every landmark names a vertex of the mesh; otherwise logs which one does not.
bool landmarksSet(const MeshOperationCls& m, std::initializer_list<int> marks, const char* what) {
    // Testing slot 0 is enough, because landmarkUV fails on the landmark or vertex number, which
    // does not depend on the slot. A position of (0, 0) still passes.
    for (int mark : marks) {
        glm::vec2 uv;
        if (!landmarkUV(m, mark, 0, uv)) {
            LOG(ERROR) << what << ": landmark " << mark << " is not set on the model";
            return false;
        }
    }
    return true;
}

// Texture pixel (trunc(W u), trunc(H v)) of the middle of two landmarks in slot k.
cv::Point middlePoint(const MeshOperationCls& m, int a, int b, int k) {
    glm::vec2 ua(0.0f), ub(0.0f);
    landmarkUV(m, a, k, ua);
    landmarkUV(m, b, k, ub);
    // The mean is taken in texture coordinates and truncated once after scaling: u = 0.25 and 0.75
    // in a texture 1000 wide give column 500.
    const glm::vec2 mid = (ua + ub) * 0.5f;
    return cv::Point(static_cast<int>(static_cast<float>(m.texture.width()) * mid.x),
                     static_cast<int>(static_cast<float>(m.texture.height()) * mid.y));
}

void fillPolygon(cv::Mat& mask, const std::vector<cv::Point>& polygon) {
    if (polygon.empty()) return;
    const std::vector<std::vector<cv::Point>> one = {polygon};
    cv::fillPoly(mask, one, cv::Scalar(255), cv::LINE_8);
}
}  // namespace

// Finds small dark spots in the green channel under the mask, draws them into `image` and returns
// how many have an area strictly between minArea and maxArea. Mode 0 draws a circle per spot, mode
// 1 its contour; other modes return 0 and draw nothing.
int ImgProcessCls::detectSpots(cv::Mat& image, const cv::Mat& mask, int minArea, int maxArea, int mode) {
    if (mode != 0 && mode != 1) return 0;
    if (image.empty() || (image.type() != CV_8UC3 && image.type() != CV_8UC4) || mask.type() != CV_8UC1 ||
        mask.size() != image.size()) {
        LOG(ERROR) << "detectSpots: needs an 8-bit colour image and a one-channel mask of its size";
        return 0;
    }
    cv::Mat masked;
    // Pixels outside the mask become 0 in the copy, and the picture itself stays untouched until
    // the drawing below.
    image.copyTo(masked, mask);
    cv::Mat green;
    cv::extractChannel(masked, green, 1);
    // A pixel turns 0 when it is at least 3 below the mean of its 21 x 21 surroundings, else 255:
    // with a mean of 120, 117 becomes 0 and 118 becomes 255. Comparing with the surroundings lets
    // uneven lighting pass.
    cv::adaptiveThreshold(green, green, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 21, 3);
    // Closing the white area removes dark specks too small to hold the 5 x 5 square, so pores and
    // noise do not become contours.
    cv::morphologyEx(green, green, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    std::vector<std::vector<cv::Point>> contours;
    // The skin is the white foreground here, so a dark spot shows up as the border of a hole.
    // RETR_LIST returns hole borders along with outer ones.
    cv::findContours(green, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
    const cv::Scalar blue(255, 0, 0, 0);
    int count = 0;
    std::vector<std::vector<cv::Point>> found;
    for (const std::vector<cv::Point>& c : contours) {
        const double area = cv::contourArea(c);
        if (!(area > minArea && area < maxArea)) continue;
        // Counted before the mode 0 test of the centre, so the result can be larger than the
        // number of circles drawn.
        ++count;
        if (mode == 0) {
            cv::Point2f centre;
            float radius = 0.0f;
            cv::minEnclosingCircle(c, centre, radius);
            // The centre of the enclosing circle can lie off the mask or even outside the picture,
            // so the bounds are tested before the mask is read.
            const int row = static_cast<int>(centre.y), col = static_cast<int>(centre.x);
            if (row >= 0 && col >= 0 && row < mask.rows && col < mask.cols && mask.at<uchar>(row, col) > 125)
                cv::circle(image, cv::Point(cvRound(centre.x), cvRound(centre.y)), 4, blue, 1, cv::LINE_8);
        } else {
            found.push_back(c);
        }
    }
    if (!found.empty()) cv::drawContours(image, found, -1, blue, 1, cv::LINE_8);
    return count;
}

// Runs detectSpots on each rectangle and returns the sum, then outlines the mask in green. A spot
// lying in two overlapping rectangles can be counted in both.
int ImgProcessCls::drawSpotsInRegions(cv::Mat& image, const cv::Mat& mask, const std::vector<cv::Rect2f>& rects,
                                      int minArea, int maxArea, int mode) {
    if (mask.size() != image.size() || mask.type() != CV_8UC1) {
        LOG(ERROR) << "drawSpotsInRegions: the region mask does not match the picture";
        return 0;
    }
    int sum = 0;
    for (const cv::Rect2f& r : rects) {
        cv::Rect roi(cvRound(r.x), cvRound(r.y), cvRound(r.width), cvRound(r.height));
        // image(roi) throws for a rectangle that reaches outside the picture, so it is clamped
        // first and dropped when nothing remains.
        clampRectToMat(image, roi);
        if (roi.width <= 0 || roi.height <= 0) continue;
        // `region` is a view on the picture's own pixels, which is how the marks drawn by
        // detectSpots end up in `image`.
        cv::Mat region = image(roi);
        sum += detectSpots(region, mask(roi), minArea, maxArea, mode);
    }
    std::vector<std::vector<cv::Point>> outline;
    cv::findContours(mask, outline, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);  // reads, never writes, the mask
    // Drawn after the detection, since green lines in the picture would disturb the green channel
    // that detectSpots reads.
    cv::drawContours(image, outline, -1, cv::Scalar(0, 255, 0, 0), 1, cv::LINE_8);
    return sum;
}

// Fills the face outline in the first two slots and then passes three groups of rectangles to
// eraseRectsInMask. `image` gives just the mask's size, while the outlines are scaled by
// mesh.texture, so the two should be equally large. Without a texture or a landmark the mask is
// returned all zero.
cv::Mat& ImgProcessCls::getPatchesMask(cv::Mat& result, const cv::Mat& image, const MeshOperationCls& mesh) {
    result = cv::Mat::zeros(image.rows, image.cols, CV_8UC1);
    if (mesh.texture.isNull() ||
        !landmarksSet(mesh, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 26, 17}, "getPatchesMask"))
        return result;
    for (int k = 0; k < 2; ++k)
        fillPolygon(result, outline(mesh, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 26, 17}, k, false));
    for (const std::vector<int>& quad : {std::vector<int>{17, 21, 19, 41}, std::vector<int>{22, 26, 24, 47},
                                         std::vector<int>{39, 42, kFmiForehead, 8}}) {
        std::vector<cv::Rect2f> rects;
        // The 0 makes the vertical margin equal to the horizontal one, 10 pixels.
        getQuadRoisInTexture(mesh, rects, quad, true, 10, 0);
        eraseRectsInMask(rects, result);
    }
    return result;
}

cv::Mat ImgProcessCls::getPimplesMask(const MeshOperationCls& mesh) {
    // 32-bit textures are read where they lie (the held copy keeps the pixels alive even if
    // the model's texture is replaced meanwhile); other formats are converted first.
    const QImage held = mesh.texture;
    if (held.format() == QImage::Format_RGB32 || held.format() == QImage::Format_ARGB32)
        return getPimplesMask(mesh, QImage2cvMat(held));
    return getPimplesMask(mesh, bgraCopy(held));
}

// Combines two sources: the polygon of landmarks 1 to 15 and, in a band above it, the skin reached
// by flood fills from the forehead and temple. Lips, nose and eyes are cleared last. Early
// failures return a zero mask. Landmarks are scaled by mesh.texture, so `texture` has to be of
// that size.
cv::Mat ImgProcessCls::getPimplesMask(const MeshOperationCls& mesh, const cv::Mat& texture) {
    const int W = texture.cols, H = texture.rows;
    cv::Mat result;
    ensureShape(result, std::max(H, 0), std::max(W, 0), CV_8UC1);
    result.setTo(cv::Scalar(0));
    if (W <= 0 || H <= 0) {
        LOG(ERROR) << "getPimplesMask: the model has no texture";
        return result;
    }
    const cv::Mat& skinColour = mesh.skinData->skinColorMat;
    if (skinColour.rows != H || skinColour.cols != W || skinColour.type() != CV_8UC1) {
        LOG(ERROR) << "getPimplesMask: the skin-colour mask does not match the texture (run the skin detection)";
        return result;
    }
    if (!landmarksSet(mesh, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 24, 26, 27, 31, 33, 35,
                             36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56,
                             57, 58, 59, kFmiForehead},
                      "getPimplesMask"))
        return result;
    const int n = slotCount();

    if (texture.type() != CV_8UC3 && texture.type() != CV_8UC4) {
        LOG(ERROR) << "getPimplesMask: the picture is not an 8-bit colour image";
        return result;
    }
    // The work matrices of this thread, kept for the next texture of the same size: a first
    // write to fresh memory costs more than the passes themselves.
    thread_local PimpleWork work;
    cv::Mat bgr;
    if (texture.channels() == 4) {
        ensureShape(work.bgr, H, W, CV_8UC3);
        cv::cvtColor(texture, work.bgr, cv::COLOR_BGRA2BGR);
        bgr = work.bgr;
    } else {
        // Shares the caller's pixels without a copy; the blur reads them and writes elsewhere.
        bgr = texture;
    }
    // Into a matrix of its own: OpenCV's blur in place copies the image first and takes a
    // path several times slower.
    cv::Mat& blurred = work.blurred;
    ensureShape(blurred, H, W, CV_8UC3);
    cv::GaussianBlur(bgr, blurred, cv::Size(7, 7), 2.0);

    // Fills may not enter pixels without skin colour, nor leave the image: a frame of 255
    // around the inverted skin-colour mask.
    cv::Mat& barrier = work.barrier;
    ensureShape(barrier, H + 2, W + 2, CV_8UC1);
    barrier.row(0).setTo(cv::Scalar(255));
    barrier.row(H + 1).setTo(cv::Scalar(255));
    barrier.col(0).setTo(cv::Scalar(255));
    barrier.col(W + 1).setTo(cv::Scalar(255));
    // A view on the barrier without its frame. It already has the size and type that bitwise_not
    // writes, so the result lands in `barrier` itself: skin 255 becomes 0, open to the fills, and
    // 0 becomes 255, closed.
    cv::Mat inside = barrier(cv::Rect(1, 1, W, H));
    cv::bitwise_not(skinColour, inside);
    const cv::Scalar fillColour(0, 0, 255), diff(50, 50, 50);
    // Four neighbours, and each pixel is compared with the seed and not with the pixel next to it,
    // so the fill cannot creep along slow shading. A seed channel of 180 admits 130 to 230.
    const int flags = 4 | cv::FLOODFILL_FIXED_RANGE;
    const cv::Rect whole(0, 0, W, H);
    auto fillFrom = [&](const cv::Point& seed) {
        if (!whole.contains(seed)) {
            LOG(ERROR) << "getPimplesMask: seed (" << seed.x << ", " << seed.y << ") lies outside the texture";
            return;
        }
        // Filled pixels turn pure red in `blurred` and are also marked in `barrier`, so the fills
        // do not enter one another's area, and a seed on a closed pixel fills nothing.
        cv::floodFill(blurred, barrier, seed, fillColour, nullptr, diff, diff, flags);
    };
    for (int k = 0; k < n; ++k) {
        fillFrom(middlePoint(mesh, 24, kFmiForehead, k));
        glm::vec2 u16(0.0f), u0(0.0f);
        landmarkUV(mesh, 16, k, u16);
        landmarkUV(mesh, 0, k, u0);
        // Of the landmarks 16 and 0, the one with the larger v in this slot decides which temple
        // gets the seed: v = 0.7 for 16 and 0.4 for 0 choose the middle of 26 and 16.
        fillFrom(u16.y > u0.y ? middlePoint(mesh, 26, 16, k) : middlePoint(mesh, 17, 0, k));
    }
    cv::Mat& skin = work.skin;
    ensureShape(skin, H, W, CV_8UC1);
    // Collects the fill colour left by fillFrom; blue and green must be exactly 0.
    cv::inRange(blurred, cv::Scalar(0, 0, 254), cv::Scalar(0, 0, 255), skin);
    // The background reached from the left and right edges becomes kBackground; what stays 0
    // is enclosed, so the filled skin with its holes is everything but the background.
    constexpr uchar kBackground = 128;
    // A pixel reached by an earlier fill is 128 by now and is skipped, so a background area is
    // filled once however many edge rows it touches.
    for (int r = 0; r < H; ++r) {
        if (skin.at<uchar>(r, 0) == 0)
            cv::floodFill(skin, cv::Point(0, r), cv::Scalar(kBackground), nullptr, 0, 0, 4);
        if (skin.at<uchar>(r, W - 1) == 0)
            cv::floodFill(skin, cv::Point(W - 1, r), cv::Scalar(kBackground), nullptr, 0, 0, 4);
    }
    // Filled skin (255) and enclosed holes (0) both differ from 128 and become 255; the background
    // becomes 0. Spots that stopped the flood fill are thereby part of the mask again.
    cv::compare(skin, cv::Scalar(kBackground), skin, cv::CMP_NE);

    cv::Mat& band = work.band;
    ensureShape(band, H, W, CV_8UC1);
    // The matrix may still hold the band of the previous texture.
    band.setTo(cv::Scalar(0));
    for (int k = 0; k < 2; ++k) {
        fillPolygon(result, outline(mesh, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, k, false));
        const cv::Point p45 = outlinePoint(mesh, 45, k), p16 = outlinePoint(mesh, 16, k);
        const cv::Point p36 = outlinePoint(mesh, 36, k), p0 = outlinePoint(mesh, 0, k);
        // The two corners toward the eyes are built from mixed coordinates: the column of 45 or 36
        // with the row of 16 or 0.
        fillPolygon(band, {cv::Point(p45.x, p16.y), cv::Point(p36.x, p0.y), p0, outlinePoint(mesh, 1, k),
                           outlinePoint(mesh, 15, k), p16});
    }
    // Inside the band this overwrites the result, zeros included, so there the flooded skin
    // decides, and elsewhere the polygon stays. The erasing steps must follow, or the copy could
    // restore what they cleared.
    skin.copyTo(result, band);

    std::vector<std::vector<cv::Point>> lips, nose;
    for (int k = 0; k < n; ++k) {
        lips.push_back(outline(mesh, {48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59}, k, true));
        nose.push_back(outline(mesh, {31, 27, 35, 33}, k, true));
    }
    erasePolygons(lips, result, 0.5);
    erasePolygons(nose, result, 1.0);
    for (int k = 0; k < n; ++k) {
        for (const std::vector<cv::Point>& eye : {outline(mesh, {36, 37, 38, 39, 40, 41}, k, false),
                                                  outline(mesh, {42, 43, 44, 45, 46, 47}, k, false)}) {
            const cv::Rect box = cv::boundingRect(eye);
            if (box.width < 2 || box.height < 2) continue;  // an empty slot: no eye there
            try {
                cv::RotatedRect e = cv::fitEllipse(eye);
                // fitEllipse gives the shorter axis as width, so the opening of the eye grows more
                // than its length: 20 x 60 becomes 50 x 108.
                e.size.width *= 2.5f;
                e.size.height *= 1.8f;
                cv::ellipse(result, e, cv::Scalar(0), cv::FILLED, cv::LINE_8);
            } catch (const cv::Exception& ex) {
                // A failed fit is logged and leaves that eye unerased; the rest of the mask is
                // still returned.
                LOG(ERROR) << "getPimplesMask: no ellipse fits the eye of slot " << k << ": " << ex.what();
            }
        }
    }
    return result;
}

// Both lists repeat their first landmark at the end, so the outline built from them is closed. The
// lists are static, so the returned reference stays valid.
const std::vector<int>& ImgProcessCls::faceSkinOutlineMarks(bool side) {
    static const std::vector<int> right = {9, 10, 11, 12, 13, 14, 15, 16, 26, 45, 46, 47, 42, 35, 54, 9};
    static const std::vector<int> left = {0, 1, 2, 3, 4, 5, 6, 7, 48, 31, 39, 40, 41, 36, 17, 0};
    return side ? right : left;
}

void ImgProcessCls::getFaceSkinMask(cv::Mat& result, const std::vector<cv::Point>& outline, int width, int height) {
    result = cv::Mat::zeros(std::max(height, 0), std::max(width, 0), CV_8UC1);
    if (result.empty() || outline.empty()) return;
    fillPolygon(result, outline);
    // Removes about 50 pixels along the outline and drops parts too narrow for the ellipse; the
    // dilation then gives about 20 back, leaving the edge some 30 pixels further in.
    cv::erode(result, result, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(100, 100)));
    cv::dilate(result, result, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(40, 40)));
}

// Appends a square around the vertex for each used slot. halfSize is also an output: for the M
// face type it is halved in the caller's variable, before the vertex is checked, so reusing that
// variable in another call halves it again.
void ImgProcessCls::getVertexRoisInTexture(const MeshOperationCls& mesh, std::vector<cv::Rect2f>& rects, int vertex,
                                           int& halfSize) {
    if (BodyPartChooseBackends::isMFaceType()) halfSize /= 2;
    if (vertex < 0 || static_cast<size_t>(vertex) >= mesh.verts.size()) {
        LOG(ERROR) << "getVertexRoisInTexture: vertex " << vertex << " is not a vertex of the model";
        return;
    }
    const float W = static_cast<float>(mesh.texture.width()), H = static_cast<float>(mesh.texture.height());
    const float h = static_cast<float>(halfSize);
    for (int k = 0; k < 4; ++k) {
        const glm::vec2 uv = mesh.verts[static_cast<size_t>(vertex)].uvs[k];
        if (uv.x < kEmptyUV && uv.y < kEmptyUV) continue;
        // The square is moved inside at the left and top and cut at the right and bottom: W =
        // 1000, u = 0.99 and h = 40 give x = 950 and a width of 50 instead of 80.
        const float x = std::max(W * uv.x - h, 0.0f), y = std::max(H * uv.y - h, 0.0f);
        const float w = x + 2.0f * h > W ? W - x : 2.0f * h;
        const float ht = y + 2.0f * h > H ? H - y : 2.0f * h;
        rects.emplace_back(x, y, w, ht);
    }
}

// Gives the two rectangles the same width and height without moving their origins; lists of
// another length are left alone.
void ImgProcessCls::alignRectPairSize(std::vector<cv::Rect2f>& rects, const MeshOperationCls& mesh) {
    if (rects.size() != 2) return;
    const float W = static_cast<float>(mesh.texture.width()), H = static_cast<float>(mesh.texture.height());
    // One extent (origin and size members) of the pair: the smaller takes the larger, cut at
    // the texture's edge `limit`, the other following the cut.
    auto align = [&rects](float cv::Rect2f::*origin, float cv::Rect2f::*size, float limit) {
        cv::Rect2f& a = rects[0];
        cv::Rect2f& b = rects[1];
        if (a.*size == b.*size) return;
        // Both references are chosen before a size changes, since the comparison would no longer
        // tell the two apart afterwards.
        cv::Rect2f& grown = a.*size < b.*size ? a : b;
        cv::Rect2f& other = a.*size < b.*size ? b : a;
        grown.*size = other.*size;
        if (grown.*origin + grown.*size > limit) {
            // Example with limit 1000: x = 900, width 60 beside x = 100, width 150. The first
            // grows to 150, would end at 1050 and is cut to 100, and the second shrinks to 100 as
            // well.
            grown.*size = limit - grown.*origin;
            other.*size = grown.*size;
        }
    };
    align(&cv::Rect2f::x, &cv::Rect2f::width, W);
    align(&cv::Rect2f::y, &cv::Rect2f::height, H);
}
