#pragma once
// Minimum of a quadratic energy with some unknowns fixed to given values.
#include <Eigen/Core>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#include <string>
#include <vector>

namespace iglite {

// Factorised system kept between precompute and any number of solves.
struct MinQuadWithFixedData {
    int n = 0;                         // number of unknowns of the full problem
    std::vector<int> known;            // fixed indices, as given
    std::vector<int> unknown;          // the others, ascending
    Eigen::SparseMatrix<double> Auu;   // A restricted to the unknowns
    Eigen::SparseMatrix<double> Auk;   // coupling of unknowns to known values
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>, Eigen::Lower, Eigen::AMDOrdering<int>> ldlt;
    bool ready = false;                // true after a successful precompute
    std::string error;                 // why the last precompute or solve failed
};

// Prepares   min_z  1/2 z^T A z + z^T B   subject to   z(known) = Y   for later solves.
//   A      n x n symmetric sparse matrix (both triangles stored)
//   known  indices in [0, n), no repeats; may be empty
// Factorises A on the unknowns with a simplicial LDL^T. Fails (false, data.error set,
// data.ready false) when an index is out of range or repeated, or when the unknown block
// is not positive definite: a zero or negative pivot, or a pivot that is not finite.
// Callers that can tell a singular system apart structurally (a mesh part without fixed
// vertices) should check that first: a singular block may round to tiny positive pivots.
bool min_quad_with_fixed_precompute(const Eigen::SparseMatrix<double>& A,
                                    const std::vector<int>& known, MinQuadWithFixedData& data);

// Solves the prepared problem for c right-hand sides at once.
//   B  n x c linear term (rows of known indices are ignored); an empty matrix means 0
//   Y  known.size() x c fixed values, row r for known[r]
//   Z  n x c result: Y on the known rows, the minimiser on the others
// False (data.error set, Z unchanged) when precompute did not succeed, the shapes do not
// match, or the solve reports a failure or gives values that are not finite.
bool min_quad_with_fixed_solve(MinQuadWithFixedData& data, const Eigen::MatrixXd& B,
                               const Eigen::MatrixXd& Y, Eigen::MatrixXd& Z);

}  // namespace iglite
