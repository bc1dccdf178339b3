/*
 * Finds soft-tissue points by cutting the face model with planes and searching the resulting
 * outlines. makeCut calls the supplied cutter and keeps only the front envelope, and the Cut
 * methods then search it and write straight into the result array. placeSoftTissueOnSections makes
 * six cuts in a fixed order, because many searches are bounded by points found just before: the
 * alae need the nose points of the profile, and the points in front of the tragus need tragion.
 * findSubnasaleOnProfile runs one of these searches by itself.
 */
#include "softtissueplacement.h"

#include "core/geometry/geometryhelpers.h"
#include "core/image/imgprocesscls.h"
#include "core/faceanalysis/profilesampler.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Indices into the 32-entry result array, so the numbers must stay in step with the point table;
// the gaps and the two Or entries are points this code does not place.
enum Point {
    Tri = 0, G = 1, Np = 2, Bn = 3, Or_r = 8, Or_l = 9, Zp_r = 10, Zp_l = 11, Zy_r = 12, Zy_l = 13, T_r = 14,
    T_l = 15, Pn = 16, Al_r = 17, Al_l = 18, Sn = 19, Sls = 20, Ls = 21, St = 22, Li = 25, Ils = 26, Pgp = 27,
    Gnp = 28, Mep = 29, Trg_r = 30, Trg_l = 31
};

using Pt2 = ImgProcessCls::Pt2;

// One cut reduced to its front envelope, with the searches on it.
struct Cut {
    PlaneSection s;
    bool ok = false;

    // Points come in pairs per segment, so point 7 belongs to segment 3. Without face numbers the
    // result is 0.
    int faceOf(int i) const { return s.faces.empty() ? 0 : s.faces[size_t(i / 2)]; }
    // An index out of range, such as the -1 of a search without a hit, leaves p untouched, so an
    // earlier placement survives.
    bool set(PlacedSoftTissuePoint& p, int i) const {
        if (i < 0 || size_t(i) >= s.points.size()) return false;
        p.placed = true;
        p.position = s.points[size_t(i)];
        p.face = faceOf(i);
        return true;
    }
    // The calls here pass heights (y) with types 1 to 3 on the profile and lateral positions (z)
    // with types 4 and 5 on horizontal cuts. A slab without points yields the section's first
    // point, which is still marked as placed.
    void slab(PlacedSoftTissuePoint& p, float a, float b, int type) const {
        if (s.points.empty()) return;
        set(p, findExtremePtInSlab(s.points, a, b, type));
    }
    void nearestY(PlacedSoftTissuePoint& p, float y) const {
        int best = -1;
        float bestD = std::numeric_limits<float>::infinity();
        for (size_t i = 0; i < s.points.size(); ++i) {
            const float d = std::fabs(s.points[i].y - y);
            if (d < bestD) bestD = d, best = int(i);
        }
        set(p, best);
    }
    void nearest(PlacedSoftTissuePoint& p, const glm::vec3& t) const {
        int best = -1;
        float bestD = std::numeric_limits<float>::infinity();
        for (size_t i = 0; i < s.points.size(); ++i) {
            const glm::vec3 d = glm::abs(s.points[i] - t);
            if (d.x + d.y + d.z < bestD) bestD = d.x + d.y + d.z, best = int(i);
        }
        set(p, best);
    }
    // The lower end of the chin: the common tangent of the profile between heights e1..e2
    // and e3..e4; the profile point nearest in height to the lower of its touching points.
    void curveTangent(PlacedSoftTissuePoint& p, float a, float b, float c, float d) const {
        std::array<float, 4> e{a, b, c, d};
        // Sorting lets callers pass the heights in any order: 10, 40, 90, 70 becomes the stretches
        // 10..40 and 70..90.
        std::sort(e.begin(), e.end());
        std::vector<Pt2> first, second;
        for (const glm::vec3& q : s.points) {
            if (q.y >= e[0] && q.y <= e[1]) first.push_back({q.x, q.y});
            if (q.y >= e[2] && q.y <= e[3]) second.push_back({q.x, q.y});
        }
        if (first.empty() || second.empty()) return;
        const std::vector<Pt2> touch = ImgProcessCls::getTangentLineOfTwoCurves(first, second, false);
        if (touch.size() < 2) return;
        // y grows towards the chin, so the larger y is the lower touching point.
        const float target = std::max(touch[0][1], touch[1][1]);
        int best = -1;
        float bestD = std::numeric_limits<float>::infinity();
        for (size_t i = 0; i < s.points.size(); ++i) {
            const float y = s.points[i].y;
            // The gap between the two stretches is left out of the tangent but may still supply
            // the final point.
            if (y < e[0] || y > e[3]) continue;
            if (std::fabs(y - target) < bestD) bestD = std::fabs(y - target), best = int(i);
        }
        set(p, best);
    }
    // The tangent from the point at lateral position b to the outline between b and c
    // (pairs (z, x)); the section point nearest to its touching point.
    void pointTangent(PlacedSoftTissuePoint& p, float b, float c, bool side) const {
        const float lo = std::min(b, c), hi = std::max(b, c);
        // The start is the section point closest to b inside the range, since b itself need not
        // lie on the outline.
        int e = -1;
        float bestD = std::numeric_limits<float>::infinity();
        for (size_t i = 0; i < s.points.size(); ++i) {
            const float z = s.points[i].z;
            if (z < lo || z > hi) continue;
            if (std::fabs(z - b) < bestD) bestD = std::fabs(z - b), e = int(i);
        }
        if (e < 0) return;
        const glm::vec3 pe = s.points[size_t(e)];
        std::vector<Pt2> curve;
        for (const glm::vec3& q : s.points) {
            if (q.z < lo || q.z > hi) continue;
            // Neighbouring segments repeat their shared end, so copies of the start point must go
            // too; otherwise the tangent could touch the start itself.
            if (std::fabs(q.x - pe.x) + std::fabs(q.z - pe.z) < 1e-5f) continue;
            curve.push_back({q.z, q.x});
        }
        if (curve.empty()) return;
        const std::vector<Pt2> touch = ImgProcessCls::getTangentLineOfTwoCurves({{pe.z, pe.x}}, curve, side);
        if (touch.size() < 2) return;
        // The start was passed as the first curve, so the second entry is the contact on the
        // outline.
        const float zt = touch[1][0], xt = touch[1][1];
        int best = -1;
        bestD = std::numeric_limits<float>::infinity();
        for (size_t i = 0; i < s.points.size(); ++i) {
            const float d = std::fabs(s.points[i].x - xt) + std::fabs(s.points[i].z - zt);
            if (d < bestD) bestD = d, best = int(i);
        }
        set(p, best);
    }
};

