/*
 * Builds the drawable pieces of one slot from points: measure records with their texts, angle
 * arcs, dimension lines with extension lines and arrow heads, and label quads. The caller first
 * sets view, lineOrientation, labelOffsetMode and level33, which stay in force from call to call.
 * A line is built in a fixed sequence: the extension step moves its two ends to their final place,
 * then dashes, arrows and label are made from the moved ends. Directions are worked out in the
 * turned frame of view and brought back by its inverse.
 */
#include "faceanalysisprimitives.h"

#include "core/image/imgprocesscls.h"

#include <easylogging++.h>

#include <algorithm>
#include <cmath>

// The quad is 20 by 20 units in the y-z plane, centred on zero. Its corner order must match the
// texture template below and the index pattern 0,1,2,1,2,3, whose two triangles share the edge
// 1-2.
const std::array<glm::vec3, 4> kLabelQuadTemplate = {glm::vec3(0, 10, 10), glm::vec3(0, -10, 10),
                                                     glm::vec3(0, 10, -10), glm::vec3(0, -10, -10)};
const std::array<glm::vec2, 4> kLabelUVTemplate = {glm::vec2(1, 0), glm::vec2(1, 1), glm::vec2(0, 0),
                                                   glm::vec2(0, 1)};

namespace {
constexpr double kPi = 3.14159265358979323846;

QString twoDecimals(double v) { return QString::number(v, 'f', 2); }

// e of the extension rule in the turned frame, from the turned ends p, q: the unit
// vector in the y-z plane perpendicular to the segment's y-z projection.
glm::vec3 turnedExtension(const glm::vec3& p, const glm::vec3& q, bool turn) {
    const double ry = double(q.y) - double(p.y);
    const double rz = double(q.z) - double(p.z);
    // (0, 1, s) scaled to length 1 is perpendicular to (ry, rz): ry = 3 and rz = 4 give s = -0.75
    // and e = (0, 0.8, -0.6). The 1e-5 keeps s finite for rz = 0, where a nonzero ry makes e
    // almost the z axis.
    const double s = -ry / (rz + 1e-5);
    glm::vec3 e(0.0f, float(1.0 / std::sqrt(1.0 + s * s)), float(s / std::sqrt(1.0 + s * s)));
    if (!std::isfinite(s)) e = glm::vec3(0.0f, 0.0f, s > 0 ? 1.0f : -1.0f);
    // An angle to +z above 90 degrees means e points to -z, so it is turned round: (0, 0.8, -0.6)
    // becomes (0, -0.8, 0.6). Offsets then count to the same side whichever way p and q are given.
    if (turn && std::acos(double(std::clamp(e.z, -1.0f, 1.0f))) - kPi / 2 > 1e-5) e = -e;
    return e;
}

std::array<glm::vec3, 4> quadAt(const glm::mat3& turn, const glm::vec3& at) {
    std::array<glm::vec3, 4> c;
    for (int k = 0; k < 4; ++k) c[k] = turn * kLabelQuadTemplate[k] + at;
    return c;
}

void shiftAll(std::array<glm::vec3, 4>& c, const glm::vec3& by) {
    for (glm::vec3& p : c) p += by;
}
}  // namespace

