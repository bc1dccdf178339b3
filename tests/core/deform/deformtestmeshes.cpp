/*
 * Builds the meshes that the deformation tests run on and measures results independently of the
 * solver. Flat grids, jittered discs and closed boxes are generated with consistently oriented
 * triangles, and a part of a scanned head is read from the shared test data and cut out around the
 * nose. The meshes are held in double precision; a conversion to float feeds the solver, and a
 * helper pins the two ends of a bar. The energy function compares a deformed set of positions with
 * its rest mesh, so both must have the same vertex order.
 */
#include "deformtestmeshes.h"

#include "core/deformation/igl/cotmatrix.h"
#include "support/testsupport.h"

#include <Eigen/LU>
#include <Eigen/SVD>
#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <map>
#include <queue>
#include <random>

namespace deformtest {

// Vertices are numbered row by row, so column c of row r is r * cols + c. Each cell gives two
// triangles that share the diagonal v00-v11 and run counter-clockwise seen from +z: 6 columns and
// 5 rows give 30 vertices and 2 * 5 * 4 = 40 faces.
Mesh grid(int cols, int rows, double step) {
    Mesh m;
    m.V.resize(cols * rows, 3);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) m.V.row(r * cols + c) << c * step, r * step, 0.0;
    m.F.resize(2 * (cols - 1) * (rows - 1), 3);
    int f = 0;
    for (int r = 0; r + 1 < rows; ++r)
        for (int c = 0; c + 1 < cols; ++c) {
            const int v00 = r * cols + c, v10 = v00 + 1, v01 = v00 + cols, v11 = v01 + 1;
            m.F.row(f++) << v00, v10, v11;
            m.F.row(f++) << v00, v11, v01;
        }
    return m;
}

// Ring r has 6r vertices around the centre vertex 0, and neighbouring rings are stitched by
// walking round both at once. Five rings give 1 + 6 * 15 = 91 vertices and 6 * 5 * 5 = 150 faces.
// Jitter moves inner vertices in the plane as a fraction of the ring spacing, while the boundary
// keeps its exact radius.
Mesh disc(int rings, double radius, double jitter, double boundaryWobble, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const double spacing = radius / rings;
    std::vector<Eigen::Vector3d> pts{Eigen::Vector3d::Zero()};
    std::vector<int> first{0};  // first index of ring r
    std::vector<std::vector<double>> angle{{0.0}};
    for (int r = 1; r <= rings; ++r) {
        first.push_back(static_cast<int>(pts.size()));
        const int count = 6 * r;
        std::vector<double> a(count);
        for (int k = 0; k < count; ++k) {
            double t = 2.0 * M_PI * k / count;
            // Boundary vertices slide along the circle by at most `boundaryWobble` steps. Below
            // 0.5 two neighbours can't pass each other, so the angles stay sorted, which the
            // stitching relies on. Vertex 0 of the ring stays at angle 0, where the walk starts.
            if (r == rings && k > 0) t += boundaryWobble * unit(rng) * 2.0 * M_PI / count;
            // The angle is stored without the jitter, so the connectivity does not depend on it.
            a[k] = t;
            Eigen::Vector3d p(std::cos(t), std::sin(t), 0.0);
            p *= r * spacing;
            if (r < rings) p += Eigen::Vector3d(unit(rng), unit(rng), 0.0) * jitter * spacing;
            pts.push_back(p);
        }
        angle.push_back(a);
    }
    if (jitter > 0.0) pts[0] += Eigen::Vector3d(unit(rng), unit(rng), 0.0) * jitter * spacing;
    std::vector<std::array<int, 3>> tris;
    for (int r = 1; r <= rings; ++r) {
        const int n0 = r == 1 ? 1 : 6 * (r - 1), n1 = 6 * r;
        // The modulo closes the ring: step n0 is vertex 0 again. For the first ring the inner side
        // is just the centre.
        auto inner = [&](int i) { return r == 1 ? 0 : first[r - 1] + i % n0; };
        auto outer = [&](int j) { return first[r] + j % n1; };
        // angle of the i-th step along a ring, 2 pi at the wrap
        auto innerAngle = [&](int i) { return r == 1 ? 2.0 * M_PI : (i >= n0 ? 2.0 * M_PI : angle[r - 1][i]); };
        auto outerAngle = [&](int j) { return j >= n1 ? 2.0 * M_PI : angle[r][j]; };
        int i = 0, j = 0;
        // The centre has nothing to advance to, so the first ring becomes a plain fan of six
        // triangles.
        const int innerSteps = r == 1 ? 0 : n0;
        while (i < innerSteps || j < n1) {
            // The side whose next vertex comes first by angle advances, and the outer one wins a
            // tie. Between rings 1 and 2 the steps are 60 and 30 degrees, so the walk goes outer
            // (30), outer (60), inner (60) and repeats. Once one side is used up, only the other
            // advances.
            const bool advanceOuter = i >= innerSteps || (j < n1 && outerAngle(j + 1) <= innerAngle(i + 1));
            if (advanceOuter) {
                // Both kinds of triangle run counter-clockwise seen from +z.
                tris.push_back({inner(i), outer(j), outer(j + 1)});
                ++j;
            } else {
                tris.push_back({inner(i), outer(j), inner(i + 1)});
                ++i;
            }
        }
    }
    Mesh m;
    m.V.resize(static_cast<int>(pts.size()), 3);
    for (size_t i = 0; i < pts.size(); ++i) m.V.row(static_cast<int>(i)) = pts[i].transpose();
    m.F.resize(static_cast<int>(tris.size()), 3);
    for (size_t f = 0; f < tris.size(); ++f) m.F.row(static_cast<int>(f)) << tris[f][0], tris[f][1], tris[f][2];
    return m;
}

