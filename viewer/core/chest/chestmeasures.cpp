/*
 * Computes the dimension lines between chest landmarks and the text for their on-screen labels.
 * buildChestMeasures calls addChestMeasure nine times in a fixed order, and each call appends
 * three line records, one value and one label, so the lists stay in step and a measure's position
 * identifies it. chestLabelText later projects a range of those labels into window coordinates.
 */
#include "chestmeasures.h"

#include <cmath>

void addChestMeasure(ChestMeasureList& list, glm::vec3 A, glm::vec3 B, const glm::vec3& n, glm::vec3 d, float offset,
                     const glm::vec3& p0, ChestMeasureKind kind) {
    float u = 0.0f, t = 0.0f;
    if (kind == ChestMeasureKind::Straight) {
        // With u and t at 0 this direction drops out of the end points, so the value is the plain
        // distance from A to B.
        d = glm::vec3(0.1f);
    } else {
        // Both points move along n to their mean level: with n = X, A.x = 10 and B.x = 20, both
        // end at x = 15. This needs a unit n.
        const float c = (glm::dot(n, A) + glm::dot(n, B)) / 2.0f;
        A -= (glm::dot(n, A) - c) * n;
        B -= (glm::dot(n, B) - c) * n;
        const float L = glm::dot(d, p0);
        // The offsets bring both ends to the same level along d. With L = 50, offset -10 and d·A =
        // 30, u is 10 and the end lies at 40, as does B's. The value therefore holds no component
        // along d.
        u = L - glm::dot(d, A) + offset;
        t = L - glm::dot(d, B) + offset;
    }
    list.lines.emplace_back(A, u);
    list.lines.emplace_back(B, t);
    list.lines.emplace_back(d, 1.0f);
    const glm::vec3 a = A + u * d, b = B + t * d;
    const double value = glm::length(a - b);
    list.values.push_back(value);
    list.labels.push_back({(a + b) / 2.0f, QString::number(value, 'f', 2)});
}

ChestMeasureList buildChestMeasures(const std::array<glm::vec3, 5>& L, const glm::mat3& frame, const glm::vec3& p0) {
    ChestMeasureList list;
    const glm::vec3 X = frame[0], Y = frame[1], Z = frame[2], none(0.0f);
    // Front set.
    addChestMeasure(list, L[0], L[1], none, none, 0.0f, p0, ChestMeasureKind::Straight);
    addChestMeasure(list, L[0], L[2], none, none, 0.0f, p0, ChestMeasureKind::Straight);
    addChestMeasure(list, L[1], L[2], none, none, 0.0f, p0, ChestMeasureKind::Straight);
    // Side sets: landmarks 2-4 (view 0) then 1-3 (view 2).
    for (const auto& pair : {std::array<int, 2>{2, 4}, std::array<int, 2>{1, 3}}) {
        const glm::vec3 A = L[static_cast<size_t>(pair[0])], B = L[static_cast<size_t>(pair[1])];
        addChestMeasure(list, A, B, X, none, 0.0f, p0, ChestMeasureKind::Projected);
        addChestMeasure(list, A, B, X, Z, -10.0f, p0, ChestMeasureKind::Projected);
        addChestMeasure(list, A, B, X, Y, 100.0f, p0, ChestMeasureKind::Projected);
    }
    return list;
}

QString chestLabelText(const std::vector<ChestMeasureLabel>& labels, int first, int last, const glm::mat4& camera,
                       const glm::mat4& model, int width, int height, float xShift, bool withText) {
    QString text;
    // A negative first starts at label 0, and the size test ends the loop when last exceeds the
    // list.
    for (int k = std::max(0, first); k < last && static_cast<size_t>(k) < labels.size(); ++k) {
        const glm::vec4 clip = camera * model * glm::vec4(labels[static_cast<size_t>(k)].position, 1.0f);
        const float w = std::abs(clip.w);
        // Written as a negation so that a NaN w is skipped along with 0, before the divisions
        // below.
        if (!(w > 0.0f)) continue;
        const double x = (clip.x / w + 1.0) / 2.0 * width + xShift;
        // Clip range -1 to 1 maps to 0 to the window size: clip.x / w = 0.5 in a width of 800
        // gives 600 before xShift. y grows upward from the bottom edge.
        const double y = (clip.y / w + 1.0) / 2.0 * height;
        text += QString::number(x, 'g', 6) + ";" + QString::number(y, 'g', 6) + ";";
        if (withText) text += labels[static_cast<size_t>(k)].text + ";";
    }
    return text;
}
