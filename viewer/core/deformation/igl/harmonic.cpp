/*
 * Interpolates prescribed vertex values smoothly over a mesh by minimising a quadratic energy with
 * those values fixed. The mesh overload checks the faces, builds the Laplacian and mass matrix and
 * hands them to the operator overload. That one splits vertices into known and unknown, refuses
 * any connected part without a prescribed value, forms Q and passes it to the min_quad_with_fixed
 * functions. Every refusal goes through fail(), and W is assigned after the last step that can
 * fail.
 */
#include "harmonic.h"

#include "cotmatrix.h"
#include "massmatrix.h"
#include "min_quad_with_fixed.h"

#include <easylogging++.h>

#include <numeric>
#include <sstream>
#include <vector>

namespace iglite {
namespace {

// Union-find lookup that points visited nodes at their grandparent on the way up, which keeps
// later lookups short. A root is its own parent.
int findRoot(std::vector<int>& parent, int v) {
    while (parent[v] != v) {
        parent[v] = parent[parent[v]];
        v = parent[v];
    }
    return v;
}

// Returns false in every case so that callers can log, report and leave in one statement.
bool fail(const std::string& why, std::string* error) {
    LOG(ERROR) << "harmonic: " << why;
    if (error) *error = why;
    return false;
}

}  // namespace

bool harmonic(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::VectorXi& b,
              const Eigen::MatrixXd& bc, int k, Eigen::MatrixXd& W, std::string* error) {
    const int n = static_cast<int>(V.rows());
    if (F.size() > 0 && F.cols() != 3) return fail("faces must have three corners", error);
    // Must come before the operators are built, since cotmatrix() and massmatrix() use the face
    // indices to address vertices.
    for (int f = 0; f < F.rows(); ++f)
        for (int c = 0; c < 3; ++c)
            if (F(f, c) < 0 || F(f, c) >= n) {
                std::ostringstream s;
                s << "face " << f << " uses vertex " << F(f, c) << ", outside 0.." << n - 1;
                return fail(s.str(), error);
            }
    Eigen::SparseMatrix<double> L, M;
    cotmatrix(V, F, L);
    massmatrix(V, F, MassMatrixType::Voronoi, M);
    return harmonic(L, M, b, bc, k, W, error);
}

bool harmonic(const Eigen::SparseMatrix<double>& L, const Eigen::SparseMatrix<double>& M,
              const Eigen::VectorXi& b, const Eigen::MatrixXd& bc, int k, Eigen::MatrixXd& W,
              std::string* error) {
    const int n = static_cast<int>(L.rows());
    if (k < 1) return fail("order must be at least 1", error);
    if (L.cols() != n || M.rows() != n || M.cols() != n) return fail("operators are not n x n", error);
    if (bc.rows() != b.size()) {
        std::ostringstream s;
        s << b.size() << " prescribed vertices but " << bc.rows() << " prescribed values";
        return fail(s.str(), error);
    }
    for (int r = 0; r < b.size(); ++r)
        if (b[r] < 0 || b[r] >= n) {
            std::ostringstream s;
            s << "prescribed vertex " << b[r] << " is outside 0.." << n - 1;
            return fail(s.str(), error);
        }

    // Coupled vertices (positive mass) and the connected parts that L makes of them.
    const Eigen::VectorXd mass = M.diagonal();
    std::vector<int> parent(n);
    std::iota(parent.begin(), parent.end(), 0);
    // Merges the two ends of each non-zero off-diagonal entry. An edge whose cotangents cancel to
    // exactly zero does not join its ends.
    for (int col = 0; col < L.outerSize(); ++col)
        for (Eigen::SparseMatrix<double>::InnerIterator it(L, col); it; ++it)
            if (it.row() != col && it.value() != 0.0)
                parent[findRoot(parent, static_cast<int>(it.row()))] = findRoot(parent, col);

    // Known rows: the prescribed vertices (last occurrence wins) and every uncoupled vertex.
    std::vector<int> valueRow(n, -1);
    // With b = (4, 2, 4), valueRow[4] is 2 and valueRow[2] is 1. The scan below then lists each
    // known vertex once and in ascending order, even though b is unsorted and repeats an index.
    for (int r = 0; r < b.size(); ++r) valueRow[b[r]] = r;
    std::vector<char> partFixed(n, 0);
    std::vector<int> known;
    for (int i = 0; i < n; ++i) {
        const bool coupled = mass[i] > 0.0;
        if (valueRow[i] >= 0 || !coupled) known.push_back(i);
        // The flag is kept at the root of the part, so one prescribed vertex covers all vertices
        // joined to it. Prescribed vertices without mass do not count.
        if (valueRow[i] >= 0 && coupled) partFixed[findRoot(parent, i)] = 1;
    }
    // Without a fixed value, adding a constant to a whole part would leave the energy unchanged,
    // because the rows of L sum to zero, and the minimum would not be unique.
    for (int i = 0; i < n; ++i)
        if (mass[i] > 0.0 && !partFixed[findRoot(parent, i)]) {
            std::ostringstream s;
            s << "the part of the mesh holding vertex " << i << " has no prescribed vertex";
            return fail(s.str(), error);
        }
    const int c = static_cast<int>(bc.cols());
    Eigen::MatrixXd Y(static_cast<Eigen::Index>(known.size()), c);
    for (size_t r = 0; r < known.size(); ++r) {
        const int row = valueRow[known[r]];
        // Uncoupled vertices without a value are pinned to 0, which keeps their empty rows out of
        // the system to be solved.
        if (row >= 0)
            Y.row(static_cast<Eigen::Index>(r)) = bc.row(row);
        else
            Y.row(static_cast<Eigen::Index>(r)).setZero();
    }

    // L has negative diagonal entries for ordinary meshes, so the sign is turned to give an energy
    // that is minimised.
    Eigen::SparseMatrix<double> Q = -L;
    if (k > 1) {
        // Zero mass keeps a zero inverse, so uncoupled vertices add nothing to the product and no
        // division by zero occurs.
        Eigen::VectorXd minv = Eigen::VectorXd::Zero(n);
        for (int i = 0; i < n; ++i)
            if (mass[i] > 0.0) minv[i] = 1.0 / mass[i];
        const Eigen::SparseMatrix<double> negL = -L;
        // Each pass multiplies by M^-1 (-L) once more. For k = 3 it runs twice and gives (-L) M^-1
        // (-L) M^-1 (-L).
        for (int p = 1; p < k; ++p) {
            Eigen::SparseMatrix<double> next = Q * (minv.asDiagonal() * negL);
            // keep Q exactly symmetric for the factorisation
            Q = 0.5 * (Eigen::SparseMatrix<double>(next.transpose()) + next);
        }
    }

    MinQuadWithFixedData data;
    if (!min_quad_with_fixed_precompute(Q, known, data)) return fail(data.error, error);
    // Solving into a local keeps the caller's W unchanged if the solve fails.
    Eigen::MatrixXd out;
    if (!min_quad_with_fixed_solve(data, Eigen::MatrixXd(), Y, out)) return fail(data.error, error);
    W = std::move(out);
    return true;
}

}  // namespace iglite