// Only the surface is meshed, with two triangles per unit square. A 40 x 4 x 4 bar has 674
// vertices and 1344 faces.
Mesh box(int lx, int ly, int lz) {
    const std::array<int, 3> len = {lx, ly, lz};
    std::map<std::array<int, 3>, int> index;
    std::vector<std::array<int, 3>> lattice;
    auto vertex = [&](const std::array<int, 3>& p) {
        // Sides that meet at an edge or corner ask for the same lattice point and get the same id.
        // Without this lookup the box would fall into six loose sheets. The keys are integers, so
        // no tolerance is needed.
        auto it = index.find(p);
        if (it != index.end()) return it->second;
        const int id = static_cast<int>(lattice.size());
        index[p] = id;
        lattice.push_back(p);
        return id;
    };
    std::vector<std::array<int, 3>> tris;
    for (int a = 0; a < 3; ++a) {
        // u and v follow a in cyclic order; the winding chosen below depends on it.
        const int u = (a + 1) % 3, v = (a + 2) % 3;
        for (int side = 0; side < 2; ++side)
            for (int iu = 0; iu < len[u]; ++iu)
                for (int iv = 0; iv < len[v]; ++iv) {
                    auto at = [&](int du, int dv) {
                        std::array<int, 3> p{};
                        p[a] = side ? len[a] : 0;
                        p[u] = iu + du;
                        p[v] = iv + dv;
                        return vertex(p);
                    };
                    const int p00 = at(0, 0), p10 = at(1, 0), p11 = at(1, 1), p01 = at(0, 1);
                    // e_u x e_v = e_a: counter-clockwise from outside on the far side
                    if (side) {
                        tris.push_back({p00, p10, p11});
                        tris.push_back({p00, p11, p01});
                    } else {
                        // The outward normal of the near side is -e_a, so the last two corners of
                        // each triangle are swapped.
                        tris.push_back({p00, p11, p10});
                        tris.push_back({p00, p01, p11});
                    }
                }
    }
    Mesh m;
    m.V.resize(static_cast<int>(lattice.size()), 3);
    for (size_t i = 0; i < lattice.size(); ++i)
        m.V.row(static_cast<int>(i)) << lattice[i][0], lattice[i][1], lattice[i][2];
    m.F.resize(static_cast<int>(tris.size()), 3);
    for (size_t f = 0; f < tris.size(); ++f) m.F.row(static_cast<int>(f)) << tris[f][0], tris[f][1], tris[f][2];
    return m;
}

ArapMesh toArapMesh(const Mesh& m) {
    ArapMesh a;
    a.V = m.V.cast<float>();
    a.F = m.F;
    return a;
}

