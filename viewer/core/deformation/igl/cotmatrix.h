#pragma once
// Cotangent Laplacian of a triangle mesh.
#include <Eigen/Core>
#include <Eigen/SparseCore>

namespace iglite {

// Cotangent Laplacian L of the triangle mesh (V, F).
//   V  n x d vertex positions, d = 2 or 3 (any unit)
//   F  m x 3 vertex indices into V, each in [0, n) (callers check; see harmonic)
//   L  n x n symmetric: for every edge (i, j), L(i, j) = 1/2 (cot a + cot b), a and b the
//      angles opposite the edge in its two faces (a single term on a border edge);
//      L(i, i) = -sum_j L(i, j), so every row sums to zero and L is negative semi-definite
//      on a Delaunay mesh. Entries of obtuse angles are negative; nothing is clamped.
// A face that repeats a vertex index, or whose area is zero (all corners on one line),
// has no defined angles: it is left out and adds nothing. Unit: dimensionless.
void cotmatrix(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::SparseMatrix<double>& L);

}  // namespace iglite
