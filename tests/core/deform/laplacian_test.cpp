// Cotangent and mass matrices, boundary loops, circle map and the constrained solve,
// against values worked out by hand.
#include "core/deformation/igl/boundary_loop.h"
#include "core/deformation/igl/cotmatrix.h"
#include "core/deformation/igl/map_vertices_to_circle.h"
#include "core/deformation/igl/massmatrix.h"
#include "core/deformation/igl/min_quad_with_fixed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The matrix is dense and the masses are plain vectors, so a case can be typed in by hand; the
// test converts the sparse results to compare them.
struct MatrixCase {
    const char* name;
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    Eigen::MatrixXd L;            // expected cotangent matrix (dense)
    Eigen::VectorXd voronoi;      // expected mixed Voronoi areas
    Eigen::VectorXd barycentric;  // expected barycentric areas
};

// In each expected matrix an off-diagonal entry is half the sum of the cotangents opposite that
// edge, and the diagonal is minus the rest of its row. Every row therefore sums to zero, a quick
// check when a case is added.
std::vector<MatrixCase> matrixCases() {
    std::vector<MatrixCase> cases;
    {
        // Two triangles on the edge 0-1: (0,0) (2,0) (1,1) has a right angle at vertex 2
        // and 45 degrees at 0 and 1; (0,0) (1,-2) (2,0) has cot 1/2 at 0 and 1, 3/4 at 3.
        MatrixCase c{"two triangles", {}, {}, {}, {}, {}};
        c.V.resize(4, 3);
        c.V << 0, 0, 0, 2, 0, 0, 1, 1, 0, 1, -2, 0;
        c.F.resize(2, 3);
        c.F << 0, 1, 2, 0, 3, 1;
        c.L.resize(4, 4);
        // Edge 0-1 lies opposite vertices 2 and 3: (0 + 3/4) / 2 = 0.375. Edge 0-2 lies opposite
        // the 45 degrees at 1, giving 0.5, and edge 0-3 opposite cot 1/2, giving 0.25. The
        // diagonal at 0 is -(0.375 + 0.5 + 0.25) = -1.125.
        c.L << -1.125, 0.375, 0.5, 0.25,
                0.375, -1.125, 0.5, 0.25,
                0.5, 0.5, -1.0, 0.0,
                0.25, 0.25, 0.0, -0.5;
        c.voronoi.resize(4);
        // A corner's Voronoi share is an eighth of the sum, over its two edges, of squared length
        // times opposite cotangent. At vertex 0 the lower face gives (4 * 3/4 + 5 * 1/2) / 8 =
        // 0.6875 and the upper one (4 * 0 + 2 * 1) / 8 = 0.25.
        c.voronoi << 0.25 + 0.6875, 0.25 + 0.6875, 0.5, 0.625;
        c.barycentric.resize(4);
        // The faces have areas 1 and 2 and each corner takes a third, so the shared vertices 0 and
        // 1 get 1/3 + 2/3 = 1.
        c.barycentric << 1.0, 1.0, 1.0 / 3.0, 2.0 / 3.0;
        cases.push_back(c);
    }
    {
        // Six equilateral triangles of side 1 round vertex 0: every angle 60 degrees.
        MatrixCase c{"equilateral fan", {}, {}, {}, {}, {}};
        c.V.resize(7, 3);
        c.V.row(0) << 0, 0, 0;
        for (int k = 0; k < 6; ++k) c.V.row(k + 1) << std::cos(k * M_PI / 3), std::sin(k * M_PI / 3), 0;
        c.F.resize(6, 3);
        // The modulo closes the fan: k = 5 gives the face (0, 6, 1).
        for (int k = 0; k < 6; ++k) c.F.row(k) << 0, k + 1, (k + 1) % 6 + 1;
        const double cot60 = 1.0 / std::sqrt(3.0);
        c.L = Eigen::MatrixXd::Zero(7, 7);
        c.L(0, 0) = -6 * cot60;
        for (int k = 1; k <= 6; ++k) {
            const int next = k % 6 + 1;
            c.L(0, k) = c.L(k, 0) = cot60;            // spoke: two faces
            c.L(k, next) = c.L(next, k) = 0.5 * cot60;  // rim: one face
            // A rim vertex has one spoke of weight cot60 and two rim edges of half that, 2 * cot60
            // in all.
            c.L(k, k) = -2 * cot60;
        }
        const double third = std::sqrt(3.0) / 12.0;  // a third of one face
        // A rim vertex belongs to two faces and the centre to six. In an equilateral triangle the
        // Voronoi and barycentric shares are equal, so one vector serves for both.
        c.voronoi = Eigen::VectorXd::Constant(7, 2 * third);
        c.voronoi[0] = 6 * third;
        c.barycentric = c.voronoi;
        cases.push_back(c);
    }
    {
        // One obtuse triangle (0,0) (4,0) (1,1): cot -1/2 at vertex 2, 1 at 0, 3 at 1.
        MatrixCase c{"obtuse triangle", {}, {}, {}, {}, {}};
        c.V.resize(3, 3);
        c.V << 0, 0, 0, 4, 0, 0, 1, 1, 0;
        c.F.resize(1, 3);
        c.F << 0, 1, 2;
        c.L.resize(3, 3);
        // The obtuse angle makes the weight of edge 0-1 negative, half of -1/2. It has to stay so:
        // clamping it to zero would also change the diagonals at 0 and 1.
        c.L << -1.25, -0.25, 1.5,
               -0.25, -0.25, 0.5,
                1.5, 0.5, -2.0;
        c.voronoi.resize(3);
        c.voronoi << 0.5, 0.5, 1.0;  // obtuse corner: half the area (2), others a quarter
        c.barycentric = Eigen::VectorXd::Constant(3, 2.0 / 3.0);
        cases.push_back(c);
    }
    {
        // A face repeating a vertex and a face on one line add nothing.
        MatrixCase c{"degenerate faces", {}, {}, {}, {}, {}};
        c.V.resize(4, 3);
        c.V << 0, 0, 0, 1, 0, 0, 2, 0, 0, 5, 5, 5;
        c.F.resize(2, 3);
        // The first face has three distinct corners on one line, the second names vertex 3 twice.
        // Both have zero area, where a cotangent would divide by zero, so the zeros expected below
        // also rule out NaN.
        c.F << 0, 1, 2, 3, 3, 0;
        c.L = Eigen::MatrixXd::Zero(4, 4);
        c.voronoi = Eigen::VectorXd::Zero(4);
        c.barycentric = Eigen::VectorXd::Zero(4);
        cases.push_back(c);
    }
    return cases;
}

