/*
 * Holds a triangle mesh as Eigen matrices and runs two harmonic solves on it. The deformation path
 * takes the prescribed ids and displacements from the setters, solves for a displacement field and
 * adds it to the positions. The parametrisation path checks the indices, finds the boundary, pins
 * it to a circle and solves for the interior, with a second solve on adjusted weights if triangles
 * fold. Results go into members only after a solve has succeeded, and the getters copy them out.
 */
#include "iglprocesscls.h"

#include "core/deformation/igl/boundary_loop.h"
#include "core/deformation/igl/cotmatrix.h"
#include "core/deformation/igl/harmonic.h"
#include "core/deformation/igl/map_vertices_to_circle.h"
#include "core/deformation/igl/massmatrix.h"
#include "core/deformation/igl/triangle_geometry.h"
#include "core/mesh/meshoperationcls.h"

#include <easylogging++.h>

#include <algorithm>

namespace {

// Triangles of positive area in V whose image in uv (n x 2) is not counter-clockwise.
int countFoldedFaces(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::MatrixXd& uv) {
    int folded = 0;
    for (Eigen::Index f = 0; f < F.rows(); ++f) {
        // A triangle without usable area in 3D has no orientation to preserve, so it must not
        // trigger the fallback.
        if (!iglite::triangleGeometry(V, F, static_cast<int>(f)).usable) continue;
        const Eigen::RowVector2d e1 = uv.row(F(f, 1)) - uv.row(F(f, 0));
        const Eigen::RowVector2d e2 = uv.row(F(f, 2)) - uv.row(F(f, 0));
        // The cross product is twice the signed area in uv. Corners (0,0), (1,0), (0,1) give 1 and
        // pass; swapping the last two gives -1 and counts. The negated test also counts collapsed
        // triangles and NaN coordinates.
        if (!(e1.x() * e2.y() - e1.y() * e2.x() > 0.0)) ++folded;
    }
    return folded;
}

// Share of the mean positive edge weight below which the fallback raises a weight.
constexpr double kPositiveWeightFloor = 0.1;

// L with every off-diagonal weight raised to at least the floor, rows summing to zero.
Eigen::SparseMatrix<double> positiveWeights(const Eigen::SparseMatrix<double>& L) {
    // The mean is taken over positive off-diagonal entries only, so negative weights cannot pull
    // the floor down.
    double sum = 0.0;
    long count = 0;
    for (int col = 0; col < L.outerSize(); ++col)
        for (Eigen::SparseMatrix<double>::InnerIterator it(L, col); it; ++it)
            if (it.row() != col && it.value() > 0.0) {
                sum += it.value();
                ++count;
            }
    // Weights 2, 4 and -1 have a positive mean of 3, so the floor is 0.3 and -1 becomes 0.3 while
    // the others stay. With no positive weight at all the floor is 1, which makes the weights
    // uniform.
    const double floor = count > 0 ? kPositiveWeightFloor * sum / count : 1.0;
    std::vector<Eigen::Triplet<double>> t;
    t.reserve(static_cast<size_t>(L.nonZeros()));
    for (int col = 0; col < L.outerSize(); ++col)
        for (Eigen::SparseMatrix<double>::InnerIterator it(L, col); it; ++it) {
            // The old diagonal belongs to the old weights, so it is skipped and built anew from
            // the raised ones.
            if (it.row() == col) continue;
            const double w = std::max(it.value(), floor);
            t.emplace_back(static_cast<int>(it.row()), col, w);
            // setFromTriplets adds up entries at the same place, so these terms collect into minus
            // the sum of the column's off-diagonal weights.
            t.emplace_back(col, col, -w);
        }
    Eigen::SparseMatrix<double> P(L.rows(), L.cols());
    P.setFromTriplets(t.begin(), t.end());
    return P;
}

}  // namespace

IGLProcessCls::IGLProcessCls(const std::vector<glm::vec3>& vertices,
                             const std::vector<glm::ivec3>& faces, QObject* parent)
    : QObject(parent) {
    V.resize(static_cast<Eigen::Index>(vertices.size()), 3);
    for (size_t i = 0; i < vertices.size(); ++i)
        V.row(static_cast<Eigen::Index>(i)) << vertices[i].x, vertices[i].y, vertices[i].z;
    F.resize(static_cast<Eigen::Index>(faces.size()), 3);
    for (size_t f = 0; f < faces.size(); ++f)
        F.row(static_cast<Eigen::Index>(f)) << faces[f].x, faces[f].y, faces[f].z;
}

IGLProcessCls::IGLProcessCls(const MeshOperationCls& mesh, QObject* parent) : QObject(parent) {
    V.resize(static_cast<Eigen::Index>(mesh.verts.size()), 3);
    for (size_t i = 0; i < mesh.verts.size(); ++i) {
        const glm::vec3& p = mesh.verts[i].vert;
        V.row(static_cast<Eigen::Index>(i)) << p.x, p.y, p.z;
    }
    F.resize(static_cast<Eigen::Index>(mesh.faces.size()), 3);
    for (size_t f = 0; f < mesh.faces.size(); ++f)
        F.row(static_cast<Eigen::Index>(f)) << mesh.faces[f].a, mesh.faces[f].b, mesh.faces[f].c;
}

