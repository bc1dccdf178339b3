/*
 * Moves the free vertices of a mesh to follow pinned handles by alternating per-vertex rotation
 * fits with a linear solve over positions. The first solve() snapshots mesh.V into rest, then
 * builds weights, free-vertex numbering and factorisation in that order, since each stage reads
 * the one before. After that, localStep() turns rest and current into rotations, and globalStep()
 * turns rotations back into current. The matrix depends on weights and on which vertices are
 * pinned, not on positions, so one factorisation serves every round. mesh.V is written at the end
 * of a successful call, so a failure leaves it as it was.
 */
#include "arapdeformationcls.h"

#include <easylogging++.h>

#include <Eigen/LU>
#include <Eigen/SVD>

#include <cmath>
#include <deque>

ArapDeformationCls::ArapDeformationCls(ArapMesh& m) : mesh(m), faces(m.F) {}

void ArapDeformationCls::setHandle(int vertex, const Eigen::Vector3f& target) {
    handles[vertex] = target;
}

// Runs before any other preparation because the later stages index rest, weights and freeIndex
// with these numbers unchecked. Faces come from the copy taken at construction, while n is read
// from mesh.V now, so the two are compared as they stand at the first solve.
bool ArapDeformationCls::checkIndices() const {
    const int n = static_cast<int>(mesh.V.rows());
    for (int f = 0; f < faces.rows(); ++f)
        for (int c = 0; c < 3; ++c)
            if (faces(f, c) < 0 || faces(f, c) >= n) {
                LOG(ERROR) << "ARAP deformation refused: face " << f << " uses vertex "
                           << faces(f, c) << ", outside 0.." << n - 1;
                return false;
            }
    for (const auto& h : handles)
        if (h.first < 0 || h.first >= n) {
            LOG(ERROR) << "ARAP deformation refused: handle vertex " << h.first
                       << " is outside 0.." << n - 1;
            return false;
        }
    return true;
}

// Gets each cotangent from side lengths alone: Heron's formula for the area, then the law of
// cosines. With sides l01 = 3, l12 = 5, l20 = 4 the area is 6 and k = 1/24, so c01 = 32/24, c20 =
// 18/24 and c12 = 0, which the clamp raises to kMinCot.
void ArapDeformationCls::computeWeights() {
    const int n = static_cast<int>(rest.rows());
    std::vector<Eigen::Triplet<float>> t;
    t.reserve(static_cast<size_t>(faces.rows()) * 6);
    const float kMinSq = 1e-8f, kMinArea = 1e-8f, kMinCot = 1e-10f;
    for (int f = 0; f < faces.rows(); ++f) {
        const int i0 = faces(f, 0), i1 = faces(f, 1), i2 = faces(f, 2);
        const Eigen::Vector3f p0 = rest.row(i0), p1 = rest.row(i1), p2 = rest.row(i2);
        float s01 = (p1 - p0).squaredNorm(), s12 = (p2 - p1).squaredNorm(), s20 = (p0 - p2).squaredNorm();
        // Written as a negated comparison so that NaN, which fails every comparison, is replaced
        // by the minimum as well.
        if (!(s01 > kMinSq)) s01 = kMinSq;
        if (!(s12 > kMinSq)) s12 = kMinSq;
        if (!(s20 > kMinSq)) s20 = kMinSq;
        const float l01 = std::sqrt(s01), l12 = std::sqrt(s12), l20 = std::sqrt(s20);
        const float h = (l01 + l12 + l20) * 0.5f;
        // For a needle-thin triangle rounding can make one factor negative, and the root is then
        // NaN; the clamp below turns that into kMinArea and keeps k finite.
        float area = std::sqrt(h * (h - l01) * (h - l12) * (h - l20));
        if (!(area > kMinArea)) area = kMinArea;  // also catches NaN
        const float k = 1.0f / (4.0f * area);
        float c01 = k * (l20 * l20 + l12 * l12 - l01 * l01);  // angle at i2
        float c12 = k * (l20 * l20 + l01 * l01 - l12 * l12);  // angle at i0
        float c20 = k * (l12 * l12 + l01 * l01 - l20 * l20);  // angle at i1
        // Right and obtuse angles give zero or negative cotangents. Raising them to a tiny
        // positive value keeps every edge present in the matrix with a positive weight, which the
        // reachability search and the positive definite system both build on.
        if (!(c01 > kMinCot)) c01 = kMinCot;
        if (!(c12 > kMinCot)) c12 = kMinCot;
        if (!(c20 > kMinCot)) c20 = kMinCot;
        const int e[3][2] = {{i0, i1}, {i1, i2}, {i0, i2}};
        const float c[3] = {c01, c12, c20};
        // Each edge is entered as (low, high) here and as (high, low) below, so W is symmetric and
        // walking column i lists the neighbours of vertex i. Every loop over weights in this class
        // depends on that.
        for (int s = 0; s < 3; ++s)
            t.emplace_back(std::min(e[s][0], e[s][1]), std::max(e[s][0], e[s][1]), 0.5f * c[s]);
        for (int s = 0; s < 3; ++s)
            t.emplace_back(std::max(e[s][0], e[s][1]), std::min(e[s][0], e[s][1]), 0.5f * c[s]);
    }
    weights.resize(n, n);
    weights.reserve(Eigen::VectorXi::Constant(n, 7));
    // Triplets for the same entry are summed, so an edge shared by two faces ends up with half the
    // sum of its two clamped cotangents.
    weights.setFromTriplets(t.begin(), t.end());
}

