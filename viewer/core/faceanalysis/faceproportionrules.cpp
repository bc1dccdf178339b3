/*
 * Judges facial proportions by comparing measures with fixed ranges. A table of vec4 triples is
 * turned into distances and angles, and the part rules turn those, with separately supplied shape
 * indices, forehead angles, lip distances and chin data, into a finding: a text or code plus a
 * deviation, usually the value divided by the crossed limit minus one. Rules for eyes, nose and
 * mouth gather candidates and pick one; shape and forehead decide directly. runFaceProportionRules
 * ties the rules together and derives a score per slot, while squashing, display formatting and
 * code lookup are separate steps for the caller. Missing values travel as NaN.
 */
#include "faceproportionrules.h"

#include <easylogging++.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Marks "no finding"; it must stay below the -100 threshold in addFinding.
constexpr double kNoFinding = -10000.0;

// Both tests are false for NaN, so a missing measure triggers neither side of a range. With a
// positive tolerance, a value exactly at the lower limit already counts as below, while above
// needs more than the tolerance.
bool above(double x, double h) { return x - h > kProportionEps; }
bool below(double x, double l) { return x - l < kProportionEps; }

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

// Shape and forehead findings carry these texts themselves, whereas eyes, nose and mouth carry
// number codes that proportionCodeText resolves.
const char* const kShapeSquare = "脸型：脸型较方";
const char* const kShapeRound = "脸型：脸型较圆";
const char* const kShapeWide = "脸型：脸型较宽";
const char* const kShapeLong = "脸型：脸型较长";
const char* const kShapeRoundChin = "脸型：下巴较圆";
const char* const kShapeGood = "脸型：脸型较好";
const char* const kShapeShortChin = "脸型：下巴较短";
const char* const kForeheadGood = "额头：额型较好";
const char* const kForeheadFlat = "额头：不够丰满";
const char* const kForeheadProtruding = "额头：较为前突";
const char* const kForeheadHighHairline = "额头：发际线太高";

// Angle in degrees from the dot product of the two legs. If a point coincides with the apex, its
// leg has length zero and the result is NaN.
float angleAt(const glm::vec3& apex, const glm::vec3& a, const glm::vec3& b) {
    const glm::vec3 u = a - apex, v = b - apex;
    const float c = glm::dot(u, v) / (glm::length(u) * glm::length(v));
    return std::acos(c) * 180.0f / 3.1415927f;
}

// Adds the working finding when there is one (above -100) and resets it.
void addFinding(std::vector<ProportionCandidate>& list, const QString& code, double& working) {
    // An empty code drops the value too, as when the two lip deviations in mouthRule cancel out.
    // The reset keeps one check's value from being added again by the next.
    if (working > -100.0 && !code.isEmpty()) list.push_back({code, working});
    working = kNoFinding;
}

PartFinding chosen(const std::vector<ProportionCandidate>& list, const char* none) {
    // With no candidate the part gets its fallback code with deviation 0, which slotScore turns
    // into a full 1.
    if (const auto c = chooseCandidate(list)) return {c->code, c->deviation};
    return {QString(none), 0.0};
}

