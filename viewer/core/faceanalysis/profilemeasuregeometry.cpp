/*
 * Measures five nose distances on plane cuts of a face mesh. Each step picks a plane from the
 * landmarks, gets the cut through the caller's section callback, reduces it to its front envelope
 * and searches that for its end points. measureNoseProfile checks the input once and then runs the
 * five steps; the steps index landmarks up to 69 without a check of their own, so a direct caller
 * must supply 70. They share the 20-point output, each with its own index range, and write to it
 * after their searches have succeeded.
 */
#include "profilemeasuregeometry.h"

#include <easylogging++.h>

#include <cfloat>
#include <cmath>
#include <optional>

#include "core/geometry/geometryhelpers.h"
#include "profilesampler.h"

namespace {

bool finite(const glm::vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// A current list shorter than 70 falls back to L. Behind measureNoseProfile that can be just the
// empty list, since other short lists are rejected there.
const std::vector<glm::vec3>& currentOf(const ProfileMeasureInput& in) {
    return in.currentLandmarks.size() >= 70 ? in.currentLandmarks : in.landmarks;
}

std::vector<glm::vec3> frontSection(const ProfileMeasureInput& in, const glm::vec3& normal, const glm::vec3& point,
                                    int along) {
    // Without a callback the section is empty, which the steps report as nothing to measure;
    // calling an empty std::function would throw instead.
    if (!in.section) return {};
    return frontOfSection(in.section(normal, point), along);
}

// Index of the extreme point of findExtremePtInSlab, or nothing when no point of the
// polyline qualifies (where the search itself would answer with index 0).
std::optional<int> extremeInSlab(const std::vector<glm::vec3>& poly, float a, float b, int type) {
    // The bounds may come in either order, so callers can pass an eye landmark and a midline
    // landmark for both sides of the face alike. Both ends are excluded, so equal bounds hold no
    // point.
    const float low = std::min(a, b), high = std::max(a, b);
    auto inSlab = [&](float c) { return low < c && c < high; };
    bool any = false;
    switch (type) {
    case 1:
    case 2:
        for (const glm::vec3& p : poly) any = any || (inSlab(p.y) && std::fabs(p.x) < 1000.0f);
        break;
    case 5:
    case 6:
        for (const glm::vec3& p : poly) any = any || (inSlab(p.z) && std::fabs(p.x) < 1000.0f);
        break;
    case 3:
        for (const glm::vec3& p : poly) any = any || inSlab(p.y);
        break;
    case 4:
        for (const glm::vec3& p : poly) any = any || inSlab(p.z);
        break;
    case 7:
        // Type 7 judges whole segments: both ends must lie in the band and x must change along z.
        // Ends (10, z 2) and (10.5, z 3) give a ratio of 0.5 and qualify; two ends at the same x
        // give 0 and do not.
        for (size_t i = 0; i + 1 < poly.size(); i += 2) {
            const glm::vec3& p = poly[i];
            const glm::vec3& q = poly[i + 1];
            if (inSlab(p.z) && inSlab(q.z) && std::fabs((p.x - q.x) / (p.z - q.z)) > 1e-5f) any = true;
        }
        break;
    default:
        break;
    }
    // An unknown type also ends here, because the default case leaves the flag unset.
    if (!any) return std::nullopt;
    return findExtremePtInSlab(poly, a, b, type);
}

// Grows the list and leaves existing entries alone, so points drawn by an earlier run survive a
// step that writes nothing.
void ensureSize(std::vector<glm::vec3>& points) {
    if (points.size() < size_t(kProfileMeasurePointCount)) points.resize(size_t(kProfileMeasurePointCount), glm::vec3(0.0f));
}

bool nothing(const char* step, const char* why) {
    LOG(WARNING) << step << ": " << why << "; nothing written";
    return false;
}

// The two side points of a width on a horizontal section, each the type search in its
// z band; written as points k, k + 1.
bool widthPoints(const char* step, const std::vector<glm::vec3>& section, float a0, float b0, float a1, float b1,
                 int type, int k, const glm::vec3& vertical, std::vector<glm::vec3>& points,
                 ProfileMeasureLabel& label) {
    if (section.empty()) return nothing(step, "the section is empty");
    const std::optional<int> i = extremeInSlab(section, a0, b0, type);
    const std::optional<int> j = extremeInSlab(section, a1, b1, type);
    // Both sides are searched before the first write, so a miss on one side cannot leave half a
    // width in the points.
    if (!i || !j) return nothing(step, "a side band holds no section point");
    ensureSize(points);
    const glm::vec3 p = section[size_t(*i)], q = section[size_t(*j)];
    points[size_t(k)] = p;
    points[size_t(k + 1)] = q;
    label.written = true;
    // The width is the straight 3D distance, not the length along the skin: side points at z -8
    // and 8 with equal x and y give 16.
    label.value = double(glm::distance(p, q));
    label.position = 0.5f * (p + q) - 5.0f * vertical;
    return true;
}

}  // namespace

std::vector<glm::vec3> frontOfSection(const std::vector<glm::vec3>& section, int along) {
    std::vector<ProfileSampler::Pt2> flat;
    flat.reserve(section.size());
    // The envelope compares x along the second coordinate, so a horizontal section passes z in the
    // place where a sagittal one passes y.
    for (const glm::vec3& p : section) flat.push_back({p.x, along == 2 ? p.z : p.y});
    std::vector<glm::vec3> out;
    out.reserve(section.size());
    // The segment numbers lead back to the original 3D points, which keeps the coordinate that the
    // flat copy dropped. Both ends are copied together, so the result is again a list of pairs.
    for (size_t k : ProfileSampler::frontEnvelopeSegments(flat)) {
        out.push_back(section[2 * k]);
        out.push_back(section[2 * k + 1]);
    }
    return out;
}

bool noseTipProjection(const ProfileMeasureInput& in, std::vector<glm::vec3>& points, ProfileMeasureLabel& label) {
    const std::vector<glm::vec3>& L = in.landmarks;
    const std::vector<glm::vec3> S = frontSection(in, in.vertical, 0.5f * (L[30] + L[33]), 2);
    // One side: the points between the ala and the eye, behind the ala. A the frontmost,
    // B the outermost, the crease the point farthest from the line A B.
    auto crease = [&S](float zLow, float zHigh, float xBehind, bool outwardIsPlus) -> std::optional<glm::vec3> {
        std::vector<glm::vec3> side;
        for (const glm::vec3& p : S)
            if (zLow < p.z && p.z < zHigh && p.x < xBehind) side.push_back(p);
        if (side.empty()) return std::nullopt;
        glm::vec3 a = side[0], b = side[0];
        float ax = -100000.0f, bz = outwardIsPlus ? -100000.0f : 100000.0f;
        for (const glm::vec3& p : side) {
            if (p.x > ax) ax = p.x, a = p;
            if (outwardIsPlus ? p.z > bz : p.z < bz) bz = p.z, b = p;
        }
        float best = -100000.0f;
        glm::vec3 c = side[0];
        // The crease is the deepest point of the bend between cheek and nose wing, so the chord
        // from a to b serves as the reference and the largest distance from it wins.
        for (const glm::vec3& p : side) {
            const float d = distPoint2Line(p, a, b);
            if (d > best) best = d, c = p;
        }
        return c;
    };
    const std::optional<glm::vec3> p1 = crease(L[35].z, L[46].z, L[35].x, true);
    const std::optional<glm::vec3> p2 = crease(L[41].z, L[31].z, L[31].x, false);
    if (!p1 || !p2) return nothing("noseTipProjectionCalculation", "a side of the nose has no section point");
    ensureSize(points);
    const glm::vec3 P1 = *p1, P2 = *p2, M = 0.5f * (P1 + P2);
    // The outer points lengthen the line by half its length at each end. With P1 at z 16 and P2 at
    // z -16 they lie at z 32 and -32, while M stays at 0.
    const glm::vec3 v[10] = {P1 + 0.5f * (P1 - P2), P1, P1, M, M, P2, P2, P2 + 0.5f * (P2 - P1), M, L[30]};
    for (int k = 0; k < 10; ++k) points[size_t(k)] = v[k];
    label.written = true;
    label.value = double(glm::distance(M, L[30]));
    label.position = 0.5f * (M + L[30]) + 10.0f * in.lateral;
    return true;
}

bool noseDepth(const ProfileMeasureInput& in, std::vector<glm::vec3>& points, ProfileMeasureLabel& label) {
    const std::vector<glm::vec3>& L = in.landmarks;
    const std::vector<glm::vec3> S = frontSection(in, in.lateral, L[30], 1);
    // T1: the tangent from the nose root (27) onto the bridge; T2: from the nose base (33)
    // onto the tip.
    std::optional<glm::vec3> t1, t2;
    double low = 100000.0, high = -100000.0;
    // The tip search stops halfway between the heights of landmarks 33 and 69, which keeps points
    // close to the nose base out of the second tangent.
    const float tipBase = (L[33].y + L[69].y) * 0.5f;
    for (const glm::vec3& p : S) {
        if (L[29].y < p.y && p.y < L[30].y) {
            // With the bridge in front of the root, the smallest dy/dx belongs to the line leaning
            // farthest forward, which is the tangent. From a root at (0, 0), point (14, 20) with
            // about 1.43 beats (10, 20) with 2. The small addend avoids a division by zero at
            // equal x.
            const double slope = double(p.y - L[27].y) / (double(p.x - L[27].x) + 0.00001);
            if (slope < low) low = slope, t1 = p;
        }
        if (L[30].y < p.y && p.y < tipBase) {
            // Here the points lie above the base, so the slopes of points in front of it are
            // negative and the largest one leans farthest forward. From a base at (0, 50), point
            // (15, 45) with -0.33 beats (12, 44) with -0.5.
            const double slope = double(p.y - L[33].y) / (double(p.x - L[33].x) + 0.00001);
            if (slope > high) high = slope, t2 = p;
        }
    }
    if (!t1 || !t2) return nothing("noseDepthCalculation", "no section point for a nose tangent");
    const glm::vec3 X = calLinesIntersection2D(L[27], *t1, L[33], *t2);
    // An x of FLT_MAX counts as no crossing and must be caught before X reaches the points or the
    // label.
    if (X.x >= FLT_MAX || !finite(X)) return nothing("noseDepthCalculation", "the nose tangents are parallel");
    ensureSize(points);
    points[10] = L[27];
    points[11] = X;
    points[12] = L[33];
    points[13] = X;
    label.written = true;
    label.value = double(glm::distance(L[33], X));
    label.position = 0.5f * (L[33] + X);
    return true;
}

bool noseRootWidth(const ProfileMeasureInput& in, std::vector<glm::vec3>& points, ProfileMeasureLabel& label) {
    const std::vector<glm::vec3>& L = in.landmarks;
    const std::vector<glm::vec3>& C = currentOf(in);
    const std::vector<glm::vec3> S1 = frontSection(in, in.lateral, L[27], 1);
    if (S1.empty()) return nothing("noseRootWidthCalculation", "the sagittal section is empty");
    // The height of the root width is not a landmark but a profile point: the sagittal cut is
    // searched first, and the point found there fixes the horizontal plane of the second cut.
    const std::optional<int> i = extremeInSlab(S1, C[38].y, C[28].y, 2);
    if (!i) return nothing("noseRootWidthCalculation", "no profile point between the eye and nose-root heights");
    const std::vector<glm::vec3> S2 = frontSection(in, in.vertical, S1[size_t(*i)], 2);
    return widthPoints("noseRootWidthCalculation", S2, C[39].z, C[27].z, C[42].z, C[27].z, 6, 14, in.vertical, points,
                       label);
}

bool noseMidWidth(const ProfileMeasureInput& in, std::vector<glm::vec3>& points, ProfileMeasureLabel& label) {
    const std::vector<glm::vec3>& L = in.landmarks;
    const std::vector<glm::vec3>& C = currentOf(in);
    const std::vector<glm::vec3> S = frontSection(in, in.vertical, 0.5f * (L[28] + L[29]), 2);
    // Type 7 looks at segments rather than single points, so this step depends on the section
    // keeping its end pairs.
    return widthPoints("noseMidWidthCalculation", S, C[40].z, C[27].z, C[47].z, C[27].z, 7, 16, in.vertical, points,
                       label);
}

bool noseTipWidth(const ProfileMeasureInput& in, std::vector<glm::vec3>& points, ProfileMeasureLabel& label) {
    const std::vector<glm::vec3>& L = in.landmarks;
    const std::vector<glm::vec3>& C = currentOf(in);
    const std::vector<glm::vec3> S = frontSection(in, in.vertical, L[30], 2);
    return widthPoints("noseTipWidthCalculation", S, C[31].z, C[30].z, C[35].z, C[30].z, 4, 18, in.vertical, points,
                       label);
}

bool measureNoseProfile(const ProfileMeasureInput& in, std::vector<glm::vec3>& points,
                        std::array<ProfileMeasureLabel, kProfileMeasureLabelCount>& labels) {
    auto usable = [](const std::vector<glm::vec3>& list) {
        if (list.size() < 70) return false;
        for (size_t k = 0; k < 70; ++k)
            if (!finite(list[k])) return false;
        return true;
    };
    // An empty current list is allowed because currentOf then uses L; a list that is present but
    // short or not finite stops the whole run before the points are touched.
    if (!usable(in.landmarks) || (!in.currentLandmarks.empty() && !usable(in.currentLandmarks))) {
        LOG(WARNING) << "nose measures: the model has no 70 finite landmarks; nothing written";
        return false;
    }
    if (!finite(in.lateral) || !finite(in.vertical)) {
        LOG(WARNING) << "nose measures: the face frame is not set; nothing written";
        return false;
    }
    ensureSize(points);
    // The results of the steps are not combined: one failed step does not stop the next, and true
    // means that the input was usable. Callers must read `written` per label, and pass in fresh
    // labels, as no step clears one.
    noseTipProjection(in, points, labels[0]);
    noseDepth(in, points, labels[1]);
    noseRootWidth(in, points, labels[2]);
    noseMidWidth(in, points, labels[3]);
    noseTipWidth(in, points, labels[4]);
    return true;
}
