/*
 * Searches for the strength at which a selection of moved vertices sweeps a requested volume, and
 * steps the radius and zoom factor used beside it. strengthForVolume turns away tiny targets and
 * empty selections, makes one scratch copy of the vertices, then calls sweptVolume at the upper
 * strength and at successive midpoints. sweptVolume writes the displaced positions into that copy
 * and measures it against the untouched input. Nothing is remembered between calls apart from the
 * scratch list the caller passes back in.
 */
#include "injectvolume.h"

#include <easylogging++.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/geometry/geometryhelpers.h"
#include "core/mesh/meshoperationcls.h"

namespace injectvolume {

float nextInjectRadius(float radius, double scale) {
    float r = scale > 0.0 ? radius * kInjectRadiusFactor : radius / kInjectRadiusFactor;
    // An infinite or NaN radius restarts at 20 mm here, because std::clamp would turn infinity
    // into 60 and let NaN through. A finite 58 stepped up gives 63.8 and is then clamped to 60.
    if (!std::isfinite(r)) r = kInjectRadiusStart;
    return std::clamp(r, kInjectRadiusMin, kInjectRadiusMax);
}

float pickedInjectRadius(float current, unsigned value) {
    // With a current radius of 20000, a pick of 15000 keeps 20000, a pick of 25000 replaces it and
    // a pick of 30 gives 30. The result isn't clamped here.
    if (value >= 10000u && !(float(value) > current)) return current;
    return float(value);
}

double modelScale(bool orthographic, double zoomScale) {
    if (orthographic) return zoomScale > 0.0 ? 1.0 / zoomScale : 1.0;
    return std::pow(1.1, 1.0 - zoomScale);
}

namespace {

long moveVertex(const glm::vec4& m, size_t n) {
    // The finite test must come before the cast, since converting NaN or infinity to an integer is
    // undefined. Fractions are cut off, so 7.9 names vertex 7.
    if (!std::isfinite(m.x) || m.x < 0.0f) return -1;
    const long v = static_cast<long>(m.x);
    return static_cast<size_t>(v) < n ? v : -1;
}

}  // namespace

double sweptVolume(const std::vector<VertItem>& verts, const std::vector<FaceItem>& faces,
                   const std::vector<glm::vec4>& moves, const std::vector<int>& faceIds, double strength,
                   std::vector<VertItem>& work) {
    const size_t n = std::min(verts.size(), work.size());
    for (const glm::vec4& m : moves) {
        const long v = moveVertex(m, n);
        if (v < 0) continue;
        // Each displacement starts from the original position, so calls with different strengths
        // don't add up. If a vertex is listed twice, its last entry wins.
        const glm::dvec3 p(verts[size_t(v)].vert);
        work[size_t(v)].vert = glm::vec3(p + strength * glm::dvec3(m.y, m.z, m.w));
    }
    // Faces are summed only after all moves are written, because one face may have several moved
    // corners.
    double sum = 0.0;
    for (int f : faceIds) {
        if (f < 0 || size_t(f) >= faces.size()) continue;
        const FaceItem& face = faces[size_t(f)];
        const size_t a = size_t(std::abs(face.a)), b = size_t(std::abs(face.b)), c = size_t(std::abs(face.c));
        if (a >= n || b >= n || c >= n) continue;
        sum += prismVolume(verts[a].vert, verts[b].vert, verts[c].vert, work[a].vert, work[b].vert, work[c].vert);
    }
    return sum;
}

StrengthSearchResult strengthForVolume(const std::vector<VertItem>& verts, const std::vector<FaceItem>& faces,
                                       const std::vector<glm::vec4>& moves, const std::vector<int>& faceIds,
                                       double targetMl, const StrengthSearchParams& params) {
    StrengthSearchResult r;
    const double a = std::abs(targetMl * 1000.0);
    // Written as a negated comparison so that a NaN target also ends here.
    if (!(a > params.toleranceMm3)) {
        r.status = StrengthSearchResult::TooSmall;
        if (!std::isfinite(targetMl)) LOG(WARNING) << "inject volume: target " << targetMl << " ml is no number; strength 0";
        return r;
    }
    bool anyMove = false;
    for (const glm::vec4& m : moves) anyMove = anyMove || moveVertex(m, verts.size()) >= 0;
    if (!anyMove || faceIds.empty()) {
        r.status = StrengthSearchResult::EmptySelection;
        LOG(WARNING) << "inject volume: no selection to inject (" << moves.size() << " moves, " << faceIds.size()
                     << " faces); strength 0";
        return r;
    }
    std::vector<VertItem> work = verts;
    const double top = sweptVolume(verts, faces, moves, faceIds, params.maxStrength, work);
    if (top < a - params.toleranceMm3) {
        r.status = StrengthSearchResult::NotReached;
        r.volumeMm3 = top;
        LOG(WARNING) << "inject volume: " << a << " mm3 is out of reach (strength " << params.maxStrength << " sweeps "
                     << top << " mm3); strength 0";
        return r;
    }
    // The halving assumes that volume grows with strength. If a unit of strength swept 4 mm3, a 1
    // ml target (1000 mm3) would try 500, get 2000 and lower hi, then try 250 and be reached in
    // round 2.
    double lo = 0.0, hi = params.maxStrength;
    double best = params.maxStrength, bestVolume = top;
    r.status = StrengthSearchResult::NotConverged;
    for (int round = 0; round < params.maxRounds && lo < hi; ++round) {
        const double e = (lo + hi) * 0.5;
        const double v = sweptVolume(verts, faces, moves, faceIds, e, work);
        ++r.rounds;
        // The closest result is kept separately, since the last midpoint tried needn't be the
        // nearest one.
        if (std::abs(v - a) < std::abs(bestVolume - a)) {
            best = e;
            bestVolume = v;
        }
        if (std::abs(v - a) <= params.toleranceMm3) {
            r.status = StrengthSearchResult::Reached;
            break;
        }
        if (a < v) hi = e;
        else lo = e;
    }
    r.strength = targetMl > 0.0 ? best : -best;
    r.volumeMm3 = bestVolume;
    if (r.status != StrengthSearchResult::Reached)
        LOG(WARNING) << "inject volume: " << a << " mm3 not met within " << params.maxRounds << " rounds; closest "
                     << bestVolume << " mm3 at strength " << best;
    return r;
}

}  // namespace injectvolume
