#pragma once
// Placement of the soft-tissue points that lie on plane sections of the face: six cuts of
// the model and searches over their points (the eye corners, orbitale and mouth corners
// come from picks, not from here).
//
// Frames: model coordinates of a face scan in millimetres, x forward (out of the face),
// y towards the chin, z lateral. Cut normals are the model's screen axes (getCsysX: the
// profile cut; getCsysY: the horizontal cuts).
//
// Every search runs on its section's front envelope: a segment is kept only when no other
// segment lies farther forward (larger x) at its middle, per height on the profile cut
// and per lateral position on the horizontal cuts. A closed head's back and inner surfaces
// so never win a search; a front-only scan keeps every segment.
//
// Searches (points of the kept segments, in section order):
//   slab      findExtremePtInSlab; none in the slab: the section's first point
//   nearest y the point whose y is nearest to a value (first of equals)
//   nearest   the least |dx| + |dy| + |dz| to a target (first of equals)
//   tangents  the common tangent of two stretches of the profile (the chin's lower end,
//             Gn') and the tangent from a point to the side outline (Al, Trg)
#include <array>
#include <functional>
#include <vector>

#include <glm/glm.hpp>

// A plane section: points 2k, 2k+1 are the ends of segment k, which crosses face faces[k].
struct PlaneSection {
    std::vector<glm::vec3> points;
    std::vector<int> faces;  // one per segment
};

// Cuts the model by the plane through `point` with normal `normal` (model coordinates);
// false when the cut could not be made (the searches then find nothing).
using SectionCutter = std::function<bool(const glm::vec3& normal, const glm::vec3& point, PlaneSection& out)>;

struct SoftTissuePlacementInput {
    std::vector<glm::vec3> landmarks;  // the model's 70 landmark positions (fmiCoords)
    glm::vec3 csysX{1.0f, 0.0f, 0.0f};    // profile cut normal
    glm::vec3 csysY{0.0f, 1.0f, 0.0f};    // horizontal cut normal
    glm::vec3 orbitaleRight{0.0f};        // Or_r and Or_l as picked
    glm::vec3 orbitaleLeft{0.0f};
};

struct PlacedSoftTissuePoint {
    bool placed = false;  // the search found a point (else the point keeps its place)
    glm::vec3 position{0.0f};
    int face = 0;
};

// Result indexed like the soft-tissue point table (0 Tri ... 31 Trg_l); the picked points
// (En, Ex, Or, C) stay unplaced. Fewer than 70 landmarks: nothing placed.
std::array<PlacedSoftTissuePoint, 32> placeSoftTissueOnSections(const SoftTissuePlacementInput& input,
                                                                 const SectionCutter& cut);

// Subnasale on the profile cut through landmark 30: the slab search (type 3) between the
// heights of landmarks 30 and 51 on the front envelope; unplaced when none qualifies.
PlacedSoftTissuePoint findSubnasaleOnProfile(const std::vector<glm::vec3>& landmarks, const glm::vec3& csysX,
                                             const SectionCutter& cut);

// The section reduced to its front envelope: per height (y) when `profile`, else per
// lateral position (z).
PlaneSection frontEnvelopeOf(const PlaneSection& section, bool profile);
