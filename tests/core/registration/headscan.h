#pragma once
// The real head scan of ../shared/data/head (millimetres) for the registration tests.
#include <array>
#include <memory>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

class MeshOperationCls;

struct HeadScan {
    std::vector<glm::vec3> verts;               // head_mm.obj positions, file order
    std::vector<std::array<int, 3>> faces;      // 0-based corners, file order
    std::vector<int> landmarkVerts;             // 70 vertex indices (landmarks.csv "vertex")
    std::vector<glm::vec3> landmarkPoints;      // 70 surface points (landmarks.csv x, y, z)
};

// Loads head_mm.obj (tinyobjloader) and landmarks.csv; false when a file is missing or broken.
bool loadHeadScan(HeadScan& scan);
// The scan once per process (loaded on first use); null when it cannot be read.
const HeadScan* headScan();

// A mesh object holding the scan's vertices moved by `transform`: vertex 0 and face 0 are
// the placeholders, so scan vertex i is mesh vertex i + 1; fmi holds the 70 landmarks.
// Vertex normals are the area-weighted normals of the moved mesh.
std::unique_ptr<MeshOperationCls> makeHeadMesh(const HeadScan& scan,
                                               const glm::mat4& transform = glm::mat4(1.0f));

// Rotation by `degrees` about `axis` (normalised here) followed by a translation.
glm::dmat4 rigidMotion(double degrees, glm::dvec3 axis, glm::dvec3 translation);
// Rotation angle (degrees) and translation length of a rigid matrix.
double rotationDegrees(const glm::dmat4& m);
double translationLength(const glm::dmat4& m);
