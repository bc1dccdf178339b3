#pragma once
// Face-list topology of mesh regions: the view-facing piece of a face list, sub-meshes cut
// out of a mesh, side walls that close a surface and its offset copy into a solid,
// boundary edges and their chaining into vertex loops (core/mesh/meshregiontopology.h cuts
// regions and their outlines out of the mesh object).
//
// Face lists here hold three vertex indices per face in winding order. A boundary edge is
// an edge used by exactly one face (edges are compared without direction); it keeps the
// direction in which its face walks it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

using SubMeshFace = std::array<int, 3>;

// The same 64-bit key for an edge whichever way it is walked (vertex ids >= 0).
inline uint64_t undirectedEdgeKey(int a, int b) {
    return (uint64_t(uint32_t(std::min(a, b))) << 32) | uint32_t(std::max(a, b));
}

// Index of the component whose summed unit face normal points most along viewDir (the
// current model's getViewZDir). Face normal: (C1 - C0) x (C2 - C1) when `windingFlag` is
// set, (C0 - C1) x (C2 - C1) otherwise; degenerate faces add nothing. Components with 3
// faces or fewer are never chosen, nor is one whose score is NaN; ties keep the earlier
// one; 0 when none qualifies.
int chooseViewFacingComponent(const std::vector<std::vector<SubMeshFace>>& components,
                              const std::vector<glm::dvec3>& vertices, bool windingFlag,
                              const glm::vec3& viewDir);

// When the faces (local indices into `vertices`) fall apart into more than one connected
// set of vertices, replaces them by the faces of the view-facing component (see above,
// with the winding flag set). One connected piece is left unchanged.
void keepViewFacingComponent(std::vector<SubMeshFace>& faces,
                             const std::vector<glm::dvec3>& vertices, const glm::vec3& viewDir);

// The boundary edges of a face list, in face order and, within a face, in the order
// (a, b), (b, c), (c, a); each as (from, to) in the face's winding.
std::vector<std::pair<int, int>> collectBoundaryEdges(const std::vector<SubMeshFace>& faces);

// Closes a surface and its offset copy (vertex i <-> i + offset) into a solid: for every
// boundary edge (p, q) appends the faces (q, p, q + offset) and (p + offset, q + offset, p).
// A closed surface gets nothing.
void addBoundarySideWalls(std::vector<SubMeshFace>& faces, int offset);

// Orders boundary edges (a flat list read in pairs) into one vertex loop: entries 0 and 1
// are the ends of edge 0; each next entry is the other end of the first unused edge (from
// edge 1 on) that touches the previous entry, or 0 when none does. The loop has one entry
// per edge (a closed boundary of E edges gives its E vertices in walking order). Fewer than
// two edges give an empty loop.
void chainEdgePairsToLoop(std::vector<int>& loop, const std::vector<int>& edges);

// Every boundary loop of a face list, each as its vertices in walking order (the winding
// of the faces that own the edges), loops in the order of their first boundary edge in
// face order. At a vertex where several loops touch, the walk takes the first unused edge.
std::vector<std::vector<int>> traceBoundaryLoops(const std::vector<SubMeshFace>& faces);