TEST(LaplacianMatrices, MatchHandComputedValues) {
    for (const MatrixCase& c : matrixCases()) {
        SCOPED_TRACE(c.name);
        Eigen::SparseMatrix<double> L, Mv, Mb;
        iglite::cotmatrix(c.V, c.F, L);
        iglite::massmatrix(c.V, c.F, iglite::MassMatrixType::Voronoi, Mv);
        iglite::massmatrix(c.V, c.F, iglite::MassMatrixType::Barycentric, Mb);
        // The largest absolute difference over all entries is tested, so one misplaced weight is
        // enough to fail the case.
        EXPECT_LT((Eigen::MatrixXd(L) - c.L).cwiseAbs().maxCoeff(), 1e-12) << "\n" << Eigen::MatrixXd(L);
        EXPECT_LT((Eigen::MatrixXd(Mv).diagonal() - c.voronoi).cwiseAbs().maxCoeff(), 1e-12)
            << Eigen::MatrixXd(Mv).diagonal().transpose();
        EXPECT_LT((Eigen::MatrixXd(Mb).diagonal() - c.barycentric).cwiseAbs().maxCoeff(), 1e-12);
        // masses are diagonal
        EXPECT_LT((Eigen::MatrixXd(Mv) - Eigen::MatrixXd(Mv).diagonal().asDiagonal().toDenseMatrix())
                      .cwiseAbs().maxCoeff(), 1e-15);
    }
}

