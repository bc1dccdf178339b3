#pragma once
// Small meshes for the deformation and simulation tests, in the mesh object's form (vertex 0
// and face 0 are placeholders), and the real head scan in millimetres.
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "core/mesh/meshoperationcls.h"

namespace meshfix {

// Positions of the real vertices (index 1.. in the mesh) and faces over those (0-based, shifted
// by one). Builds vertFaces, neighbours and area-weighted normals; the face frame is the identity.
std::unique_ptr<MeshOperationCls> makeMesh(const std::vector<glm::vec3>& positions,
                                           const std::vector<glm::ivec3>& faces);
// The same into an existing mesh object (its vertices and faces are replaced).
void fillMesh(MeshOperationCls& m, const std::vector<glm::vec3>& positions, const std::vector<glm::ivec3>& faces);

// Regular (nx + 1) x (ny + 1) grid of unit cells in the x-y plane from (x0, y0), normals +z.
// Vertex (i, j) has mesh index 1 + j * (nx + 1) + i.
std::unique_ptr<MeshOperationCls> grid(int nx, int ny, float x0 = 0.0f, float y0 = 0.0f);
void fillGrid(MeshOperationCls& m, int nx, int ny, float x0 = 0.0f, float y0 = 0.0f);
inline int gridIndex(int nx, int i, int j) { return 1 + j * (nx + 1) + i; }

// UV sphere of radius r at the origin, outward normals, mirror-symmetric about x = 0.
std::unique_ptr<MeshOperationCls> sphere(float r, int rings, int segments);

// Meshes as the renderers take them: no neighbour lists; every vertex without texture
// (kNoTextureUV in each uv slot), uv selector 0 on every face, a face's id its index.
VertItem plainVertex(const glm::vec3& p, const glm::vec3& n);
void addPlainFace(MeshOperationCls& m, int a, int b, int c);
// Vertex 0 and face 0, the placeholders a mesh starts with.
void addPlaceholders(MeshOperationCls& m);
// Appends a vertex that no face uses (normal +z); returns its id.
int addAnchor(MeshOperationCls& m, const glm::vec3& p);
// n x n cells of `step` from `origin` in the plane at height z, normals +z, after the
// placeholders; vertex (i, j) has id 1 + j * (n + 1) + i. With a, b, c, d the corners (i, j),
// (i + 1, j), (i + 1, j + 1), (i, j + 1), cell (i, j) is the faces (a, b, c) and (a, c, d),
// counter-clockwise seen from +z, or with `clockwise` (a, d, c) and (a, c, b).
std::unique_ptr<MeshOperationCls> plainGrid(int n, float step, const glm::vec2& origin, float z, bool clockwise);

// head_mm.obj (the face looks along +z) with fmi from landmarks.csv (file index + 1) and
// fmiCoords the landmark positions; null when the shared data is absent.
std::unique_ptr<MeshOperationCls> headMm();

}  // namespace meshfix
