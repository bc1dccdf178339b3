#pragma once
// The dimension lines of the chest analysis (no GL): nine measures between the chest
// landmarks, each a line record of three vec4 and a value label.
//
// A measure from A to B with offsets u, t along a direction d is stored as the records
// (A, u), (B, t), (d, 1); it is drawn A -> A + u·d -> B + t·d -> B, its value is
// |(A + u·d) - (B + t·d)| and its label sits at the midpoint of those two points.
// Coordinates are model coordinates (mm) of the model the measures belong to.
#include <QString>

#include <glm/glm.hpp>

#include <array>
#include <vector>

struct ChestMeasureLabel {
    glm::vec3 position{0.0f};
    QString text;  // the value with two decimals
};

struct ChestMeasureList {
    std::vector<glm::vec4> lines;            // three records per measure
    std::vector<ChestMeasureLabel> labels;   // one per measure
    std::vector<double> values;              // one per measure (mm)
};

enum class ChestMeasureKind { Projected = 0, Straight = 2 };

// Appends one measure. Straight: d = (0.1, 0.1, 0.1), u = t = 0. Projected: A and B are
// projected onto the plane {x : n·x = (n·A + n·B) / 2}, then with L = d·p0
// u = L - d·A + offset, t = L - d·B + offset (a zero d gives u = t = offset).
//   n   unit plane normal (projected only)   d  offset direction (projected only)
//   p0  landmark 0 of the current model (the reference of the offsets)
void addChestMeasure(ChestMeasureList& list, glm::vec3 A, glm::vec3 B, const glm::vec3& n, glm::vec3 d, float offset,
                     const glm::vec3& p0, ChestMeasureKind kind);

// The nine measures of a model with landmarks L (positions of chest landmarks 0..4) in a
// frame with columns X, Y, Z; p0 = landmark 0 of the current model:
//   0..2  straight L0-L1, L0-L2, L1-L2            (the front set)
//   3..5  L2-L4 across X: full, along Y drawn at Z·x = Z·p0 - 10, along Z at Y·x = Y·p0 + 100
//   6..8  the same for L1-L3
ChestMeasureList buildChestMeasures(const std::array<glm::vec3, 5>& L, const glm::mat3& frame, const glm::vec3& p0);

// The screen-label text of labels [first, last): per label "x;y;text;" (or "x;y;" when
// withText is false), x and y the window position of the label (clip = camera · model ·
// (p, 1), w = |clip.w|, x = (clip.x / w + 1) / 2 · width + xShift, y = (clip.y / w + 1) / 2
// · height), numbers as QString::number (6 significant digits). Labels outside the list
// are left out.
QString chestLabelText(const std::vector<ChestMeasureLabel>& labels, int first, int last, const glm::mat4& camera,
                       const glm::mat4& model, int width, int height, float xShift, bool withText);