// Loops are compared element by element, so their order and the vertex each one starts at are part
// of the expectation.
struct LoopCase {
    const char* name;
    Eigen::MatrixXi F;
    std::vector<std::vector<int>> loops;
    std::vector<int> longest;
};

TEST(BoundaryLoop, FollowsFaceWindingAndPicksLongest) {
    std::vector<LoopCase> cases;
    {
        LoopCase c{"square", {}, {{0, 1, 2, 3}}, {0, 1, 2, 3}};
        c.F.resize(2, 3);
        // The diagonal 0-2 is used once in each direction and is therefore interior. The four
        // sides are used once, and following their direction gives 0, 1, 2, 3.
        c.F << 0, 1, 2, 0, 2, 3;
        cases.push_back(c);
    }
    {
        // square 0..3 with a square hole 4..7 (inner loop runs clockwise)
        LoopCase c{"annulus", {}, {{0, 1, 2, 3}, {4, 7, 6, 5}}, {0, 1, 2, 3}};
        c.F.resize(8, 3);
        // The inner loop's direction comes from the faces: (0, 5, 4) runs 5 to 4 and (3, 4, 7)
        // runs 4 to 7, hence 4, 7, 6, 5.
        c.F << 0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7;
        cases.push_back(c);
    }
    {
        // two triangles; equally long loops: the first found wins
        LoopCase c{"two pieces", {}, {{0, 1, 2}, {3, 4, 5}}, {0, 1, 2}};
        c.F.resize(2, 3);
        c.F << 0, 1, 2, 3, 4, 5;
        cases.push_back(c);
    }
    {
        LoopCase c{"closed tetrahedron with a placeholder face", {}, {}, {}};
        c.F.resize(5, 3);
        // Face (0, 0, 0) must not count as a loop at vertex 0. In the tetrahedron on 1 to 4 every
        // edge has two faces, so both overloads return nothing.
        c.F << 0, 0, 0, 1, 3, 2, 1, 2, 4, 1, 4, 3, 2, 3, 4;
        cases.push_back(c);
    }
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<int>> loops;
        iglite::boundary_loop(c.F, loops);
        EXPECT_EQ(loops, c.loops);
        Eigen::VectorXi longest;
        iglite::boundary_loop(c.F, longest);
        EXPECT_EQ(std::vector<int>(longest.data(), longest.data() + longest.size()), c.longest);
    }
}

TEST(MapVerticesToCircle, SpacesByArcLength) {
    // rectangle 2 x 1: edge lengths 2, 1, 2, 1 of 6 -> angles 0, 2/6, 3/6, 5/6 of a turn
    Eigen::MatrixXd V(4, 3);
    V << 0, 0, 0, 2, 0, 0, 2, 1, 0, 0, 1, 0;
    Eigen::VectorXi bnd(4);
    bnd << 0, 1, 2, 3;
    Eigen::MatrixXd UV;
    iglite::map_vertices_to_circle(V, bnd, UV);
    // Each entry is the length walked before reaching that vertex, divided by the perimeter; the
    // first vertex is at angle 0.
    const double turn[4] = {0.0, 2.0 / 6.0, 3.0 / 6.0, 5.0 / 6.0};
    ASSERT_EQ(UV.rows(), 4);
    for (int r = 0; r < 4; ++r) {
        EXPECT_NEAR(UV(r, 0), std::cos(2 * M_PI * turn[r]), 1e-12);
        EXPECT_NEAR(UV(r, 1), std::sin(2 * M_PI * turn[r]), 1e-12);
    }
    // a loop without length is spaced evenly
    Eigen::MatrixXd same = Eigen::MatrixXd::Zero(3, 3);
    Eigen::VectorXi three(3);
    three << 0, 1, 2;
    // The perimeter is 0 here, so dividing by it would give NaN, which fails the check below.
    iglite::map_vertices_to_circle(same, three, UV);
    EXPECT_NEAR(UV(1, 0), std::cos(2 * M_PI / 3), 1e-12);
}

