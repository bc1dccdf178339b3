#pragma once
// Geometry of the sagittal section print: from the contour points of a mesh cut by a plane
// to a thin closed solid written as an ASCII STL.
//
// Frames: everything is in model coordinates until writeSectionStl, which turns the
// solid into the printer's axes. The "range axis" (1: y, 2: z) is the in-plane axis the
// kept profile is limited along; the other in-plane coordinate is x. Points are vec3.
//
// Steps (the section tool runs them in this order):
//   filterSegmentsByRange  keep the cut segments strictly inside (low, high)
//   weldSegments           join segment ends closer than 1e-4 into one vertex, edges as pairs
//   keepPieceNearest       keep the connected piece of the profile nearest a point
//   addTwoCornerPts        close the profile's two open ends by two corners behind it
//   triangulateProfile     constrained Delaunay mesh of the closed polygon (CGAL)
//   extrudeSlab            two caps thickness apart, joined by walls along the boundary
//   writeSectionStl        ASCII STL, zero normals, (X, Y, Z) = (z, -x, -y)
#include <QString>

#include <array>
#include <vector>

#include <glm/glm.hpp>

namespace SagittalSection {

// Segments are point pairs (2k, 2k + 1). A segment survives when the rangeAxis component of
// both its points lies strictly between low and high; survivors keep their order.
std::vector<glm::vec3> filterSegmentsByRange(const std::vector<glm::vec3>& points, double low, double high,
                                             int rangeAxis);

// Two points are one vertex when |dx| + |da| < 1e-4 (a: y for rangeAxis 1, z for 2); the
// first match in vertex order wins. On return `points` holds the vertices and `edges` the
// vertex index pairs, one per segment. False (nothing changed) for fewer than 2 points.
bool weldSegments(std::vector<glm::vec3>& points, std::vector<int>& edges, int rangeAxis);

// Vertex indices used by exactly one edge, in the order they first appear in `edges`.
std::vector<int> openEnds(const std::vector<int>& edges);

// Keeps only the edges of the connected piece that holds the vertex nearest `near` (other
// pieces, e.g. the back of a whole head cut by the same plane, are dropped; vertices are
// renumbered in their order). False when there is no edge.
bool keepPieceNearest(std::vector<glm::vec3>& points, std::vector<int>& edges, const glm::vec3& near);

// Closes the profile: lower / upper = the first two open ends ordered by their rangeAxis
// component (equal: both the second end); d = planePoint.x + cornerDepth * depthAxis.x;
// corners (d, lower.y, lower.z), (d, upper.y, upper.z) appended with the edges
// (n, n + 1), (n, lower), (n + 1, upper). Logs "res.size():\t" and the number of open ends.
// False (nothing changed) with fewer than two open ends.
bool addTwoCornerPts(std::vector<glm::vec3>& points, std::vector<int>& edges, int rangeAxis,
                     const glm::vec3& planePoint, const glm::vec3& depthAxis, float cornerDepth = 20.0f);

struct TriangulationOptions {
    double angleBound = 0.125;   // CGAL shape bound B = 1/(4 sin^2 a): a about 20.7 degrees
    double maxArea = 10.0;       // no triangle larger (square model units)
    // Profile edges longer than this are split before meshing (0: not split). The walls of
    // the slab are as wide as the thickness, so their triangles stay under maxArea when the
    // boundary edges are under 2 maxArea / |thickness| (see forThickness).
    double maxBoundaryEdge = 0.0;
    static TriangulationOptions forThickness(float thickness);
};

// Constrained Delaunay mesh of the closed polygon (points and edge pairs) in the plane of
// (x, a), refined to the bounds; the region outside (seeded by a point far outside any
// scan) is left out. Cap vertices are put back on the cutting plane (planeNormal,
// planePoint): the third coordinate is solved from the plane. Faces wind counter-clockwise
// in (x, a). False (outputs empty, logged) when nothing inside is triangulated.
bool triangulateProfile(const std::vector<glm::vec3>& points, const std::vector<int>& edges, int rangeAxis,
                        const glm::vec3& planeNormal, const glm::vec3& planePoint,
                        std::vector<glm::vec3>& capVertices, std::vector<std::array<int, 3>>& capFaces,
                        const TriangulationOptions& options = TriangulationOptions());

// Turns the cap into a closed slab: every cap vertex moves by -(thickness / 2) * normal, a
// copy moved by +thickness * normal is appended with the reversed cap faces, and every
// boundary edge of the cap gets a wall of two triangles joining the two caps.
void extrudeSlab(std::vector<glm::vec3>& vertices, std::vector<std::array<int, 3>>& faces,
                 const glm::vec3& planeNormal, float thickness);

// Writes the solid as an ASCII STL ("solid", facets with normal 0 0 0, "endsolid"), every
// vertex p written as (p.z, -p.x, -p.y). Written to a temporary file that replaces `path`
// only when complete. False (logged) on failure.
bool writeSectionStl(const QString& path, const std::vector<glm::vec3>& vertices,
                     const std::vector<std::array<int, 3>>& faces);

}  // namespace SagittalSection
