/*
 * Shares the area of each usable face among its corners, sums the shares per vertex and stores
 * them as a sparse diagonal matrix.
 */
#include "massmatrix.h"

#include "triangle_geometry.h"

#include <vector>

namespace iglite {

void massmatrix(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, MassMatrixType type,
                Eigen::SparseMatrix<double>& M) {
    const int n = static_cast<int>(V.rows());
    Eigen::VectorXd area = Eigen::VectorXd::Zero(n);
    for (int f = 0; f < F.rows(); ++f) {
        const TriangleGeometry g = triangleGeometry(V, F, f);
        if (!g.usable) continue;
        double part[3];
        if (type == MassMatrixType::Barycentric) {
            part[0] = part[1] = part[2] = g.area / 3.0;
        } else {
            // A triangle has at most one obtuse angle. A right angle has cotangent 0 and takes the
            // Voronoi branch: legs of length 1 give 0.25 at the right angle and 0.125 at the
            // others, together the area 0.5.
            int obtuse = -1;
            for (int k = 0; k < 3; ++k)
                if (g.cot[k] < 0.0) obtuse = k;
            for (int k = 0; k < 3; ++k) {
                if (obtuse >= 0) {
                    part[k] = (k == obtuse) ? 0.5 * g.area : 0.25 * g.area;
                } else {
                    // the two edges at corner k are opposite corners k+1 and k+2
                    const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
                    part[k] = (g.sq[k1] * g.cot[k1] + g.sq[k2] * g.cot[k2]) / 8.0;
                }
            }
        }
        for (int k = 0; k < 3; ++k) area[F(f, k)] += part[k];
    }
    M.resize(n, n);
    std::vector<Eigen::Triplet<double>> t;
    t.reserve(n);
    // Zero areas get no stored entry and read back as 0, which harmonic() takes to mean uncoupled.
    for (int i = 0; i < n; ++i)
        if (area[i] != 0.0) t.emplace_back(i, i, area[i]);
    M.setFromTriplets(t.begin(), t.end());
}

}  // namespace iglite