Cut makeCut(const SectionCutter& cutter, const glm::vec3& normal, const glm::vec3& point, bool profile) {
    Cut c;
    PlaneSection raw;
    // An empty cutter is tested before the call because calling an empty std::function throws. A
    // failed cut leaves no points, and then each search keeps its target as it was.
    c.ok = cutter && cutter(normal, point, raw);
    if (c.ok) c.s = frontEnvelopeOf(raw, profile);
    return c;
}

}  // namespace

PlaneSection frontEnvelopeOf(const PlaneSection& section, bool profile) {
    // Whole segments only; an odd last point is dropped.
    const size_t n = section.points.size() / 2;
    std::vector<Pt2> poly;
    poly.reserve(2 * n);
    for (size_t i = 0; i < 2 * n; ++i) {
        const glm::vec3& q = section.points[i];
        poly.push_back({q.x, profile ? q.y : q.z});
    }
    PlaneSection out;
    for (size_t k : ProfileSampler::frontEnvelopeSegments(poly)) {
        out.points.push_back(section.points[2 * k]);
        out.points.push_back(section.points[2 * k + 1]);
        // Writing 0 for a missing face keeps one face per kept segment, which faceOf relies on.
        out.faces.push_back(k < section.faces.size() ? section.faces[k] : 0);
    }
    return out;
}

PlacedSoftTissuePoint findSubnasaleOnProfile(const std::vector<glm::vec3>& L, const glm::vec3& csysX,
                                             const SectionCutter& cutter) {
    PlacedSoftTissuePoint out;
    if (L.size() < 70) return out;
    const Cut c = makeCut(cutter, csysX, L[30], true);
    if (c.s.points.empty()) return out;
    const int i = findExtremePtInSlab(c.s.points, L[30].y, L[51].y, 3);
    // Index 0 is taken as "nothing found", because the search answers an empty slab with the first
    // point. A real hit on that point is therefore rejected as well, unlike in Cut::slab.
    if (i != 0) c.set(out, i);
    return out;
}