void FaceAnalysisPrimitives::addAnalysisMeasure(glm::vec3& a, glm::vec3& b, const glm::vec3& n, glm::vec3& d,
                                                float offset, int mode) {
    // Both ends go to their mean level along n, which has to be a unit vector. The caller's a, b
    // and d are overwritten.
    const float m = glm::dot(n, (a + b) * 0.5f);
    a = a - (glm::dot(n, a) - m) * n;
    b = b - (glm::dot(n, b) - m) * n;
    const glm::vec3 r = level33;
    float offA = 0.0f, offB = 0.0f;
    if (mode == 1) {
        const float len = glm::length(d);
        d = d / len;
        // d is not normalised again: offA is still the full length, so a + offA * d is the vertex
        // projected into the plane of a and b.
        d = d - glm::dot(n, d) * n;
        offA = len;
        offB = 0.0f;
    } else {
        // Brings both ends to the level of r plus offset along d: with d = (0, 1, 0), r.y = 40,
        // offset -60 and ends at y 10 and 14, the offsets are -30 and -34 and both arrive at y =
        // -20.
        offA = glm::dot(d, r) - glm::dot(d, a) + offset;
        offB = glm::dot(d, r) - glm::dot(d, b) + offset;
    }
    slot_.measures.emplace_back(a, offA);
    slot_.measures.emplace_back(b, offB);
    slot_.measures.emplace_back(d, 1.0f);

    AnalysisLabel label;
    if (mode == 1) {
        const glm::vec3 q = a + offA * d;
        label.position = q;
        const glm::vec3 u = a - q, w = b - q;
        const float c = glm::dot(u, w) / (glm::length(u) * glm::length(w));
        // The clamp keeps rounding from pushing acos out of its range. A leg of length zero makes
        // c not finite, and the label then gets NaN instead of an angle.
        const float value = std::acos(std::clamp(c, -1.0f, 1.0f)) * 180.0f / 3.1415927f;
        label.text = twoDecimals(std::isfinite(c) ? value : NAN);
    } else {
        const glm::vec3 ca = a + offA * d, cb = b + offB * d;
        label.position = (ca + cb) * 0.5f;
        label.text = twoDecimals(glm::length(ca - cb));
    }
    slot_.labels.push_back(label);
}

double FaceAnalysisPrimitives::projectedAngle(const glm::vec3& vertex, glm::vec3& b, glm::vec3& c, int mode) {
    // Mode 1 flattens the legs along x, mode 0 along z, and another mode keeps the angle in space.
    // b and c are changed, so addAngleMark passes copies and its stored leg points stay
    // unprojected.
    if (mode == 1) {
        b.x = vertex.x;
        c.x = vertex.x;
    } else if (mode == 0) {
        b.z = vertex.z;
        c.z = vertex.z;
    }
    const glm::vec3 u = b - vertex, w = c - vertex;
    const float cosine = glm::dot(w, u) / (glm::length(u) * glm::length(w));
    const float angle = std::isfinite(cosine) ? std::acos(std::clamp(cosine, -1.0f, 1.0f)) : NAN;
    const float times180 = angle * 180.0f;
    return double(times180) / kPi;
}

double FaceAnalysisPrimitives::addAngleMark(const glm::vec3& vertex, const glm::vec3& bIn, const glm::vec3& cIn,
                                            int entry, int mode) {
    if (entry < 0 || entry >= kAngleLabelCount) {
        LOG(ERROR) << "addAngleMark: entry " << entry << " outside 0.." << kAngleLabelCount - 1 << ", skipped";
        return NAN;
    }
    // Arc with the unprojected points.
    const glm::vec3 u = glm::normalize(bIn - vertex);
    const glm::vec3 w = glm::normalize(cIn - vertex);
    const glm::vec3 axis = glm::cross(u, w);
    const float theta = std::acos(std::clamp(glm::dot(u, w), -1.0f, 1.0f));
    const float degrees = float(double(theta * 180.0f) / kPi);
    slot_.angleLegs.push_back(bIn);
    slot_.angleLegs.push_back(vertex);
    slot_.angleLegs.push_back(cIn);
    // The arc lies 4 units from the vertex. Its 101 points make 100 equal steps from leg b to leg
    // c, 0.9 degrees each for a right angle. It spans the angle in space, which can differ from
    // the projected one that is returned.
    const glm::dvec3 start(4.0f * u);
    for (int i = 0; i < kAngleArcPoints; ++i) {
        glm::vec3 ax = axis;
        const glm::dmat3 rot = ImgProcessCls::computeRotationMatrix(double(degrees) * kPi / 180.0 / 100.0 * i, ax);
        slot_.angleArcs.push_back(vertex + glm::vec3(rot * start));
    }

    glm::vec3 b = bIn, c = cIn;
    const double angle = projectedAngle(vertex, b, c, mode);

    const glm::mat3 inv = glm::inverse(view);
    std::array<glm::vec3, 4> corners = quadAt(inv, vertex);
    if (labelOffsetMode == 2) shiftAll(corners, -8.0f * (inv * glm::vec3(0, 0, 1)));
    if (labelOffsetMode == 3) shiftAll(corners, (angle < 100.0 ? 10.5f : 12.0f) * (inv * glm::vec3(0, 0, 1)));
    writeQuad(slot_.angleLabels, entry, corners);
    return angle;
}

