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
#include <glm/glm.hpp>

#include <array>
#include <cstdint>
#include <vector>

struct IsoSurface {
    std::vector<glm::vec3> vertices;
    std::vector<std::array<int32_t, 3>> triangles;
};

IsoSurface extractIsoSurface(const float* values, int nx, int ny, int nz, float level);
