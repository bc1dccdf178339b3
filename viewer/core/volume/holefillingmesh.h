#pragma once
// A small triangle mesh whose one job is to close every boundary loop of the surface it
// holds (the rim of a cut-out region and any hole inside it).
//
// Each loop is closed by a patch built in stages:
//   1. a triangulation of the loop that minimises a summed triangle area (dynamic
//      programming over spans of the loop);
//   2. refinement: vertices are inserted at triangle centroids until the patch is about as
//      dense as the surface around the loop (density factor 0.55), with circumcircle edge
//      swaps after every round;
//   3. attachment: every patch triangle is wound against the face it shares an edge with,
//      so the closed surface is consistently wound;
//   4. fairing (optional): the inserted vertices are moved to the solution of a membrane
//      (Laplacian) or thin-plate (bi-Laplacian) system; the loop and every other vertex of
//      the surface stay where they are.
//
// Positions are model coordinates (mm for scans), kept in double precision. Ids are places
// in the lists; apart from clear(), records are only appended, so ids never change.
// One thread at a time; no shared state.
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

struct HoleVertex {
    glm::dvec3 position{0.0};
    int id = 0;                  // place in HoleFillingMesh::vertices
    std::vector<int> neighbours; // linked vertices, each once, in link order
    std::vector<int> faces;      // faces using the vertex, in the order they were added
    std::vector<int> edges;      // edge records ending at the vertex
};

struct HoleFace {
    int id = 0;
    int t0 = 0, t1 = 0, t2 = 0;  // winding order
};

struct HoleEdge {
    int id = 0;
    int a = 0, b = 0;            // one record per linked vertex pair
};

// How the inserted vertices of a patch are moved after attaching.
enum class HoleFairing {
    None,       // left where the refinement put them (on the triangulation)
    Membrane,   // uniform Laplacian = 0: a planar loop gives a planar patch
    ThinPlate,  // uniform bi-Laplacian = 0: the patch continues the surface's curvature
};

struct HoleFillingParams {
    double densityFactor = 0.55;       // a triangle is split when factor * |centroid - v|
                                       // exceeds both its scale and v's scale
    bool refine = true;                // false: the triangulation alone
    int maxRefineRounds = 40;          // split rounds per hole
    int maxRepeatedSweeps = 20;        // sweeps that repeat their predecessor's swap count
    int maxSweepsPerRound = 200;       // relaxation sweeps per round, in all
    int maxPatchTriangles = 2000000;   // refinement stops before a patch grows beyond this
    int maxTriangulatedLoop = 2000;    // longer loops are closed by a fan around their
                                       // centroid (the area triangulation is O(n^3))
    HoleFairing fairing = HoleFairing::ThinPlate;   // every loop, except a rim (below)
    // The longest loop (by length) is the rim of a region cut out of a surface: a cut, not
    // missing surface. The cap volume closes it as a membrane, so a planar rim gets a
    // planar lid.
    bool longestLoopIsRim = false;
    HoleFairing rimFairing = HoleFairing::Membrane;
};

// What fillAllHoles did, for logs and tests.
struct HoleFillingReport {
    int loops = 0;                     // loops found (3 or more vertices)
    int skippedLoops = 0;              // loops of fewer than 3 vertices, or unclosed walks
    int filledLoops = 0;
    int insertedVertices = 0;
    int attachedFaces = 0;
    int unattachedTriangles = 0;       // patch triangles no pass could attach (dropped)
    int faredLoops = 0;
    int fairingFailures = 0;           // solver failures (patch left as triangulated)
    int cappedSweeps = 0;              // refinement rounds whose sweeps hit the cap
    int fanFilledLoops = 0;            // loops too long for the area triangulation
};

class HoleFillingMesh {
public:
    using Triangle = std::array<int, 3>;

    std::vector<HoleVertex> vertices;
    std::vector<HoleFace> faces;
    std::vector<HoleEdge> edges;

    HoleFillingMesh() = default;

    // ------------------------------------------------------------ building

    // Appends a vertex with id = vertex count and no links.
    int addVertex(double x, double y, double z);
    // Appends a face (id = face count), records it at its three vertices, links the pairs
    // (t0, t1), (t0, t2), (t1, t2) and makes an edge record for each new pair.
    int addFace(int t0, int t1, int t2);
    // True when b is already a neighbour of a; otherwise links a and b and returns false.
    bool linkVertices(int a, int b);
    // Appends an edge record and lists it at a and b.
    int addEdge(int a, int b);
    // clear(), then every position (model coordinates) and every face (three indices into
    // `positions`, any winding consistent over the surface). Faces with a corner outside
    // the position list are skipped (logged).
    void build(const std::vector<glm::dvec3>& positions, const std::vector<Triangle>& faces);
    void clear();

    // ------------------------------------------------------------ filling

    // Closes every boundary loop present at the call (loops are extracted once, before any
    // patch is added). Afterwards `faces` holds the built faces followed, loop by loop, by
    // the attached patch faces; `vertices` holds the inserted vertices after the built ones.
    HoleFillingReport fillAllHoles(const HoleFillingParams& params = {});

    // Boundary loops of `faceList` (ids into `vertices`): each loop lists the vertices of
    // one closed chain of boundary edges (edges of one face only), running against the
    // winding of the faces that border it. A boundary that touches itself at a vertex is
    // split there into simple loops. Loops of fewer than three vertices are dropped.
    std::vector<std::vector<int>> extractBoundaryLoops(const std::vector<HoleFace>& faceList) const;
    // The same loops from the boundary edges alone: every edge (from, to) as its face walks
    // it, in face order and, within a face, in the order (t0, t1), (t1, t2), (t2, t0).
    static std::vector<std::vector<int>> loopsFromBoundaryEdges(
        const std::vector<std::pair<int, int>>& boundary);
    // Closes the given loops in order, as fillAllHoles closes the loops it extracts (the
    // longest one is the rim when params.longestLoopIsRim). Each loop needs the faces
    // around its vertices only: a mesh that holds just the faces touching the loops fills
    // them exactly as the whole surface would.
    HoleFillingReport fillLoops(const std::vector<std::vector<int>>& loops, const HoleFillingParams& params);

    // Closes one loop (vertex ids, closed from the last back to the first). `fairing` says
    // how the inserted vertices are placed. Returns false when the loop has fewer than 3
    // vertices or no patch triangle could be attached.
    bool fillHole(const std::vector<int>& loop, const HoleFillingParams& params,
                  HoleFairing fairing, HoleFillingReport* report = nullptr);

    // Half the length of (p1 - p0) x (p2 - p0), double precision.
    double triangleArea(int v0, int v1, int v2) const;

    // Swap test for the edge A-B with the opposite vertices C and D: false when |C - D| >
    // |A - B|; otherwise true when D, projected into the plane of A, B, C, lies inside or
    // on the circle through A, B, C (or the test is not a number).
    static bool shouldSwapEdge(const glm::dvec3& a, const glm::dvec3& b, const glm::dvec3& c,
                               const glm::dvec3& d);

    // Least-area triangulation of a polygon given as positions (closed from the last back
    // to the first). Returns triangles of loop indices (i, m, k), i < m < k, in the order
    // they are traced: the first stands on the closing edge (n-1, 0). A triangle with
    // k - i = 2 adds no weight; every other adds its area. Fewer than 3 points: empty.
    static std::vector<Triangle> triangulateLoop(const std::vector<glm::dvec3>& loop);

    // Number of faces that contain the directed edge u -> v.
    int countDirectedEdge(int u, int v) const;
};
