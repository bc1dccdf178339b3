/*
 * Turns the landmarks and the face frame into the measures, dimension lines, angle marks, label
 * quads and values of one slot. runFaceAnalysis empties the slot, lets checkInput refuse unusable
 * input, sizes the label sets and runs Analysis once. Measures need only the face frame, while
 * line groups and marks also depend on the view, orientation and label mode held in prim_, which
 * are therefore set before a primitive is called. Measures, labels and line points are appended,
 * so the call order is part of the output.
 */
#include "faceanalysisgeometry.h"

#include "core/geometry/geometryhelpers.h"
#include "core/geometry/meshplanesection.h"
#include "core/image/imgprocesscls.h"
#include "core/mesh/meshoperationcls.h"
#include "faceanalysisprimitives.h"

#include <easylogging++.h>

#include <cmath>

glm::mat3 viewRotationOf(const glm::mat4& baseMatrix, const glm::mat4& modelMatrix) {
    return ImgProcessCls::rodriguesToMatrix(ImgProcessCls::rodriguesToVector(baseMatrix * glm::inverse(modelMatrix)));
}

// Uses a scratch model, so no existing model's matrices are turned.
glm::mat3 viewRotationOfCode(int code) {
    MeshOperationCls turned;
    turned.baseMatrix = glm::mat4(1.0f);
    turned.setViewMode(code);
    return viewRotationOf(turned.baseMatrix, turned.modelMatrix);
}