// Nothing is checked here. Ids and displacements are paired by position only when the deformation
// runs, so the two setters may be called in either order.
void IGLProcessCls::setBoundaryIds(const std::vector<int>& ids) {
    b.resize(static_cast<Eigen::Index>(ids.size()));
    for (size_t r = 0; r < ids.size(); ++r) b[static_cast<Eigen::Index>(r)] = ids[r];
}

void IGLProcessCls::setBoundaryDisplacements(const std::vector<glm::vec3>& displacements) {
    bc.resize(static_cast<Eigen::Index>(displacements.size()), 3);
    for (size_t r = 0; r < displacements.size(); ++r)
        bc.row(static_cast<Eigen::Index>(r)) << displacements[r].x, displacements[r].y, displacements[r].z;
}

bool IGLProcessCls::doHarmonicDeformation() {
    // Holds displacements, not positions, until V is added below.
    Eigen::MatrixXd D;
    // an empty displacement list still has three columns
    const Eigen::MatrixXd values = bc.cols() == 3 ? bc : Eigen::MatrixXd(bc.rows(), 3);
    if (!iglite::harmonic(V, F, b, values, 2, D)) {
        LOG(INFO) << "doHarmonicDeformation Error!";
        return false;
    }
    // Must come before V is added: a zero row here means no movement, whereas afterwards it would
    // put the vertex at the origin.
    if (placeholderVertexZero && D.rows() > 0) D.row(0).setZero();  // the placeholder never moves
    D += V;
    deformedVerts.resize(static_cast<size_t>(D.rows()));
    for (Eigen::Index i = 0; i < D.rows(); ++i)
        deformedVerts[static_cast<size_t>(i)] =
            glm::vec3(static_cast<float>(D(i, 0)), static_cast<float>(D(i, 1)), static_cast<float>(D(i, 2)));
    return true;
}

bool IGLProcessCls::doParametrizationMesh(float scale) {
    LOG(INFO) << "parametrizationMesh";
    // Checked up front because the later steps use these indices to address rows of V and of the
    // uv result.
    for (Eigen::Index f = 0; f < F.rows(); ++f)
        for (int c = 0; c < 3; ++c)
            if (F(f, c) < 0 || F(f, c) >= V.rows()) {
                LOG(ERROR) << "parametrizationMesh: face " << f << " uses vertex " << F(f, c)
                           << ", outside 0.." << V.rows() - 1;
                return false;
            }
    Eigen::VectorXi bnd;
    iglite::boundary_loop(F, bnd);
    // A closed surface has no edge to pin, and without pinned vertices the harmonic solve would
    // have nothing to fix its solution.
    if (bnd.size() == 0) {
        LOG(ERROR) << "parametrizationMesh: the mesh has no boundary loop to map onto the circle";
        return false;
    }
    Eigen::MatrixXd bndUV;
    iglite::map_vertices_to_circle(V, bnd, bndUV);
    Eigen::SparseMatrix<double> L, M;
    // Both matrices are built once; the fallback derives its weights from L and reuses M and the
    // same circle positions.
    iglite::cotmatrix(V, F, L);
    iglite::massmatrix(V, F, iglite::MassMatrixType::Voronoi, M);
    Eigen::MatrixXd result;
    if (!iglite::harmonic(L, M, bnd, bndUV, 1, result)) return false;
    // Cotangent weights turn negative across obtuse triangles, and then the harmonic map
    // can fold a triangle over. With every weight positive, every vertex is a proper
    // convex combination of its neighbours and a disc maps one-to-one (Tutte): solve
    // again with the negative and tiny weights raised.
    const int folded = countFoldedFaces(V, F, result);
    if (folded > 0) {
        LOG(INFO) << "parametrizationMesh: " << folded
                  << " triangles folded over with cotangent weights; solving with positive weights";
        if (!iglite::harmonic(positiveWeights(L), M, bnd, bndUV, 1, result)) return false;
    }
    // UV keeps the unscaled map, while uvList holds the copy multiplied by scale. With scale 50, a
    // point at (0.5, 0) is listed as (25, 0).
    UV = result;
    const Eigen::MatrixXd scaled = UV * static_cast<double>(scale);
    uvList.resize(static_cast<size_t>(scaled.rows()));
    for (Eigen::Index i = 0; i < scaled.rows(); ++i)
        uvList[static_cast<size_t>(i)] =
            glm::vec2(static_cast<float>(scaled(i, 0)), static_cast<float>(scaled(i, 1)));
    return true;
}

bool IGLProcessCls::flattenOntoDisc(const std::vector<glm::vec3>& positions, const std::vector<glm::ivec3>& faces,
                                    float scale, std::vector<glm::vec2>& flat) {
    // The temporary object lives only for this call, and flat is written only after success, so a
    // failure leaves the caller's list as it was.
    IGLProcessCls igl(positions, faces);
    if (!igl.doParametrizationMesh(scale)) return false;
    igl.getUV(flat);
    return true;
}
