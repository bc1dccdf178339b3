#pragma once
// Lumped (diagonal) mass matrix of a triangle mesh.
#include <Eigen/Core>
#include <Eigen/SparseCore>

namespace iglite {

enum class MassMatrixType {
    // A third of the area of every face goes to each of its corners.
    Barycentric,
    // Mixed Voronoi areas: a non-obtuse face gives each corner the part of the face
    // closer to it than to the other corners, (|e1|^2 cot + |e2|^2 cot) / 8 over its two
    // edges and their opposite angles; an obtuse face gives its obtuse corner half its
    // area and the two others a quarter each. The areas of a vertex sum to its share of
    // the surface, and all areas sum to the total area.
    Voronoi,
};

// M: n x n diagonal, M(i, i) = area associated with vertex i (units of V squared), >= 0.
//   V  n x d positions (d = 2 or 3); F  m x 3 valid indices into V.
// Faces that repeat a vertex or have zero area add nothing (see triangleGeometry), so a
// vertex that belongs to no usable face has mass 0.
void massmatrix(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, MassMatrixType type,
                Eigen::SparseMatrix<double>& M);

}  // namespace iglite
