#pragma once
// The E-line of a face profile and four profile points measured against it.
//
// Input: the sagittal section of a face scan through the nose tip (consecutive pairs of
// points are segment ends; model coordinates, x forward, y towards the chin, z lateral)
// and the model's landmark positions (only y of landmarks 8, 30, 33, 51, 57, 62 is read).
// The sampler works in the (x, y) plane of the section and lifts its results back at the
// mean z of the section points.
//
// Closed heads cut through the back of the head and inner surfaces as well; every search
// here runs on the front envelope of the section: a segment is kept only when no other
// segment crosses its middle height farther forward (larger x). A section with one front
// surface keeps every segment.
//
// Results (valid() only): eLine [N on the nose curve, K on the chin curve], samplePoints
// [N, K, Q0..Q3, F0..F3] (Q0 subnasal, Q1 upper lip, Q2 lower lip, Q3 mentolabial point,
// Fi the foot of Qi on the E-line), liftedPoints (samplePoints at z = meanLateral),
// drawingPoints [N', K', Q0, F0, Q1, F1, Q2, F2, Q3, F3] (N', K' lengthen the E-line by
// half its length at both ends) and sidesOfELine (per Qi: it lies behind the line, that
// is its side measure against the line N K is negative).
#include <glm/glm.hpp>

#include <QString>

#include <array>
#include <vector>

class MeshOperationCls;

class ProfileSampler {
public:
    using Pt2 = std::array<float, 2>;

    ProfileSampler(const std::vector<glm::vec3>& sectionPoints, const std::vector<glm::vec3>& landmarks);
    // The landmarks of the model (fmiCoords).
    ProfileSampler(const std::vector<glm::vec3>& sectionPoints, const MeshOperationCls* model);

    // False when no E-line or no profile point could be found (empty section, a band
    // without segments, no common tangent of the nose and chin curves, missing
    // landmarks); `failure` says why. The E-line step then writes nothing.
    bool valid() const { return valid_; }
    QString failure() const { return failure_; }

    // Segment pairs (2k, 2k+1) whose two ends both have y strictly between the bounds.
    static std::vector<Pt2> segmentsInHeightBand(const std::vector<Pt2>& polyline, float a, float b);
    // The same test on the feet of the ends on the line (two points).
    static std::vector<Pt2> segmentsInFootBand(const std::vector<Pt2>& polyline, const std::vector<Pt2>& line,
                                               float a, float b);
    // The segments of a profile that no other segment hides from the front (+x).
    static std::vector<Pt2> frontEnvelope(const std::vector<Pt2>& polyline);
    // The same as segment numbers k (points 2k, 2k+1), ascending.
    static std::vector<size_t> frontEnvelopeSegments(const std::vector<Pt2>& polyline);

    const MeshOperationCls* model = nullptr;
    float meanLateral = 0.0f;
    std::vector<glm::vec3> section;
    std::vector<Pt2> sagittalProfile;   // (x, y) of every section point
    std::vector<Pt2> frontProfile;      // the front envelope of sagittalProfile
    std::vector<Pt2> eLine;
    std::vector<Pt2> samplePoints;
    std::vector<glm::vec3> liftedPoints;
    std::vector<glm::vec3> drawingPoints;
    std::vector<bool> sidesOfELine;

private:
    void build(const std::vector<glm::vec3>& landmarks);
    void toProfile();
    bool findELine(const std::vector<glm::vec3>& landmarks);
    bool sampleLipPoints(const std::vector<glm::vec3>& landmarks);
    void liftTo3D();
    void buildDrawPoints();
    void fail(const QString& why);

    bool valid_ = false;
    QString failure_;
};
