/*
 * Maps a closed vertex loop onto the unit circle by turning cumulative edge length into an angle;
 * a unit square's corners land at 0, 90, 180 and 270 degrees.
 */
#include "map_vertices_to_circle.h"

#include <cmath>

namespace iglite {

void map_vertices_to_circle(const Eigen::MatrixXd& V, const Eigen::VectorXi& bnd, Eigen::MatrixXd& UV) {
    const Eigen::Index k = bnd.size();
    UV.resize(k, 2);
    if (k == 0) return;
    // cumulative length along the loop; len[k] is the closed loop's length
    Eigen::VectorXd len(k + 1);
    len[0] = 0.0;
    for (Eigen::Index r = 0; r < k; ++r)
        len[r + 1] = len[r] + (V.row(bnd[(r + 1) % k]) - V.row(bnd[r])).norm();
    const double total = len[k];
    // Even spacing also takes over when a NaN or infinite position makes the total unusable.
    const bool even = !(total > 0.0 && std::isfinite(total));
    const double twoPi = 2.0 * M_PI;
    for (Eigen::Index r = 0; r < k; ++r) {
        const double t = twoPi * (even ? double(r) / double(k) : len[r] / total);
        UV(r, 0) = std::cos(t);
        UV(r, 1) = std::sin(t);
    }
}

}  // namespace iglite
