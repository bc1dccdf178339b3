#pragma once
// Dimension lines, measures, angle marks and label quads of the facial analysis and of
// the measure lines, written into one slot's AnalysisSlotData. No GL: the caller makes
// the label textures for the entries these functions fill.
//
// Frames: points are model coordinates. `view` is V, the rotation of the model's current
// view (rodriguesToMatrix(rodriguesToVector(base matrix * inverse(model matrix))); the
// identity in the front view). Label quads of angles, courts and profile labels are
// turned by V^-1, analysis line labels by V, extension directions are found in the
// turned frame. A label quad is the 20 x 20 square (0, +-10, +-10) in the plane x = 0
// moved to its place; its texture coordinates are (1,0) (1,1) (0,0) (0,1).
#include "core/measure/cliplinerecord.h"
#include "faceanalysisbuffers.h"

#include <glm/glm.hpp>

#include <array>

// The 20 x 20 label square and its texture coordinates, in corner order.
extern const std::array<glm::vec3, 4> kLabelQuadTemplate;
extern const std::array<glm::vec2, 4> kLabelUVTemplate;

// The record of one free solid measure line with its label (analysis items, comparisons).
struct AnalysisLineRecord {
    int lineOrientation = 6;
    int labelOffsetMode = 0;
    double value = 0.0;          // number on the label
    float offset1 = 0.0f, offset2 = 0.0f, offset3 = 0.0f, offset4 = 0.0f;
    double fraction = 0.0;
    glm::vec3 start{0.0f};
    glm::vec3 end{0.0f};
    glm::vec4 colour{1.0f};      // RGBA of the label quad
    bool labelFlag = false;      // passed on to the label texture
};

// The measure line of one cross-line distance between two scans: from the point on the
// current model (a) to the point on the second (b), labelled with the signed distance;
// the record's kind and state become the line orientation and label offset mode, its two
// spare values the first two extension offsets.
AnalysisLineRecord analysisLineRecordOf(const ClipLineRecord& line);

class FaceAnalysisPrimitives {
public:
    explicit FaceAnalysisPrimitives(AnalysisSlotData& slot) : slot_(slot) {}

    // Placement settings, set before each primitive.
    //   lineOrientation: 4 levels along z (dimension line vertical), 5 levels along y
    //                    (dimension line horizontal), other values free;
    //   labelOffsetMode: 0..3, where a label quad is pushed.
    int lineOrientation = 6;
    int labelOffsetMode = 0;
    // V of the model's current view (see the header comment).
    glm::mat3 view{1.0f};
    // Position of landmark 33 of the hub's current model: the common level of measures.
    glm::vec3 level33{0.0f};

    // One measure (three records) and its label. A and B move along the unit normal N onto
    // the plane through their midpoint. Mode 0 (distance): both ends are carried along d
    // to the level d.level33 + offset; the label is at the middle of the carried ends and
    // shows their distance. Mode 1 (angle): d becomes d/|d| without its N component; the
    // label is at Q = A + |d| d (the vertex) and shows the angle A-Q-B in degrees.
    void addAnalysisMeasure(glm::vec3& a, glm::vec3& b, const glm::vec3& n, glm::vec3& d, float offset,
                            int mode);
    // The angle at `vertex` between B and C in degrees. Mode 1 puts B and C at vertex.x
    // (angle in the plane x = vertex.x), mode 0 at vertex.z; other modes take them as they
    // are. B and C are changed as described.
    static double projectedAngle(const glm::vec3& vertex, glm::vec3& b, glm::vec3& c, int mode);
    // One angle mark of entry 0..6: three legs, 101 arc points (from 4 units along
    // vertex->B to 4 units along vertex->C), the label quad of the entry. Returns the
    // angle (degrees); the caller makes the texture and stores the value.
    double addAngleMark(const glm::vec3& vertex, const glm::vec3& b, const glm::vec3& c, int entry, int mode);
    // The three-court label quad of entry 0..2 at p.
    void addCourtLabelQuad(const glm::vec3& p, int entry);

    // One analysis line group (0..28): extension lines at the levels a, b (at P) and c, d
    // (at Q) on y (orientation 5) or z (orientation 4), the dashed line at `fraction`
    // between them, two large arrowheads, the group's label quad. P and Q end where the
    // dimension line lies.
    void addAnalysisLine(glm::vec3& p, glm::vec3& q, int group, double a, double b, double c, double d,
                         double fraction);
    // The same with extension lines by offsets o1..o4 from the ends.
    void addAnalysisLineByOffsets(glm::vec3& p, glm::vec3& q, int group, double o1, double o2, double o3,
                                  double o4, double fraction);
    // Free measure lines (appended): dashed with large arrowheads and a white label, or
    // solid with one small arrowhead (at P) and a label of the given colour.
    void addFreeDashedMeasureLine(glm::vec3& p, glm::vec3& q, double o1, double o2, double o3, double o4,
                                  double fraction);
    void addFreeSolidMeasureLine(glm::vec3& p, glm::vec3& q, double o1, double o2, double o3, double o4,
                                 double fraction, const glm::vec4& colour);
    // Settings from the record, then a free solid line (the caller makes the texture).
    void addAnalysisMeasureLine(const AnalysisLineRecord& record);
    // Appends one profile label quad at p.
    void appendFreeLabelQuad(const glm::vec3& p);

    // ------------------------------------------------------------ building blocks
    // Unit extension direction in model coordinates for the segment P Q (before the
    // orientation rule); `turn` reverses it when its turned z is negative.
    glm::vec3 extensionDirection(const glm::vec3& p, const glm::vec3& q, bool turn) const;
    void extendToLevels(glm::vec3& p, glm::vec3& q, float a, float b, float c, float d, float f,
                        std::vector<glm::vec3>& out) const;
    void extendByOffsets(glm::vec3& p, glm::vec3& q, float o1, float o2, float o3, float o4, float f,
                         std::vector<glm::vec3>& out) const;
    // Points P, P+u, P+2u, ... (j < ceil(|Q-P|)) then Q; one range; every new index.
    static void buildDashedLine(const glm::vec3& p, const glm::vec3& q, std::vector<glm::vec3>& points,
                                std::vector<std::pair<int, int>>& ranges, std::vector<int>& indices);
    static void buildSolidLine(const glm::vec3& p, const glm::vec3& q, std::vector<glm::vec3>& points,
                               std::vector<std::pair<int, int>>& ranges, std::vector<int>& indices);
    // 12 points: two crossed triangles at each end (large: length 2, half-width 2), or at
    // P only (small: length 1, half-width 0.3; Q repeated six times). Indices rebuilt.
    void buildArrowHeads(const glm::vec3& p, const glm::vec3& q, bool large, std::vector<glm::vec3>& points,
                         std::vector<int>& indices) const;
    // The label quad of a line: entry `index` of the line set, or appended to the free
    // quads for index -1 (then the colour is appended to freeLabelColours).
    void placeLineLabelQuad(glm::vec3 p, glm::vec3 q, int index, const glm::vec4& colour);

private:
    void writeQuad(LabelQuadSet& set, int entry, const std::array<glm::vec3, 4>& corners);
    AnalysisSlotData& slot_;
};
