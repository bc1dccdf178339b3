/*
 * Performs one non-rigid registration step by building a sparse least-squares system and solving
 * it with conjugate gradients. Stiffness rows ask neighbouring vertices to share the same affine
 * transform, while data and landmark rows pull each moved vertex to its target. The public vectors
 * carry the state between calls: the caller fills the positions, the correspondence search marks
 * which vertices found a target, the weights follow from those marks, and the solve reads them
 * all. The edge list must be built before the solve, or no stiffness rows exist. Positions change
 * only after all three coordinate columns have converged to finite values.
 */
#include "optimalnonrigidicp.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/SparseCore>

#include <easylogging++.h>
#include <glm/geometric.hpp>

#include "core/geometry/pointoctree.h"

namespace {

using SpMat = Eigen::SparseMatrix<double>;
using Triplet = Eigen::Triplet<double>;
using Solver = Eigen::ConjugateGradient<SpMat, Eigen::Lower | Eigen::Upper,
                                        Eigen::DiagonalPreconditioner<double>>;

// Weights only select which vertices count; they do not scale the distances. Distances 2, 4 and 10
// with weights 1, 1 and 0 give 3. With nothing selected the result is 0 rather than a division by
// zero.
double meanWeightedDistance(const std::vector<glm::vec3>& pts, const std::vector<glm::vec3>& to,
                            const std::vector<float>& weights) {
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        if (!(weights[i] > 0.0f)) continue;
        sum += double(glm::length(pts[i] - to[i]));
        ++count;
    }
    return count ? sum / double(count) : 0.0;
}

}  // namespace

OptimalNonrigidICP::OptimalNonrigidICP(const std::vector<std::array<int, 3>>& sourceFaces,
                                       const std::vector<glm::vec3>& targetVertices)
    : m_faces(sourceFaces), m_target(targetVertices) {}

// Faces (0,1,2) and (2,1,3) give six pairs, among them both (1,2) and (2,1). An edge shared by two
// faces thus gets two sets of stiffness rows and resists twice as much as a border edge in the
// squared sum.
void OptimalNonrigidICP::edgesInit() {
    if (m_edgesBuilt) return;
    m_edgesBuilt = true;
    m_edges.reserve(m_faces.size() * 3);
    for (const std::array<int, 3>& f : m_faces) {
        m_edges.push_back({f[0], f[1]});
        m_edges.push_back({f[1], f[2]});
        m_edges.push_back({f[2], f[0]});
    }
}

int OptimalNonrigidICP::correspondencesInit() {
    // Built over a copy of the target positions once per step and dropped at its end.
    const std::vector<glm::vec3> targetCopy = m_target;
    pointOctree<> octree;
    octree.initialize(targetCopy);
    const long n = long(vertices.size());
    // resize keeps existing entries and zeroes only added ones, which is how a vertex without a
    // match retains its earlier target.
    correspondences.resize(vertices.size(), glm::vec3(0.0f));
    // Flags start at 0 on every call. They are char rather than bool because the threads below
    // write neighbouring elements, which a vector<bool> would pack into shared storage.
    m_found.assign(vertices.size(), 0);
#pragma omp parallel for schedule(static, 1024) if (n >= 16384)
    for (long i = 0; i < n; ++i) {
        const int nearest = octree.findNeighbor(vertices[std::size_t(i)]);
        if (nearest < 0) continue;
        correspondences[std::size_t(i)] = targetCopy[std::size_t(nearest)];
        m_found[std::size_t(i)] = 1;
    }
    octree.clear();
    const int missing = int(std::count(m_found.begin(), m_found.end(), char(0)));
    if (missing) LOG(INFO) << "findNeighbor Err!";
    return missing;
}

// Reads the flags of the latest search, so it has to follow correspondencesInit. It overwrites the
// whole vector, so weights set by hand must be set after it.
void OptimalNonrigidICP::weightsInit() {
    weights.assign(vertices.size(), 1.0f);
    // A vertex that found no target point would be pulled to a stale (or zero) position.
    for (std::size_t i = 0; i < weights.size() && i < m_found.size(); ++i)
        if (!m_found[i]) weights[i] = 0.0f;
}

// Vertex indices are not checked here, since the working vertices may not be filled yet; compute
// skips those out of range.
void OptimalNonrigidICP::setLandmarks(std::vector<NicpLandmark> landmarks, float beta) {
    m_landmarks = std::move(landmarks);
    m_beta = beta;
}

