/*
 * Finds the line touching nose and chin on a face profile, then four points between them and their
 * feet on that line. The constructors run everything through build: the section is flattened to
 * (x, y) and reduced to its front envelope, findELine sets the line, sampleLipPoints searches
 * bands against it, and liftTo3D and buildDrawPoints turn the results into 3D. Each stage reads
 * members filled by the one before, so the order is fixed. The first failure stops the chain, and
 * valid_ becomes true after the last stage.
 */
#include "profilesampler.h"

#include "core/image/imgprocesscls.h"
#include "core/mesh/meshoperationcls.h"

#include <easylogging++.h>

#include <algorithm>
#include <cmath>

namespace {
bool strictlyBetween(float v, float lo, float hi) { return v > lo && v < hi; }

// Side value of the tangent test for the line through p and q (see ImgProcessCls).
bool tangentHolds(const std::vector<ProfileSampler::Pt2>& curve, const ProfileSampler::Pt2& p,
                  const ProfileSampler::Pt2& q) {
    // A point's value is its y minus the line's y at the same x, so the line is a tangent when no
    // curve point lies on its larger-y side. For a line through (10, 0) and (0, 10), point (5, 4)
    // gives -1 and passes, (5, 7) gives 2 and fails. The two touching points are skipped, since
    // rounding could lift them just above zero.
    for (const auto& t : curve) {
        if (t == p || t == q) continue;
        const float value = t[1] - ((t[0] - q[0]) / (p[0] - q[0]) * (p[1] - q[1]) + q[1]);
        if (value > 0.0f) return false;
    }
    return true;
}
}  // namespace

ProfileSampler::ProfileSampler(const std::vector<glm::vec3>& sectionPoints, const std::vector<glm::vec3>& landmarks)
    : section(sectionPoints) {
    build(landmarks);
}

ProfileSampler::ProfileSampler(const std::vector<glm::vec3>& sectionPoints, const MeshOperationCls* m)
    : model(m), section(sectionPoints) {
    // A null model becomes an empty landmark list, which build turns into an ordinary failure. The
    // pointer is stored but not owned.
    build(m ? m->fmiCoords : std::vector<glm::vec3>());
}

void ProfileSampler::fail(const QString& why) {
    valid_ = false;
    failure_ = why;
    LOG(WARNING) << "profile sampler: " << why.toStdString() << "; no E-line";
}

void ProfileSampler::build(const std::vector<glm::vec3>& landmarks) {
    // Runs before the checks, so the flat profile, the front profile and the mean z are filled
    // even when the sampler ends up invalid.
    toProfile();
    if (landmarks.size() < 70) {
        fail(QString("%1 landmark positions").arg(landmarks.size()));
        return;
    }
    for (int k : {8, 30, 33, 51, 57, 62})
        if (!std::isfinite(landmarks[size_t(k)].y)) {
            fail(QString("landmark %1 has no position").arg(k));
            return;
        }
    if (sagittalProfile.size() < 2) {
        fail("the section is empty");
        return;
    }
    // A failed stage leaves its partial results in the members; eLine, for one, is set before its
    // tangent test. Readers must therefore ask valid() first.
    if (!findELine(landmarks)) return;
    if (!sampleLipPoints(landmarks)) return;
    liftTo3D();
    buildDrawPoints();
    valid_ = true;
}

void ProfileSampler::toProfile() {
    // Summed in double so that many float values do not lose precision in the mean.
    double sum = 0.0;
    sagittalProfile.clear();
    sagittalProfile.reserve(section.size());
    for (const glm::vec3& p : section) {
        sagittalProfile.push_back({p.x, p.y});
        sum += p.z;
    }
    meanLateral = section.empty() ? 0.0f : float(sum / double(section.size()));
    frontProfile = frontEnvelope(sagittalProfile);
}

std::vector<ProfileSampler::Pt2> ProfileSampler::segmentsInHeightBand(const std::vector<Pt2>& poly, float a, float b) {
    std::vector<Pt2> out;
    const float lo = std::min(a, b), hi = std::max(a, b);
    for (size_t k = 0; 2 * k + 1 < poly.size(); ++k) {
        const Pt2& p = poly[2 * k];
        const Pt2& q = poly[2 * k + 1];
        // A segment that crosses a bound is dropped whole, not clipped. In a band from 10 to 20,
        // ends at 12 and 18 stay, ends at 18 and 21 go.
        if (strictlyBetween(p[1], lo, hi) && strictlyBetween(q[1], lo, hi)) {
            out.push_back(p);
            out.push_back(q);
        }
    }
    return out;
}

