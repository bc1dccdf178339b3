#pragma once
// Edge lengths, area and corner cotangents of one triangle: the shared arithmetic of the
// cotangent and mass matrices.
#include <Eigen/Core>

namespace iglite {

struct TriangleGeometry {
    // Squared lengths of the edges opposite corner 0, 1, 2 (edge 1-2, edge 2-0, edge 0-1).
    double sq[3] = {0.0, 0.0, 0.0};
    double area = 0.0;                  // >= 0
    double cot[3] = {0.0, 0.0, 0.0};    // cotangent of the angle at corner 0, 1, 2
    bool usable = false;                // distinct corners and positive finite area
};

// Geometry of face row f of F over the positions V (n x d, d = 2 or 3). Indices must be
// valid. A face repeating a corner, or with an area of at most 1e-14 times its longest
// squared edge (numerically on one line), is not usable.
TriangleGeometry triangleGeometry(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, int f);

}  // namespace iglite