// Breadth-first search over the edges of W, started from all handles at once. A vertex that no
// face uses has an empty column, so it counts as reached only if it is itself a handle. Handle
// indices must already have passed checkIndices().
bool ArapDeformationCls::handlesReachEveryFreeVertex() const {
    const int n = static_cast<int>(rest.rows());
    std::vector<char> reached(n, 0);
    std::deque<int> queue;
    for (const auto& h : handles) {
        reached[h.first] = 1;
        queue.push_back(h.first);
    }
    while (!queue.empty()) {
        const int i = queue.front();
        queue.pop_front();
        for (Eigen::SparseMatrix<float>::InnerIterator it(weights, i); it; ++it) {
            const int j = static_cast<int>(it.row());
            if (!reached[j]) {
                reached[j] = 1;
                queue.push_back(j);
            }
        }
    }
    int missing = 0, first = -1;
    for (int i = 0; i < n; ++i)
        if (!reached[i]) {
            if (first < 0) first = i;
            ++missing;
        }
    if (missing > 0) {
        LOG(ERROR) << "ARAP deformation refused: " << missing
                   << " free vertices are not connected to any handle (first: vertex " << first
                   << "); the system would be singular, nothing moved";
        return false;
    }
    return true;
}

// Writes one equation per free vertex i: the sum over neighbours j of w * (x_i - x_j) equals the
// rotated rest edges. A pinned neighbour has a known x_j, so its term moves to rhsFixed. For
// example, weight 2 to a handle at (1, 0, 0) and weight 3 to a free vertex give diagonal 5,
// off-diagonal -3 and rhsFixed (2, 0, 0).
bool ArapDeformationCls::buildAndFactorise() {
    const int n = static_cast<int>(rest.rows());
    std::vector<Eigen::Triplet<float>> t;
    t.reserve(static_cast<size_t>(weights.nonZeros()) * 2);
    rhsFixed = RowVectors::Zero(freeCount, 3);
    for (int i = 0; i < n; ++i) {
        const int fi = freeIndex[i];
        if (fi < 0) continue;
        for (Eigen::SparseMatrix<float>::InnerIterator it(weights, i); it; ++it) {
            const int j = static_cast<int>(it.row());
            const float w = it.value();
            if (freeIndex[j] < 0)
                rhsFixed.row(fi) += w * handles.at(j).transpose();
            else
                t.emplace_back(fi, freeIndex[j], -w);
            t.emplace_back(fi, fi, w);
        }
    }
    laplacian.resize(freeCount, freeCount);
    laplacian.reserve(Eigen::VectorXi::Constant(freeCount, 7));
    laplacian.setFromTriplets(t.begin(), t.end());
    solver.compute(laplacian);
    if (solver.info() != Eigen::Success) {
        LOG(ERROR) << "ARAP deformation: the system could not be factorised (zero pivot); nothing moved";
        return false;
    }
    // An LDLT factorisation can succeed with negative pivots, so success alone does not show that
    // the system is positive definite. The negated test also rejects NaN.
    const Eigen::VectorXf d = solver.vectorD();
    for (int i = 0; i < d.size(); ++i)
        if (!(std::isfinite(d[i]) && d[i] > 0.0f)) {
            LOG(ERROR) << "ARAP deformation: the system is not positive definite (pivot " << d[i]
                       << "); nothing moved";
            return false;
        }
    return true;
}

// Below this many vertices a step is faster on one thread than the cost of a team.
constexpr int kParallelVertices = 8192;

// Fits to each listed vertex the rotation that best carries its weighted rest edges onto its
// current edges, from the SVD of their covariance S. Each iteration writes its own rotations[i]
// and reads shared data that stays unchanged during the loop, so the threads need no locking.
void ArapDeformationCls::localStep() {
    const int count = static_cast<int>(rotated.size());
#pragma omp parallel for schedule(static) if (count >= kParallelVertices)
    for (int r = 0; r < count; ++r) {
        const int i = rotated[r];
        Eigen::Matrix3f S = Eigen::Matrix3f::Zero();
        for (Eigen::SparseMatrix<float>::InnerIterator it(weights, i); it; ++it) {
            const int j = static_cast<int>(it.row());
            const Eigen::Vector3f e = it.value() * (rest.row(i) - rest.row(j)).transpose();
            const Eigen::Vector3f ed = (current.row(i) - current.row(j)).transpose();
            S += e * ed.transpose();
        }
        const Eigen::JacobiSVD<Eigen::Matrix3f> svd(S, Eigen::ComputeFullU | Eigen::ComputeFullV);
        const Eigen::Matrix3f& U = svd.matrixU();
        const Eigen::Matrix3f& V = svd.matrixV();
        // V * U^T may be a reflection with determinant -1. Negating the last axis then gives a
        // proper rotation, and since singular values are sorted in decreasing order, that axis is
        // the one whose change costs least.
        Eigen::Vector3f flip(1.0f, 1.0f, (V * U.transpose()).determinant());
        rotations[i] = V * flip.asDiagonal() * U.transpose();
    }
}

