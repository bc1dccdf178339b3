#include "triangle_geometry.h"

#include <algorithm>
#include <cmath>

namespace iglite {

TriangleGeometry triangleGeometry(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, int f) {
    TriangleGeometry g;
    const int i[3] = {F(f, 0), F(f, 1), F(f, 2)};
    if (i[0] == i[1] || i[1] == i[2] || i[2] == i[0]) return g;
    double len[3];
    for (int k = 0; k < 3; ++k) {
        // edge opposite corner k runs between the two other corners
        const auto e = V.row(i[(k + 2) % 3]) - V.row(i[(k + 1) % 3]);
        g.sq[k] = e.squaredNorm();
        len[k] = std::sqrt(g.sq[k]);
    }
    // Heron's formula in the stable ordering a >= b >= c (Kahan).
    double s[3] = {len[0], len[1], len[2]};
    std::sort(s, s + 3, [](double x, double y) { return x > y; });
    const double a = s[0], b = s[1], c = s[2];
    const double p = (a + (b + c)) * (c - (a - b)) * (c + (a - b)) * (a + (b - c));
    g.area = p > 0.0 ? 0.25 * std::sqrt(p) : 0.0;
    const double longest = std::max({g.sq[0], g.sq[1], g.sq[2]});
    if (!(std::isfinite(g.area) && g.area > 1e-14 * longest)) return g;
    // cot of the angle at corner k: (sum of the squared adjacent edges - opposite^2) / 4A
    for (int k = 0; k < 3; ++k)
        g.cot[k] = (g.sq[(k + 1) % 3] + g.sq[(k + 2) % 3] - g.sq[k]) / (4.0 * g.area);
    g.usable = true;
    return g;
}

}  // namespace iglite