NicpStepResult OptimalNonrigidICP::compute(float alpha, float gamma) {
    NicpStepResult result;
    const long n = long(vertices.size());
    const long m = long(m_edges.size());
    std::vector<NicpLandmark> marks;
    for (const NicpLandmark& l : m_landmarks)
        if (l.vertex >= 0 && l.vertex < n) marks.push_back(l);
    // Row order is four rows per edge, one per vertex, then one per landmark. Two triangles over 4
    // vertices with one landmark give 4 * 6 + 4 + 1 = 29 rows and 16 columns.
    const long rows = 4 * m + n + long(marks.size());
    const long cols = 4 * n;
    result.rows = int(rows);
    result.cols = int(cols);
    LOG(DEBUG) << rows << "  &&&&&&   " << cols;

    if (n == 0 || long(correspondences.size()) != n || long(weights.size()) != n) {
        LOG(ERROR) << "Decomposition failed: " << n << " vertices, " << correspondences.size()
                   << " correspondences, " << weights.size() << " weights";
        return result;
    }
    // The indices become matrix columns below, and setFromTriplets requires them to lie inside the
    // matrix.
    for (const std::array<int, 2>& e : m_edges) {
        if (e[0] < 0 || e[0] >= n || e[1] < 0 || e[1] >= n) {
            LOG(ERROR) << "Decomposition failed: an edge names vertex " << std::max(e[0], e[1])
                       << " of " << n;
            return result;
        }
    }
    // Stiffness rows alone are satisfied by any transform that all vertices share, so without a
    // pull the system would not determine where the mesh goes.
    if (marks.empty() && std::none_of(weights.begin(), weights.end(), [](float w) { return w > 0.0f; })) {
        LOG(ERROR) << "NICP step not applied: no vertex has a target to move to";
        return result;
    }
    result.meanDistanceBefore = meanWeightedDistance(vertices, correspondences, weights);
    // Set early so that a failed step reports an unchanged distance.
    result.meanDistanceAfter = result.meanDistanceBefore;

    // Stiffness rows: alpha * (node-arc incidence (x) diag(1, 1, 1, gamma)).
    std::vector<Triplet> triplets;
    triplets.reserve(std::size_t(8 * m + 4 * n + 4 * long(marks.size())));
    const double a = alpha;
    const double ag = double(alpha) * double(gamma);
    // Each edge asks for equal transforms at both ends, one row per transform row, with gamma
    // scaling only the translation. If edge 0 joins vertices 2 and 5, row 0 holds alpha in column
    // 8 and -alpha in column 20.
    for (long r = 0; r < m; ++r) {
        const long i = m_edges[std::size_t(r)][0];
        const long j = m_edges[std::size_t(r)][1];
        for (int k = 0; k < 3; ++k) {
            triplets.emplace_back(4 * r + k, 4 * i + k, a);
            triplets.emplace_back(4 * r + k, 4 * j + k, -a);
        }
        triplets.emplace_back(4 * r + 3, 4 * i + 3, ag);
        triplets.emplace_back(4 * r + 3, 4 * j + 3, -ag);
    }
    LOG(DEBUG) << "alpha_M_G calculated!";
    // Data rows: W * D, and the landmark rows beta * D_L.
    Eigen::MatrixXd B = Eigen::MatrixXd::Zero(rows, 3);
    // One row states that (x, y, z, 1) times the vertex's transform equals the target, with both
    // sides scaled by w. A weight of 0 leaves an empty row and no pull; a weight of 2 counts four
    // times in the squared sum.
    auto dataRow = [&](long row, long v, double w, const glm::vec3& to) {
        const glm::vec3& p = vertices[std::size_t(v)];
        triplets.emplace_back(row, 4 * v + 0, w * p.x);
        triplets.emplace_back(row, 4 * v + 1, w * p.y);
        triplets.emplace_back(row, 4 * v + 2, w * p.z);
        triplets.emplace_back(row, 4 * v + 3, w);
        B.row(row) << w * to.x, w * to.y, w * to.z;
    };
    for (long i = 0; i < n; ++i) dataRow(4 * m + i, i, weights[std::size_t(i)], correspondences[std::size_t(i)]);
    // A landmark row is added to the vertex's ordinary data row, not put in its place, so the two
    // pulls compete according to their weights.
    for (std::size_t l = 0; l < marks.size(); ++l)
        dataRow(4 * m + n + long(l), marks[l].vertex, m_beta, marks[l].target);
    LOG(DEBUG) << "W_D calculated!";

    SpMat A(rows, cols);
    A.setFromTriplets(triplets.begin(), triplets.end());  // duplicates summed
    // Releases the triplet storage before the matrix product below needs memory.
    triplets = {};
    LOG(DEBUG) << "A calculated!";
    // The normal equations turn the least-squares problem into a square symmetric system of 4n
    // unknowns, the form conjugate gradients need. The x, y and z columns share this matrix and
    // differ only in their right-hand sides.
    const SpMat AtA = SpMat(A.transpose()) * A;
    LOG(DEBUG) << "ATA calculated!";
    const Eigen::MatrixXd AtB = A.transpose() * B;
    LOG(DEBUG) << "ATB calculated!";

    // Start from the identity transforms: small steps converge in few iterations, and parts
    // of the mesh without any pull keep their place.
    Eigen::MatrixXd X = Eigen::MatrixXd::Zero(cols, 3);
    for (long i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) X(4 * i + k, k) = 1.0;

    // Zero or negative settings select the defaults. For 100 vertices there are 400 unknowns, so
    // the limit becomes 800 iterations.
    const int maxIterations = m_solver.maxIterations > 0 ? m_solver.maxIterations : int(2 * cols);
    const double tolerance = m_solver.tolerance > 0.0 ? m_solver.tolerance
                                                      : double(std::numeric_limits<float>::epsilon());
    // One slot per column lets the parallel iterations write without sharing. Errors are handled
    // after the loop because a return may not leave an OpenMP loop.
    Eigen::ComputationInfo info[3] = {Eigen::Success, Eigen::Success, Eigen::Success};
    int iterations[3] = {0, 0, 0};
    double errors[3] = {0.0, 0.0, 0.0};
    bool setUp[3] = {false, false, false};
#pragma omp parallel for schedule(static, 1)
    for (int c = 0; c < 3; ++c) {
        // Each column has its own solver, since the iteration count and residual are stored inside
        // the solver object.
        Solver solver;
        solver.setMaxIterations(maxIterations);
        solver.setTolerance(tolerance);
        solver.compute(AtA);
        info[c] = solver.info();
        if (info[c] != Eigen::Success) continue;
        setUp[c] = true;
        const Eigen::VectorXd guess = X.col(c);
        const Eigen::VectorXd x = solver.solveWithGuess(AtB.col(c), guess);
        info[c] = solver.info();
        iterations[c] = int(solver.iterations());
        errors[c] = solver.error();
        if (info[c] == Eigen::Success) X.col(c) = x;
    }
    result.cgIterations = *std::max_element(iterations, iterations + 3);
    result.cgError = *std::max_element(errors, errors + 3);
    // One failed column rejects the whole step; applying the others would move vertices along some
    // axes only. setUp tells a failed preparation from a solve that ran out of iterations.
    for (int c = 0; c < 3; ++c) {
        if (info[c] == Eigen::Success) continue;
        if (!setUp[c])
            LOG(ERROR) << "Decomposition failed";
        else
            LOG(ERROR) << "NICP step not applied: the solver did not converge (column " << c << ", "
                       << iterations[c] << " of " << maxIterations << " iterations, residual "
                       << errors[c] << ", tolerance " << tolerance << ")";
        return result;
    }
    if (!X.allFinite()) {
        LOG(ERROR) << "NICP step not applied: the solution is not finite";
        return result;
    }
    LOG(DEBUG) << "X calculated!";

    for (long k = 0; k < n; ++k) {
        // All three new coordinates are computed from this copy. With the identity as linear part
        // and a translation of (1, 0, 0), (2, 3, 4) moves to (3, 3, 4).
        const glm::vec3 old = vertices[std::size_t(k)];
        glm::vec3 moved;
        for (int c = 0; c < 3; ++c)
            moved[c] = float(old.x * X(4 * k, c) + old.y * X(4 * k + 1, c) + old.z * X(4 * k + 2, c) +
                             X(4 * k + 3, c));
        vertices[std::size_t(k)] = moved;
        if (k < 10) {
            const glm::vec3& to = correspondences[std::size_t(k)];
            LOG(DEBUG) << old.x << "," << old.y << "," << old.z << " -> " << moved.x << " " << moved.y
                       << " " << moved.z << " -> " << to.x << "," << to.y << "," << to.z;
        }
    }
    result.solved = true;
    // Measured against the same correspondences as before the move, not a new search, so the two
    // means can be compared directly.
    result.meanDistanceAfter = meanWeightedDistance(vertices, correspondences, weights);
    return result;
}
