/*
 * Assembles the cotangent Laplacian face by face, taking the angles from triangleGeometry() and
 * letting the sparse matrix sum the contributions of faces that share an edge or a vertex.
 */
#include "cotmatrix.h"

#include "triangle_geometry.h"

#include <vector>

namespace iglite {

void cotmatrix(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::SparseMatrix<double>& L) {
    const int n = static_cast<int>(V.rows());
    std::vector<Eigen::Triplet<double>> t;
    t.reserve(static_cast<size_t>(F.rows()) * 12);
    for (int f = 0; f < F.rows(); ++f) {
        const TriangleGeometry g = triangleGeometry(V, F, f);
        if (!g.usable) continue;
        for (int k = 0; k < 3; ++k) {
            // the edge opposite corner k gets half the cotangent of the angle at k
            const int i = F(f, (k + 1) % 3), j = F(f, (k + 2) % 3);
            const double w = 0.5 * g.cot[k];
            // Four entries per edge keep L symmetric and each row sum at zero: a 45 degree angle
            // adds 0.5 at (i, j) and (j, i) and -0.5 on both diagonals.
            t.emplace_back(i, j, w);
            t.emplace_back(j, i, w);
            t.emplace_back(i, i, -w);
            t.emplace_back(j, j, -w);
        }
    }
    L.resize(n, n);
    L.setFromTriplets(t.begin(), t.end());
}

}  // namespace iglite