namespace {

bool finite3(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// One run over one slot. It keeps references to the input, slot and result, so the three must
// outlive it.
class Analysis {
public:
    Analysis(const FaceAnalysisInput& in, AnalysisSlotData& slot, FaceAnalysisResult& out)
        : in_(in), slot_(slot), out_(out), prim_(slot) {
        // Landmarks 21, 22 and 33 are indexed unchecked below, so checkInput must have accepted
        // the input first.
        const std::vector<glm::vec3>& current = in.currentLandmarks.empty() ? in.landmarks : in.currentLandmarks;
        cur21_ = current[21];
        cur22_ = current[22];
        prim_.level33 = in.haveLevelVertex ? in.level33Vertex : current[33];
        lat_ = in.frameLateral;
        ver_ = in.frameVertical;
        dep_ = in.frameDepth;
    }

    // The order numbers the output: measures, labels and line points are appended, so moving a
    // step renumbers what follows it.
    void run() {
        threeCourts();
        fiveEyes();
        faceShape();
        browsAndEyes();
        nose();
        mouth();
        angles();
        aestheticLine();
    }

private:
    glm::vec3 L(int k) const { return in_.landmarks[size_t(k)]; }
    glm::vec3 mean(int i, int j) const { return (L(i) + L(j)) * 0.5f; }
    glm::vec3 pupilR() const { return (L(37) + L(38) + L(40) + L(41)) * 0.25f; }
    glm::vec3 pupilL() const { return (L(43) + L(44) + L(46) + L(47)) * 0.25f; }

    // The callback also runs when nothing is stored, because it puts the model into the view.
    void setView(int code, bool store) {
        const glm::mat3 v = in_.setView ? in_.setView(code, store) : viewRotationOfCode(code);
        // A step that does not store the rotation keeps turning by the stored one.
        if (store) prim_.view = v;
    }

    // a, b and d are copies because addAnalysisMeasure moves them. With n and d perpendicular unit
    // axes the label is the part of b - a along the third axis: n = dep_ with d = lat_ gives a
    // height, with d = ver_ a width.
    void measure(glm::vec3 a, glm::vec3 b, const glm::vec3& n, glm::vec3 d, float offset, int mode = 0) {
        prim_.addAnalysisMeasure(a, b, n, d, offset, mode);
    }

    void lineTexture(int group, double value) { out_.textures.push_back({LabelTextureRequest::Line, group, value}); }

    // Line group at levels with the two points sharing x; the value is given.
    void levelGroup(int group, int orientation, int offsetMode, glm::vec3 p, glm::vec3 q, float sharedX, double a,
                    double b, double c, double d, double fraction, double value) {
        prim_.lineOrientation = orientation;
        prim_.labelOffsetMode = offsetMode;
        // One depth for both ends keeps the line flat towards the viewer. The points are changed
        // by this, so the value comes in separately.
        p.x = sharedX;
        q.x = sharedX;
        prim_.addAnalysisLine(p, q, group, a, b, c, d, fraction);
        lineTexture(group, value);
    }

    void threeCourts() {
        const glm::vec3 pb(L(22).x, (L(21).y + L(22).y) * 0.5f, L(22).z);
        measure(L(68), pb, dep_, lat_, -50.0f);
        measure(pb, L(33), dep_, lat_, -50.0f);
        measure(L(33), L(8), dep_, lat_, -50.0f);
        measure(L(27), L(27), dep_, ver_, -60.0f);
        // Only the label goes; the three measure records stay, so labels now lag one number behind
        // measures. After the marker in fiveEyes they lag by two: measure 5 has label 3.
        slot_.labels.pop_back();  // the midline marker has no label
        setView(1, true);
        glm::vec3 t[4] = {L(8), L(33), pb, L(68)};
        const float zc = (t[1].z + t[2].z) * 0.5f;
        for (int i = 0; i < 3; ++i) {
            prim_.labelOffsetMode = 3;
            t[i].z = zc;
            t[i + 1].z = zc;
            const glm::vec3 pos((t[i].x + t[i + 1].x) * 0.5f, (t[i].y + t[i + 1].y) * 0.5f, zc);
            prim_.addCourtLabelQuad(pos, i);
            const float value = std::fabs(t[i].y - t[i + 1].y);
            out_.textures.push_back({LabelTextureRequest::Court, i, value});
            // The loop climbs from the chin while courtValues starts at the forehead: i = 0,
            // between landmarks 8 and 33, is the lower court and goes to courtValues[2].
            out_.courtValues[size_t(2 - i)] = value;
        }
        setView(1, false);
    }

    void fiveEyes() {
        measure(L(27), L(27), dep_, lat_, -60.0f);
        slot_.labels.pop_back();  // the lateral marker has no label
        const int e[6] = {0, 36, 39, 42, 45, 16};
        for (int i = 0; i < 5; ++i) measure(L(e[i]), L(e[i + 1]), dep_, ver_, -60.0f);
        // The second model keeps its five eye-width measures: removing records here would
        // break the three-record layout of every measure after them.
        setView(1, true);
        const float xm = (L(39).x + L(42).x) * 0.5f, ym = (L(39).y + L(42).y) * 0.5f;
        // The extension lines run from level a, midway between the heights of 68 and 0, to b at
        // the height of 30. Fraction 0.5 puts the line halfway: a = -40 and b = 20 give y = -10.
        const double a = (L(68).y + L(0).y) * 0.5f, b = L(30).y;
        for (int i = 0; i < 5; ++i) {
            prim_.lineOrientation = 5;
            prim_.labelOffsetMode = 0;
            glm::vec3 p = L(e[i]), q = L(e[i + 1]);
            p.x = q.x = xm;
            p.y = q.y = ym;
            prim_.addAnalysisLine(p, q, i, a, b, a, b, 0.5);
            const float value = std::fabs(L(e[i]).z - L(e[i + 1]).z);
            lineTexture(i, value);
            out_.fiveEyeValues[size_t(i)] = value;
        }
    }

    void faceShape() {
        measure(pupilR(), pupilL(), dep_, ver_, 30.0f);
        measure(L(39), L(42), dep_, ver_, 0.0f);
        measure(L(36), L(45), dep_, ver_, -70.0f);
        measure(L(21), L(22), dep_, ver_, -40.0f);
        measure(L(0), L(16), dep_, ver_, -80.0f);
        setView(1, true);
        const glm::vec3 pr = pupilR(), pl = pupilL();
        auto absf = [](float v) { return double(std::fabs(v)); };
        // Gives both ends the same levels and their mean depth. f runs from a to b: a = -50, b =
        // 30 and f = 0.15 put the line at y = -38.
        auto g = [&](int group, glm::vec3 p, glm::vec3 q, double a, double b, double f, double value) {
            levelGroup(group, 5, 0, p, q, (p.x + q.x) * 0.5f, a, b, a, b, f, value);
        };
        g(5, L(0), L(16), (L(0).y + L(68).y) * 0.5f, L(30).y, 0.15, absf(L(16).z - L(0).z));
        g(6, L(36), L(45), ((L(36).y + L(68).y) * 0.5f + L(19).y) * 0.5f, L(30).y, 0.2, absf(L(45).z - L(36).z));
        g(7, L(21), L(22), L(19).y, L(40).y, 0.8, absf(L(22).z - L(21).z));
        g(8, L(39), L(42), L(39).y, (L(51).y + L(33).y) * 0.5f, 0.9, absf(L(42).z - L(39).z));
        g(9, pr, pl, (pr.y + L(40).y) * 0.5f, L(57).y, 0.9, absf(pl.z - pr.z));
    }

    void browsAndEyes() {
        const glm::vec3 pr = pupilR(), pl = pupilL();
        measure(L(17), L(21), dep_, ver_, -70.0f);
        measure(mean(37, 38), mean(40, 41), dep_, lat_, -60.0f);
        measure(L(36), pr, dep_, ver_, -20.0f);
        measure(L(36), L(39), dep_, ver_, -90.0f);
        measure(mean(37, 41), mean(38, 40), dep_, ver_, -60.0f);
        measure(L(22), L(26), dep_, ver_, -70.0f);
        measure(mean(43, 44), mean(46, 47), dep_, lat_, -60.0f);
        measure(pl, L(45), dep_, ver_, -20.0f);
        measure(L(45), L(42), dep_, ver_, -90.0f);
        measure(mean(43, 47), mean(44, 46), dep_, ver_, -60.0f);
        setView(1, true);
        auto absf = [](float v) { return double(std::fabs(v)); };
        const float noseLevel = (L(33).y + L(30).y) * 0.5f;
        const glm::vec3 edge0 = in_.haveEdgeVertices ? in_.landmark0Vertex : L(0);
        const glm::vec3 edge16 = in_.haveEdgeVertices ? in_.landmark16Vertex : L(16);
        auto g = [&](int group, int o, int m, glm::vec3 p, glm::vec3 q, double a, double b, double c, double d,
                     double f, double value) { levelGroup(group, o, m, p, q, (p.x + q.x) * 0.5f, a, b, c, d, f, value); };
        double a, b;
        // b mirrors the pupil height about landmark 40: pupil at 10 and lid at 14 give 18, as far
        // past the lid as the pupil lies before it.
        a = L(19).y, b = 2 * L(40).y - pr.y;
        g(10, 5, 0, L(17), L(21), a, b, a, b, 0.1, absf(L(21).z - L(17).z));
        // Orientation 4 measures a height, so the extension lines run sideways and the levels are
        // z values, not y.
        a = edge0.z, b = pr.z;
        g(11, 4, 1, mean(37, 38), mean(40, 41), a, b, a, b, 0.2, absf(mean(40, 41).y - mean(37, 38).y));
        // The extension lines of the two ends start at different heights but share the end level.
        // The line itself is placed by the first end's levels alone, here halfway from landmark 36
        // to noseLevel.
        g(12, 5, 1, L(36), pr, L(36).y, noseLevel, (pr.y + L(40).y) * 0.5f, noseLevel, 0.5, absf(pr.z - L(36).z));
        a = 3 * L(19).y - 2 * L(21).y, b = noseLevel;
        g(13, 5, 0, L(36), L(39), a, b, a, b, 0.1, absf(L(39).z - L(36).z));
        a = 2 * L(38).y - pr.y, b = 2 * L(40).y - pr.y;
        // Mode 3 moves this label towards larger z, mode 2 in group 19 towards smaller z. With z
        // growing from the right eye to the left, both move towards the nose.
        g(14, 5, 3, mean(41, 37), mean(38, 40), a, b, a, b, 0.5, absf(mean(40, 38).z - mean(41, 37).z));
        a = L(24).y, b = 2 * L(47).y - pl.y;
        g(15, 5, 0, L(22), L(26), a, b, a, b, 0.1, absf(L(26).z - L(22).z));
        a = edge16.z, b = pl.z;
        g(16, 4, 1, mean(43, 44), mean(46, 47), a, b, a, b, 0.2, absf(mean(46, 47).y - mean(43, 44).y));
        g(17, 5, 1, L(45), pl, L(45).y, noseLevel, (pl.y + L(47).y) * 0.5f, noseLevel, 0.5, absf(pl.z - L(45).z));
        a = 3 * L(19).y - 2 * L(21).y, b = noseLevel;
        g(18, 5, 0, L(45), L(42), a, b, a, b, 0.1, absf(L(42).z - L(45).z));
        a = 2 * L(43).y - pl.y, b = 2 * L(47).y - pl.y;
        g(19, 5, 2, mean(46, 44), mean(43, 47), a, b, a, b, 0.5, absf(mean(47, 43).z - mean(46, 44).z));
    }

    void nose() {
        setView(6, true);
        // For lines given by lengths instead of levels: o1 and o3 lengthen the two extension lines
        // to one side, o2 and o4 to the other.
        auto byOffsets = [&](int group, int o, int m, glm::vec3 p, glm::vec3 q, double o1, double o2, double o3,
                             double o4, double f, double value) {
            prim_.lineOrientation = o;
            prim_.labelOffsetMode = m;
            prim_.addAnalysisLineByOffsets(p, q, group, o1, o2, o3, o4, f);
            lineTexture(group, value);
        };
        const float x2733 = (L(27).x + L(33).x) * 0.5f;
        byOffsets(20, 4, 3, {x2733, L(27).y, L(27).z}, {x2733, L(33).y, L(33).z}, 20, 0, 20, 0, 0.2,
                  glm::distance(L(27), L(33)));
        const float zs = (L(27).z + L(30).z) * 0.5f;
        // Orientation 6 keeps the slope of the line: extendByOffsets levels the ends only for 4
        // and 5.
        byOffsets(21, 6, 3, {L(27).x, L(27).y, zs}, {L(30).x, L(30).y, zs}, 0, 20, 0, 20, 0.8,
                  glm::distance(L(27), L(30)));
        const glm::vec3 m3942 = mean(39, 42);
        const float zr = (m3942.z + L(27).z) * 0.5f;
        {
            prim_.lineOrientation = 5;
            prim_.labelOffsetMode = 0;
            glm::vec3 p(L(27).x, L(27).y, zr), q(m3942.x, m3942.y, zr);
            const double a = 0.6f * (L(21).y + L(39).y), b = 2 * L(39).y - 0.5f * L(21).y;
            prim_.addAnalysisLine(p, q, 22, a, b, a, b, 0.1);
            lineTexture(22, std::fabs(m3942.x - L(27).x));
        }
        {
            const float x = (L(35).x + L(31).x) * 0.5f;
            prim_.lineOrientation = 5;
            prim_.labelOffsetMode = 1;
            glm::vec3 p(x, L(31).y, L(31).z), q(x, L(35).y, L(35).z);
            prim_.addAnalysisLine(p, q, 23, L(31).y, L(66).y, L(31).y, L(66).y, 0.8);
            lineTexture(23, std::fabs(L(35).z - L(31).z));
        }
        const float zt = (L(33).z + L(30).z) * 0.5f;
        byOffsets(24, 6, 6, {L(30).x, L(30).y, zt}, {L(33).x, L(33).y, zt}, 25, 0, 25, 0, 0.2,
                  glm::distance(L(30), L(33)));
        setView(1, false);
        // Perpendicular to the bridge 27-30 and to lat_, so the offset runs away from the bridge
        // within the profile plane. With this n the label of 30-33 below is only its part along
        // the bridge, not its full length.
        const glm::vec3 n = glm::normalize(glm::cross(L(27) - L(30), lat_));
        measure(L(27), L(30), lat_, n, 0.0f);
        measure(L(27), L(33), dep_, dep_, 20.0f);
        measure(L(30), L(33), lat_, n, 0.0f);
        measure(mean(39, 42), L(27), lat_, ver_, -50.0f);
        measure(L(31), L(35), dep_, ver_, 30.0f);
    }

    void mouth() {
        measure(L(48), L(54), dep_, ver_, 40.0f);
        measure(L(51), L(62), dep_, lat_, 30.0f);
        measure(L(66), L(57), dep_, lat_, -30.0f);
        measure(L(50), L(52), dep_, ver_, 0.0f);
        setView(1, true);
        auto absf = [](float v) { return double(std::fabs(v)); };
        auto g = [&](int group, int o, int m, int p, int q, double a, double b, double f, double value) {
            levelGroup(group, o, m, L(p), L(q), (L(p).x + L(q).x) * 0.5f, a, b, a, b, f, value);
        };
        g(25, 5, 0, 50, 52, L(32).y, L(51).y, 0.5, absf(L(52).z - L(50).z));
        g(26, 4, 3, 51, 62, L(50).z, L(52).z, 0.5, absf(L(62).y - L(51).y));
        g(27, 4, 3, 66, 57, L(50).z, L(52).z, 0.5, absf(L(57).y - L(66).y));
        g(28, 5, 0, 48, 54, L(51).y, L(8).y, 0.6, absf(L(54).z - L(48).z));
    }

    // The calls come as entries 3, 4, 0, 1, 2, 5, 6. Label quad, texture request and value go by
    // entry, but legs and arcs are appended in call order. entry must lie in 0 to 6, as it indexes
    // angleValues directly.
    double angleMark(const glm::vec3& v, const glm::vec3& b, const glm::vec3& c, int entry, int mode) {
        const double angle = prim_.addAngleMark(v, b, c, entry, mode);
        out_.textures.push_back({LabelTextureRequest::Angle, entry, angle});
        out_.angleValues[size_t(entry)] = angle;
        return angle;
    }

    glm::vec3 glabella() {
        const glm::vec3 mb = mean(21, 22);
        std::vector<glm::vec3> contour;
        if (in_.section) contour = in_.section(mb, ver_);
        // A missing section function and a plane that meets no mesh both end here, since an empty
        // contour has no point to pick.
        if (contour.empty()) {
            LOG(WARNING) << "facial analysis: the section at brow height is empty; glabella = mean of landmarks 21 and 22";
            out_.glabellaFromSection = false;
            return mb;
        }
        out_.glabellaFromSection = true;
        const int k = findExtremePtInSlab(contour, cur21_.z, cur22_.z, 5);
        return contour[size_t(k)];
    }

    void angles() {
        setView(6, true);
        prim_.labelOffsetMode = 2;
        // Mode 1 measures the eye angles in the y-z plane, as seen from the front; the three nose
        // angles below use mode 0, the x-y plane of the profile.
        angleMark(L(36), L(37), L(41), 3, 1);
        prim_.labelOffsetMode = 3;
        angleMark(L(39), L(38), L(40), 4, 1);

        const glm::vec3 x = glabella();
        out_.glabella = x;
        const glm::vec3 l30 = L(30);
        // Moves a point along lat_, taken as a unit vector, until it is level with landmark 30, so
        // the profile angles lie in one plane.
        auto proj = [&](const glm::vec3& p) { return p - (glm::dot(p, lat_) - glm::dot(l30, lat_)) * lat_; };
        const glm::vec3 g = calLinesIntersection2D(L(29), L(30), L(69), L(33));
        const glm::vec3 xp = proj(x), p27 = proj(L(27)), p33 = proj(L(33)), p51 = proj(L(51)), p69 = proj(L(69)),
                        gp = proj(g);
        // Lengthens the leg to four times its distance from the vertex without changing its
        // direction: p27 at 0 and xp at 5 give b0 at 20.
        const glm::vec3 b0 = xp + 3.0f * (xp - p27);
        const glm::vec3 l0 = p51 + 3.0f * (p51 - p33);
        prim_.labelOffsetMode = 3;
        angleMark(p27, b0, gp, 0, 0);
        prim_.labelOffsetMode = 3;
        angleMark(gp, p33, p27, 1, 0);
        prim_.labelOffsetMode = 3;
        angleMark(p33, p69, l0, 2, 0);

        // In mode 1 d reaches from a to the vertex, here p27, and in the next call gp. The offset
        // argument has no effect in this mode.
        measure(b0, gp, lat_, p27 - b0, 0.0f, 1);
        measure(p27, p33, lat_, gp - p27, 0.0f, 1);
        measure(p69, l0, lat_, p33 - p69, 0.0f, 1);
        measure(L(37), L(41), dep_, L(36) - L(37), 0.0f, 1);
        measure(L(38), L(40), dep_, L(39) - L(38), 0.0f, 1);
        measure(L(43), L(47), dep_, L(42) - L(43), 0.0f, 1);
        measure(L(44), L(46), dep_, L(45) - L(44), 0.0f, 1);

        prim_.labelOffsetMode = 2;
        angleMark(L(42), L(43), L(47), 5, 1);
        prim_.labelOffsetMode = 3;
        angleMark(L(45), L(44), L(46), 6, 1);

        // Built after the last angleMark, since it counts what was appended. Seven marks give 21
        // leg points and 707 arc points, so the arcs start at index 21 of 728.
        slot_.angleIndices.clear();
        const int n = int(slot_.angleLegs.size() + slot_.angleArcs.size());
        for (int i = 0; i < n; ++i) slot_.angleIndices.push_back(i);
        setView(1, false);
    }

    // With n and d both lateral only the sideways part is removed; the label is the length in the
    // profile plane.
    void aestheticLine() { measure(L(30), L(8), lat_, lat_, 0.0f); }

    const FaceAnalysisInput& in_;
    AnalysisSlotData& slot_;
    FaceAnalysisResult& out_;
    FaceAnalysisPrimitives prim_;
    glm::vec3 cur21_{0.0f}, cur22_{0.0f};
    glm::vec3 lat_, ver_, dep_;
};

QString checkInput(const FaceAnalysisInput& in) {
    if (in.landmarks.size() < size_t(kFmiCount))
        return QString("%1 landmark positions, %2 needed").arg(in.landmarks.size()).arg(kFmiCount);
    if (!in.landmarkVertices.empty()) {
        if (in.landmarkVertices.size() < size_t(kFmiCount))
            return QString("%1 landmark slots, %2 needed").arg(in.landmarkVertices.size()).arg(kFmiCount);
        for (int k = 0; k < kFmiCount; ++k)
            if (in.landmarkVertices[size_t(k)] <= 0) return QString("landmark %1 is not set").arg(k);
    }
    for (int k = 0; k < kFmiCount; ++k)
        if (!finite3(in.landmarks[size_t(k)])) return QString("landmark %1 has no finite position").arg(k);
    if (!in.currentLandmarks.empty()) {
        if (in.currentLandmarks.size() < size_t(kFmiCount))
            return QString("the current model has %1 landmark positions").arg(in.currentLandmarks.size());
        // Only these three landmarks of the current model are read, so the others are not tested.
        for (int k : {21, 22, 33})
            if (!finite3(in.currentLandmarks[size_t(k)]))
                return QString("landmark %1 of the current model has no finite position").arg(k);
    }
    if (!finite3(in.frameLateral) || !finite3(in.frameVertical) || !finite3(in.frameDepth) ||
        glm::length(in.frameLateral) < 1e-6f || glm::length(in.frameVertical) < 1e-6f ||
        glm::length(in.frameDepth) < 1e-6f)
        return "the face frame is not set";
    return {};
}

}  // namespace

FaceAnalysisResult runFaceAnalysis(const FaceAnalysisInput& input, AnalysisSlotData& slot) {
    FaceAnalysisResult result;
    // Cleared before the check, so a refused input leaves an empty slot and not the marks of the
    // previous run.
    slot.clear();
    result.reason = checkInput(input);
    if (!result.reason.isEmpty()) {
        LOG(ERROR) << "facial analysis skipped: " << result.reason.toStdString();
        return result;
    }
    slot.resizeAnalysisBuffers();
    Analysis(input, slot, result).run();
    result.ok = true;
    return result;
}

std::vector<glm::vec3> meshPlaneSection(const MeshOperationCls& model, const glm::vec3& origin,
                                        const glm::vec3& normal) {
    if (model.verts.empty() || model.faces.empty()) return {};
    // The strides count floats and 32-bit integers, which lets the section step from item to item
    // whatever else an item holds.
    return sliceMeshByPlane(&model.verts[0].vert.x, model.verts.size(), sizeof(VertItem) / sizeof(float),
                            &model.faces[0].a, model.faces.size(), sizeof(FaceItem) / sizeof(int32_t), origin,
                            normal, true);
}

FaceAnalysisInput faceAnalysisInputOf(const MeshOperationCls& model, const MeshOperationCls* current) {
    FaceAnalysisInput in;
    in.landmarks = model.fmiCoords;
    in.landmarkVertices = model.fmi;
    // checkInput skips the slot test for an empty list; the zeros make it refuse the model with
    // "landmark 0 is not set".
    if (in.landmarkVertices.empty()) in.landmarkVertices.assign(size_t(kFmiCount), 0);  // no slots: unset
    // False for a slot that is missing, unset, beyond the vertex list or not finite. In the last
    // case out is already written, so only the returned flag counts.
    auto vertexOf = [](const MeshOperationCls& m, int slot, glm::vec3& out) {
        if (size_t(slot) >= m.fmi.size()) return false;
        const int v = m.fmi[size_t(slot)];
        if (v <= 0 || size_t(v) >= m.verts.size()) return false;
        out = m.verts[size_t(v)].vert;
        return std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z);
    };
    in.haveEdgeVertices = vertexOf(model, 0, in.landmark0Vertex) && vertexOf(model, 16, in.landmark16Vertex);
    in.haveLevelVertex = vertexOf(current ? *current : model, 33, in.level33Vertex);
    if (current && current != &model) in.currentLandmarks = current->fmiCoords;
    in.frameLateral = model.getCsysX();
    in.frameVertical = model.getCsysY();
    in.frameDepth = model.getCsysZ();
    const MeshOperationCls* m = &model;
    // Captures the model by address: the mesh is cut when the function is called, so the model
    // must still be alive then.
    in.section = [m](const glm::vec3& origin, const glm::vec3& normal) { return meshPlaneSection(*m, origin, normal); };
    return in;
}
