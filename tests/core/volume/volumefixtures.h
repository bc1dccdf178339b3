#pragma once
// Shapes with known volumes for the volume tests: sphere caps as model face lists, holes
// punched into them, and the real head scan read from ../shared/data.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "core/mesh/meshoperationcls.h"

namespace volumefixtures {

// A model's vertex and face lists with the placeholders at index 0 (as in the program).
struct ModelLists {
    std::vector<VertItem> verts;
    std::vector<FaceItem> faces;
};
// A mesh object holding the lists (identity matrices: the view direction is +z).
std::unique_ptr<MeshOperationCls> toModel(const ModelLists& m);

// Sphere cap of radius r and height h about the +z axis, apex at centre + (0, 0, r), base
// plane z = centre.z + r - h. `rings` concentric rings of 6k vertices: 6 rings^2 faces,
// wound counter-clockwise seen from outside the sphere.
ModelLists makeSphereCap(double r, double h, int rings, const glm::dvec3& centre = glm::dvec3(0.0));
// pi h^2 (3r - h) / 3
double capVolume(double r, double h);

// Every face 1 .. n-1 as a selected-face record.
std::vector<glm::vec3> allFaces(const ModelLists& m);
// The records of the faces whose centroid is farther than `radius` from `centre`.
std::vector<glm::vec3> facesOutside(const ModelLists& m, const glm::dvec3& centre, double radius);

// Positions moved by p -> origin + s (p - origin).
ModelLists scaled(const ModelLists& m, const glm::dvec3& origin, double s);
ModelLists translated(const ModelLists& m, const glm::dvec3& offset);

// Plain vertex and face lists (no placeholders).
struct PlainMesh {
    std::vector<glm::dvec3> verts;
    std::vector<std::array<int, 3>> faces;
};
// Reads the "v" and "f" lines of an OBJ file (polygons fanned); empty on failure.
PlainMesh readObj(const std::string& path);
// The landmark positions of landmarks.csv (x, y, z columns), by index.
std::vector<glm::dvec3> readLandmarks(const std::string& path);

// Distance from p to the triangle a, b, c.
double pointTriangleDistance(const glm::dvec3& p, const glm::dvec3& a, const glm::dvec3& b,
                             const glm::dvec3& c);

}  // namespace volumefixtures
