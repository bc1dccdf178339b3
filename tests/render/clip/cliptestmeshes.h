#pragma once
// Meshes of the clip tests (millimetres, vertex 0 and face 0 placeholders, normals set):
//   grid        a flat 1 mm grid in the plane z = 0, the visible side towards +z
//   hemisphere  the upper half of a sphere about the origin (dome towards +z)
//   example     the installation's example head (generator frame, face along +z)
// Anchor vertices (used by no face) carry the vertex ids of the shapes (line, polygon,
// tube, sphere and ellipse centres), so that no face vertex lies on a shape by
// construction.
#include <glm/glm.hpp>

#include <functional>
#include <memory>
#include <string>

#include "core/mesh/meshoperationcls.h"
#include "support/meshfixtures.h"

namespace cliptest {

struct TestMesh {
    std::string name;
    std::unique_ptr<MeshOperationCls> model;
    glm::vec3 centre{0.0f};  // a point of the surface the shapes are placed around (model space)
    float size = 30.0f;      // shape scale (mm)
    glm::mat4 matrix{1.0f};  // model matrix
    // A point of the surface above (x, y) (model space); used to place anchors.
    std::function<glm::vec3(float, float)> surface;
};

// n × n cells of `step` mm, lower-left corner `origin`; cell (i, j) faces (a, d, c) and
// (a, c, b), clockwise seen from +z.
std::unique_ptr<MeshOperationCls> makeGrid(int n, float step, const glm::vec2& origin, float z = 0.0f);
std::unique_ptr<MeshOperationCls> makeHemisphere(float radius, int rings, int segments);

TestMesh gridMesh();
TestMesh hemisphereMesh();
TestMesh exampleHeadMesh();

// The vertex id of landmark `index` of the real head as loaded from head_mm.obj (the
// landmarks.csv vertex number after the placeholder vertex 0); -1 when the file or the
// landmark is missing.
int realHeadLandmarkVertex(const std::string& landmarksCsv, int index);

// Appends a vertex that no face uses; returns its id.
using meshfix::addAnchor;

}  // namespace cliptest
