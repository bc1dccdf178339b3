// Harmonic and biharmonic interpolation, the deformation and disc parametrisation built
// on them, checked against functions the discrete operators must reproduce exactly.
#include "deformtestmeshes.h"

#include "core/deformation/igl/boundary_loop.h"
#include "core/deformation/igl/harmonic.h"
#include "core/deformation/iglprocesscls.h"
#include "core/mesh/meshoperationcls.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

using deformtest::Mesh;

std::vector<glm::vec3> toVec3(const Eigen::MatrixXd& V) {
    std::vector<glm::vec3> out;
    for (int i = 0; i < V.rows(); ++i) out.emplace_back(V(i, 0), V(i, 1), V(i, 2));
    return out;
}

std::vector<glm::ivec3> toFaces(const Eigen::MatrixXi& F) {
    std::vector<glm::ivec3> out;
    for (int f = 0; f < F.rows(); ++f) out.emplace_back(F(f, 0), F(f, 1), F(f, 2));
    return out;
}

Eigen::MatrixXd toMatrix(const std::vector<glm::vec2>& uv) {
    Eigen::MatrixXd M(static_cast<int>(uv.size()), 2);
    for (size_t i = 0; i < uv.size(); ++i) M.row(static_cast<int>(i)) << uv[i].x, uv[i].y;
    return M;
}

// Biharmonic deformation through IGLProcessCls; empty when it fails.
std::vector<glm::vec3> deformBiharmonic(const Mesh& m, const std::vector<int>& ids,
                                        const std::vector<glm::vec3>& displacements) {
    IGLProcessCls igl(toVec3(m.V), toFaces(m.F));
    igl.setBoundaryIds(ids);
    igl.setBoundaryDisplacements(displacements);
    std::vector<glm::vec3> out;
    if (igl.doHarmonicDeformation()) igl.getDeformedVerts(out);
    return out;
}

// Vertices at graph distance < `depth` from the boundary of F.
std::set<int> outerRings(const Eigen::MatrixXi& F, int depth) {
    std::vector<std::vector<int>> loops;
    iglite::boundary_loop(F, loops);
    std::set<int> ring;
    for (const auto& l : loops) ring.insert(l.begin(), l.end());
    std::set<int> all = ring;
    for (int d = 1; d < depth; ++d) {
        std::set<int> next;
        for (int f = 0; f < F.rows(); ++f)
            for (int c = 0; c < 3; ++c)
                if (ring.count(F(f, c)))
                    for (int o = 0; o < 3; ++o)
                        if (!all.count(F(f, o))) next.insert(F(f, o));
        all.insert(next.begin(), next.end());
        ring = next;
    }
    return all;
}

