// The ARAP solver against an independent implementation: CGAL's surface mesh deformation
// (original ARAP, cotangent weights) on the same bar, handles and fixed vertices.
#include "deformtestmeshes.h"

#include "core/deformation/arapdeformationcls.h"

#include <CGAL/Simple_cartesian.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/Surface_mesh_deformation.h>

#include <gtest/gtest.h>

namespace {

using Kernel = CGAL::Simple_cartesian<double>;
using SurfaceMesh = CGAL::Surface_mesh<Kernel::Point_3>;
using Deformation = CGAL::Surface_mesh_deformation<SurfaceMesh>;

// Bar 40 x 4 x 4 (1 mm lattice): the end x = 0 fixed, the end x = 40 moved by `shift`.
Eigen::MatrixXd cgalReference(const deformtest::Mesh& bar, const Eigen::Vector3d& shift) {
    SurfaceMesh sm;
    std::vector<SurfaceMesh::Vertex_index> vi;
    for (int i = 0; i < bar.V.rows(); ++i) vi.push_back(sm.add_vertex(Kernel::Point_3(bar.V(i, 0), bar.V(i, 1), bar.V(i, 2))));
    for (int f = 0; f < bar.F.rows(); ++f) sm.add_face(vi[bar.F(f, 0)], vi[bar.F(f, 1)], vi[bar.F(f, 2)]);
    Deformation deform(sm);
    deform.insert_roi_vertices(sm.vertices().begin(), sm.vertices().end());
    for (int i = 0; i < bar.V.rows(); ++i)
        if (bar.V(i, 0) == 0.0 || bar.V(i, 0) == 40.0) deform.insert_control_vertex(vi[i]);
    EXPECT_TRUE(deform.preprocess());
    for (int i = 0; i < bar.V.rows(); ++i)
        if (bar.V(i, 0) == 40.0)
            deform.set_target_position(vi[i], Kernel::Point_3(bar.V(i, 0) + shift.x(), bar.V(i, 1) + shift.y(),
                                                              bar.V(i, 2) + shift.z()));
    deform.deform(3000, 0.0);
    Eigen::MatrixXd out(bar.V.rows(), 3);
    for (int i = 0; i < bar.V.rows(); ++i) {
        const auto& p = sm.point(vi[i]);
        out.row(i) << p.x(), p.y(), p.z();
    }
    return out;
}

TEST(ArapReference, BentBarMatchesCgal) {
    const deformtest::Mesh bar = deformtest::box(40, 4, 4);
    const Eigen::Vector3d shift(0.0, 12.0, 0.0);
    ArapMesh work = deformtest::toArapMesh(bar);
    ArapDeformationCls arap(work);
    deformtest::pinBarEnds(arap, bar, 40.0, shift.cast<float>());
    ASSERT_TRUE(arap.solve(3000));
    const Eigen::MatrixXd ours = work.V.cast<double>();
    const Eigen::MatrixXd reference = cgalReference(bar, shift);
    double worst = 0.0;
    for (int i = 0; i < bar.V.rows(); ++i) worst = std::max(worst, (ours.row(i) - reference.row(i)).norm());
    // the bar really bent: its middle moved about half the shift
    const double middle = (bar.V.col(0).array() == 20.0).select(ours.col(1).array() - bar.V.col(1).array(), 0.0).maxCoeff();
    RecordProperty("max_difference_mm", std::to_string(worst));
    EXPECT_GT(middle, 3.0);
    EXPECT_LT(worst, 0.01 * shift.norm()) << "largest distance to the CGAL solution, mm";
}

}  // namespace