void FaceAnalysisPrimitives::addCourtLabelQuad(const glm::vec3& p, int entry) {
    if (entry < 0 || entry >= kCourtLabelCount) {
        LOG(ERROR) << "addCourtLabelQuad: entry " << entry << " outside 0.." << kCourtLabelCount - 1 << ", skipped";
        return;
    }
    const glm::mat3 inv = glm::inverse(view);
    std::array<glm::vec3, 4> corners = quadAt(inv, p);
    if (labelOffsetMode == 2) shiftAll(corners, -7.0f * (inv * glm::vec3(0, 0, 1)));
    if (labelOffsetMode == 3) shiftAll(corners, 8.0f * (inv * glm::vec3(0, 0, 1)));
    writeQuad(slot_.courtLabels, entry, corners);
}

void FaceAnalysisPrimitives::writeQuad(LabelQuadSet& set, int entry, const std::array<glm::vec3, 4>& corners) {
    if (set.entries() <= entry) set.resize(entry + 1);
    for (int k = 0; k < 4; ++k) {
        set.corners[size_t(4 * entry + k)] = corners[size_t(k)];
        set.uvs[size_t(4 * entry + k)] = kLabelUVTemplate[size_t(k)];
    }
    static const unsigned kIdx[6] = {0, 1, 2, 1, 2, 3};
    // Entry 2 owns corners 8 to 11, so its indices 12 to 17 hold 8, 9, 10, 9, 10, 11.
    for (int k = 0; k < 6; ++k) set.indices[size_t(6 * entry + k)] = kIdx[k] + 4u * unsigned(entry);
}

glm::vec3 FaceAnalysisPrimitives::extensionDirection(const glm::vec3& p, const glm::vec3& q, bool turn) const {
    return glm::inverse(view) * turnedExtension(view * p, view * q, turn);
}

void FaceAnalysisPrimitives::extendToLevels(glm::vec3& p, glm::vec3& q, float a, float b, float c, float d,
                                            float f, std::vector<glm::vec3>& out) const {
    // Levels exist only for these two orientations: y levels for 5, z levels for 4. Others leave p
    // and q alone and add no extension points.
    if (lineOrientation != 4 && lineOrientation != 5) return;
    const glm::mat3 inv = glm::inverse(view);
    glm::vec3 pv = view * p;
    const glm::vec3 qv = view * q;
    const int axis = lineOrientation == 5 ? 1 : 2;
    // The ends are made level for the direction only, so e follows the chosen axis however far
    // apart p and q lie on it.
    pv[axis] = qv[axis];
    glm::vec3 e = turnedExtension(pv, qv, true);
    // Ends at one height and one depth in the turned frame: the levels lie along z.
    if (axis == 2 && pv.y == qv.y) e = glm::vec3(0, 0, 1);
    const glm::vec3 dir = inv * e;
    // Walks along dir until the chosen coordinate reaches the level: from p.y = 10 to a = -30 with
    // dir.y = 0.8 the step is -50, longer than the 40 units of height.
    const glm::vec3 xa = p + dir * ((a - p[axis]) / dir[axis]);
    const glm::vec3 xb = p + dir * ((b - p[axis]) / dir[axis]);
    const glm::vec3 yc = q + dir * ((c - q[axis]) / dir[axis]);
    const glm::vec3 yd = q + dir * ((d - q[axis]) / dir[axis]);
    out.push_back(xa);
    out.push_back(xb);
    out.push_back(yc);
    out.push_back(yd);
    const glm::vec3 moved = (1.0f - f) * xa + f * xb;
    q += moved - p;
    p = moved;
    if (axis == 1) {
        q.y = p.y;
    } else {
        q.x = p.x;
        q.z = p.z;
    }
}

