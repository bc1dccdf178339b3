/*
 * Computes named face measurements from a static table, where each row says which points to form,
 * which operation to apply and how the overlay is labelled. evaluateItem forms the points of a row
 * through a PointReader, which resolves references and notes missing ones, and passes them to the
 * matching text function for value and text. Aesthetic-line rows bypass the reader and take their
 * points straight from the inputs. A missing reference does not stop the arithmetic; the result is
 * rejected at the end instead.
 */
#include "analysisitems.h"

#include "faceanalysisprimitives.h"

#include <QStringList>

#include <cmath>

namespace analysisitems {
namespace {

// Offsets a soft-tissue index past the landmark range, so one int can name either kind: st(19) is
// 119, while landmark 19 stays 19.
constexpr int st(int i) { return kSoftTissueRef + i; }
// Soft-tissue points the items use (index in the 32-point set).
constexpr int kTri = st(0), kG = st(1), kN = st(2), kEnR = st(4), kEnL = st(5), kExR = st(6), kExL = st(7),
              kPn = st(16), kAlR = st(17), kAlL = st(18), kSn = st(19), kLs = st(21), kSt = st(22),
              kCR = st(23), kCL = st(24), kLi = st(25), kIls = st(26), kPg = st(27), kMe = st(29);

PointRecipe one(int p) { return {PointRecipe::Single, {{p, kNoRef, kNoRef, kNoRef}}}; }
// Taking two of the three axes from the point it is later compared with leaves a difference along
// one axis only, which turns a plain distance into a height, width or depth.
PointRecipe axes(int px, int qy, int rz) { return {PointRecipe::Axes, {{px, qy, rz, kNoRef}}}; }
PointRecipe mid(int p, int q) { return {PointRecipe::Mid, {{p, q, kNoRef, kNoRef}}}; }
PointRecipe mean4(int p, int q, int r, int s) { return {PointRecipe::Mean4, {{p, q, r, s}}}; }
// Only the length of P to Q is used, not its direction; the sign picks the side of the lateral
// axis the new point lies on.
PointRecipe lateral(int p, int q, float sign) { return {PointRecipe::AlongLateral, {{p, q, kNoRef, kNoRef}}, sign}; }
PointRecipe midDepth(int p, int q, int r) { return {PointRecipe::MidDepthAxes, {{p, q, r, kNoRef}}}; }

ItemSpec dist(const char* key, int view, PointRecipe a, PointRecipe b, int kind, int label) {
    ItemSpec s{key, view, Measure::Distance, {{a, b, {}, {}}}};
    s.kind = kind;
    s.labelCode = label;
    return s;
}
// The sign comes from two references of its own, not from a and b, because a length alone cannot
// tell which point is deeper.
ItemSpec signedDist(const char* key, int view, PointRecipe a, PointRecipe b, int kind, int label, int deeper,
                    int shallower) {
    ItemSpec s = dist(key, view, a, b, kind, label);
    s.measure = Measure::SignedDistance;
    s.signDeeper = deeper;
    s.signShallower = shallower;
    return s;
}
// The vertex goes first in points, ahead of the two arms; evaluateItem relies on that order. kind
// keeps its default of 6.
ItemSpec angle(const char* key, int view, PointRecipe v, PointRecipe a, PointRecipe b, int label, int projection) {
    ItemSpec s{key, view, Measure::Angle, {{v, a, b, {}}}};
    s.labelCode = label;
    s.projection = projection;
    return s;
}
// Leaves the recipes empty, since index alone selects the pair of aesthetic-line points.
ItemSpec ePlane(const char* key, int index) {
    ItemSpec s{key, kSideView, Measure::EPlaneDistance, {}};
    s.kind = 6;
    s.labelCode = 3;
    s.eIndex = index;
    return s;
}
// The first pair is the divisor and the second the dividend, so swapping the pairs inverts the
// value.
ItemSpec ratio(const char* key, int view, PointRecipe a1, PointRecipe b1, PointRecipe a2, PointRecipe b2, int kind,
               int label) {
    ItemSpec s{key, view, Measure::Ratio, {{a1, b1, a2, b2}}};
    s.kind = kind;
    s.labelCode = label;
    return s;
}

constexpr int F = kFrontView, S = kSideView;

// The one-axis rows show the pattern: upperCourt compares (G.x, Tri.y, G.z) with G, which leaves
// |Tri.y - G.y|, and fiveEyes1 compares landmark 45 with itself except for the z of landmark 16,
// which leaves a lateral width.
std::vector<ItemSpec> buildTable() {
    // The ocular fissure angles open between the corner-to-corner line and the lateral axis. With
    // the inner corner at the origin, the outer one 3 higher and 30 to the side, and the default
    // axis, the frontal angle is atan(3 / 30), about 5.71 degrees. The right eye uses sign -1
    // because its outer corner lies the other way along the axis.
    return {
        dist("upperCourt", F, axes(kG, kTri, kG), one(kG), 4, 3),
        dist("middleCourt", F, axes(kG, kSn, kG), one(kG), 4, 3),
        dist("lowerCourt", F, axes(kSn, kMe, kSn), one(kSn), 4, 3),
        dist("littleLowerCourt", F, axes(kSn, kSt, kSn), one(kSn), 4, 3),
        dist("fiveEyes1", F, axes(45, 45, 16), one(45), 5, 0),
        dist("fiveEyes2", F, axes(kEnL, kEnL, kExL), one(kEnL), 5, 0),
        dist("fiveEyes3", F, axes(kEnR, kEnR, kEnL), one(kEnR), 5, 0),
        dist("fiveEyes4", F, axes(kEnR, kEnR, kExR), one(kEnR), 5, 0),
        dist("fiveEyes5", F, axes(36, 36, 0), one(36), 5, 0),
        // The pupils as the centres of the four eyelid landmarks of each eye (as the
        // extrapupillary items take them).
        dist("pupillaryDistance", F, mean4(37, 38, 40, 41), mean4(43, 44, 46, 47), 6, 0),
        dist("innerPalpebralDistance", F, one(kEnR), one(kEnL), 6, 0),
        dist("externalPalpebralDistance", F, one(kExR), one(kExL), 6, 0),
        dist("eyebrowDistance", F, one(21), one(22), 6, 0),
        dist("leftEeyebrowLength", F, one(22), one(26), 6, 0),
        dist("leftPalpebralFissureHeight", F, mid(43, 44), mid(46, 47), 6, 0),
        dist("leftPalpebralFissureWidth", F, one(kEnL), one(kExL), 6, 0),
        dist("leftExtrapupillaryCanthusDistance", F, mean4(43, 44, 46, 47), one(kExL), 6, 0),
        dist("leftCornealDiameter", F, one(43), one(46), 6, 0),
        angle("leftLateralCanthus", F, one(45), one(44), one(46), 3, 1),
        angle("leftMedialCanthus", F, one(42), one(43), one(47), 2, 1),
        angle("leftOcularFissureAngle", F, one(kEnL), axes(kEnL, kExL, kExL), lateral(kEnL, kExL, 1.0f), 2, 1),
        dist("rightEeyebrowLength", F, one(17), one(21), 6, 0),
        dist("rightPalpebralFissureHeight", F, mid(37, 38), mid(40, 41), 4, 0),
        dist("rightPalpebralFissureWidth", F, one(kEnR), one(kExR), 4, 0),
        dist("rightExtrapupillaryCanthusDistance", F, mean4(37, 38, 40, 41), one(kExR), 4, 0),
        dist("rightCornealDiameter", F, one(38), one(41), 6, 0),
        angle("rightLateralCanthus", F, one(36), one(37), one(41), 2, 1),
        angle("rightMedialCanthus", F, one(39), one(38), one(40), 3, 1),
        angle("rightOcularFissureAngle", F, one(kEnR), axes(kEnR, kExR, kExR), lateral(kEnR, kExR, -1.0f), 3, 1),
        dist("mouthWidth", F, axes(kCL, kCL, kCR), one(kCL), 6, 0),
        dist("upperLipheight", F, one(51), axes(51, 62, 51), 6, 3),
        dist("lowerLipHeight", F, one(66), axes(66, 57, 66), 6, 3),
        dist("upperLipThickness", S, axes(kSn, kLs, kLs), one(kLs), 6, 0),
        dist("lowerLipThickness", S, axes(kIls, kLi, kLi), one(kLi), 6, 0),
        signedDist("pogonionSubnasaleVDistance", S, axes(kSn, kPg, kPg), one(kPg), 6, 0, kSn, kPg),
        dist("upperLipLength", F, axes(kSt, kSn, kSt), one(kSt), 4, 3),
        dist("lowerLipLength", F, axes(kMe, kSt, kMe), one(kMe), 4, 3),
        ratio("upperLowerLipRatio", F, axes(kSt, kSn, kSt), one(kSt), axes(kMe, kSt, kMe), one(kMe), 6, 3),
        dist("labialSpace", F, one(62), axes(62, 66, 62), 6, 3),
        dist("noseBridgeLength", S, one(kN), one(kPn), 6, 3),
        dist("noseBridgeHeight", S, axes(kSn, kN, kSn), one(kSn), 6, 3),
        dist("noseTipHeight", S, axes(kN, kPn, kPn), one(kPn), 6, 3),
        dist("mountainRootHeight", S, midDepth(kEnR, kEnL, kN), one(kN), 6, 0),
        dist("nasalWidth", F, one(kAlR), one(kAlL), 6, 0),
        ePlane("subnasaleDistance", 0),
        ePlane("labraleSuperiusDistance", 1),
        ePlane("labraleInferiusDistance", 2),
        ePlane("mentolabialSulcus", 3),
        angle("nasofrontalAngle", S, one(kN), one(kG), one(kPn), 3, 0),
        angle("nasorostralAngle", S, one(kPn), one(kN), one(kSn), 3, 0),
        angle("nasolabialAngle", S, one(kSn), one(kLs), one(69), 3, 0),
        angle("mouthInclination", F, one(kCR), lateral(kCR, kCL, 1.0f), axes(kCR, kCL, kCL), 2, 1),
        angle("faceAngle", S, one(kSn), one(kN), one(kPg), 3, 0),
    };
}

// Resolves references, collecting the names of those that are missing.
class PointReader {
public:
    // Holds a reference, so the inputs must outlive the reader; evaluateItem keeps it within one
    // call.
    explicit PointReader(const ItemInputs& in) : in_(in) {}

