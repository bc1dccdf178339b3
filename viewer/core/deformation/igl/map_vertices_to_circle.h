#pragma once
// Places a boundary loop on the unit circle.
#include <Eigen/Core>

namespace iglite {

// Unit-circle positions of the loop vertices, spaced by arc length.
//   V    n x d vertex positions (d = 2 or 3)
//   bnd  k loop vertices in order (indices into V), e.g. from boundary_loop
//   UV   k x 2: row r = (cos t_r, sin t_r) with t_0 = 0 and t_r = 2 pi * (length of the
//        loop from bnd[0] to bnd[r]) / (length of the closed loop), so a counter-clockwise
//        loop goes counter-clockwise round the circle. When the loop has no length the
//        vertices are spaced evenly.
void map_vertices_to_circle(const Eigen::MatrixXd& V, const Eigen::VectorXi& bnd, Eigen::MatrixXd& UV);

}  // namespace iglite