void FaceAnalysisPrimitives::extendByOffsets(glm::vec3& p, glm::vec3& q, float o1, float o2, float o3, float o4,
                                             float f, std::vector<glm::vec3>& out) const {
    const glm::mat3 inv = glm::inverse(view);
    const glm::vec3 pv = view * p;
    const glm::vec3 qv = view * q;
    glm::vec3 pe = pv;
    float delta = 0.0f;
    if (lineOrientation == 4) {
        delta = pv.z - qv.z;
        pe.z = qv.z;
    } else if (lineOrientation == 5) {
        delta = pv.y - qv.y;
        pe.y = qv.y;
    }
    glm::vec3 e = turnedExtension(pe, qv, true);
    if (lineOrientation == 4 && pe.y == qv.y) e = glm::vec3(0, 0, 1);
    // delta makes up for ends that are not level, so both extension lines stop at one height: with
    // e along y, pv.y = 12, qv.y = 10 and o1 = o3 = 20, delta is 2 and both stop at -10.
    const glm::vec3 first = inv * (pv - (o1 + delta) * e);
    const glm::vec3 second = inv * (pv + o2 * e);
    out.push_back(first);
    out.push_back(second);
    out.push_back(inv * (qv - o3 * e));
    out.push_back(inv * (qv + o4 * e));
    const glm::vec3 moved = (1.0f - f) * first + f * second;
    q += moved - p;
    p = moved;
    // Orientation 6 takes neither branch, so a slanted line keeps its slope.
    if (lineOrientation == 4) {
        q.x = p.x;
        q.z = p.z;
    } else if (lineOrientation == 5) {
        q.x = p.x;
        q.y = p.y;
    }
}

void FaceAnalysisPrimitives::buildDashedLine(const glm::vec3& p, const glm::vec3& q, std::vector<glm::vec3>& points,
                                             std::vector<std::pair<int, int>>& ranges, std::vector<int>& indices) {
    const int first = int(points.size());
    const float len = glm::length(q - p);
    if (std::isfinite(len) && len > 0.0f) {
        const glm::vec3 u = (q - p) / len;
        // Points one unit apart, then q itself: length 3.4 gives p, three more points and q, five
        // in all. A line of length zero or not finite holds q only, so its range is never empty.
        const int steps = int(std::ceil(len));
        for (int j = 0; j < steps; ++j) points.push_back(p + float(j) * u);
    }
    points.push_back(q);
    ranges.emplace_back(first, int(points.size()));
    for (int i = first; i < int(points.size()); ++i) indices.push_back(i);
}

void FaceAnalysisPrimitives::buildSolidLine(const glm::vec3& p, const glm::vec3& q, std::vector<glm::vec3>& points,
                                            std::vector<std::pair<int, int>>& ranges, std::vector<int>& indices) {
    const int first = int(points.size());
    points.push_back(p);
    points.push_back(q);
    ranges.emplace_back(first, first + 2);
    indices.push_back(first);
    indices.push_back(first + 1);
}

void FaceAnalysisPrimitives::buildArrowHeads(const glm::vec3& p, const glm::vec3& q, bool large,
                                             std::vector<glm::vec3>& points, std::vector<int>& indices) const {
    const float len = large ? 2.0f : 1.0f;
    const float h = large ? 2.0f : 0.3f;
    const glm::vec3 u = glm::normalize(p - q);
    const glm::vec3 p1 = glm::normalize(extensionDirection(p, q, false)) * h;
    // Perpendicular to the line and to p1, so a head consists of two crossed triangles with their
    // tips at the end point.
    const glm::vec3 p2 = glm::normalize(glm::cross(2.0f * h * p1, u)) * h;
    const glm::vec3 bp = p - len * u;
    for (const glm::vec3& v : {p, bp + p1, bp - p1, p, bp + p2, bp - p2}) points.push_back(v);
    if (large) {
        const glm::vec3 bq = q + len * u;
        for (const glm::vec3& v : {q, bq + p1, bq - p1, q, bq + p2, bq - p2}) points.push_back(v);
    } else {
        // The small form has a head at p only. Six copies of q take the place of the second head
        // as triangles without area, so a line still has 12 points.
        for (int k = 0; k < 6; ++k) points.push_back(q);
    }
    indices.resize(points.size());
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = int(i);
}

