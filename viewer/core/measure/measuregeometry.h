#pragma once
// The geometry of the point measurements (no GL): the angle at a picked vertex with its
// display arc, and the surface path of a picked segment from the cut points the clip pass
// captured. Points are model coordinates (millimetres for scans); angles in degrees.
#include <glm/glm.hpp>

#include <vector>

struct AngleMeasure {
    bool ok = false;             // false when a leg has zero length (no angle to show)
    double degrees = 0.0;        // angle P0-P1-P2, in [0, 180]
    std::vector<glm::vec3> arc;  // 101 points at radius `arcRadius` around P1, from the P0 leg to the P2 leg
};

// The angle at p1 between p0 and p2: acos of the dot product of the unit legs, the cosine
// clamped to [-1, 1] (collinear picks give 0 or 180, never NaN). The arc turns the P0 leg,
// scaled to `arcRadius`, about the legs' normal in 100 equal steps; collinear legs turn
// about any axis perpendicular to the P0 leg.
AngleMeasure measureAngle(const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& p2, float arcRadius = 5.0f);

struct SurfacePath {
    std::vector<glm::vec3> points;  // segments as consecutive pairs (0,1), (2,3), ...
    double length = 0.0;            // sum of the segment lengths
};

// The path of a surface line P0 -> P1 from the captured cut segments `cut` (pairs): the
// cut point nearest P1 is joined to P1 and P0 to the cut point nearest P0, and only the
// chain of segments that holds the opening segment P0-... is kept (segments touching
// within `joinDistance`). Of that chain only the shortest way from P0 to P1 along its
// segments is kept, so a cut through a slit (closed lips) that also runs round the cavity
// behind it stays on the outer surface. When P1 lies on another part of the cut (the inner
// side of closed lips, apart from the skin's loop), the way ends at the chain's point
// nearest P1 and a straight step crosses to P1. An empty cut gives the straight segment
// (P1, P0).
SurfacePath surfaceLinePath(std::vector<glm::vec3> cut, const glm::vec3& p0, const glm::vec3& p1,
                            float joinDistance = 0.01f);