std::vector<ProfileSampler::Pt2> ProfileSampler::segmentsInFootBand(const std::vector<Pt2>& poly,
                                                                    const std::vector<Pt2>& line, float a, float b) {
    std::vector<Pt2> out;
    const float lo = std::min(a, b), hi = std::max(a, b);
    for (size_t k = 0; 2 * k + 1 < poly.size(); ++k) {
        const Pt2& p = poly[2 * k];
        const Pt2& q = poly[2 * k + 1];
        // The band is measured along the line: what counts is the height of each end's foot on it,
        // which differs from the end's own height when the line is tilted.
        const Pt2 fp = ImgProcessCls::getPtMinDistLine2Pt(line, p).second;
        const Pt2 fq = ImgProcessCls::getPtMinDistLine2Pt(line, q).second;
        if (strictlyBetween(fp[1], lo, hi) && strictlyBetween(fq[1], lo, hi)) {
            out.push_back(p);
            out.push_back(q);
        }
    }
    return out;
}

std::vector<ProfileSampler::Pt2> ProfileSampler::frontEnvelope(const std::vector<Pt2>& poly) {
    std::vector<Pt2> out;
    out.reserve(poly.size());
    for (size_t k : frontEnvelopeSegments(poly)) {
        out.push_back(poly[2 * k]);
        out.push_back(poly[2 * k + 1]);
    }
    return out;
}

std::vector<size_t> ProfileSampler::frontEnvelopeSegments(const std::vector<Pt2>& poly) {
    const size_t n = poly.size() / 2;
    struct Seg {
        float yLo, yHi, x0, y0, x1, y1;
    };
    std::vector<Seg> segs(n);
    for (size_t k = 0; k < n; ++k) {
        const Pt2& p = poly[2 * k];
        const Pt2& q = poly[2 * k + 1];
        segs[k] = {std::min(p[1], q[1]), std::max(p[1], q[1]), p[0], p[1], q[0], q[1]};
    }
    // x of a segment at height y (its forward end when it runs along y = const).
    auto xAt = [](const Seg& s, float y) {
        const float dy = s.y1 - s.y0;
        // A segment of constant y would divide by zero below, so its forward end stands for it.
        if (std::fabs(dy) < 1e-9f) return std::max(s.x0, s.x1);
        // Callers pass a y inside the segment's range, so this interpolates. From (10, 0) to (20,
        // 10), y 4 gives t 0.4 and x 14.
        const float t = (y - s.y0) / dy;
        return s.x0 + t * (s.x1 - s.x0);
    };
    // Segments by lower height, so the candidates at a height are a prefix of the list.
    std::vector<size_t> order(n);
    for (size_t k = 0; k < n; ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return segs[a].yLo < segs[b].yLo; });
    std::vector<float> sortedLo(n);
    for (size_t k = 0; k < n; ++k) sortedLo[k] = segs[order[k]].yLo;

    std::vector<size_t> out;
    out.reserve(n);
    for (size_t k = 0; k < n; ++k) {
        const Seg& s = segs[k];
        // Visibility is decided at the middle of the segment alone, so a partly covered segment is
        // kept or dropped whole.
        const float y = 0.5f * (s.y0 + s.y1);
        const float own = 0.5f * (s.x0 + s.x1);
        bool hidden = false;
        // Counts the segments that start at or below this y. Later ones in the sorted list start
        // above it and cannot cross it, so the scan ends there.
        const size_t end = size_t(std::upper_bound(sortedLo.begin(), sortedLo.end(), y) - sortedLo.begin());
        for (size_t i = 0; i < end && !hidden; ++i) {
            const size_t j = order[i];
            if (j == k || segs[j].yHi < y) continue;
            // The margin lets duplicates and touching neighbours both survive. A segment at x -80
            // is hidden by one at x 100 crossing the same height; two at x 100 do not hide each
            // other.
            if (xAt(segs[j], y) > own + 1e-4f) hidden = true;
        }
        // The outer loop runs over k and not over the sorted order, which keeps the numbers
        // ascending.
        if (!hidden) out.push_back(k);
    }
    return out;
}

