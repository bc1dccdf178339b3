#pragma once
// The facial analysis of one face scan without GL: from the 70 landmarks (68-point face
// scheme, 68 forehead top, 69 nose point) and the face frame it builds the measures,
// labels, dimension-line groups, angle marks, three-court quads and values of one model
// slot, in the fixed order the overlays and the report address them by:
//   measures 0-3 three courts (3: midline marker), 4-9 five eyes (4: lateral marker),
//   10-14 face shape, 15-24 brows and eyes, 25-29 nose, 30-33 mouth, 34-40 angles,
//   41 nose tip to chin;  labels 0-2, 3-7, 8-12, 13-22, 23-27, 28-31, 32-38, 39;
//   line groups 0-4 five eyes, 5-9 face shape, 10-19 brows and eyes, 20-24 nose,
//   25-28 mouth;  angle entries 0 nasofrontal, 1 nasal tip, 2 nasolabial, 3/4 right
//   outer/inner eye corner, 5/6 left inner/outer eye corner.
// Model space of a scan: x forward (depth), y towards the chin, z lateral; units mm.
#include "faceanalysisbuffers.h"

#include <glm/glm.hpp>

#include <QString>

#include <array>
#include <functional>
#include <vector>

class MeshOperationCls;

struct FaceAnalysisInput {
    // The analysed model: landmark surface positions (fmiCoords, at least 70) and landmark
    // vertex indices (fmi; 0 = not set; may be empty when the positions are known to be
    // set, as in tests).
    std::vector<glm::vec3> landmarks;
    std::vector<int> landmarkVertices;
    // Positions of the vertices of landmarks 0 and 16 (the face edges); used as the outer
    // levels of the eye-height groups. Defaults to the surface positions when not given.
    bool haveEdgeVertices = false;
    glm::vec3 landmark0Vertex{0.0f};
    glm::vec3 landmark16Vertex{0.0f};
    // The hub's current model: its landmark 33 sets the common level of every measure,
    // its landmarks 21 and 22 bound the glabella search in z. Empty: the analysed model.
    std::vector<glm::vec3> currentLandmarks;
    // The vertex of landmark 33 of the current model, when known: the common level is taken
    // from it rather than from the surface position.
    bool haveLevelVertex = false;
    glm::vec3 level33Vertex{0.0f};
    // Face frame of the analysed model (model_csys columns): lateral (right eye towards
    // left eye), vertical, depth (normal of the eye/nose plane).
    glm::vec3 frameLateral{0, 0, 1};
    glm::vec3 frameVertical{0, 1, 0};
    glm::vec3 frameDepth{1, 0, 0};
    // Puts the model into view code `code` (1 front, 6 turned -45 degrees about the
    // vertical axis) and returns V of that view; `store` says whether the step keeps that
    // rotation as the model's stored one. Empty: V of the turn table (viewRotationOfCode).
    std::function<glm::mat3(int code, bool store)> setView;
    // Section of the model by the plane (point, normal): segment end pairs. Empty, or no
    // point: the glabella is the mean of landmarks 21 and 22.
    std::function<std::vector<glm::vec3>(const glm::vec3& origin, const glm::vec3& normal)> section;
};

// One label texture the caller makes after a run: which set, which entry, which value.
struct LabelTextureRequest {
    enum Kind { Line, Angle, Court } kind = Line;
    int entry = 0;
    double value = 0.0;
};

struct FaceAnalysisResult {
    bool ok = false;
    QString reason;                           // why nothing was built (ok == false)
    std::array<double, 3> courtValues{};      // upper, middle, lower (|dy|, model units)
    std::array<double, 5> fiveEyeValues{};    // right to left (|dz|)
    std::array<double, 7> angleValues{};      // degrees, entry order
    std::vector<LabelTextureRequest> textures;  // 29 line, 7 angle, 3 court in call order
    glm::vec3 glabella{0.0f};
    bool glabellaFromSection = false;
};

// V of view code 0..12 for a model whose base matrix is the identity, from the view turn
// table (1 or unknown: identity).
glm::mat3 viewRotationOfCode(int code);
// V = rodriguesToMatrix(rodriguesToVector(base * inverse(model))).
glm::mat3 viewRotationOf(const glm::mat4& baseMatrix, const glm::mat4& modelMatrix);

// The input for `model` as the mark renderer analyses it: its landmark positions and slots,
// the vertices of landmarks 0 and 16, its face frame (model_csys columns), the current
// model's landmarks (`current`, null: the model itself) and a CPU plane section of its
// mesh. setView is left empty.
FaceAnalysisInput faceAnalysisInputOf(const MeshOperationCls& model, const MeshOperationCls* current);
// The section of the mesh by the plane (point, normal), removed faces left out.
std::vector<glm::vec3> meshPlaneSection(const MeshOperationCls& model, const glm::vec3& origin,
                                        const glm::vec3& normal);

// The whole analysis of one slot: `slot` is emptied and sized, then filled. A model with
// fewer than 70 landmarks, an unset landmark, a non-finite landmark or frame axis gives
// ok == false with the slot left empty (and a log line).
FaceAnalysisResult runFaceAnalysis(const FaceAnalysisInput& input, AnalysisSlotData& slot);