    // Resolves one reference, or notes it as missing and returns the origin so that the caller can
    // carry on and further missing points are noted in the same pass.
    glm::vec3 ref(int r) {
        if (r >= kSoftTissueRef) {
            const size_t i = size_t(r - kSoftTissueRef);
            // An empty flag list means that all points are placed, but a list too short to reach i
            // counts the point as not placed.
            const bool placed = in_.softTissuePlaced.empty() ||
                                (i < in_.softTissuePlaced.size() && in_.softTissuePlaced[i]);
            if (i < in_.softTissue.size() && placed) return in_.softTissue[i];
        } else if (r >= 0) {
            const size_t k = size_t(r);
            const bool set = in_.landmarkSet.empty() || (k < in_.landmarkSet.size() && in_.landmarkSet[k]);
            if (k < in_.landmarks.size() && set) return in_.landmarks[k];
        }
        note(r);
        return glm::vec3(0.0f);
    }

    // Builds a point from its recipe by calling ref for each reference used. A recipe of form None
    // gives the origin without noting anything missing.
    glm::vec3 point(const PointRecipe& p) {
        const auto& r = p.refs;
        switch (p.form) {
        case PointRecipe::Single: return ref(r[0]);
        case PointRecipe::Axes: return {ref(r[0]).x, ref(r[1]).y, ref(r[2]).z};
        case PointRecipe::Mid: return (ref(r[0]) + ref(r[1])) * 0.5f;
        case PointRecipe::Mean4: return (ref(r[0]) + ref(r[1]) + ref(r[2]) + ref(r[3])) * 0.25f;
        case PointRecipe::AlongLateral: {
            const glm::vec3 p0 = ref(r[0]);
            // The axis is expected to be of unit length, so the new point lies as far from P as Q
            // does.
            return p0 + p.sign * glm::length(ref(r[1]) - p0) * in_.lateralAxis;
        }
        case PointRecipe::MidDepthAxes: {
            const glm::vec3 q = ref(r[2]);
            // For mountainRootHeight only depth differs from N: inner corners at x 70 and 72 and N
            // at x 80 give |71 - 80| = 9 mm.
            return {(ref(r[0]).x + ref(r[1]).x) * 0.5f, q.y, q.z};
        }
        case PointRecipe::None: break;
        }
        return glm::vec3(0.0f);
    }