// Harmonic (k = 1) interpolation reproduces every function that the cotangent Laplacian
// annihilates: affine functions on any flat mesh, and on a regular right-triangle grid
// (the five-point stencil) also x^2 - y^2 and x y.
TEST(Harmonic, ReproducesDiscreteHarmonicFunctions) {
    struct Case {
        const char* name;
        Mesh mesh;
        std::function<Eigen::RowVector3d(const Eigen::RowVector3d&)> f;
    };
    const Mesh jittered = deformtest::disc(8, 10.0, 0.15);
    const Mesh regular = deformtest::grid(15, 11, 0.5);
    const Case cases[] = {
        {"affine on a jittered disc", jittered,
         [](const Eigen::RowVector3d& p) {
             return Eigen::RowVector3d(0.3 * p.x() - 1.2 * p.y() + 4.0, 2.0 * p.x() + 0.5, -p.y());
         }},
        {"quadratic harmonic on a regular grid", regular,
         [](const Eigen::RowVector3d& p) {
             return Eigen::RowVector3d(p.x() * p.x() - p.y() * p.y(), p.x() * p.y(), 3.0 * p.x() - 1.0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::set<int> rim = outerRings(c.mesh.F, 1);
        Eigen::VectorXi b(static_cast<int>(rim.size()));
        Eigen::MatrixXd bc(b.size(), 3);
        int r = 0;
        for (int v : rim) {
            b[r] = v;
            bc.row(r++) = c.f(c.mesh.V.row(v));
        }
        Eigen::MatrixXd W;
        ASSERT_TRUE(iglite::harmonic(c.mesh.V, c.mesh.F, b, bc, 1, W));
        double worst = 0.0;
        for (int i = 0; i < c.mesh.V.rows(); ++i) worst = std::max(worst, (W.row(i) - c.f(c.mesh.V.row(i))).norm());
        EXPECT_LT(worst, 1e-9);
    }
}

// With two outer rings prescribed, a linear displacement is the biharmonic minimiser too.
TEST(IGLProcess, BiharmonicDeformationReproducesALinearDisplacement) {
    const Mesh m = deformtest::disc(10, 20.0, 0.15);
    const Eigen::Matrix3d A = (Eigen::Matrix3d() << 0.1, -0.2, 0.0, 0.05, 0.02, 0.0, 0.3, 0.1, 0.0).finished();
    const Eigen::Vector3d t(1.0, -2.0, 0.5);
    std::vector<int> ids;
    std::vector<glm::vec3> disp;
    for (int v : outerRings(m.F, 2)) {
        const Eigen::Vector3d d = A * m.V.row(v).transpose() + t;
        ids.push_back(v);
        disp.emplace_back(d.x(), d.y(), d.z());
    }
    const std::vector<glm::vec3> out = deformBiharmonic(m, ids, disp);
    ASSERT_EQ(out.size(), static_cast<size_t>(m.V.rows()));
    EXPECT_EQ(out[0], glm::vec3(m.V(0, 0), m.V(0, 1), m.V(0, 2)));  // vertex 0 never moves
    for (int i = 1; i < m.V.rows(); ++i) {
        const Eigen::Vector3d want = m.V.row(i).transpose() + A * m.V.row(i).transpose() + t;
        EXPECT_NEAR(out[i].x, want.x(), 1e-5);
        EXPECT_NEAR(out[i].y, want.y(), 1e-5);
        EXPECT_NEAR(out[i].z, want.z(), 1e-5);
    }
}

// A displacement prescribed for vertex 0 is not applied to it but still shapes the others.
TEST(IGLProcess, VertexZeroKeepsItsPlaceButShapesTheRest) {
    const Mesh m = deformtest::disc(6, 10.0, 0.1);  // vertex 0 is the centre
    std::vector<int> ids{0};
    std::vector<glm::vec3> disp{glm::vec3(0, 0, 3)};
    for (int v : outerRings(m.F, 1)) {
        ids.push_back(v);
        disp.emplace_back(0.0f);
    }
    const std::vector<glm::vec3> out = deformBiharmonic(m, ids, disp);
    ASSERT_EQ(out.size(), static_cast<size_t>(m.V.rows()));
    EXPECT_EQ(out[0].z, 0.0f);
    // the ring round the centre is lifted towards the 3 it was asked for
    for (int i = 1; i <= 6; ++i) {
        EXPECT_GT(out[i].z, 0.5f);
        EXPECT_LT(out[i].z, 3.0f);
    }
}

// The boundary of a disc with evenly spaced rim vertices maps onto the circle in place, so
// the harmonic map is the disc scaled to radius `scale`: exact for the interior too.
TEST(IGLProcess, DiscParametrisationIsTheScaledDisc) {
    const double radius = 25.0;
    const Mesh m = deformtest::disc(12, radius, 0.2);
    for (float scale : {1.0f, 3.5f}) {
        IGLProcessCls igl(toVec3(m.V), toFaces(m.F));
        ASSERT_TRUE(igl.doParametrizationMesh(scale));
        std::vector<glm::vec2> uv;
        igl.getUV(uv);
        ASSERT_EQ(uv.size(), static_cast<size_t>(m.V.rows()));
        for (int i = 0; i < m.V.rows(); ++i) {
            EXPECT_NEAR(uv[i].x, scale * m.V(i, 0) / radius, 1e-6 * scale);
            EXPECT_NEAR(uv[i].y, scale * m.V(i, 1) / radius, 1e-6 * scale);
        }
    }
}

// An uneven rim still lands on the circle, spaced by arc length, with no triangle flipped.
TEST(IGLProcess, UnevenRimIsSpacedByArcLengthWithoutFlips) {
    const Mesh m = deformtest::disc(10, 10.0, 0.2, 0.4);
    IGLProcessCls igl(toVec3(m.V), toFaces(m.F));
    ASSERT_TRUE(igl.doParametrizationMesh(1.0f));
    std::vector<glm::vec2> uv;
    igl.getUV(uv);
    const Eigen::MatrixXd UV = toMatrix(uv);
    Eigen::VectorXi loop;
    iglite::boundary_loop(m.F, loop);
    double perimeter = 0.0;
    for (int r = 0; r < loop.size(); ++r) perimeter += (m.V.row(loop[(r + 1) % loop.size()]) - m.V.row(loop[r])).norm();
    double along = 0.0;
    for (int r = 0; r < loop.size(); ++r) {
        const Eigen::RowVector2d p = UV.row(loop[r]);
        EXPECT_NEAR(p.norm(), 1.0, 1e-6);
        const double angle = std::atan2(p.y(), p.x());
        const double want = 2 * M_PI * along / perimeter;
        EXPECT_NEAR(std::remainder(angle - want, 2 * M_PI), 0.0, 1e-6);
        along += (m.V.row(loop[(r + 1) % loop.size()]) - m.V.row(loop[r])).norm();
    }
    for (int f = 0; f < m.F.rows(); ++f) EXPECT_GT(deformtest::signedArea2(UV, m.F(f, 0), m.F(f, 1), m.F(f, 2)), 0.0);
}

// The model's placeholder vertex 0 and face (0, 0, 0) take no part: (0, 0) for vertex 0.
TEST(IGLProcess, ModelWithPlaceholderIsParametrised) {
    const Mesh d = deformtest::disc(6, 10.0, 0.1);
    MeshOperationCls mesh;
    mesh.verts.resize(d.V.rows() + 1);
    mesh.verts[0].vert = glm::vec3(99, 99, 99);
    for (int i = 0; i < d.V.rows(); ++i) mesh.verts[i + 1].vert = glm::vec3(d.V(i, 0), d.V(i, 1), d.V(i, 2));
    mesh.faces.push_back(FaceItem{});
    for (int f = 0; f < d.F.rows(); ++f)
        mesh.faces.push_back(FaceItem{d.F(f, 0) + 1, d.F(f, 1) + 1, d.F(f, 2) + 1, f + 1});
    IGLProcessCls igl(mesh);
    ASSERT_TRUE(igl.doParametrizationMesh(2.0f));
    std::vector<glm::vec2> uv;
    igl.getUV(uv);
    ASSERT_EQ(uv.size(), mesh.verts.size());
    EXPECT_EQ(uv[0], glm::vec2(0.0f));
    for (size_t i = 1; i < uv.size(); ++i) {
        EXPECT_NEAR(uv[i].x, 2.0 * d.V(i - 1, 0) / 10.0, 1e-5);
        EXPECT_NEAR(uv[i].y, 2.0 * d.V(i - 1, 1) / 10.0, 1e-5);
    }
}

// Several loops: the longest goes onto the circle, the hole's vertices stay inside.
TEST(IGLProcess, LongestLoopGoesOntoTheCircle) {
    const Mesh g = deformtest::grid(9, 9);
    // cut the two faces of square (4, 4) out to make a hole
    Eigen::MatrixXi F(g.F.rows() - 2, 3);
    const int hole = 2 * (4 * 8 + 4);
    for (int f = 0, k = 0; f < g.F.rows(); ++f)
        if (f != hole && f != hole + 1) F.row(k++) = g.F.row(f);
    IGLProcessCls igl(toVec3(g.V), toFaces(F));
    ASSERT_TRUE(igl.doParametrizationMesh(1.0f));
    std::vector<glm::vec2> uv;
    igl.getUV(uv);
    std::vector<std::vector<int>> loops;
    iglite::boundary_loop(F, loops);
    ASSERT_EQ(loops.size(), 2u);
    for (int v : loops[0]) EXPECT_NEAR(glm::length(uv[v]), 1.0f, 1e-6f);
    for (int v : loops[1]) EXPECT_LT(glm::length(uv[v]), 0.9f);
    const Eigen::MatrixXd UV = toMatrix(uv);
    for (int f = 0; f < F.rows(); ++f) EXPECT_GT(deformtest::signedArea2(UV, F(f, 0), F(f, 1), F(f, 2)), 0.0);
}

TEST(IGLProcess, ScaleZeroPutsEveryUVAtTheOrigin) {
    const Mesh m = deformtest::disc(4, 5.0, 0.1);
    IGLProcessCls igl(toVec3(m.V), toFaces(m.F));
    ASSERT_TRUE(igl.doParametrizationMesh(0.0f));
    std::vector<glm::vec2> uv;
    igl.getUV(uv);
    for (const glm::vec2& p : uv) EXPECT_EQ(glm::length(p), 0.0f);
}

// Failures are reported, and a fresh object keeps its lists empty.
TEST(IGLProcess, FailuresAreReportedAndNothingIsApplied) {
    const Mesh disc = deformtest::disc(4, 5.0, 0.1);
    // a second disc, shifted, sharing no vertex with the first
    Mesh two;
    two.V.resize(2 * disc.V.rows(), 3);
    two.V << disc.V, disc.V.rowwise() + Eigen::RowVector3d(20, 0, 0);
    two.F.resize(2 * disc.F.rows(), 3);
    two.F << disc.F, disc.F.array() + static_cast<int>(disc.V.rows());
    Mesh tetra;
    tetra.V.resize(4, 3);
    tetra.V << 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1;
    tetra.F.resize(4, 3);
    tetra.F << 0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3;
    Mesh badFace = disc;
    badFace.F(3, 1) = -1;
    const int rim = static_cast<int>(disc.V.rows()) - 1;

    struct Case {
        const char* name;
        Mesh mesh;
        std::vector<int> ids;
        int displacements;  // how many displacements to pass
        const char* log;
    };
    const Case deformCases[] = {
        {"a part without prescribed vertex", two, {rim}, 1, "has no prescribed vertex"},
        {"no prescribed vertex at all", disc, {}, 0, "has no prescribed vertex"},
        {"placeholder index -1 in the ids", disc, {-1}, 1, "outside"},
        {"id past the end", disc, {static_cast<int>(disc.V.rows())}, 1, "outside"},
        {"fewer displacements than ids", disc, {1, 2}, 1, "prescribed values"},
        {"face with index -1", badFace, {rim}, 1, "face 3 uses vertex -1"},
    };
    for (const Case& c : deformCases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        IGLProcessCls igl(toVec3(c.mesh.V), toFaces(c.mesh.F));
        igl.setBoundaryIds(c.ids);
        igl.setBoundaryDisplacements(std::vector<glm::vec3>(c.displacements, glm::vec3(1, 0, 0)));
        EXPECT_FALSE(igl.doHarmonicDeformation());
        EXPECT_TRUE(log.contains("doHarmonicDeformation Error!"));
        EXPECT_TRUE(log.contains(c.log)) << log.lines().join("\n").toStdString();
        std::vector<glm::vec3> out{glm::vec3(7)};
        igl.getDeformedVerts(out);
        EXPECT_TRUE(out.empty());
    }
    const Case paramCases[] = {
        {"closed mesh: no boundary", tetra, {}, 0, "no boundary loop"},
        {"a part off the boundary", two, {}, 0, "has no prescribed vertex"},
        {"face with index -1", badFace, {}, 0, "uses vertex -1"},
    };
    for (const Case& c : paramCases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        IGLProcessCls igl(toVec3(c.mesh.V), toFaces(c.mesh.F));
        EXPECT_FALSE(igl.doParametrizationMesh(1.0f));
        EXPECT_TRUE(log.contains("parametrizationMesh"));
        EXPECT_TRUE(log.contains(c.log)) << log.lines().join("\n").toStdString();
        std::vector<glm::vec2> uv{glm::vec2(7)};
        igl.getUV(uv);
        EXPECT_TRUE(uv.empty());
    }
}

// The front of the real head scan (a geodesic disc of 70 mm round the nose tip): a
// one-to-one map into the disc of the crop's height. Its obtuse triangles fold one
// triangle over with cotangent weights alone, so the positive-weight solve is needed.
TEST(IGLProcess, HeadScanFaceIsParametrisedWithoutFlips) {
    ORVEX_REQUIRE_SHARED_DATA();
    const Mesh face = deformtest::headFaceCrop(70.0);
    ASSERT_GT(face.F.rows(), 3000);
    std::vector<std::vector<int>> loops;
    iglite::boundary_loop(face.F, loops);
    ASSERT_EQ(loops.size(), 1u) << "the crop is a disc";
    const float height = static_cast<float>(face.V.col(1).maxCoeff() - face.V.col(1).minCoeff());
    testsupport::LogCapture log;
    IGLProcessCls igl(toVec3(face.V), toFaces(face.F));
    ASSERT_TRUE(igl.doParametrizationMesh(height));
    EXPECT_TRUE(log.contains("solving with positive weights"));
    std::vector<glm::vec2> uv;
    igl.getUV(uv);
    ASSERT_EQ(uv.size(), static_cast<size_t>(face.V.rows()));
    for (int v : loops[0]) EXPECT_NEAR(glm::length(uv[v]), height, 1e-5 * height);
    for (const glm::vec2& p : uv) EXPECT_LE(glm::length(p), height * (1 + 1e-6));
    const Eigen::MatrixXd UV = toMatrix(uv);
    int flipped = 0;
    double smallest = 1e300, total = 0.0;
    for (int f = 0; f < face.F.rows(); ++f) {
        const double a = deformtest::signedArea2(UV, face.F(f, 0), face.F(f, 1), face.F(f, 2));
        if (!(a > 0.0)) ++flipped;
        smallest = std::min(smallest, a);
        total += a;
    }
    EXPECT_EQ(flipped, 0) << "of " << face.F.rows() << " triangles";
    // the images tile the disc: their areas add up to it
    EXPECT_NEAR(total / 2.0, M_PI * height * height, 0.01 * M_PI * height * height);
    RecordProperty("smallest_uv_area_share", QString::number(smallest / total, 'g', 3).toStdString());
}

}  // namespace
