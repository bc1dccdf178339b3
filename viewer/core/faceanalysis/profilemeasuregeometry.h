#pragma once
// The nose measures of a face scan on plane sections of its mesh: nose-tip projection,
// nose depth, nose-root width, mid-nose width and nose-tip width. No GL: the caller hands
// in the section (cut on the GPU by the program, on the CPU by tests).
//
// Frames: model coordinates of the measured model (mm for scans): x depth (forward),
// y height (towards the chin), z lateral (towards the subject's left). L_k is landmark k of
// the measured model (68-point scheme, 68 forehead, 69 nose point), C_k landmark k of the
// hub's current model: the band bounds of the three widths come from C, the section planes
// from L.
//
// Closed heads. A section of a closed head also crosses the back of the head (and inner
// surfaces); every search runs on the front envelope of its section: the segments that no
// other segment hides from the front (+x), per height for sagittal sections and per lateral
// position for horizontal ones. A section of a front-only surface keeps every segment.
//
// Results: the 20 drawing points (ten segments as pairs) and five labels:
//   points 0..9    nose-tip projection: 0 P1 + (P1 - P2)/2; 1, 2 P1; 3, 4 M = (P1 + P2)/2;
//                  5, 6 P2; 7 P2 + (P2 - P1)/2; 8 M; 9 L_30  (P1, P2 the alar creases)
//   points 10..13  nose depth: L_27, X, L_33, X (X where the two nose tangents meet)
//   points 14..19  nose-root, mid-nose and nose-tip widths: the two side points each
//   label 0  |M - L_30|, at the middle of points 8, 9 plus 10 along the lateral axis
//   label 1  |L_33 - X|, at the middle of points 12, 13
//   labels 2..4  the widths, at the middle of their points minus 5 along the vertical axis
// A step that finds nothing to measure (an empty section or band, no tangent point,
// parallel tangents) writes nothing: its points keep their earlier values and its label
// stays unwritten (logged).
#include <array>
#include <functional>
#include <vector>

#include <glm/glm.hpp>

struct ProfileMeasureInput {
    std::vector<glm::vec3> landmarks;         // L: at least 70
    std::vector<glm::vec3> currentLandmarks;  // C: at least 70; empty: L
    glm::vec3 lateral{0.0f, 0.0f, 1.0f};      // a_x: model_csys column 0 (right eye -> left eye)
    glm::vec3 vertical{0.0f, 1.0f, 0.0f};     // a_y: model_csys column 1
    // The section of the measured model by the plane through `point` with normal `normal`:
    // segment end pairs (points 2k, 2k+1).
    std::function<std::vector<glm::vec3>(const glm::vec3& normal, const glm::vec3& point)> section;
};

struct ProfileMeasureLabel {
    bool written = false;
    double value = 0.0;            // model units
    glm::vec3 position{0.0f};      // model space
};

constexpr int kProfileMeasurePointCount = 20;
constexpr int kProfileMeasureLabelCount = 5;

// The five steps. Each writes its points into `points` (resized to 20 when shorter) and its
// label; false (logged) when it wrote nothing.
bool noseTipProjection(const ProfileMeasureInput& in, std::vector<glm::vec3>& points, ProfileMeasureLabel& label);
bool noseDepth(const ProfileMeasureInput& in, std::vector<glm::vec3>& points, ProfileMeasureLabel& label);
bool noseRootWidth(const ProfileMeasureInput& in, std::vector<glm::vec3>& points, ProfileMeasureLabel& label);
bool noseMidWidth(const ProfileMeasureInput& in, std::vector<glm::vec3>& points, ProfileMeasureLabel& label);
bool noseTipWidth(const ProfileMeasureInput& in, std::vector<glm::vec3>& points, ProfileMeasureLabel& label);

// All five in order; labels[i] of step i. False (logged, nothing written) when the
// landmarks are missing or not finite.
bool measureNoseProfile(const ProfileMeasureInput& in, std::vector<glm::vec3>& points,
                        std::array<ProfileMeasureLabel, kProfileMeasureLabelCount>& labels);

// The front envelope of a section (segment pairs): the pairs no other pair hides from +x,
// compared per coordinate `along` (1: y, for sagittal sections; 2: z, for horizontal ones).
std::vector<glm::vec3> frontOfSection(const std::vector<glm::vec3>& section, int along);
