#pragma once
// Signed volume of a surface region closed by patches over its rim and over every hole
// inside it (HoleFillingMesh).
//
// The region's own faces enter the volume once each (their signed tetrahedra); the patches
// need only the faces around the loops they close, so the filling is done on a mesh that
// holds just those faces. The result is the one a HoleFillingMesh of the whole region gives
// (closedRegionVolumeWholeMesh), operation for operation.
#include <array>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "holefillingmesh.h"

using RegionFace = std::array<int, 3>;

//   verts   region vertices, model coordinates (mm for scans)
//   faces   three indices into verts each, one consistent winding; faces with a corner
//           outside verts or a corner used twice are skipped (logged)
//   params  how the loops are closed (HoleFillingMesh::fillLoops)
//   report  optional: what the filling did
//   returns the signed volume of the closed surface in cubic model units (mm^3), positive
//           when the faces wind counter-clockwise seen from outside; summed in double
//           precision about the centroid of the closed surface's vertices (so a far-away
//           region loses nothing to the distance from the origin)
double closedRegionVolume(const std::vector<glm::dvec3>& verts, const std::vector<RegionFace>& faces,
                          const HoleFillingParams& params, HoleFillingReport* report = nullptr);

// The same volume through a HoleFillingMesh built from the whole region (every face linked
// at its vertices before the loops are found and filled).
double closedRegionVolumeWholeMesh(const std::vector<glm::dvec3>& verts, const std::vector<RegionFace>& faces,
                                   const HoleFillingParams& params, HoleFillingReport* report = nullptr);

// Edges of one face only, each as (from, to) in its face's winding, in face order and,
// within a face, in the order (a, b), (b, c), (c, a): the list collectBoundaryEdges gives,
// found with per-vertex buckets. Every corner must lie in [0, vertexCount).
std::vector<std::pair<int, int>> boundaryEdgesInFaceOrder(int vertexCount, const std::vector<RegionFace>& faces);
