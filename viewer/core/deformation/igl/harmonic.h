#pragma once
// k-harmonic interpolation of values prescribed at some vertices of a triangle mesh.
#include <Eigen/Core>
#include <Eigen/SparseCore>

#include <string>

namespace iglite {

// W minimises the discrete k-harmonic energy  trace(W^T Q W)  with W(b) = bc, where
// Q = -L for k = 1 (Dirichlet energy) and Q = L M^-1 L for k = 2 (biharmonic; in general
// Q = (-L) (M^-1 (-L))^(k-1)), L the cotangent Laplacian and M the mixed Voronoi mass
// matrix of (V, F).
//   V   n x d vertex positions (d = 2 or 3)
//   F   m x 3 vertex indices, each in [0, n)
//   b   indices of the prescribed vertices, each in [0, n); a repeated index takes the
//       value of its last occurrence
//   bc  b.size() x c prescribed values (any c >= 1), row r for b[r]
//   k   order, >= 1
//   W   n x c result (written only on success). Linear functions are reproduced exactly
//       by k = 1 on a flat mesh. A vertex that belongs to no usable face (see cotmatrix;
//       e.g. an unused placeholder vertex) is not coupled to anything: it gets its
//       prescribed value, or 0.
// Returns false, logs the reason and sets *error (when given) if an index is out of range,
// the shapes do not match, some connected part of the mesh has no prescribed vertex (the
// energy would not have a unique minimum), or the system turns out not positive definite.
bool harmonic(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::VectorXi& b,
              const Eigen::MatrixXd& bc, int k, Eigen::MatrixXd& W, std::string* error = nullptr);

// The same with the operators given: L an n x n symmetric Laplacian (rows summing to zero,
// off-diagonal entries the edge weights, e.g. cotmatrix with its weights changed) and M an
// n x n diagonal mass matrix (massmatrix). Vertices with zero mass are the uncoupled ones;
// the connected parts are those of the non-zero off-diagonal entries of L.
bool harmonic(const Eigen::SparseMatrix<double>& L, const Eigen::SparseMatrix<double>& M,
              const Eigen::VectorXi& b, const Eigen::MatrixXd& bc, int k, Eigen::MatrixXd& W,
              std::string* error = nullptr);

}  // namespace iglite
