#pragma once
// The drawable results of the facial analysis and of the measure lines for one model
// slot (slot 0: the hub's current model, slot 1: any other model). The mark renderer
// keeps two of these, uploads them and draws them; the analysis and line primitives
// (faceanalysisprimitives.h) write them. All points are model coordinates (mm for scans).
#include <QString>

#include <glm/glm.hpp>

#include <utility>
#include <vector>

// One measure label: where it is drawn and its text (the value with two decimals).
struct AnalysisLabel {
    glm::vec3 position{0.0f};
    QString text;
};

// A fixed-size set of label quads written by entry: entry k owns corners and texture
// coordinates 4k .. 4k+3 and indices 6k .. 6k+5 ({0,1,2,1,2,3} + 4k).
struct LabelQuadSet {
    std::vector<glm::vec3> corners;
    std::vector<glm::vec2> uvs;
    std::vector<unsigned> indices;
    // `entries` quads, new elements zero (existing ones kept).
    void resize(int entries);
    int entries() const { return int(corners.size() / 4); }
};

struct AnalysisSlotData {
    // Analysis measures: three vec4 records per measure (A', offset A), (B', offset B),
    // (direction, 1).
    std::vector<glm::vec4> measures;
    std::vector<AnalysisLabel> labels;

    // Label quad sets: three courts (3), angles (7), analysis line groups (29).
    LabelQuadSet courtLabels;
    LabelQuadSet angleLabels;
    LabelQuadSet lineLabels;

    // Analysis line groups (group g is the g-th line added).
    std::vector<glm::vec3> dashPoints;
    std::vector<std::pair<int, int>> dashRanges;  // (first, end) of each line in dashPoints
    std::vector<int> dashIndices;
    std::vector<glm::vec3> arrowPoints;           // 12 per line
    std::vector<int> arrowIndices;                // 0 .. n-1
    std::vector<glm::vec3> extensionPoints;       // 4 per line (two segments)

    // Angle marks: legs B, vertex, C per mark; 101 arc points per mark.
    std::vector<glm::vec3> angleLegs;
    std::vector<glm::vec3> angleArcs;
    std::vector<int> angleIndices;                // 0 .. legs + arcs - 1

    // Free measure lines (appended until cleared).
    std::vector<glm::vec3> freeQuadPositions;
    std::vector<glm::vec2> freeQuadUVs;
    std::vector<unsigned> freeQuadIndices;
    std::vector<glm::vec3> freeDashPoints;
    std::vector<std::pair<int, int>> freeDashRanges;
    std::vector<int> freeDashIndices;
    std::vector<glm::vec3> freeArrowPoints;
    std::vector<int> freeArrowIndices;
    std::vector<glm::vec3> freeExtensionPoints;
    std::vector<glm::vec4> freeLabelColours;      // one RGBA per free label quad

    // Profile label quads (appended).
    std::vector<glm::vec3> elineQuadPositions;
    std::vector<glm::vec2> elineQuadUVs;
    std::vector<unsigned> elineQuadIndices;

    // Empties every list (the label quad sets become empty too).
    void clear();
    // Sizes the three label quad sets: 3 courts, 7 angles, 29 line groups.
    void resizeAnalysisBuffers();
    // Empties the free measure lines only.
    void clearFreeLines();
};

constexpr int kCourtLabelCount = 3;
constexpr int kAngleLabelCount = 7;
constexpr int kLineLabelCount = 29;
constexpr int kAngleArcPoints = 101;