    const std::string& missing() const { return missing_; }

private:
    void note(int r) {
        const std::string name = pointRefName(r).toStdString();
        if (missing_.find(name) != std::string::npos) return;
        if (!missing_.empty()) missing_ += ", ";
        missing_ += name;
    }
    const ItemInputs& in_;
    std::string missing_;
};

}  // namespace

const std::vector<ItemSpec>& itemTable() {
    // Built once on the first call and not changed afterwards, so the row pointers handed out by
    // findItem stay valid.
    static const std::vector<ItemSpec> table = buildTable();
    return table;
}

const ItemSpec* findItem(const QString& key) {
    for (const ItemSpec& s : itemTable())
        if (key == QLatin1String(s.key)) return &s;
    return nullptr;
}

QString millimetreText(double value) { return QString::number(value, 'f', 2) + QStringLiteral("mm"); }
QString degreeText(double value) { return QString::number(value, 'f', 2) + QString(QChar(0x00B0)); }

MeasureText distanceText(const glm::vec3& a, const glm::vec3& b) {
    const double d = double(glm::length(a - b));
    return {d, millimetreText(d)};
}

// The length is never negative, so sign alone decides the sign of the value and its text.
MeasureText signedDistanceText(const glm::vec3& a, const glm::vec3& b, double sign) {
    const double d = double(glm::length(a - b)) * sign;
    return {d, millimetreText(d)};
}

MeasureText angleText(const glm::vec3& v, const glm::vec3& a, const glm::vec3& b, int projection) {
    // The projection works on these copies, so the caller's points stay as formed and the overlay
    // can draw them unprojected.
    glm::vec3 armA = a, armB = b;
    const double deg = FaceAnalysisPrimitives::projectedAngle(v, armA, armB, projection);
    return {deg, degreeText(deg)};
}

MeasureText ratioText(const glm::vec3& a1, const glm::vec3& b1, const glm::vec3& a2, const glm::vec3& b2) {
    const float c = glm::length(a1 - b1), f = glm::length(a2 - b2);
    // The first length is scaled to 1: lengths of 20 and 36 give 36 / 20 and the text "1:1.80".
    const double r = double(f) / double(c);
    return {r, QStringLiteral("1:") + QString::number(r, 'f', 2)};
}

MeasureText ePlaneText(const std::vector<glm::vec3>& points, int index) {
    // Index 3 reads points 8 and 9, hence the minimum of ten. The check must come before the
    // lookups below.
    if (points.size() < 10 || index < 0 || index > 3) return {0.0, QStringLiteral("0mm")};
    const glm::vec3& p = points[size_t(2 + 2 * index)];
    const glm::vec3& q = points[size_t(3 + 2 * index)];
    // Equal depths take the negative branch.
    return signedDistanceText(p, q, q.x > p.x ? 1.0 : -1.0);
}

QString pointRefName(int ref) {
    static const char* const kNames[32] = {"Tri", "G",    "N'",   "Bn",  "En_r", "En_l",  "Ex_r",  "Ex_l",
                                           "Or_r", "Or_l", "Zp_r", "Zp_l", "Zy_r", "Zy_l", "T_r",   "T_l",
                                           "Pn",  "Al_r", "Al_l", "Sn",  "Sls",  "Ls",    "St",    "C_r",
                                           "C_l", "Li",   "Ils",  "Pg'", "Gn'",  "Me'",   "Trg_r", "Trg_l"};
    // The names follow the order of the soft-tissue indices: reference 119 gives entry 19, "Sn". A
    // reference outside 100 to 131 falls through to the landmark form, so 45 becomes "L45".
    if (ref >= kSoftTissueRef && ref < kSoftTissueRef + 32) return QString::fromLatin1(kNames[ref - kSoftTissueRef]);
    return QStringLiteral("L%1").arg(ref);
}

// Evaluates one row. Without missing references it returns value, text and overlay points;
// otherwise measured stays false and text stays empty, and the points may hold origins in place of
// the missing ones.
ItemResult evaluateItem(const ItemSpec& spec, const ItemInputs& inputs) {
    ItemResult r;
    PointReader read(inputs);
    MeasureText m;
    switch (spec.measure) {
    case Measure::Distance:
    case Measure::SignedDistance: {
        r.a = read.point(spec.points[0]);
        r.b = read.point(spec.points[1]);
        if (spec.measure == Measure::Distance) {
            m = distanceText(r.a, r.b);
        } else {
            // These references also go through the reader, so a missing one rejects the item too.
            // For pogonionSubnasaleVDistance, Sn at x 90 and Pg at x 84 give 6.00mm; with the
            // depths swapped it is -6.00mm.
            const double sign = read.ref(spec.signDeeper).x > read.ref(spec.signShallower).x ? 1.0 : -1.0;
            m = signedDistanceText(r.a, r.b, sign);
        }
        r.draws = true;
        break;
    }
    case Measure::Angle:
        r.vertex = read.point(spec.points[0]);
        r.a = read.point(spec.points[1]);
        r.b = read.point(spec.points[2]);
        m = angleText(r.vertex, r.a, r.b, spec.projection);
        r.draws = true;
        break;
    case Measure::Ratio:
        r.a = read.point(spec.points[0]);
        r.b = read.point(spec.points[1]);
        r.a2 = read.point(spec.points[2]);
        r.b2 = read.point(spec.points[3]);
        m = ratioText(r.a, r.b, r.a2, r.b2);
        // Kept next to the ratio so that each of the two lines has its own length.
        r.value1 = double(glm::length(r.a - r.b));
        r.value2 = double(glm::length(r.a2 - r.b2));
        r.draws = true;
        break;
    case Measure::EPlaneDistance:
        m = ePlaneText(inputs.eLinePoints, spec.eIndex);
        // Before the line exists the item still counts as measured, with the text "0mm", but has
        // no points to draw.
        r.draws = inputs.eLinePoints.size() >= 10;
        if (r.draws) {
            r.a = inputs.eLinePoints[size_t(2 + 2 * spec.eIndex)];
            r.b = inputs.eLinePoints[size_t(3 + 2 * spec.eIndex)];
        }
        break;
    }
    // Checked after the switch because the cases above have already set draws, which must be taken
    // back here.
    if (!read.missing().empty()) {
        r.missing = read.missing();
        r.draws = false;
        return r;
    }
    r.measured = true;
    r.value = m.value;
    r.text = m.text;
    return r;
}

}  // namespace analysisitems
