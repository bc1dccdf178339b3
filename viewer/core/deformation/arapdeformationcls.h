#pragma once
// As-rigid-as-possible surface deformation (local rotations, global sparse solve).
//
// Include this only where the solver itself is driven (the entries in arapdeform.cpp,
// tests, benchmarks): it pulls in Eigen's sparse Cholesky. Callers with mesh records use
// arapdeform.h.
#include <Eigen/Core>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#include <unordered_map>
#include <vector>

// The mesh the solver reads at the start and writes at the end.
struct ArapMesh {
    Eigen::Matrix<float, Eigen::Dynamic, 3, Eigen::RowMajor> V;  // n x 3 positions
    Eigen::Matrix<int, Eigen::Dynamic, 3, Eigen::RowMajor> F;    // m x 3 vertex indices
};

// One deformation: handles (vertex -> target position) are pinned, every other vertex is
// solved so that each one-ring turns as rigidly as possible. Cotangent edge weights (with
// clamps that keep them positive), one best-fitting rotation per vertex (local step) and
// one prefactorised sparse solve per coordinate (global step), alternated a fixed number
// of times. Single precision throughout. Lives for one deformation.
class ArapDeformationCls {
public:
    using RowVectors = Eigen::Matrix<float, Eigen::Dynamic, 3, Eigen::RowMajor>;

    // Keeps a reference to `mesh` (not owned; must outlive the solver) and copies its faces.
    explicit ArapDeformationCls(ArapMesh& mesh);

    // Pins vertex `vertex` (0..n-1) at `target` (mesh units); a later call for the same
    // vertex replaces the target. Handles must be set before the first solve.
    void setHandle(int vertex, const Eigen::Vector3f& target);
    const std::unordered_map<int, Eigen::Vector3f>& handleTargets() const { return handles; }

    // Runs `iterations` local/global rounds (no convergence test) and writes the solved
    // positions into mesh.V. The first call prepares the weights and factorises the system;
    // later calls continue from the current solution with the same factorisation.
    // Returns true when positions were written (every vertex a handle: the targets), or
    // at once with nothing written when there are no handles. Returns false, logs the
    // reason and
    // writes nothing when a face or handle index is outside 0..n-1, when free vertices are
    // not connected through faces to any handle (the system would be singular, e.g. a free
    // vertex that no face uses), or when the factorisation or a solve fails (a pivot that
    // is not positive, a value that is not finite).
    bool solve(int iterations);

    // Edge weights W (n x n, symmetric): 1/2 cot per face and edge, summed, after the
    // clamps. Valid after the first solve.
    const Eigen::SparseMatrix<float>& edgeWeights() const { return weights; }
    int freeVertexCount() const { return freeCount; }

private:
    bool checkIndices() const;
    void computeWeights();
    bool handlesReachEveryFreeVertex() const;
    bool buildAndFactorise();
    void localStep();
    bool globalStep();

    ArapMesh& mesh;
    RowVectors rest;                             // n x 3, positions before the deformation
    RowVectors current;                          // n x 3, positions being solved for
    Eigen::Matrix<int, Eigen::Dynamic, 3, Eigen::RowMajor> faces;  // m x 3
    Eigen::SparseMatrix<float> weights;          // n x n cotangent weights W
    std::vector<Eigen::Matrix3f> rotations;      // n best-fitting rotations
    int freeCount = 0;                           // vertices that are not handles
    std::vector<int> freeIndex;                  // n: index among free vertices, -1 handle
    std::unordered_map<int, Eigen::Vector3f> handles;
    Eigen::SparseMatrix<float> laplacian;        // freeCount x freeCount system L
    RowVectors rhsFixed;                         // freeCount x 3, handle part of the rhs
    RowVectors rhs;                              // freeCount x 3, current rhs
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<float>, Eigen::Lower, Eigen::AMDOrdering<int>> solver;
    bool needsPrecompute = true;
    std::vector<int> rotated;                    // vertices whose rotation the solve uses
};