void FaceAnalysisPrimitives::placeLineLabelQuad(glm::vec3 p, glm::vec3 q, int index, const glm::vec4& colour) {
    if (p.z > q.z) std::swap(p, q);
    const glm::vec3 mid = (p + q) * 0.5f;
    // Line labels turn as every label quad, by V^-1: drawn with the model's turn they face the
    // viewer as in the front view (turned by V they would be seen from behind, mirrored, in a
    // side view).
    const glm::mat3 turn = glm::inverse(view);
    std::array<glm::vec3, 4> c = quadAt(turn, mid);
    float yMin = c[0].y, yMax = c[0].y, zMin = c[0].z, zMax = c[0].z;
    for (const glm::vec3& v : c) {
        yMin = std::min(yMin, v.y);
        yMax = std::max(yMax, v.y);
        zMin = std::min(zMin, v.z);
        zMax = std::max(zMax, v.z);
    }
    const int o = lineOrientation;
    switch (labelOffsetMode) {
    case 0:
        // The shift depends on the line's length: unturned, with ends at y -5 and 5, yMin is -10
        // and the label moves by -(5 + 10) * 0.6 = -9. Mode 1 mirrors this to +9.
        if (o == 4) shiftAll(c, glm::vec3(0, -(std::max(p.y, q.y) - yMin) * 0.6f, 0));
        else if (o == 5 || o == 6) shiftAll(c, -5.0f * (turn * glm::vec3(0, 1, 0)));
        else shiftAll(c, (p.x > q.x ? p : q) + glm::vec3(6, 0, 0) - mid);
        break;
    case 1:
        if (o == 4) shiftAll(c, glm::vec3(0, -(std::min(p.y, q.y) - yMax) * 0.6f, 0));
        else shiftAll(c, 5.0f * (turn * glm::vec3(0, 1, 0)));
        break;
    case 2:
        if (o == 5) shiftAll(c, glm::vec3(0, 0, -(std::max(p.z, q.z) - zMin) * 0.7f));
        else if (o == 4) shiftAll(c, -7.0f * (turn * glm::vec3(0, 0, 1)));
        else shiftAll(c, -9.0f * (turn * glm::vec3(0, 0, 1)));
        break;
    case 3:
        if (o == 5) shiftAll(c, glm::vec3(0, 0, -(std::min(p.z, q.z) - zMax) * 0.8f));
        else shiftAll(c, (glm::length(q - p) >= 100.0f ? 10.0f : 9.0f) * (turn * glm::vec3(0, 0, 1)));
        break;
    // Another mode leaves the quad on the middle of the line, as mode 6 of line group 24 does.
    default:
        break;
    }
    if (index >= 0) {
        if (index >= kLineLabelCount) {
            LOG(ERROR) << "placeLineLabelQuad: group " << index << " outside 0.." << kLineLabelCount - 1
                       << ", no label quad";
            return;
        }
        writeQuad(slot_.lineLabels, index, c);
        return;
    }
    for (int k = 0; k < 4; ++k) {
        slot_.freeQuadPositions.push_back(c[size_t(k)]);
        slot_.freeQuadUVs.push_back(kLabelUVTemplate[size_t(k)]);
    }
    slot_.freeLabelColours.push_back(colour);
}

void FaceAnalysisPrimitives::addAnalysisLine(glm::vec3& p, glm::vec3& q, int group, double a, double b, double c,
                                             double d, double fraction) {
    // Comes first because it moves p and q, from which the rest is built. The point lists fill in
    // call order while the label goes to entry group, so groups have to be added in ascending
    // order to match.
    extendToLevels(p, q, float(a), float(b), float(c), float(d), float(fraction), slot_.extensionPoints);
    buildDashedLine(p, q, slot_.dashPoints, slot_.dashRanges, slot_.dashIndices);
    buildArrowHeads(p, q, true, slot_.arrowPoints, slot_.arrowIndices);
    placeLineLabelQuad(p, q, group, glm::vec4(1.0f));
}

void FaceAnalysisPrimitives::addAnalysisLineByOffsets(glm::vec3& p, glm::vec3& q, int group, double o1, double o2,
                                                      double o3, double o4, double fraction) {
    extendByOffsets(p, q, float(o1), float(o2), float(o3), float(o4), float(fraction), slot_.extensionPoints);
    buildDashedLine(p, q, slot_.dashPoints, slot_.dashRanges, slot_.dashIndices);
    buildArrowHeads(p, q, true, slot_.arrowPoints, slot_.arrowIndices);
    placeLineLabelQuad(p, q, group, glm::vec4(1.0f));
}

