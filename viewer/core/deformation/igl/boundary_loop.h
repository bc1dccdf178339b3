#pragma once
// Boundary loops of a triangle mesh.
#include <Eigen/Core>

#include <vector>

namespace iglite {

// Every boundary loop of the mesh F (m x 3 vertex indices).
//   loops  one ordered vertex list per loop, without repeating the first vertex at the
//          end. A boundary edge is an edge that exactly one face uses; the loop follows it
//          in the direction of that face's winding (so the mesh lies to the left of a loop
//          of a counter-clockwise mesh seen from its front). Loops are found by scanning
//          vertices in ascending order; each starts at its lowest-index vertex. A vertex
//          where two loops touch is visited once per loop.
// Faces that repeat a vertex or hold a negative index are left out. A closed mesh, or an
// empty F, gives no loop.
void boundary_loop(const Eigen::MatrixXi& F, std::vector<std::vector<int>>& loops);

// The loop with the most vertices (the first found of equally long ones), as above; empty
// when the mesh has no boundary.
void boundary_loop(const Eigen::MatrixXi& F, Eigen::VectorXi& loop);

}  // namespace iglite
