#pragma once
// The facial proportion rules: seven part rules (facial shape, forehead, eyes, nose, mouth,
// three courts and five eyes, chin) that turn lengths, angles and indices of a face scan
// into a deviation from an ideal range, a suggestion (a fixed Chinese text, or a numeric
// code standing for one) and a 0-to-1 slot score; the squash of the six slot scores into
// display scores (0 to 5) and their texts. No GL, no model: the caller measures the face
// (FaceConstructionAnalysis in the application layer) and hands the numbers in.
//
// Units: lengths in model units (mm for scans), angles in degrees. Comparisons against the
// bounds of the rules use kProportionEps: x is above h when x - h > eps, below l when
// x - l < eps.
#include <QString>

#include <array>
#include <optional>
#include <vector>

#include <glm/glm.hpp>

constexpr double kProportionEps = 1e-5;
// Entries the measure table must hold for the rules (positions 0..40).
constexpr int kProportionMeasureCount = 41;

// The measuring routine of the shape, forehead and chin rules, in single precision.
//   p1, p2    model-space points; both are first moved along n onto the plane through
//             their mean height along n
//   n         normal of that plane (unit length expected)
//   d         mode 0: unit direction the two points are levelled along (to level33's
//             height along d, plus offset); mode 1: the offset from p1 to the angle's apex
//             (its length is the distance; its direction is made perpendicular to n)
//   level33   the position of the vertex of landmark 33 (the common level of mode 0)
//   returns   mode 0: distance between the levelled points (with orthonormal n and d, the
//             extent of p2 - p1 along the third axis); mode 1: the angle in degrees at the
//             apex between the directions to p1 and to p2
double calDisOrAngle(glm::vec3 p1, glm::vec3 p2, glm::vec3 n, glm::vec3 d, const glm::vec3& level33, float offset,
                     int mode);

// Value of measure i of a facial-analysis measure table (three 4-float entries per measure:
// (A, a), (B, b), (D, unused) at 3i, 3i+1, 3i+2; P = A + a·D): the distance |P - (B + b·D)|,
// or (angle) the angle in degrees at P between P->A and P->B. NaN (logged) when the table
// has no entry i.
double getMeasureValue(const std::vector<glm::vec4>& table, int i, bool angle);

// Measure values of positions 0..40 of a table: positions 34..40 as angles, the rest as
// distances. Empty (logged) when the table is too short.
std::vector<double> proportionMeasures(const std::vector<glm::vec4>& table);

// ---------------------------------------------------------------- rule inputs and results
struct FaceShapeIndices {
    double i1 = 0.0;  // cheek width / face height (ideal 0.70-0.75)
    double i2 = 0.0;  // temple width / cheek width (ideal 0.80-0.85)
    double i3 = 0.0;  // jaw width / cheek width (ideal 0.70-0.75)
};
// i1 = m2/m1, i2 = m3/m2, i3 = m4/m2 from face height m1, cheek width m2, temple width m3
// and jaw width m4; logs the three indices in per cent.
FaceShapeIndices faceShapeIndices(double m1, double m2, double m3, double m4);

struct ForeheadAngles {
    double a = 0.0;  // at the glabella: vertical to the point a third down the forehead
    double b = 0.0;  // at the glabella: vertical to the forehead top
    double c = 0.0;  // at the glabella: that point to the forehead top
};

struct ChinMeasure {
    int side = 0;        // +1 / -1 as the chin task tells it; 0: unknown (no finding)
    double dis1 = 0.0;   // depth distance chin front point - glabella vertex
    double dis2 = 0.0;   // depth distance chin front point - upper lip vertex
};

struct FaceProportionInputs {
    FaceShapeIndices shape;
    ForeheadAngles forehead;
    std::vector<double> measures;  // positions 0..40 (proportionMeasures)
    std::vector<double> ricketts;  // signed E-line distances: labrale superius, inferius
    std::optional<ChinMeasure> chin;  // none: the chin rule is skipped
};

// A finding of a rule that weighs several: (code, deviation).
struct ProportionCandidate {
    QString code;
    double deviation = 0.0;
};

// One part: its text (shape, forehead) or code (eyes, nose, mouth) and its deviation.
struct PartFinding {
    QString suggestion;
    double deviation = 0.0;
};

struct FaceProportionResults {
    PartFinding shape, forehead, eyes, nose, mouth;  // texts for shape/forehead, codes else
    double structureDeviation = 0.0;
    // 0 shape, 1 forehead, 2 eyes, 3 nose, 4 mouth, 5 structure; max(0, 1 - |deviation|),
    // NaN for a non-finite deviation.
    std::array<float, 6> slotValues{};
};

// ---------------------------------------------------------------- the rules
// Each logs as the program's log expects and returns its finding.
PartFinding facialShapeRule(const FaceShapeIndices& s);  // text empty when no case applies
PartFinding foreheadRule(const ForeheadAngles& f);
PartFinding eyeRule(const std::vector<double>& M);
PartFinding noseRule(const std::vector<double>& M);
// ricketts with fewer than two values: the E-line finding is skipped (logged).
PartFinding mouthRule(const std::vector<double>& M, const std::vector<double>& ricketts);
double structureRule(const std::vector<double>& M);  // three courts and five eyes
// The chin rule: may replace the shape finding (a short chin on side -1); logs dis1, dis2.
void chinRule(const ChinMeasure& chin, PartFinding& shape);

// The chosen candidate: the last one, unless its deviation equals (within eps) that of the
// one chosen before it. None for an empty list.
std::optional<ProportionCandidate> chooseCandidate(const std::vector<ProportionCandidate>& candidates);

// max(0, 1 - |deviation|); NaN for a non-finite deviation.
float slotScore(double deviation);

// All seven rules in their order; measures shorter than kProportionMeasureCount leave every
// part at its start (logged) — the caller should not run with such a table.
FaceProportionResults runFaceProportionRules(const FaceProportionInputs& in);

// ---------------------------------------------------------------- scores and texts
// The double logistic squash of one slot (x = 5s, c1 = 10(L(x) - 0.5), c2 = 10(L(c1) - 0.5)),
// logging "a", "x", "y" for slot i: 1 -> 4.928, 0.5 -> 4.858, 0.2 -> 4.098, 0 -> 0.
float squashSlotScore(int i, float s);
// The six squashed scores, with the "faceAnalysisScore[i] = " log lines.
std::array<float, 6> squashSlotScores(const std::array<float, 6>& slotValues);
// Display text of a squashed score: two decimals after rounding up at the third; "3.00"
// for values outside (0, 5] and for non-finite ones.
QString displayScore(float score);
// The deviation a getter shows: itself within [-1, 1], else 0.1 (logged with `message`).
double displayDeviation(double deviation, const char* message);

// The fixed suggestion texts (keys of the "faceConstructionAnalysis" language table).
struct ProportionText {
    int code;         // 11..32 for the code texts, 0 for the shape and forehead texts
    const char* key;  // UTF-8
};
const std::vector<ProportionText>& proportionTexts();  // the 33 texts
// Text of code "11".."32"; empty for any other code (including a non-number).
QString proportionCodeText(const QString& code);
