#pragma once
// The surface where a scalar grid crosses a level, as an indexed triangle mesh (marching
// tetrahedra: each cell split into six tetrahedra around its main diagonal, so that
// neighbouring cells meet in the same triangles and the surface has no cracks).
//
// Input: `values` of nx * ny * nz samples, sample (x, y, z) at values[x + nx * (y + ny * z)];
// inside is value >= level. Output: vertices in grid coordinates (sample units, (0, 0, 0)
// the first sample), each vertex shared by the triangles that meet at its cell edge;
// triangles wound counter-clockwise seen from outside (their normals point towards the
// lower values). A surface that reaches the grid's border stays open there.
//
// A coarser surface uses every `step`-th sample along each axis: the samples (step x i,
// step x j, step x k) that lie in the grid, i.e. (n - 1) / step + 1 of them along an axis of
// n. Its vertices are still in the grid's own sample units.
//
// What a surface will take is known before it is built: countIsoSurface walks the same
// cells and tetrahedra without keeping anything and gives the exact number of triangles
// extractIsoSurface makes, and a bound of its vertices.
#include <glm/glm.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

struct IsoSurfaceLimits {
    int step = 1;  // every step-th sample along each axis (values below 1 count as 1)
    // Counting and building stop (overLimit) as soon as more than these would be made.
    int64_t maxTriangles = std::numeric_limits<int64_t>::max();
    int64_t maxVertices = std::numeric_limits<int64_t>::max();
    // Asked once per layer of cells (any thread may make it true); true stops the walk
    // (cancelled).
    std::function<bool()> cancelled;
};

struct IsoSurface {
    std::vector<glm::vec3> vertices;
    std::vector<std::array<int32_t, 3>> triangles;
    bool overLimit = false;  // a limit was reached: nothing is kept
    bool cancelled = false;  // cancelled: nothing is kept
};

struct IsoSurfaceCount {
    int64_t triangles = 0;      // exactly as many as extractIsoSurface makes (with the same step)
    int64_t crossingEdges = 0;  // grid edges whose ends lie on both sides: at least the vertices
    bool overLimit = false;     // stopped once a count passed its limit (the counts so far)
    bool cancelled = false;
};

// The sample counts along an axis of n samples at `step`.
inline int isoSurfaceSamples(int n, int step) { return n < 1 ? 0 : (n - 1) / (step < 1 ? 1 : step) + 1; }

// Counts the triangles and the crossing edges of the level's surface (nothing allocated).
IsoSurfaceCount countIsoSurface(const float* values, int nx, int ny, int nz, float level,
                                const IsoSurfaceLimits& limits = IsoSurfaceLimits());

// Builds the level's surface; empty (with overLimit or cancelled) when a limit is reached or
// the walk is cancelled. `expectedTriangles`, when known (countIsoSurface), is reserved at
// once.
IsoSurface extractIsoSurface(const float* values, int nx, int ny, int nz, float level,
                             const IsoSurfaceLimits& limits = IsoSurfaceLimits(), int64_t expectedTriangles = 0);
