#pragma once
// Geometry of the skull view's meshes over plain lists: centre, bounding box, the pose a
// standard view gives a mesh that turns with the scan, and the swing of the turntable.
// Matrices are glm, column-major; a mesh point p is drawn at camera x model x p.
#include <glm/glm.hpp>

#include <array>
#include <vector>

// Mean of the points (float sums); (0, 0, 0) for an empty list.
glm::vec3 skullMeshCentre(const std::vector<glm::vec3>& points);

// Axis-aligned box of the points, starting from minima 10000 and maxima -10000 (so an
// empty list gives minima above maxima). Corners: (minX, minY, minZ), (minX, maxY, minZ),
// (maxX, maxY, minZ), (maxX, minY, minZ), (maxX, minY, maxZ), (maxX, maxY, maxZ),
// (minX, maxY, maxZ), (minX, minY, maxZ).
std::array<glm::vec3, 8> skullBoundingBox(const std::vector<glm::vec3>& points);

// Model matrix of a mesh after a standard view with code `code` (the scan turned from its
// model matrix `scanBefore` to its front matrix `scanFront`, then by the view's turn):
//   P = scanFront x inverse(scanBefore) x meshModel (the mesh keeps its pose relative to the
//   scan); code 1 gives P; codes 0, 2, 5, 6, 7, 8, 11 give R x P with R about an axis
//   through the origin: 0 -90 deg about y, 2 +90 about y, 5 +45 about y, 6 -45 about y,
//   7 +30 about (1, 1, 0), 8 -30 about (-1, 1, 0), 11 +45 about x. Any other code returns
//   meshModel unchanged.
glm::mat4 skullViewModeMatrix(int code, const glm::mat4& scanFront, const glm::mat4& scanBefore,
                              const glm::mat4& meshModel);

// The turntable swing: half a degree per frame between -90 and +90 degrees, resting at
// each end while the dwell counter runs down from 60 (59 still frames).
struct SkullSwing {
    float angle = 0.0f;  // degrees
    float step = 1.0f;   // +1, -1, or 0 while resting
    int dwell = 60;      // frames left to rest at an end
};
// One frame: updates the state and returns the turn of this frame in degrees (step x 0.5)
// about the scene's vertical axis, applied on the left of the model matrix.
float advanceSkullSwing(SkullSwing& swing);