bool ProfileSampler::findELine(const std::vector<glm::vec3>& L) {
    const std::vector<Pt2> noseCurve = segmentsInHeightBand(frontProfile, L[33].y, L[30].y);
    // The chin band starts as far below landmark 57 as that lies below 62. With 62 at y 60, 57 at
    // 70 and 8 at 110, it runs from 80 to 110.
    const std::vector<Pt2> chinCurve = segmentsInHeightBand(frontProfile, 2.0f * L[57].y - L[62].y, L[8].y);
    if (noseCurve.empty() || chinCurve.empty()) {
        fail(noseCurve.empty() ? "no section segment between the nose tip and the nose base"
                               : "no section segment at chin height");
        return false;
    }
    eLine = ImgProcessCls::getTangentLineOfTwoCurves(noseCurve, chinCurve, false);
    // The returned line is tested against both curves before use, because later bands and
    // distances all rest on it being a common tangent.
    if (!tangentHolds(noseCurve, eLine[0], eLine[1]) || !tangentHolds(chinCurve, eLine[0], eLine[1])) {
        fail("the nose and chin curves have no common tangent");
        return false;
    }
    // The line's two points take slots 0 and 1, so the profile points start at slot 2.
    samplePoints = eLine;
    return true;
}

bool ProfileSampler::sampleLipPoints(const std::vector<glm::vec3>& L) {
    const Pt2 n = eLine[0], k = eLine[1];
    auto search = [&](const std::vector<Pt2>& band, int mode, const char* what, Pt2& out) {
        if (band.empty()) {
            fail(QString("no section segment in the band of the %1").arg(what));
            return false;
        }
        out = ImgProcessCls::getFarthestPtFromLine(eLine, band, mode);
        return true;
    };
    Pt2 q0, q1, q2, q3;
    if (!search(segmentsInHeightBand(frontProfile, L[30].y, L[51].y), 0, "subnasal point", q0)) return false;
    if (!search(segmentsInFootBand(frontProfile, eLine, q0[1], L[62].y), 1, "upper lip", q1)) return false;
    // The mentolabial point is searched before the lower lip because its height bounds the lower
    // lip's band, just as the subnasal point bounds the upper lip's.
    if (!search(segmentsInFootBand(frontProfile, eLine, k[1], L[57].y), 0, "mentolabial point", q3)) return false;
    if (!search(segmentsInFootBand(frontProfile, eLine, q3[1], L[62].y), 1, "lower lip", q2)) return false;
    (void)n;
    // Stored from top to bottom, not in the order found; the draw order in buildDrawPoints counts
    // on these slots.
    samplePoints.push_back(q0);
    samplePoints.push_back(q1);
    samplePoints.push_back(q2);
    samplePoints.push_back(q3);
    sidesOfELine.clear();
    for (int i = 0; i < 4; ++i) {
        // Point i sits in slot 2 + i and its foot is appended to slot 6 + i, so reading and
        // appending do not collide.
        const auto [side, foot] = ImgProcessCls::getPtMinDistLine2Pt(eLine, samplePoints[size_t(2 + i)]);
        sidesOfELine.push_back(side);
        samplePoints.push_back(foot);
    }
    return true;
}

void ProfileSampler::liftTo3D() {
    liftedPoints.clear();
    for (const Pt2& p : samplePoints) liftedPoints.emplace_back(p[0], p[1], meanLateral);
}

void ProfileSampler::buildDrawPoints() {
    drawingPoints.clear();
    // Lists the line first and then each profile point next to its foot, so that consecutive pairs
    // form segments.
    for (int i : {0, 1, 2, 6, 3, 7, 4, 8, 5, 9}) drawingPoints.push_back(liftedPoints[size_t(i)]);
    // Taken before either end moves, so both are shifted by the same amount. With N at y 0 and K
    // at y 80, d is -80 and the ends move to -40 and 120.
    const glm::vec3 d = drawingPoints[0] - drawingPoints[1];
    drawingPoints[0] += d * 0.5f;
    drawingPoints[1] -= d * 0.5f;
}
