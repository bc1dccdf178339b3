/*
 * Minimises a quadratic energy in two stages that share one MinQuadWithFixedData. The first splits
 * the matrix into a block over the free indices and a block coupling them to the fixed ones, then
 * factorises the free block. The second moves the fixed values to the right-hand side, solves for
 * the free rows and scatters both kinds of rows back into full numbering. One precompute serves
 * many solves, and a solve is refused until a precompute has succeeded.
 */
#include "min_quad_with_fixed.h"

#include <cmath>
#include <sstream>

namespace iglite {

bool min_quad_with_fixed_precompute(const Eigen::SparseMatrix<double>& A,
                                    const std::vector<int>& known, MinQuadWithFixedData& data) {
    data.n = 0;
    data.known.clear();
    data.unknown.clear();
    // Stays false until the last step, so an early return below leaves data that the solve stage
    // rejects.
    data.ready = false;
    data.error.clear();
    const int n = static_cast<int>(A.rows());
    if (A.cols() != n) {
        data.error = "system matrix is not square";
        return false;
    }
    data.n = n;
    // slot[i]: -1 unknown, else its row among the known values
    std::vector<int> slot(n, -1);
    for (size_t r = 0; r < known.size(); ++r) {
        const int k = known[r];
        if (k < 0 || k >= n) {
            std::ostringstream s;
            s << "fixed index " << k << " is outside 0.." << n - 1;
            data.error = s.str();
            return false;
        }
        if (slot[k] >= 0) {
            std::ostringstream s;
            s << "fixed index " << k << " is given twice";
            data.error = s.str();
            return false;
        }
        slot[k] = static_cast<int>(r);
    }
    data.known = known;
    // Gives the free indices their own dense numbering. With n = 4 and known = {2, 0}, slot is {1,
    // -1, 0, -1}, unknown becomes {1, 3} and unknownSlot is {-1, 0, -1, 1}.
    std::vector<int> unknownSlot(n, -1);
    for (int i = 0; i < n; ++i)
        if (slot[i] < 0) {
            unknownSlot[i] = static_cast<int>(data.unknown.size());
            data.unknown.push_back(i);
        }
    const int nu = static_cast<int>(data.unknown.size());
    const int nk = static_cast<int>(known.size());

    std::vector<Eigen::Triplet<double>> tuu, tuk;
    tuu.reserve(A.nonZeros());
    for (int col = 0; col < A.outerSize(); ++col)
        for (Eigen::SparseMatrix<double>::InnerIterator it(A, col); it; ++it) {
            const int r = static_cast<int>(it.row()), c = static_cast<int>(it.col());
            // A fixed index needs no equation, so its row is dropped; its column survives in Auk,
            // because it still acts on the free rows.
            if (unknownSlot[r] < 0) continue;
            if (unknownSlot[c] >= 0)
                tuu.emplace_back(unknownSlot[r], unknownSlot[c], it.value());
            else
                tuk.emplace_back(unknownSlot[r], slot[c], it.value());
        }
    data.Auu.resize(nu, nu);
    data.Auu.setFromTriplets(tuu.begin(), tuu.end());
    data.Auk.resize(nu, nk);
    data.Auk.setFromTriplets(tuk.begin(), tuk.end());

    if (nu > 0) {
        data.ldlt.compute(data.Auu);
        if (data.ldlt.info() != Eigen::Success) {
            data.error = "the system is singular (zero pivot in the factorisation)";
            return false;
        }
        // LDL^T can succeed on an indefinite matrix, whose stationary point is not a minimum, so
        // the signs of the pivots are checked as well.
        const Eigen::VectorXd d = data.ldlt.vectorD();
        for (int i = 0; i < d.size(); ++i)
            if (!(std::isfinite(d[i]) && d[i] > 0.0)) {
                data.error = "the system is not positive definite (pivot <= 0 or not finite)";
                return false;
            }
    }
    data.ready = true;
    return true;
}

bool min_quad_with_fixed_solve(MinQuadWithFixedData& data, const Eigen::MatrixXd& B,
                               const Eigen::MatrixXd& Y, Eigen::MatrixXd& Z) {
    if (!data.ready) {
        data.error = "the system was not prepared";
        return false;
    }
    const int n = data.n;
    const int nk = static_cast<int>(data.known.size());
    // Y sets the number of right-hand sides, so with no fixed indices it must still be a 0 x c
    // matrix.
    const int c = static_cast<int>(Y.cols());
    if (Y.rows() != nk || (B.size() != 0 && (B.rows() != n || B.cols() != c))) {
        data.error = "right-hand side shapes do not match the system";
        return false;
    }
    const int nu = static_cast<int>(data.unknown.size());
    // Filled apart from Z and moved there last, so Z may even be the same matrix as B or Y.
    Eigen::MatrixXd out(n, c);
    for (int r = 0; r < nk; ++r) out.row(data.known[r]) = Y.row(r);
    if (nu > 0) {
        // A_uu z_u = -(B_u + A_uk Y)
        Eigen::MatrixXd rhs = -(data.Auk * Y);
        if (B.size() != 0)
            for (int u = 0; u < nu; ++u) rhs.row(u) -= B.row(data.unknown[u]);
        const Eigen::MatrixXd zu = data.ldlt.solve(rhs);
        if (data.ldlt.info() != Eigen::Success || !zu.allFinite()) {
            data.error = "the solve failed or gave values that are not finite";
            return false;
        }
        for (int u = 0; u < nu; ++u) out.row(data.unknown[u]) = zu.row(u);
    }
    Z = std::move(out);
    return true;
}

}  // namespace iglite