// Sums the edge terms sign * (z_i+1 - z_i)^2 as a matrix. With sign 1 it is positive semidefinite
// and constant vectors cost nothing, so at least one value must be fixed; sign -1 turns the
// minimum into a maximum.
Eigen::SparseMatrix<double> pathLaplacian(int n, double sign) {
    std::vector<Eigen::Triplet<double>> t;
    for (int i = 0; i + 1 < n; ++i) {
        t.emplace_back(i, i, sign);
        t.emplace_back(i + 1, i + 1, sign);
        t.emplace_back(i, i + 1, -sign);
        t.emplace_back(i + 1, i, -sign);
    }
    Eigen::SparseMatrix<double> A(n, n);
    // Triplets for the same entry are added up, so inner vertices get 2 * sign on the diagonal and
    // the two ends get sign.
    A.setFromTriplets(t.begin(), t.end());
    return A;
}

TEST(MinQuadWithFixed, InterpolatesAlongAPath) {
    // minimise sum (z_i+1 - z_i)^2 with both ends fixed: a straight line
    const Eigen::SparseMatrix<double> A = pathLaplacian(6, 1.0);
    iglite::MinQuadWithFixedData data;
    // The fixed indices are deliberately unsorted: row r of Y belongs to the r-th index of this
    // list, not to the r-th smallest one.
    ASSERT_TRUE(iglite::min_quad_with_fixed_precompute(A, {5, 0}, data)) << data.error;
    Eigen::MatrixXd Y(2, 2), Z;
    Y << 10, -5, 0, 5;  // z5 = (10, -5), z0 = (0, 5)
    // The empty matrix stands for no linear term.
    ASSERT_TRUE(iglite::min_quad_with_fixed_solve(data, Eigen::MatrixXd(), Y, Z)) << data.error;
    for (int i = 0; i < 6; ++i) {
        // Column 0 climbs from 0 to 10 in five steps of 2; column 1 falls from 5 to -5 in steps of
        // -2.
        EXPECT_NEAR(Z(i, 0), 2.0 * i, 1e-12);
        EXPECT_NEAR(Z(i, 1), 5.0 - 2.0 * i, 1e-12);
    }
}

TEST(MinQuadWithFixed, RefusesBadProblems) {
    struct Case {
        const char* name;
        Eigen::SparseMatrix<double> A;
        std::vector<int> known;
        const char* error;
    };
    // The first three cases have bad index lists. The last two have valid ones but no unique
    // minimum: nothing fixed leaves the constant shift free, and the negated matrix is still
    // negative definite once vertex 0 is removed.
    const Case cases[] = {
        {"index out of range", pathLaplacian(4, 1.0), {4}, "outside"},
        {"negative index", pathLaplacian(4, 1.0), {-1}, "outside"},
        {"repeated index", pathLaplacian(4, 1.0), {1, 1}, "twice"},
        {"nothing fixed: singular", pathLaplacian(4, 1.0), {}, "singular"},
        {"negative definite", pathLaplacian(4, -1.0), {0}, "positive definite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        iglite::MinQuadWithFixedData data;
        EXPECT_FALSE(iglite::min_quad_with_fixed_precompute(c.A, c.known, data));
        EXPECT_NE(data.error.find(c.error), std::string::npos) << data.error;
        Eigen::MatrixXd Z(1, 1);
        Z(0, 0) = 42;
        // After a failed precompute the solve has to refuse as well, and the 42 shows whether it
        // wrote to Z before doing so.
        EXPECT_FALSE(iglite::min_quad_with_fixed_solve(data, Eigen::MatrixXd(), Eigen::MatrixXd(), Z));
        EXPECT_EQ(Z(0, 0), 42);  // untouched
    }
}

}  // namespace