// Solves for free positions with the rotations held fixed. Each edge uses the average of the
// rotations at its two ends, hence the 0.5. Different free vertices have different rows fi, so the
// parallel loop never writes one row twice.
bool ArapDeformationCls::globalStep() {
    const int n = static_cast<int>(rest.rows());
    // Starting from the handle part each round avoids accumulating the rotation terms of earlier
    // rounds.
    rhs = rhsFixed;
#pragma omp parallel for schedule(static) if (freeCount >= kParallelVertices)
    for (int i = 0; i < n; ++i) {
        const int fi = freeIndex[i];
        if (fi < 0) continue;
        Eigen::Vector3f sum = Eigen::Vector3f::Zero();
        for (Eigen::SparseMatrix<float>::InnerIterator it(weights, i); it; ++it) {
            const int j = static_cast<int>(it.row());
            const Eigen::Vector3f e = (rest.row(i) - rest.row(j)).transpose();
            sum += 0.5f * it.value() * ((rotations[i] + rotations[j]) * e);
        }
        rhs.row(fi) += sum.transpose();
    }
    Eigen::Matrix<float, Eigen::Dynamic, 3> x(freeCount, 3);
    for (int c = 0; c < 3; ++c) {
        // rhs is stored by rows, so the column is copied into a contiguous vector before the
        // solve.
        x.col(c) = solver.solve(Eigen::VectorXf(rhs.col(c)));
        if (solver.info() != Eigen::Success) {
            LOG(ERROR) << "ARAP deformation: the solve failed; nothing moved";
            return false;
        }
    }
    if (!x.allFinite()) {
        LOG(ERROR) << "ARAP deformation: the solve gave values that are not finite; nothing moved";
        return false;
    }
    // Copied once all three coordinates are solved and checked, so a failed solve leaves current
    // at the previous round. Handle rows are not touched and stay at their targets.
    for (int i = 0; i < n; ++i)
        if (freeIndex[i] >= 0) current.row(i) = x.row(freeIndex[i]);
    return true;
}

bool ArapDeformationCls::solve(int iterations) {
    if (needsPrecompute) {
        if (!checkIndices()) return false;
        const int n = static_cast<int>(mesh.V.rows());
        rest = mesh.V;
        current = rest;
        computeWeights();
        rotations.assign(n, Eigen::Matrix3f::Identity());
        freeIndex.assign(n, -1);
        freeCount = 0;
        // Numbers the free vertices without gaps. With four vertices and vertex 1 pinned,
        // freeIndex becomes 0, -1, 1, 2 and freeCount is 3.
        for (int i = 0; i < n; ++i)
            if (!handles.count(i)) freeIndex[i] = freeCount++;
        // The first local step sees handles already at their targets and free vertices still at
        // rest; that difference is what drives the deformation.
        for (const auto& h : handles) current.row(h.first) = h.second.transpose();
        // needsPrecompute stays true on this and the other early returns, so the next call
        // prepares again from the mesh and handles it finds then.
        if (freeCount == n) return true;  // no handles: nothing to do, nothing written
        if (freeCount == 0) {               // every vertex is a handle
            mesh.V = current;
            return true;
        }
        // Checked before factorising because rounding can hide a singular system behind a tiny
        // non-zero pivot, and because this check can name a vertex in the log.
        if (!handlesReachEveryFreeVertex()) return false;
        if (!buildAndFactorise()) return false;
        // Only free vertices and handles next to one take part in the global step.
        rotated.clear();
        // The global step reads rotations of free vertices and their neighbours. A handle
        // surrounded by handles is left out and keeps the identity, saving an SVD per round.
        for (int i = 0; i < n; ++i) {
            bool used = freeIndex[i] >= 0;
            for (Eigen::SparseMatrix<float>::InnerIterator it(weights, i); it && !used; ++it)
                used = freeIndex[it.row()] >= 0;
            if (used) rotated.push_back(i);
        }
        needsPrecompute = false;
    }
    for (int k = 0; k < iterations; ++k) {
        localStep();
        if (!globalStep()) return false;
    }
    // With iterations = 0 on the first call this writes handles at their targets and all other
    // vertices at rest.
    mesh.V = current;
    return true;
}
