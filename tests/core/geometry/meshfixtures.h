#pragma once
// Small analytic meshes for the geometry tests, in the mesh object's form: vertex 0 and
// face 0 are placeholders, then the real vertices and faces (indices shifted by one).
#include <array>
#include <memory>
#include <vector>

#include <QString>
#include <glm/glm.hpp>

#include "core/geometry/regiontopology.h"

class MeshOperationCls;

namespace fixtures {

struct PlainMesh {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec2> uvs;          // empty or one per position
    std::vector<SubMeshFace> faces;      // counter-clockwise seen from outside
};

// A mesh object holding the plain mesh behind the placeholders, with vertFaces and
// vertNeighbors built, normals computed (area-weighted) and uvs in slot 0.
std::unique_ptr<MeshOperationCls> toMeshObject(const PlainMesh& m);

// Regular grid in the x-y plane, nx x ny quads, cell size `cell`, origin at (x0, y0).
PlainMesh grid(int nx, int ny, float cell = 1.0f, float x0 = 0.0f, float y0 = 0.0f);
// UV sphere around `centre` (closed: poles are single vertices).
PlainMesh sphere(const glm::vec3& centre, float radius, int rings, int segments);
// Upper hemisphere (z >= 0) of a UV sphere at the origin, open along the equator.
PlainMesh hemisphere(float radius, int rings, int segments);
// Annulus-like disc: unit-spaced polar grid with `sectors` around; the two holes are the
// quads removed at (ring 2, sector 0) and (ring 2, sector sectors/2).
PlainMesh discWithTwoHoles(int rings, int sectors);
// A strip of 2*quads triangles along x, faces in strip order.
PlainMesh strip(int quads);
// Appends b to a (indices shifted).
void append(PlainMesh& a, const PlainMesh& b);

// Reads positions, texture coordinates and faces of an OBJ (f v/vt ...; first vt of a
// vertex is its uv). Empty mesh when the file cannot be read.
PlainMesh readObj(const QString& path);

}  // namespace fixtures