// Both ends become handles, the one at x = 0 with its own position as target. The exact
// comparisons work because the lattice coordinates are whole numbers; `length` must be the bar's
// own x size, otherwise no vertex of the far end matches and only x = 0 is held.
void pinBarEnds(ArapDeformationCls& arap, const Mesh& bar, double length, const Eigen::Vector3f& shift) {
    for (int i = 0; i < bar.V.rows(); ++i) {
        const Eigen::Vector3f p = bar.V.row(i).transpose().cast<float>();
        if (bar.V(i, 0) == 0.0) arap.setHandle(i, p);
        if (bar.V(i, 0) == length) arap.setHandle(i, p + shift);
    }
}

// Twice the area, positive when a, b, c run counter-clockwise: (0,0), (1,0), (0,1) gives 1. A
// flipped triangle gives a negative value, a collapsed one zero.
double signedArea2(const Eigen::MatrixXd& UV, int a, int b, int c) {
    const Eigen::Vector2d e1 = UV.row(b) - UV.row(a), e2 = UV.row(c) - UV.row(a);
    return e1.x() * e2.y() - e1.y() * e2.x();
}

Mesh readObj(const QString& path) {
    QFile file(path);
    Mesh m;
    // A file that can't be opened gives a mesh with zero rows, which is how the caller notices it.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return m;
    std::vector<Eigen::Vector3d> pts;
    std::vector<std::array<int, 3>> tris;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const QStringList parts = line.split(' ', Qt::SkipEmptyParts);
        if (parts.size() >= 4 && parts[0] == "v") {
            pts.emplace_back(parts[1].toDouble(), parts[2].toDouble(), parts[3].toDouble());
        } else if (parts.size() >= 4 && parts[0] == "f") {
            std::vector<int> corner;
            // Only the position index before the first slash is used, and it changes from
            // one-based to zero-based: "5/2/7" becomes 4.
            for (int k = 1; k < parts.size(); ++k) corner.push_back(parts[k].section('/', 0, 0).toInt() - 1);
            // Polygons are split into a fan around their first corner: a quad a b c d becomes (a,
            // b, c) and (a, c, d).
            for (size_t k = 2; k < corner.size(); ++k) tris.push_back({corner[0], corner[k - 1], corner[k]});
        }
    }
    m.V.resize(static_cast<int>(pts.size()), 3);
    for (size_t i = 0; i < pts.size(); ++i) m.V.row(static_cast<int>(i)) = pts[i].transpose();
    m.F.resize(static_cast<int>(tris.size()), 3);
    for (size_t f = 0; f < tris.size(); ++f) m.F.row(static_cast<int>(f)) << tris[f][0], tris[f][1], tris[f][2];
    return m;
}

