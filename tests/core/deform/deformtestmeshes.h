#pragma once
// Meshes and measures shared by the deformation tests.
#include "core/deformation/arapdeformationcls.h"

#include <Eigen/Core>

#include <QString>

#include <vector>

namespace deformtest {

using Positions = Eigen::MatrixXd;  // n x 3
using Faces = Eigen::MatrixXi;      // m x 3

struct Mesh {
    Positions V;
    Faces F;
};

// Flat grid of cols x rows vertices in the z = 0 plane, spacing `step`, vertex (c, r) at
// index r * cols + c, position (c * step, r * step, 0). Each square is split along the
// same diagonal into two counter-clockwise triangles (seen from +z).
Mesh grid(int cols, int rows, double step = 1.0);

// Flat disc of `rings` rings around a centre vertex (index 0): ring r has 6 r vertices
// at radius r * radius / rings, in counter-clockwise order starting at angle 0 (+ the
// ring's angle offset). The outer ring is exactly on the circle of `radius` with even
// spacing unless `boundaryWobble` > 0 shifts its angles (by up to that fraction of a step).
// Interior vertices are moved randomly by up to `jitter` times the ring spacing.
// Triangles are counter-clockwise seen from +z.
Mesh disc(int rings, double radius, double jitter, double boundaryWobble = 0.0, unsigned seed = 7);

// Closed surface of the box [0, lx] x [0, ly] x [0, lz] on a lattice of spacing 1,
// triangles counter-clockwise seen from outside.
Mesh box(int lx, int ly, int lz);

// Twice the signed area of the triangle of rows a, b, c of the n x 2 matrix UV.
double signedArea2(const Eigen::MatrixXd& UV, int a, int b, int c);

// The mesh in the ARAP solver's single-precision form.
ArapMesh toArapMesh(const Mesh& m);

// Bar bending set-up: the end x = 0 pinned where it is, the end x = `length` moved by
// `shift` (mm).
void pinBarEnds(ArapDeformationCls& arap, const Mesh& bar, double length, const Eigen::Vector3f& shift);

// Positions and faces (corners only) of an OBJ file; empty mesh when it cannot be read.
Mesh readObj(const QString& path);

// The front of the head scan: the faces whose corners all lie within the geodesic
// distance `radius` (mm, along the edges) of the nose tip, connected to it; vertices
// renumbered in order of first use.
Mesh headFaceCrop(double radius);

// ARAP energy of positions P against rest positions R, with the best rotation per vertex:
//   sum_i min_{rot} sum_{j ~ i} w_ij |(P_i - P_j) - rot (R_i - R_j)|^2,
// w_ij = 1/2 (cot a + cot b) from the rest shape (cotangent Laplacian, off-diagonal).
double arapEnergy(const Mesh& rest, const Positions& P);

}  // namespace deformtest