std::array<PlacedSoftTissuePoint, 32> placeSoftTissueOnSections(const SoftTissuePlacementInput& in,
                                                                 const SectionCutter& cutter) {
    std::array<PlacedSoftTissuePoint, 32> S{};
    const std::vector<glm::vec3>& P = in.landmarks;
    if (P.size() < 70) return S;
    const glm::vec3 orR = in.orbitaleRight, orL = in.orbitaleLeft;

    // A: cheek prominences.
    {
        const Cut a = makeCut(cutter, in.csysY, P[30], false);
        a.slab(S[Zp_r], orR.z, P[0].z, 5);
        a.slab(S[Zp_l], orL.z, P[16].z, 5);
    }
    // B: zygomatic points.
    {
        const Cut b = makeCut(cutter, in.csysY, P[29], false);
        // The huge limits leave the slab open to the side, so each half reaches from landmark 29
        // to the edge of the section.
        b.slab(S[Zy_r], -100000.0f, P[29].z, 4);
        b.slab(S[Zy_l], P[29].z, 100000.0f, 4);
    }
    // C: the profile.
    {
        const Cut c = makeCut(cutter, in.csysX, P[30], true);
        // The order of the searches in this block matters: the limits of the later ones are
        // positions stored by the earlier ones.
        c.slab(S[Pn], P[27].y, P[33].y, 1);
        c.slab(S[Sn], P[30].y, P[51].y, 3);
        c.slab(S[Ls], S[Sn].position.y, P[62].y, 1);
        c.slab(S[Sls], S[Sn].position.y, S[Ls].position.y, 3);
        // The third height mirrors landmark 66 about 57: with y of 50 and 58 it is 66, just as far
        // beyond 57.
        c.curveTangent(S[Gnp], P[30].y, P[33].y, 2.0f * P[57].y - P[66].y, P[8].y);
        c.slab(S[Ils], P[55].y, S[Gnp].position.y, 3);
        c.slab(S[Pgp], S[Ils].position.y, S[Gnp].position.y, 1);
        // Replaces the provisional tangent point. Ils and Pgp above used the provisional height,
        // while Mep below uses the new one.
        c.slab(S[Gnp], S[Gnp].position.y, P[8].y, 3);
        const double gy = S[Gnp].position.y, py = S[Pgp].position.y;
        // The slab reaches 0.8 of the Pgp to Gnp distance further down: heights 90 and 100 give an
        // end at 108.
        c.slab(S[Mep], S[Gnp].position.y, float(gy + 0.8 * (gy - py)), 3);
        c.slab(S[Li], P[62].y, S[Ils].position.y, 3);
        c.slab(S[St], S[Ls].position.y, S[Li].position.y, 3);
        c.nearestY(S[Tri], P[68].y);
        c.nearestY(S[G], 0.5f * (P[21].y + P[22].y));
        c.slab(S[Np], S[G].position.y, S[Pn].position.y, 2);
        // The target lies 40 percent of the way from Np to Pn, generally off the skin, so the
        // closest profile point is taken.
        c.nearest(S[Bn], 0.6f * S[Np].position + 0.4f * S[Pn].position);
    }
    // D: the alae.
    {
        const Cut d = makeCut(cutter, in.csysY, 0.5f * (S[Sn].position + S[Pn].position), false);
        d.slab(S[Al_r], orR.z, P[31].z, 4);
        // The slab point serves as the start of the tangent and stays as the result if no contact
        // is found. Its z is passed by value, so overwriting the point does no harm.
        d.pointTangent(S[Al_r], S[Al_r].position.z, P[31].z, false);
        d.slab(S[Al_l], orL.z, P[35].z, 4);
        d.pointTangent(S[Al_l], S[Al_l].position.z, P[35].z, false);
    }
    // E: tragion, by the tangent from orbitale to the side of the head.
    {
        // One cut at the height of the right orbitale serves both sides.
        const Cut e = makeCut(cutter, in.csysY, orR, false);
        e.pointTangent(S[Trg_r], orR.z, -100000.0f, true);
        e.pointTangent(S[Trg_l], orL.z, 100000.0f, true);
    }
    // F: the points in front of the tragus.
    {
        const Cut f = makeCut(cutter, in.csysY, P[37], false);
        // An unplaced tragion still has position zero, and the nearest point to that would be
        // meaningless.
        if (S[Trg_r].placed) f.nearest(S[T_r], S[Trg_r].position);
        if (S[Trg_l].placed) f.nearest(S[T_l], S[Trg_l].position);
    }
    return S;
}