// Returns an empty mesh when the head or its nose landmark can't be read, so a test has to look at
// the row count before using the result.
Mesh headFaceCrop(double radius) {
    const Mesh head = readObj(testsupport::sharedDataDir() + "/head/head_mm.obj");
    Mesh crop;
    if (head.V.rows() == 0) return crop;
    // nose tip: the vertex of landmark 69 (landmarks.csv, column "vertex")
    int nose = -1;
    QFile csv(testsupport::sharedDataDir() + "/head/landmarks.csv");
    if (csv.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&csv);
        while (!in.atEnd()) {
            const QStringList cols = in.readLine().split(',');
            if (cols.size() > 1 && cols[0] == "69") nose = cols[1].toInt();
        }
    }
    if (nose < 0) return crop;
    // geodesic ball round the nose tip: shortest paths along the edges (Dijkstra)
    const int n = static_cast<int>(head.V.rows());
    std::vector<std::vector<int>> adjacent(n);
    for (int f = 0; f < head.F.rows(); ++f)
        for (int c = 0; c < 3; ++c) adjacent[head.F(f, c)].push_back(head.F(f, (c + 1) % 3));
    // The start value is larger than any usable radius, so vertices that the search doesn't reach
    // count as outside.
    std::vector<double> dist(n, 1e300);
    using Item = std::pair<double, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
    dist[nose] = 0.0;
    heap.push({0.0, nose});
    while (!heap.empty()) {
        const auto [d, v] = heap.top();
        heap.pop();
        // A shorter path pushes a new entry and leaves the old one in the heap; such outdated
        // entries are skipped here.
        if (d > dist[v]) continue;
        for (int w : adjacent[v]) {
            const double nd = d + (head.V.row(v) - head.V.row(w)).norm();
            if (nd < dist[w]) {
                dist[w] = nd;
                heap.push({nd, w});
            }
        }
    }
    std::vector<char> inside(n);
    for (int i = 0; i < n; ++i) inside[i] = dist[i] < radius;
    // faces with all corners inside, grown from the nose tip across shared vertices
    std::vector<std::vector<int>> vertFaces(n);
    for (int f = 0; f < head.F.rows(); ++f)
        if (inside[head.F(f, 0)] && inside[head.F(f, 1)] && inside[head.F(f, 2)])
            for (int c = 0; c < 3; ++c) vertFaces[head.F(f, c)].push_back(f);
    // Growing from the nose drops pieces that lie within the radius but are cut off from it, so
    // the crop is one connected part.
    std::vector<char> faceTaken(head.F.rows(), 0), seen(n, 0);
    std::deque<int> queue{nose};
    seen[nose] = 1;
    std::vector<int> kept;
    while (!queue.empty()) {
        const int v = queue.front();
        queue.pop_front();
        for (int f : vertFaces[v]) {
            if (faceTaken[f]) continue;
            faceTaken[f] = 1;
            kept.push_back(f);
            for (int c = 0; c < 3; ++c)
                if (!seen[head.F(f, c)]) {
                    seen[head.F(f, c)] = 1;
                    queue.push_back(head.F(f, c));
                }
        }
    }
    // The walk collects faces in order of discovery; sorting restores the order they have in the
    // head mesh.
    std::sort(kept.begin(), kept.end());
    std::vector<int> newIndex(n, -1);
    std::vector<int> order;
    crop.F.resize(static_cast<int>(kept.size()), 3);
    for (size_t k = 0; k < kept.size(); ++k)
        for (int c = 0; c < 3; ++c) {
            // The reference writes the new number straight into the table. Vertices are numbered
            // at their first use, so those without a kept face are left out, and `order` leads
            // back from new to old.
            int& id = newIndex[head.F(kept[k], c)];
            if (id < 0) {
                id = static_cast<int>(order.size());
                order.push_back(head.F(kept[k], c));
            }
            crop.F(static_cast<int>(k), c) = id;
        }
    crop.V.resize(static_cast<int>(order.size()), 3);
    for (size_t i = 0; i < order.size(); ++i) crop.V.row(static_cast<int>(i)) = head.V.row(order[i]);
    return crop;
}

// Sums w * |d - R e|^2 over each vertex and its neighbours, with e the rest edge, d the deformed
// edge and R the best rotation for that vertex. An edge counts twice, once with the rotation of
// each end. A mesh that was only turned or shifted as a whole gives zero up to rounding.
double arapEnergy(const Mesh& rest, const Positions& P) {
    Eigen::SparseMatrix<double> L;
    iglite::cotmatrix(rest.V, rest.F, L);
    double total = 0.0;
    for (int i = 0; i < L.outerSize(); ++i) {
        // best rotation for the one-ring of i (Kabsch), then its residual
        Eigen::Matrix3d S = Eigen::Matrix3d::Zero();
        for (Eigen::SparseMatrix<double>::InnerIterator it(L, i); it; ++it) {
            // The diagonal entry is no edge; the other entries of column i are the weights to the
            // neighbours.
            if (it.row() == i) continue;
            const Eigen::Vector3d e = (rest.V.row(i) - rest.V.row(it.row())).transpose();
            const Eigen::Vector3d d = (P.row(i) - P.row(it.row())).transpose();
            S += it.value() * e * d.transpose();
        }
        Eigen::JacobiSVD<Eigen::Matrix3d> svd(S, Eigen::ComputeFullU | Eigen::ComputeFullV);
        Eigen::Matrix3d R = svd.matrixV() * svd.matrixU().transpose();
        // V * U^T can come out as a reflection. Flipping the column of the smallest singular
        // value, which Eigen sorts last, gives the best proper rotation.
        if (R.determinant() < 0) {
            Eigen::Matrix3d Vm = svd.matrixV();
            Vm.col(2) *= -1.0;
            R = Vm * svd.matrixU().transpose();
        }
        // A second pass is needed because R is known only after the whole one-ring has been
        // summed.
        for (Eigen::SparseMatrix<double>::InnerIterator it(L, i); it; ++it) {
            if (it.row() == i) continue;
            const Eigen::Vector3d e = (rest.V.row(i) - rest.V.row(it.row())).transpose();
            const Eigen::Vector3d d = (P.row(i) - P.row(it.row())).transpose();
            total += it.value() * (d - R * e).squaredNorm();
        }
    }
    return total;
}

}  // namespace deformtest
