/*
 * Finds the E-line of a face and the frontmost point of its chin in a grey side view, working in
 * pixel columns and rows. Landmarks pick bands of rows, each band gives a curve of mask pixels,
 * and the nose and chin curves give the tangent from which the lip and fold points are measured.
 * The bands must be searched in the order given, since two of them take a limit from a point found
 * earlier. Extending a segment is separate 3D arithmetic.
 */
#include "sideprofileimage.h"

#include <easylogging++.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>

#include "core/image/imgprocesscls.h"

namespace {

using Pt2 = ImgProcessCls::Pt2;

std::vector<Pt2> rows(const cv::Mat& grey, int a, int b) {
    std::vector<Pt2> out;
    for (const cv::Point& p : ImgProcessCls::getPtsOfMaskRows(grey, a, b)) out.push_back({float(p.x), float(p.y)});
    return out;
}

// True when no curve point has a larger row than the line through p and q at its column; p and q
// are skipped so that rounding cannot reject them. With p = (10, 100) and q = (20, 40) the line is
// at row 64 in column 16, so (16, 70) fails and (16, 60) passes.
bool holds(const std::vector<Pt2>& curve, const Pt2& p, const Pt2& q) {
    for (const Pt2& t : curve) {
        if (t == p || t == q) continue;
        const float value = t[1] - ((t[0] - q[0]) / (p[0] - q[0]) * (p[1] - q[1]) + q[1]);
        if (value > 0.0f) return false;
    }
    return true;
}

glm::vec2 rounded(const Pt2& p) { return {std::nearbyint(p[0]), std::nearbyint(p[1])}; }

bool insideRows(const cv::Mat& grey, int row) { return row >= 0 && row < grey.rows; }

}  // namespace

SideProfileELine sideProfileELine(const cv::Mat& grey, const std::vector<glm::vec2>& P) {
    SideProfileELine r;
    // Changes r itself, so farthest can ignore the returned copy. Points found before a failure
    // stay filled in, so ok must be read first.
    auto fail = [&r](const QString& why) {
        r.ok = false;
        r.failure = why;
        LOG(WARNING) << "calRickettsLine: " << why.toStdString() << "; nothing written";
        return r;
    };
    if (grey.empty() || grey.type() != CV_8UC1) return fail("no grey side image");
    if (P.size() < 70) return fail(QString("%1 landmark positions").arg(P.size()));
    for (int k : {8, 30, 33, 51, 57, 62}) {
        const glm::vec2 p = P[size_t(k)];
        // NaN needs its own test: comparisons with it are false, so the range checks alone would
        // let it reach the int conversions.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || p.x < 0 || p.x >= float(grey.cols) || p.y < 0 ||
            p.y >= float(grey.rows))
            return fail(QString("landmark %1 lies outside the view").arg(k));
    }
    // Mirrors the row of 51 about that of 57: 230 and 200 give 170. This can leave the image even
    // when both landmarks are inside.
    const int chinTop = int(P[57].y - P[51].y + P[57].y);
    if (!insideRows(grey, chinTop)) return fail("the chin band leaves the view");
    const std::vector<Pt2> chin = rows(grey, chinTop, int(P[8].y));
    const std::vector<Pt2> nose = rows(grey, int(P[30].y), int(P[33].y));
    if (chin.empty() || nose.empty()) return fail(chin.empty() ? "the chin curve is empty" : "the nose curve is empty");
    const std::vector<Pt2> line = ImgProcessCls::getTangentLineOfTwoCurves(nose, chin, false);
    if (!holds(nose, line[0], line[1]) || !holds(chin, line[0], line[1]))
        return fail("the nose and chin curves have no common tangent");
    if (line[0][1] == line[1][1]) return fail("the E-line is horizontal");
    r.points[0] = {line[0][0], line[0][1]};
    r.points[1] = {line[1][0], line[1][1]};
    auto farthest = [&](int a, int b, int mode, const char* what, glm::vec2& out) {
        const std::vector<Pt2> curve = rows(grey, a, b);
        if (curve.empty()) {
            fail(QString("the band of the %1 is empty").arg(what));
            return false;
        }
        out = rounded(ImgProcessCls::getFarthestPtFromLine(line, curve, mode));
        return true;
    };
    if (!farthest(int(P[30].y), int(P[51].y), 0, "subnasal point", r.points[2])) return r;
    if (!farthest(int(r.points[2].y), int(P[62].y), 1, "upper lip", r.points[3])) return r;
    if (!farthest(int(P[62].y), int(P[57].y), 1, "lower lip", r.points[4])) return r;
    if (!farthest(int(P[57].y), int(r.points[1].y), 0, "mentolabial point", r.points[5])) return r;
    for (int k = 0; k < 4; ++k) {
        // Feet are taken from the rounded profile points, so foot 6 + k belongs to the stored
        // point 2 + k.
        const auto [side, foot] = ImgProcessCls::getPtMinDistLine2Pt(line, {r.points[size_t(2 + k)].x, r.points[size_t(2 + k)].y});
        r.sides[size_t(k)] = side;
        r.points[size_t(6 + k)] = rounded(foot);
    }
    r.ok = true;
    return r;
}

std::optional<glm::ivec2> sideProfileChinFront(const cv::Mat& grey, const std::vector<glm::vec2>& P) {
    if (grey.empty() || grey.type() != CV_8UC1 || P.size() < 70) return std::nullopt;
    for (int k : {8, 57}) {
        const glm::vec2 p = P[size_t(k)];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || p.x < 0 || p.x >= float(grey.cols) || p.y < 0 ||
            p.y >= float(grey.rows)) {
            LOG(WARNING) << "calChinFrontPt: landmark " << k << " lies outside the view";
            return std::nullopt;
        }
    }
    // Rows 200 (57) and 140 (8) give a start of 180.
    const int start = int(P[57].y + (P[8].y - P[57].y) / 3.0f);
    const int stop = int(P[8].y);
    std::vector<glm::ivec2> found;
    for (const cv::Point& p : ImgProcessCls::getPtsOfMaskRows(grey, start, stop)) found.emplace_back(p.x, p.y);
    // The added pixels also keep the list non-empty, which dereferencing min_element requires.
    if (found.size() <= 2) {
        found.emplace_back(int(P[8].x), int(P[8].y));
        found.emplace_back(int(P[57].x), int(P[57].y));
    }
    return *std::min_element(found.begin(), found.end(),
                             [](const glm::ivec2& a, const glm::ivec2& b) { return a.x < b.x; });
}

void extendSegmentEnds(std::vector<glm::vec3>& points) {
    if (points.size() < 2) return;
    // Taken before either end moves, so both shift by half the original length: x = 10 and 4
    // become 13 and 1.
    const glm::vec3 d = points[0] - points[1];
    points[0] += 0.5f * d;
    points[1] -= 0.5f * d;
}