namespace {
void appendQuadIndices(std::vector<unsigned>& indices, unsigned base) {
    for (unsigned k : {0u, 1u, 2u, 1u, 2u, 3u}) indices.push_back(k + base);
}
}  // namespace

void FaceAnalysisPrimitives::addFreeDashedMeasureLine(glm::vec3& p, glm::vec3& q, double o1, double o2, double o3,
                                                      double o4, double fraction) {
    // Read before placeLineLabelQuad appends its four corners: it is the number of the first new
    // corner, the base of the six indices.
    const unsigned k = unsigned(slot_.freeQuadPositions.size());
    extendByOffsets(p, q, float(o1), float(o2), float(o3), float(o4), float(fraction), slot_.freeExtensionPoints);
    buildDashedLine(p, q, slot_.freeDashPoints, slot_.freeDashRanges, slot_.freeDashIndices);
    buildArrowHeads(p, q, true, slot_.freeArrowPoints, slot_.freeArrowIndices);
    placeLineLabelQuad(p, q, -1, glm::vec4(1.0f));
    appendQuadIndices(slot_.freeQuadIndices, k);
}

void FaceAnalysisPrimitives::addFreeSolidMeasureLine(glm::vec3& p, glm::vec3& q, double o1, double o2, double o3,
                                                     double o4, double fraction, const glm::vec4& colour) {
    const unsigned k = unsigned(slot_.freeQuadPositions.size());
    extendByOffsets(p, q, float(o1), float(o2), float(o3), float(o4), float(fraction), slot_.freeExtensionPoints);
    buildSolidLine(p, q, slot_.freeDashPoints, slot_.freeDashRanges, slot_.freeDashIndices);
    buildArrowHeads(p, q, false, slot_.freeArrowPoints, slot_.freeArrowIndices);
    placeLineLabelQuad(p, q, -1, colour);
    appendQuadIndices(slot_.freeQuadIndices, k);
}

AnalysisLineRecord analysisLineRecordOf(const ClipLineRecord& line) {
    AnalysisLineRecord r;
    r.lineOrientation = line.kind;
    r.labelOffsetMode = line.state;
    r.value = line.distance;
    r.offset1 = float(line.spare1);
    r.offset2 = float(line.spare2);
    r.fraction = line.fraction;
    r.start = line.a;
    r.end = line.b;
    r.colour = line.colour;
    r.labelFlag = line.count != 0;
    return r;
}

void FaceAnalysisPrimitives::addAnalysisMeasureLine(const AnalysisLineRecord& r) {
    // Both members stay set after the call, so later primitives use them until they are set again.
    lineOrientation = r.lineOrientation;
    labelOffsetMode = r.labelOffsetMode;
    glm::vec3 p = r.start, q = r.end;
    addFreeSolidMeasureLine(p, q, r.offset1, r.offset2, r.offset3, r.offset4, r.fraction, r.colour);
}

void FaceAnalysisPrimitives::appendFreeLabelQuad(const glm::vec3& p) {
    const unsigned k = unsigned(slot_.elineQuadPositions.size());
    const glm::mat3 inv = glm::inverse(view);
    std::array<glm::vec3, 4> c = quadAt(inv, p);
    float yMin = c[0].y;
    for (const glm::vec3& v : c) yMin = std::min(yMin, v.y);
    // Unturned, p.y - yMin is 10, so the quad moves by 5 towards smaller y.
    if (labelOffsetMode == 0) shiftAll(c, glm::vec3(0, -(p.y - yMin) * 0.5f, 0));
    if (labelOffsetMode == 2) shiftAll(c, -5.0f * (inv * glm::vec3(0, 0, 1)));
    if (labelOffsetMode == 3) shiftAll(c, 7.0f * (inv * glm::vec3(0, 0, 1)));
    for (int i = 0; i < 4; ++i) {
        slot_.elineQuadPositions.push_back(c[size_t(i)]);
        slot_.elineQuadUVs.push_back(kLabelUVTemplate[size_t(i)]);
    }
    appendQuadIndices(slot_.elineQuadIndices, k);
}
