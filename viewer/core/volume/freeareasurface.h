#pragma once
// The closed surface between two region surfaces and its signed volume.
//
// The same painted region, cut out of two registered scans, gives two open surfaces with
// roughly the same rims. Every rim loop of each is traced (findBoundaryLoops; a ring has two,
// a region whose rim touches itself at a vertex may have several), each loop of one surface
// is joined to its counterpart on the other by a band of triangles (closeBetweenRims), and
// the two surfaces and the bands enclose the volume that a treatment added or removed. When
// the rims cannot be joined so that every rim edge is used, nothing is measured.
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
    std::vector<glm::dvec3> loop;                // the longest rim loop, in walking order
    std::vector<std::vector<glm::dvec3>> loops;  // every rim loop, longest first (the first is `loop`)
    std::vector<bool> loopFollowsWinding;        // per loop of `loops`
    std::vector<TriangleRecord> triangles;       // one record per face, in face order
    bool followsWinding = false;                 // `loop` runs with the winding of its faces
    int boundaryEdges = 0;                       // edges used by one face only
    int edgesWalked = 0;                         // boundary edges on closed loops
    bool accepted = false;                       // every boundary edge lies on one closed loop
    std::string problem;                         // why not (English, for the log); empty when accepted
};

// Every rim loop of an open surface (faces index `vertices`; faces with a corner out of
// range are skipped). A loop starts along a boundary edge in its face's winding; at the end
// vertex v of an edge the walk turns about v through the region's faces, in their order
// around v, to the next boundary edge. So where the rim touches itself at a vertex (a
// pinch: several fans of faces meet only at v) the walk stays on the fan it came along and
// every boundary edge is walked exactly once: a figure-eight region gives its two lobes,
// a ring its outer and inner rim. `accepted` is false (with `problem` said) when an edge
// is shared by more than two faces, a walk does not close, or the region has no rim.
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

// The closed surface between two region surfaces, from their traced rims: every loop of A
// is joined to the loop of B that runs nearest to it (mean closest-point distance both
// ways, nearest pairs first) by a band (alignLoops, stitchLoops); a loop left without a
// partner, the rim of a hole that only one scan has, is closed by a fan about its centre
// when it holds at most a third of its surface's rim edges. The volume is summed in double
// precision about the centroid of surface A's corners. Refused (nothing measured, `problem`
// said) when either surface's rim was not accepted or a long loop has no partner. When
// objPath is not empty the closed surface is written there (writeClosedSurfaceObj) in the
// orientation closedSurfaceNeedsFlip gives; a file that cannot be written leaves `volume`
// empty with `refused` false.
struct ClosedSurfaceResult {
    std::optional<double> volume;  // cubic model units, signed as stitchLoopsCalculateVolume's
    bool refused = false;          // the rims could not be joined into a closed surface
    std::string problem;           // English, for the log
    int pairedLoops = 0;
    int cappedLoops = 0;
};
ClosedSurfaceResult closeBetweenRims(const BoundaryLoopResult& a, const BoundaryLoopResult& b,
                                     const std::string& objPath);

// Writes surface A, surface B and the band as one OBJ file, replacing an existing file, as a
// surface a 3D-print program accepts: corners at the same position are one vertex, band
// triangles without area (where the rims coincide) and pairs of faces where the two
// surfaces coincide (the same corners, opposite directions) are left out, and a vertex
// where the surface touches itself gets one copy per fan of faces around it, so that every
// edge of a closed surface has exactly two faces. What is left out encloses no volume: the
// file's volume is the one measured. No normals or texture coordinates. False (and a log
// line) on failure.
bool writeClosedSurfaceObj(const std::string& objPath, const std::vector<TriangleRecord>& trianglesA,
                           const std::vector<TriangleRecord>& trianglesB,
                           const std::vector<TriangleRecord>& band);

}  // namespace freearea
