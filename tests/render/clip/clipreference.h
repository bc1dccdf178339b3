#pragma once
// A CPU reference of the face clip modes, in doubles, written from the rules of each mode:
// what a face record contributes to the kept (0), selected (1), contour (2) and measure (3)
// streams. Faces are visited in order, so the streams come out in the order the GPU
// captures them. `margin` is the smallest distance of any decision quantity from its
// boundary (signed plane distances, radii, span ends, mask threshold): a comparison with
// the GPU is only meaningful when it is well above float rounding.
#include <functional>
#include <limits>
#include <vector>

#include <glm/glm.hpp>

namespace cref {

struct Mesh {
    std::vector<glm::dvec3> p;       // vertex positions, model space
    std::vector<glm::ivec4> faces;   // three vertex ids and the face index
};

struct Uniforms {
    glm::dmat4 camera{1.0}, model{1.0}, rt{1.0};
    glm::dmat3 world_csys{1.0}, model_csys{1.0};
    int isAreaFlag = 0;
    glm::dvec4 rectPlane[4];
    int line_strip[31] = {};
    glm::dvec2 sphere{0.0};
    glm::dvec4 ellipse{0.0};
    glm::dvec2 line_pts_x{0.0}, line_pts_y{0.0}, line_pts_z{0.0};
    int polygons_strip[16] = {};
    double tube_radius = 10.0;
    glm::dvec4 isohypse_norm{0.0};
    glm::dvec3 rayLine_pts[2];
    glm::dvec3 segmentProject_pts[3];
    // Mode 9: the mask's red value at texture coordinates (s, t), t = 0 at the bottom.
    std::function<double(double, double)> mask;
    double maskAmbiguity = 0.01;  // red values this close to the threshold may go either way
    double boundaryGuard = 1e-4;  // decision quantities closer than this to their boundary
};

// One walk along a triangle edge to the mask's edge (mode 9): the positions the walk may
// stop at when a sample is within the mask's ambiguity.
struct EdgeWalk {
    std::vector<glm::dvec3> candidates;
    // How far float rounding may move this point: 1e-4, or more for a crossing of an edge
    // that is nearly parallel to the cutting plane (the rounding of the plane distances,
    // divided by how fast the distance changes along the edge).
    double tolerance = 1e-4;
};

struct Streams {
    std::vector<glm::ivec4> kept, selected;
    std::vector<glm::dvec3> contour, measures;
    // Mode 9: per contour point the acceptable positions (several when a walk sample lies
    // within the ambiguity), and per measure record the faces' walks, so a comparison can
    // recompute the measure from the positions the GPU chose.
    std::vector<EdgeWalk> contourWalks;
    double margin = std::numeric_limits<double>::infinity();
    std::vector<int> nearVertices;  // vertices with a quantity within the guard (repeats allowed)
};

// The streams of one clip pass in mode `mode` (0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 13, 14, 16).
Streams run(int mode, const Mesh& mesh, const Uniforms& u);

// Area of the triangle, or with the volume flag the prism volume towards the plane at -3000
// along n (corners moved by n |p·n + 3000| / |n|, three tetrahedra).
double calVolume(const glm::dvec3& p1, const glm::dvec3& p2, const glm::dvec3& p3, const glm::dvec3& n, bool volume);

// The vertex-pass weight of a vertex at distance `distance` inside radius `radius`.
double sphereWeight(double distance, double radius);

}  // namespace cref