// Gives NaN for an index outside the list, so the rules need no bounds checks of their own.
double M(const std::vector<double>& m, int i) {
    return i >= 0 && size_t(i) < m.size() ? m[size_t(i)] : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

double calDisOrAngle(glm::vec3 p1, glm::vec3 p2, glm::vec3 n, glm::vec3 d, const glm::vec3& level33, float offset,
                     int mode) {
    // Moves both points along n into the plane halfway between them, which takes a unit n. With n
    // = (1,0,0) and x values 2 and 6, c is 4 and both points end at x = 4.
    const float c = (glm::dot(n, p1) + glm::dot(n, p2)) / 2.0f;
    p1 -= (glm::dot(n, p1) - c) * n;
    p2 -= (glm::dot(n, p2) - c) * n;
    const float k = glm::dot(d, level33);
    if (mode == 0) {
        // For a unit d this carries each point to the level dot(d, level33) + offset. With d =
        // (0,1,0), level 10, offset 5 and a point at y = 3, a is 12 and the point lands at y = 15.
        // What remains is the distance across d.
        const float a = k - glm::dot(d, p1) + offset;
        const float b = k - glm::dot(d, p2) + offset;
        return double(glm::length((p1 + a * d) - (p2 + b * d)));
    }
    // The length is taken before d is normalised because it says how far the vertex lies from p1.
    // Removing the n part afterwards keeps the vertex in the common plane; d is not normalised
    // again, so that leg can be shorter than t.
    const float t = glm::length(d);
    d /= t;
    d -= glm::dot(n, d) * n;
    const glm::vec3 o = p1 + t * d;
    return double(angleAt(o, p1, p2));
}

double getMeasureValue(const std::vector<glm::vec4>& table, int i, bool angle) {
    // Measure i occupies entries 3i to 3i + 2, so measure 2 needs a table of at least 9. The
    // negative test comes first because the cast to size_t would turn a negative index into a huge
    // one.
    if (i < 0 || table.size() < size_t(3 * i + 3)) {
        LOG(ERROR) << "getMeasureValue: the measure table has no measure " << i << " (" << table.size()
                   << " entries)";
        return std::numeric_limits<double>::quiet_NaN();
    }
    const glm::vec4 ea = table[size_t(3 * i)], eb = table[size_t(3 * i + 1)], ed = table[size_t(3 * i + 2)];
    const glm::vec3 A(ea), B(eb), D(ed);
    // The first two entries hold a point in xyz and its travel along D in w. A distance compares
    // both carried points; an angle has its vertex at the carried A and uses B where it is,
    // without B's w.
    const glm::vec3 P = A + ea.w * D;
    if (angle) return double(angleAt(P, A, B));
    return double(glm::length(P - (B + eb.w * D)));
}

std::vector<double> proportionMeasures(const std::vector<glm::vec4>& table) {
    // All or nothing: a short table gives an empty list, which runFaceProportionRules then
    // refuses.
    if (table.size() < size_t(3 * kProportionMeasureCount)) {
        LOG(ERROR) << "facial proportions: the measure table holds " << table.size() / 3 << " measures, "
                   << kProportionMeasureCount << " needed";
        return {};
    }
    std::vector<double> m(static_cast<size_t>(kProportionMeasureCount));
    // Measures from index 34 on are angles in degrees, the earlier ones distances.
    for (int i = 0; i < kProportionMeasureCount; ++i) m[size_t(i)] = getMeasureValue(table, i, i >= 34);
    return m;
}

FaceShapeIndices faceShapeIndices(double m1, double m2, double m3, double m4) {
    // The indices are plain ratios; the percent ranges in the log are the limits facialShapeRule
    // tests. A change to those limits has to be made in both places.
    FaceShapeIndices s{m2 / m1, m3 / m2, m4 / m2};
    LOG(INFO) << "facial index1 = " << s.i1 * 100 << "%    70-75%";
    LOG(INFO) << "facial index2 = " << s.i2 * 100 << "%    80-85%";
    LOG(INFO) << "facial index3 = " << s.i3 * 100 << "%    70-75%";
    return s;
}

PartFinding facialShapeRule(const FaceShapeIndices& s) {
    const double i1 = s.i1, i2 = s.i2, i3 = s.i3;
    PartFinding f;
    // First pass: each index out of range overwrites the deviation, so the third outranks the
    // second and the second the first. This value survives only if no branch of the chain below
    // applies, for example i1 = 0.72, i2 = 0.9, i3 = 0.72, which leaves 0.9 / 0.85 - 1 = 0.059 and
    // no text.
    if (above(i1, 0.75)) f.deviation = i1 / 0.75 - 1;
    else if (below(i1, 0.7)) f.deviation = i1 / 0.7 - 1;
    if (above(i2, 0.85)) f.deviation = i2 / 0.85 - 1;
    else if (below(i2, 0.8)) f.deviation = i2 / 0.8 - 1;
    if (above(i3, 0.75)) f.deviation = i3 / 0.75 - 1;
    else if (below(i3, 0.7)) f.deviation = i3 / 0.7 - 1;

    // Second pass: the first matching case sets both text and deviation. With i1 = 0.8 and i2 =
    // 0.9, an i3 of 0.93 gives the square text and 0.24, an i3 of 0.8 the round text and 0.067.
    if (above(i1, 0.75) && above(i2, 0.85)) {
        f.deviation = i3 / 0.75 - 1;
        f.suggestion = text(above(i3, 0.9) ? kShapeSquare : kShapeRound);
    } else if (above(i1, 0.75)) {
        // i2 is not above its limit here, so its term is normally negative and offsets the other:
        // i1 = 0.8 and i2 = 0.8 give 0.067 - 0.059 = 0.008.
        f.deviation = (i2 / 0.85 - 1) + (i1 / 0.75 - 1);
        f.suggestion = text(kShapeWide);
    } else if (below(i1, 0.7)) {
        f.deviation = i1 / 0.7 - 1;
        f.suggestion = text(kShapeLong);
    } else if (above(i3, 0.75)) {
        f.deviation = i3 / 0.75 - 1;
        f.suggestion = text(kShapeRoundChin);
    }
    // Overrides whatever text the chain chose once the deviation is practically zero.
    if (std::fabs(f.deviation) < kProportionEps) f.suggestion = text(kShapeGood);
    return f;
}

PartFinding foreheadRule(const ForeheadAngles& a) {
    LOG(INFO) << "angle2 = " << a.a;
    LOG(INFO) << "angle3 = " << a.b;
    LOG(INFO) << "angle4 = " << a.c;
    // The limits for a.a and a.c scale with a.b, about 0.6 and 0.85 of it: with a.b = 30 they are
    // 18 and 25.5.
    const double Y = 0.6000000238418579 * a.b, Z = 0.8500000238418579 * a.b;
    PartFinding f;
    if (a.a - Y < kProportionEps && a.c - Z < kProportionEps) {
        f.suggestion = text(kForeheadGood);
    } else if (a.a - Y >= kProportionEps) {
        f.suggestion = text(kForeheadFlat);
        f.deviation = Y / a.a - 1;
    } else {
        f.suggestion = text(kForeheadProtruding);
        f.deviation = a.c / Z - 1;
    }
    // Replaces only the text and keeps the deviation. The next line runs after it, so a deviation
    // near zero puts the good text back.
    if (a.b > 40) f.suggestion = text(kForeheadHighHairline);
    if (std::fabs(f.deviation) < kProportionEps) f.suggestion = text(kForeheadGood);
    return f;
}

PartFinding eyeRule(const std::vector<double>& m) {
    std::vector<ProportionCandidate> list;
    QString code;
    double working = kNoFinding;
    // Share of measure 7 in the sum of measures 5 to 9, where five equal parts would give 0.2. A
    // share of 0.24 yields code 11 with 0.24 / 0.22 - 1 = 0.091.
    const double r = M(m, 7) / (M(m, 5) + M(m, 6) + M(m, 7) + M(m, 8) + M(m, 9));
    if (above(r, 0.22)) {
        code = "11";
        working = r / 0.22 - 1;
    } else if (below(r, 0.18)) {
        code = "12";
        working = r / 0.18 - 1;
    }
    addFinding(list, code, working);
    const double a = M(m, 37), b = M(m, 38), c = M(m, 39), e = M(m, 40);
    // Both left-right differences must exceed 10. The deviation is then a fixed 0.7, however large
    // the differences are.
    if (std::fabs(e - a) > 10 && std::fabs(c - b) > 10) {
        working = 0.7;
        addFinding(list, "15", working);
    }
    const double outer = (a + e) / 2, inner = (b + c) / 2;
    code.clear();
    if (below(outer, 55) && below(inner, 43)) {
        code = "13";
        // The deviation is doubled and comes from the inner mean alone: an inner mean of 40 gives
        // 2 * (40 / 43 - 1) = -0.14.
        working = 2 * (inner / 43 - 1);
    } else if (above(e, 65) && above(c, 55)) {
        code = "14";
        working = 2 * (inner / 55 - 1);
    }
    addFinding(list, code, working);
    return chosen(list, "16");
}

// Up to four findings are gathered: the 29 to 26 ratio, then measures 36, 35 and 34. The order
// matters because chooseCandidate favours later entries.
PartFinding noseRule(const std::vector<double>& m) {
    std::vector<ProportionCandidate> list;
    double working = kNoFinding;
    QString code;
    const double ratio = M(m, 29) / M(m, 26);
    LOG(INFO) << "nose index = " << ratio << "    >= 0.618";
    // The accepted band is narrow, 0.618 to 0.63; a ratio of 0.65 gives code 25 with 0.65 / 0.63 -
    // 1 = 0.032.
    if (below(ratio, 0.618)) {
        code = "24";
        working = ratio / 0.618 - 1;
        LOG(INFO) << "According to golden triangle,relative to the nose height, the nose width is too small!";
    } else if (above(ratio, 0.63)) {
        code = "25";
        working = ratio / 0.63 - 1;
        LOG(INFO) << "According to golden triangle,relative to the nose height, the nose width is too large!";
    } else {
        LOG(INFO) << "According to golden triangle,relative to the nose height, the nose width is perfect!";
    }
    addFinding(list, code, working);
    const double NF = M(m, 34), T = M(m, 35), NL = M(m, 36);
    LOG(INFO) << "nose_forehead_angle = " << NF;
    code.clear();
    if (below(NL, 90)) {
        LOG(INFO) << "Your nose_lip_angle is too small!";
        code = "28";
        working = NL / 90 - 1;
    } else if (above(NL, 95)) {
        LOG(INFO) << "Your nose_lip_angle is too large!";
        code = "29";
        working = NL / 95 - 1;
    } else {
        LOG(INFO) << "Your nose_lip_angle is perfect!";
    }
    addFinding(list, code, working);
    code.clear();
    if (below(T, 85)) {
        LOG(INFO) << "Your nose_angle is too small!";
        code = "30";
        working = T / 85 - 1;
    } else if (above(T, 90)) {
        LOG(INFO) << "Your nose_angle is too large!";
        code = "31";
        working = T / 90 - 1;
    } else {
        LOG(INFO) << "Your nose_angle is perfect!";
    }
    addFinding(list, code, working);
    code.clear();
    // Being judged last, this angle normally decides the result when it is out of range; 108
    // degrees gives 108 / 120 - 1 = -0.1.
    if (below(NF, 120)) {
        LOG(INFO) << "Your nose_forehead_angle is too small!";
        code = "27";
        working = NF / 120 - 1;
    } else if (above(NF, 135)) {
        LOG(INFO) << "Your nose_forehead_angle is too large!";
        code = "26";
        working = NF / 135 - 1;
    } else {
        LOG(INFO) << "Your nose_forehead_angle is perfect!";
    }
    addFinding(list, code, working);
    return chosen(list, "32");
}

PartFinding mouthRule(const std::vector<double>& m, const std::vector<double>& ricketts) {
    std::vector<ProportionCandidate> list;
    double working = kNoFinding;
    QString code;
    // The lip findings that exist, added up (an upper lip in range adds nothing).
    bool lipFinding = false;
    double lips = 0.0;
    const double U = M(m, 31), L = M(m, 32);
    if (below(U, 5)) {
        LOG(INFO) << "Your upper lip height is a bit small!";
        // The comma operator makes both assignments one statement, so the flag is set only
        // together with the sum.
        lips += U / 5 - 1, lipFinding = true;
    } else if (above(U, 8)) {
        LOG(INFO) << "Your upper lip height is a bit large!";
        lips += U / 8 - 1, lipFinding = true;
    } else {
        LOG(INFO) << "Your upper lip height is perfect!";
    }
    if (below(L, 10)) {
        LOG(INFO) << "Your lower lip height is a bit small!";
        lips += L / 10 - 1, lipFinding = true;
    } else if (above(L, 13)) {
        LOG(INFO) << "Your lower lip height is a bit large!";
        lips += L / 13 - 1, lipFinding = true;
    } else {
        LOG(INFO) << "Your lower lip height is perfect!";
    }
    // The sign of the sum decides the code. Heights U = 4 and L = 14 add -0.2 and 0.077 to -0.123,
    // hence code 18.
    if (lipFinding) {
        working = lips;
        if (lips > kProportionEps) code = "19";
        else if (lips < -kProportionEps) code = "18";
    }
    addFinding(list, code, working);
    code.clear();
    const double W = M(m, 30);
    if (below(W, 35)) {
        LOG(INFO) << "mouthWidth is too small!";
        code = "23";
        working = W / 35 - 1;
    } else if (above(W, 50)) {
        LOG(INFO) << "mouthWidth is too large!";
        code = "22";
        working = W / 50 - 1;
    } else {
        LOG(INFO) << "mouthWidth is perfect!";
    }
    addFinding(list, code, working);
    // Missing E-line distances skip only this check; lip height and width findings still count.
    if (ricketts.size() < 2) {
        LOG(ERROR) << "mouthAnalysis: no E-line distances (" << ricketts.size() << " values); lip protrusion not judged";
    } else {
        const double r1 = ricketts[0], r2 = ricketts[1];
        LOG(INFO) << "ricketts1 = " << r1;
        LOG(INFO) << "ricketts2 = " << r2;
        code.clear();
        if (above(r1, 4) && above(r2, 2)) {
            LOG(INFO) << "need fengchun";
            code = "20";
            // Both formulas grow with the distances, and the weaker one starts from 0 at r1 = 4,
            // r2 = 2. Distances 5 and 3 give 0.375; 7 and 5 use the first formula and give 0.533,
            // just under the cap of 0.55.
            working = (r1 > 6 || r2 > 4) ? std::min(0.5 * (r2 / 3 + r1 / 5 - 2), 0.55)
                                         : 0.5 * (0.5 * r2 + 0.25 * r1 - 2);
        } else if (below(r1, 0) || below(r2, 0)) {
            LOG(INFO) << "need shouchun";
            code = "21";
            working = 0.5 * (0.5 * r2 + 0.25 * r1 + 2);
        } else {
            LOG(INFO) << "perfect mouth!";
        }
        addFinding(list, code, working);
    }
    return chosen(list, "17");
}

double structureRule(const std::vector<double>& m) {
    const double c[3] = {M(m, 0), M(m, 1), M(m, 2)};
    const double e[5] = {M(m, 5), M(m, 6), M(m, 7), M(m, 8), M(m, 9)};
    const double s1 = c[0] + c[1] + c[2], s2 = e[0] + e[1] + e[2] + e[3] + e[4];
    double d = 0.0;
    // Adds up how far each share lies from an even split, so a perfectly even face gives 0. Thirds
    // of 60, 70 and 80 with equal fifths give 0.095. One missing measure makes the whole sum NaN.
    for (double v : c) d += std::fabs(v / s1 - 1.0 / 3.0);
    for (double v : e) d += std::fabs(v / s2 - 0.2);
    return d;
}

void chinRule(const ChinMeasure& chin, PartFinding& shape) {
    if (chin.side < 0) {
        // For side below zero, dis1 = 7.5 gives 0.45. When that exceeds the signed shape
        // deviation, it replaces it with the sign turned to -0.45, along with the text.
        const double E = (chin.dis1 / 5 - 1) * 0.9;
        if (E > shape.deviation) {
            shape.deviation = -E;
            shape.suggestion = text(kShapeShortChin);
        }
    }
    LOG(INFO) << "dis1 = " << chin.side * chin.dis1;
    LOG(INFO) << "dis2 = " << chin.side * chin.dis2;
}

std::optional<ProportionCandidate> chooseCandidate(const std::vector<ProportionCandidate>& candidates) {
    double best = 10000.0;
    std::optional<ProportionCandidate> pick;
    for (const auto& c : candidates) {
        // The pick moves on whenever a deviation differs from the current pick's by more than the
        // tolerance, so list order decides and size does not: 0.1, -0.2, 0.05 ends at 0.05. The
        // start value lies far from real deviations so that the first candidate is taken; an empty
        // list returns nothing.
        if (std::fabs(c.deviation - best) > kProportionEps) {
            pick = c;
            best = c.deviation;
        }
    }
    return pick;
}

float slotScore(double deviation) {
    // Without this test std::max(0.0, NaN) would return 0, and a missing measure would look like
    // the worst score.
    if (!std::isfinite(deviation)) return std::numeric_limits<float>::quiet_NaN();
    // The sign is ignored: 0.24 and -0.24 both score 0.76, and anything from 1 upward in size
    // scores 0.
    return float(std::max(0.0, 1.0 - std::fabs(deviation)));
}

FaceProportionResults runFaceProportionRules(const FaceProportionInputs& in) {
    FaceProportionResults r;
    // Refused before any rule runs; the caller gets a default-constructed result.
    if (in.measures.size() < size_t(kProportionMeasureCount)) {
        LOG(ERROR) << "facial proportions: " << in.measures.size() << " measures, " << kProportionMeasureCount
                   << " needed; no rule runs";
        return r;
    }
    r.shape = facialShapeRule(in.shape);
    r.forehead = foreheadRule(in.forehead);
    r.eyes = eyeRule(in.measures);
    r.nose = noseRule(in.measures);
    r.mouth = mouthRule(in.measures, in.ricketts);
    r.structureDeviation = structureRule(in.measures);
    r.slotValues = {slotScore(r.shape.deviation), slotScore(r.forehead.deviation), slotScore(r.eyes.deviation),
               slotScore(r.nose.deviation),  slotScore(r.mouth.deviation),    slotScore(r.structureDeviation)};
    // Runs after the slot values are filled, so the chin can change the shape's text and deviation
    // but not the first slot score.
    if (in.chin) chinRule(*in.chin, r.shape);
    return r;
}

float squashSlotScore(int i, float s) {
    // Applied twice, shifted to be 0 at 0 and stretched to the range -5 to 5. High scores bunch
    // near the top: s = 1 becomes about 4.93, s = 0.5 still about 4.86, and s = 0 stays 0.
    const auto logistic = [](float t) { return float(1.0 / (1.0 + std::exp(-double(t)))); };
    const float x = 5.0f * s;
    LOG(INFO) << "a" << i << " = " << x;
    const float c1 = 10.0f * float(logistic(x) - 0.5f);
    LOG(INFO) << "x" << i << " = " << c1;
    const float c2 = 10.0f * float(logistic(c1) - 0.5f);
    LOG(INFO) << "y" << i << " = " << c2;
    return c2;
}

std::array<float, 6> squashSlotScores(const std::array<float, 6>& slotValues) {
    std::array<float, 6> out{};
    for (int i = 0; i < 6; ++i) out[size_t(i)] = squashSlotScore(i, slotValues[size_t(i)]);
    // Only the log shows the scores times 20; the returned values keep the scale up to 5.
    for (int i = 0; i < 6; ++i) LOG(INFO) << "faceAnalysisScore[" << i << "] = " << 20 * out[size_t(i)];
    return out;
}

QString displayScore(float score) {
    float v = 3.0f;
    const double scaled = (double(score) + 0.005) * 100.0;
    // A non-finite or huge value has no int: it is shown as 3 like any value out of range.
    if (std::isfinite(scaled) && std::fabs(scaled) < 1e9) {
        // Adding 0.005 before the cut to int rounds positive scores to two decimals: 4.928 becomes
        // 493 and then 4.93. A score that rounds to 0 falls out of range as well and is shown as
        // 3.00.
        v = float(int(scaled)) / 100.0f;
        if (v > 5.0f || v <= 0.0f) v = 3.0f;
    }
    return QString::number(double(v), 'f', 2);
}

double displayDeviation(double deviation, const char* message) {
    // NaN fails both comparisons, so it too is logged after the caller's message and replaced by
    // 0.1.
    if (deviation >= -1.0 && deviation <= 1.0) return deviation;
    LOG(ERROR) << message << deviation;
    return 0.1;
}

const std::vector<ProportionText>& proportionTexts() {
    // Built once on first use and shared by reference. Entries with code 0 are texts that findings
    // carry directly; the others need distinct codes, as the lookup returns the first match.
    static const std::vector<ProportionText> texts = {
        {0, kShapeSquare},        {0, kShapeRound},           {0, kShapeWide},
        {0, kShapeLong},          {0, kShapeRoundChin},       {0, kShapeGood},
        {0, kShapeShortChin},     {0, kForeheadGood},         {0, kForeheadFlat},
        {0, kForeheadProtruding}, {0, kForeheadHighHairline}, {11, "眼睛：眼间距较大"},
        {12, "眼睛：眼间距较小"}, {13, "眼睛：眼睛较小"},     {14, "眼睛：眼睛较大"},
        {15, "眼睛：左右大小不一"}, {16, "眼睛：眼睛较好"},   {17, "嘴型：嘴型较好"},
        {18, "嘴型：嘴唇较薄"},   {19, "嘴型：嘴唇较厚"},     {20, "嘴型：不够丰满"},
        {21, "嘴型：嘴唇前突"},   {22, "嘴型：嘴巴较大"},     {23, "嘴型：嘴巴较小"},
        {24, "鼻型：鼻子较小"},   {25, "鼻型：鼻子较大"},     {26, "鼻型：鼻额角浅"},
        {27, "鼻型：鼻额角深"},   {28, "鼻型：鼻尖不翘"},     {29, "鼻型：鼻尖过翘"},
        {30, "鼻型：鼻子较长"},   {31, "鼻型：鼻子较短"},     {32, "鼻型：鼻型较好"},
    };
    return texts;
}

// Turns the codes of the eye, nose and mouth rules into their text. Code 0 entries are skipped so
// that a non-number does not match the first shape text; an unknown code gives an empty string.
QString proportionCodeText(const QString& code) {
    const int n = code.toInt();  // 0 for a non-number
    for (const ProportionText& t : proportionTexts())
        if (t.code != 0 && t.code == n) return QString::fromUtf8(t.key);
    return QString();
}
