#pragma once
// The closed surface between two region surfaces and its signed volume.
//
// The same painted region, cut out of two registered scans, gives two open surfaces with
// roughly the same rim. Each rim is traced as a loop (findBoundaryLoops), the two loops
// are started at matching vertices and given opposite directions (alignLoops), and a band
// of triangles joins them (stitchLoopsCalculateVolume). The two surfaces and the band
// enclose the volume that a treatment added or removed.
//
// Points are model coordinates (mm for scans); volumes are in cubic model units unless a
// name says ml. Loops are closed implicitly from the last point back to the first.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

namespace freearea {

using Face = std::array<int, 3>;
// The x, y, z of a triangle's first, second and third corner.
using TriangleRecord = std::array<glm::dvec3, 3>;

// Undirected edge key: the smaller vertex index, "-", the larger ((12, 7) gives "7-12").
std::string makeEdgeKey(int a, int b);
// Directed edge key: a, "-", b in the given order ((12, 7) gives "12-7").
std::string makeDirectedEdgeKey(int a, int b);

struct BoundaryLoopResult {
    std::vector<glm::dvec3> loop;          // rim positions in walking order
    std::vector<TriangleRecord> triangles; // one record per face, in face order
    bool followsWinding = false;           // the loop runs with the winding of its faces
    int boundaryEdges = 0;                 // edges used by one face only
    bool accepted = false;                 // the loop has more than a third of those edges
};

// The outer rim of an open surface (faces index `vertices`; faces with a corner out of
// range are skipped). Every boundary edge is walked at most once per traced loop; a walk
// stops at a vertex with no unvisited continuation. The first traced loop with more than
// a third of the boundary edges is the rim (smaller loops, the rims of holes inside the
// region, are passed over); when none qualifies, the last traced loop is returned with
// `accepted` false.
BoundaryLoopResult findBoundaryLoops(const std::vector<glm::dvec3>& vertices,
                                     const std::vector<Face>& faces);

// Rotates loop B so that its vertex nearest to loop A's first vertex comes first (lowest
// index on ties), then reverses (all but the first vertex of) one or both loops so that
// the long loop (A on equal counts, as in the stitch) runs against its faces' winding and
// the short one with its own faces' winding; the band then closes both surfaces.
void alignLoops(std::vector<glm::dvec3>& loopA, std::vector<glm::dvec3>& loopB, bool flagA,
                bool flagB);

// Rotates `list` right by k places in place (element n - k comes first).
void rotateLoop(std::vector<glm::dvec3>& list, int k);
// Reverses the elements i .. j (inclusive) in place; nothing when the range is empty or
// outside the list.
void reverseRange(std::vector<glm::dvec3>& list, int i, int j);

// Sum over the records of det(p1 - o, p2 - o, p3 - o) = (p1 - o) . ((p2 - o) x (p3 - o)),
// double precision; 0 for an empty list. Six times the signed volume of the tetrahedra
// over the apex o.
double sumTriangleDeterminants(const std::vector<TriangleRecord>& triangles,
                               const glm::dvec3& origin = glm::dvec3(0.0));

// Mean of all corners, and the normalised sum of the records' unit normals
// (p1 - p2) x (p2 - p3); zero-area records are skipped. Zero vectors for an empty list.
void calTrianglesCentroidNormal(const std::vector<TriangleRecord>& triangles,
                                glm::dvec3& centroid, glm::dvec3& normal);

// Replaces every record (p1, p2, p3) by (p1, p3, p2).
void flipTriangles(std::vector<TriangleRecord>& triangles);

// The orientation rule of the closed-surface file, the one the 3D-print programs that read
// it rely on. With (cA, nA) and (cB, nB) the centroid and mean normal of surfaces A and B
// (calTrianglesCentroidNormal, model coordinates): when |cB| > |cA| the file is flipped if
// nA . cA > 0 and nB . cB < 0, otherwise if nA . cA < 0 and nB . cB > 0. For scans whose
// model origin lies inside the head this turns the surface outwards.
bool closedSurfaceNeedsFlip(const std::vector<TriangleRecord>& trianglesA,
                            const std::vector<TriangleRecord>& trianglesB);

// The band between two loops: the long loop (A on equal counts) shares its vertices out
// over the short loop's, trying every start of the short loop and keeping the band of
// least summed squared span (the first on ties). Empty when either loop is empty.
std::vector<TriangleRecord> stitchLoops(const std::vector<glm::dvec3>& loopB,
                                        const std::vector<glm::dvec3>& loopA);

// Signed volume of the closed surface (surface A, surface B, the band between loop A and
// loop B), in cubic model units, summed in double precision about the centroid of
// surface A's corners. When objPath is not empty the closed surface is also written there
// as an OBJ file, all three parts flipped when closedSurfaceNeedsFlip says so; nullopt (and
// a log line) when that file cannot be written. The volume is the same whether or not a
// file is written.
std::optional<double> stitchLoopsCalculateVolume(const std::vector<glm::dvec3>& loopB,
                                                 const std::vector<glm::dvec3>& loopA,
                                                 std::vector<TriangleRecord> trianglesA,
                                                 std::vector<TriangleRecord> trianglesB,
                                                 const std::string& objPath);

// Writes surface A, surface B and the band as one OBJ file (no shared vertices, no normals
// or texture coordinates), replacing an existing file. False (and a log line) on failure.
bool writeClosedSurfaceObj(const std::string& objPath, const std::vector<TriangleRecord>& trianglesA,
                           const std::vector<TriangleRecord>& trianglesB,
                           const std::vector<TriangleRecord>& band);

}  // namespace freearea
