#pragma once
// The 53 analysis items of the all-data analysis tool: named measurements on the face of the
// current model (straight distances, distances along one axis, one signed depth difference,
// angles in the frontal or sagittal plane, signed distances to the aesthetic line and one
// ratio). Pure arithmetic: the app layer gathers the inputs, turns the view and installs the
// overlay from the returned geometry.
//
// Frames and units: every point is in the model's own coordinates (x depth, y height,
// z lateral), single precision, mm; an item never applies the model matrix. Texts:
// "%.2fmm", "%.2f°", "1:%.2f", or "0mm" for an aesthetic-line item before that line exists.
//
// Point references: landmark k of the 70-landmark scheme is `k` (0..69); soft-tissue point i
// of the 32-point set is `kSoftTissueRef + i`.
#include <QString>

#include <array>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace analysisitems {

constexpr int kSoftTissueRef = 100;
constexpr int kNoRef = -1;
constexpr int kItemCount = 53;
constexpr int kFrontView = 1;  // view code of backends::setViewMode
constexpr int kSideView = 2;

enum class Measure { Distance, SignedDistance, Angle, EPlaneDistance, Ratio };

// How one point of an item is formed from up to four referenced points (P, Q, R, S).
struct PointRecipe {
    enum Form {
        None,
        Single,        // P
        Axes,          // (P.x, Q.y, R.z): depth from P, height from Q, lateral from R
        Mid,           // (P + Q) / 2
        Mean4,         // (P + Q + R + S) * 0.25
        AlongLateral,  // P + sign |Q - P| X, X the face frame's lateral axis
        MidDepthAxes,  // ((P.x + Q.x) * 0.5, R.y, R.z)
    };
    Form form = None;
    std::array<int, 4> refs{{kNoRef, kNoRef, kNoRef, kNoRef}};
    float sign = 1.0f;  // AlongLateral only
};

// One row of the item table.
//   points   Distance, SignedDistance: A, B; Angle: V (vertex), A, B; Ratio: A1, B1, A2, B2
//            (value = |A2 - B2| / |A1 - B1|); EPlaneDistance: none (eIndex 0..3)
//   kind     line drawing: 4 vertical dimension, 5 lateral dimension, 6 straight line
//   labelCode  placement code of the value label
//   projection angles: 1 frontal plane (arms take V's depth), 0 sagittal (arms take V's z)
//   signDeeper, signShallower  SignedDistance: +1 when signDeeper.x > signShallower.x, else -1
struct ItemSpec {
    const char* key;
    int viewCode;
    Measure measure;
    std::array<PointRecipe, 4> points;
    int kind = 6;
    int labelCode = 0;
    int projection = 1;
    int eIndex = 0;
    int signDeeper = kNoRef;
    int signShallower = kNoRef;
};

// The table, grouped as the item list groups its keys; kItemCount rows.
const std::vector<ItemSpec>& itemTable();
// The row of `key`, or null when no item has that key.
const ItemSpec* findItem(const QString& key);

// What an item reads.
struct ItemInputs {
    std::vector<glm::vec3> landmarks;      // L0..L69 (at least 70 to use landmarks)
    std::vector<bool> landmarkSet;         // per landmark; empty: all set
    std::vector<glm::vec3> softTissue;     // the 32 soft-tissue points, table order
    std::vector<bool> softTissuePlaced;    // per point; empty: all placed
    std::vector<glm::vec3> eLinePoints;    // the model's aesthetic-line points (10 once computed)
    glm::vec3 lateralAxis{0.0f, 0.0f, 1.0f};  // X, unit
};

// The value of one measurement operation.
struct MeasureText {
    double value = 0.0;
    QString text;
};
// The five operations' arithmetic.
//   distance        |A - B| in single precision, widened; "mm"
//   signedDistance  |A - B| * sign; "mm"
//   angle           angle at V between A and B in degrees after the projection; "°"
//   ratio           |A2 - B2| / |A1 - B1| (each length single precision, ratio double); "1:"
//   ePlane          point 2 + 2i to point 3 + 2i, signed +1 when the second is deeper (x);
//                   "0mm" (value 0) when fewer than 10 points
MeasureText distanceText(const glm::vec3& a, const glm::vec3& b);
MeasureText signedDistanceText(const glm::vec3& a, const glm::vec3& b, double sign);
MeasureText angleText(const glm::vec3& v, const glm::vec3& a, const glm::vec3& b, int projection);
MeasureText ratioText(const glm::vec3& a1, const glm::vec3& b1, const glm::vec3& a2, const glm::vec3& b2);
MeasureText ePlaneText(const std::vector<glm::vec3>& eLinePoints, int index);
QString millimetreText(double value);
QString degreeText(double value);

// One evaluated item: its value and what its overlay draws.
struct ItemResult {
    bool measured = false;  // false: a needed point is missing (text empty, nothing drawn)
    std::string missing;    // which points were missing, for the log
    bool draws = false;     // an overlay is to be installed (false for "0mm" E-line items)
    double value = 0.0;
    QString text;
    // Distance, SignedDistance, EPlaneDistance: the line A-B. Angle: vertex V and arms A, B
    // as the item forms them (before the projection). Ratio: A-B is the first line (value1),
    // a2-b2 the second (value2).
    glm::vec3 a{0.0f}, b{0.0f}, vertex{0.0f}, a2{0.0f}, b2{0.0f};
    double value1 = 0.0, value2 = 0.0;
};
ItemResult evaluateItem(const ItemSpec& spec, const ItemInputs& inputs);

// Soft-tissue point names used by the items, for log lines ("En_r", "L45").
QString pointRefName(int ref);

}  // namespace analysisitems
