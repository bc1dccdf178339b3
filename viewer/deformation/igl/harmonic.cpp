/*
 * Spreads prescribed vertex values smoothly over a triangle mesh, one independent solution per
 * column of bc. The input is checked first, then usable faces are grouped into connected parts so
 * that a part with nothing prescribed is refused before any matrix is built. The quadratic form Q
 * comes from the cotangent matrix, with inverse vertex masses between the factors for higher
 * orders, and goes to the fixed-value solver together with the known rows. Every failure leaves
 * through fail, and W is assigned only after the solve succeeds.
 */
#include "deformation/igl/harmonic.h"

#include "deformation/igl/cotmatrix.h"
#include "deformation/igl/massmatrix.h"
#include "deformation/igl/min_quad_with_fixed.h"
#include "deformation/igl/triangle_geometry.h"

#include <easylogging++.h>

#include <numeric>
#include <sstream>
#include <vector>

namespace iglite {
namespace {

// Finds the representative of v's part and shortens the path on the way by linking visited
// vertices to their grandparents. With links 3 to 2 to 1 to 0, a lookup of 3 relinks it to 1 and
// returns 0.
int findRoot(std::vector<int>& parent, int v) {
    while (parent[v] != v) {
        parent[v] = parent[parent[v]];
        v = parent[v];
    }
    return v;
}

// The constant false result lets callers log, report and leave in one statement; error may be
// null.
bool fail(const std::string& why, std::string* error) {
    LOG(ERROR) << "harmonic: " << why;
    if (error) *error = why;
    return false;
}

}  // namespace

bool harmonic(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::VectorXi& b,
              const Eigen::MatrixXd& bc, int k, Eigen::MatrixXd& W, std::string* error) {
    const int n = static_cast<int>(V.rows());
    if (k < 1) return fail("order must be at least 1", error);
    if (F.size() > 0 && F.cols() != 3) return fail("faces must have three corners", error);
    if (bc.rows() != b.size()) {
        std::ostringstream s;
        s << b.size() << " prescribed vertices but " << bc.rows() << " prescribed values";
        return fail(s.str(), error);
    }
    // These range checks must stay ahead of the grouping below, which uses the corners as indices
    // without testing them.
    for (int f = 0; f < F.rows(); ++f)
        for (int c = 0; c < 3; ++c)
            if (F(f, c) < 0 || F(f, c) >= n) {
                std::ostringstream s;
                s << "face " << f << " uses vertex " << F(f, c) << ", outside 0.." << n - 1;
                return fail(s.str(), error);
            }
    for (int r = 0; r < b.size(); ++r)
        if (b[r] < 0 || b[r] >= n) {
            std::ostringstream s;
            s << "prescribed vertex " << b[r] << " is outside 0.." << n - 1;
            return fail(s.str(), error);
        }

    // Vertices of usable faces and the connected parts they form.
    std::vector<char> active(n, 0);
    std::vector<int> parent(n);
    std::iota(parent.begin(), parent.end(), 0);
    for (int f = 0; f < F.rows(); ++f) {
        // An unusable face neither activates its corners nor joins parts, so two regions linked
        // only by such faces each need a prescribed vertex.
        if (!triangleGeometry(V, F, f).usable) continue;
        for (int c = 0; c < 3; ++c) active[F(f, c)] = 1;
        const int r0 = findRoot(parent, F(f, 0));
        parent[findRoot(parent, F(f, 1))] = r0;
        parent[findRoot(parent, F(f, 2))] = findRoot(parent, r0);
    }

    // Known rows: the prescribed vertices (last occurrence wins) and every inactive vertex.
    std::vector<int> valueRow(n, -1);
    for (int r = 0; r < b.size(); ++r) valueRow[b[r]] = r;
    std::vector<char> partFixed(n, 0);
    std::vector<int> known;
    for (int i = 0; i < n; ++i) {
        // Vertices without a usable face are fixed too, because no face ties them to a neighbour;
        // unless prescribed, they get zero. Walking i upwards keeps the list sorted and free of
        // duplicates even when b repeats a vertex.
        if (valueRow[i] >= 0 || !active[i]) known.push_back(i);
        if (valueRow[i] >= 0 && active[i]) partFixed[findRoot(parent, i)] = 1;
    }
    // A part with nothing fixed could be shifted by any constant without changing its energy, so
    // its solution wouldn't be unique.
    for (int i = 0; i < n; ++i)
        if (active[i] && !partFixed[findRoot(parent, i)]) {
            std::ostringstream s;
            s << "the part of the mesh holding vertex " << i << " has no prescribed vertex";
            return fail(s.str(), error);
        }
    const int c = static_cast<int>(bc.cols());
    // Row r of Y belongs to known[r], so both must keep the same order.
    Eigen::MatrixXd Y(static_cast<Eigen::Index>(known.size()), c);
    for (size_t r = 0; r < known.size(); ++r) {
        const int row = valueRow[known[r]];
        if (row >= 0)
            Y.row(static_cast<Eigen::Index>(r)) = bc.row(row);
        else
            Y.row(static_cast<Eigen::Index>(r)).setZero();
    }

    Eigen::SparseMatrix<double> L, M;
    cotmatrix(V, F, L);
    Eigen::SparseMatrix<double> Q = -L;
    if (k > 1) {
        massmatrix(V, F, MassMatrixType::Voronoi, M);
        // A vertex without positive mass keeps an inverse of 0, which avoids a division by zero.
        Eigen::VectorXd minv = Eigen::VectorXd::Zero(n);
        for (int i = 0; i < n; ++i) {
            const double m = M.coeff(i, i);
            if (m > 0.0) minv[i] = 1.0 / m;
        }
        const Eigen::SparseMatrix<double> negL = -L;
        // Runs k - 1 times, each adding one inverse mass and one negated cotangent factor: k = 2
        // gives L * minv * L, while k = 1 leaves Q at -L.
        for (int p = 1; p < k; ++p) {
            Eigen::SparseMatrix<double> next = Q * (minv.asDiagonal() * negL);
            // keep Q exactly symmetric for the factorisation
            Q = 0.5 * (Eigen::SparseMatrix<double>(next.transpose()) + next);
        }
    }

    MinQuadWithFixedData data;
    // The factorisation stored in data is what the solve below works from, so this call must
    // succeed first.
    if (!min_quad_with_fixed_precompute(Q, known, data)) return fail(data.error, error);
    Eigen::MatrixXd out;
    if (!min_quad_with_fixed_solve(data, Eigen::MatrixXd(), Y, out)) return fail(data.error, error);
    W = std::move(out);
    return true;
}

}  // namespace iglite
