#pragma once
// Meshes with a known picture: a flat quad of four textured quadrants and a grid plane
// whose face id follows from the position. Both lie in the plane z = 0 of model space, the
// visible side (the back face, clockwise on screen) towards +z, normals along +z.
#include <QColor>
#include <QImage>

#include <glm/glm.hpp>

#include <array>
#include <memory>

#include "core/mesh/meshoperationcls.h"

namespace fixtures {

// Quadrant colours of the quad's texture: bottom-left, bottom-right, top-left, top-right
// (as seen from +z with y up).
extern const std::array<QColor, 4> kQuadColours;

// The quad [-half, half]² as four quadrants of four vertices and two faces each, quadrant
// q (0 BL, 1 BR, 2 TL, 3 TR) textured with kQuadColours[q] from a 64 × 64 texture whose
// row 0 is v = 0. Vertex 0 and face 0 are placeholders. `normal` is every vertex normal.
std::unique_ptr<MeshOperationCls> makeQuad(float half, const glm::vec3& normal = glm::vec3(0, 0, 1));
// Vertex id of the outer corner of quadrant q.
int quadOuterCorner(int q);

// A grid of n × n cells over [-0.5, 0.5]²; cell (i, j) (i along x, j along y) has faces
// 1 + 2(j n + i) (upper-left triangle) and 2 + 2(j n + i) (lower-right).
std::unique_ptr<MeshOperationCls> makeGrid(int n);
// The face of the grid under model point p (x, y), or -1 outside.
int gridFaceAt(int n, const glm::vec2& p);

}  // namespace fixtures
