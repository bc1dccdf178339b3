#include "isosurface.h"

#include <algorithm>
#include <unordered_map>

namespace {

// Cell corners: bit 0 x, bit 1 y, bit 2 z.
// A crossing this close (in edge fractions) to a sample is taken at the sample.
constexpr float kAtSample = 1e-4f;

constexpr int kTetrahedra[6][4] = {{0, 1, 3, 7}, {0, 3, 2, 7}, {0, 2, 6, 7},
                                   {0, 6, 4, 7}, {0, 4, 5, 7}, {0, 5, 1, 7}};

// The samples walked: every step-th one of the grid, addressed by their own (coarse)
// coordinates.
struct Grid {
    const float* values;
    int nx, ny;
    int step;
    int cx, cy, cz;
    float level;

    Grid(const float* v, int nx_, int ny_, int nz_, float level_, int step_)
        : values(v), nx(nx_), ny(ny_), step(std::max(step_, 1)), level(level_) {
        cx = isoSurfaceSamples(nx_, step);
        cy = isoSurfaceSamples(ny_, step);
        cz = isoSurfaceSamples(nz_, step);
    }
    bool walkable() const { return values && cx >= 2 && cy >= 2 && cz >= 2; }
    uint64_t total() const { return uint64_t(cx) * uint64_t(cy) * uint64_t(cz); }
    uint64_t index(const glm::ivec3& p) const {
        return uint64_t(p.x) + uint64_t(cx) * (uint64_t(p.y) + uint64_t(cy) * uint64_t(p.z));
    }
    float value(const glm::ivec3& p) const {
        const uint64_t s = uint64_t(step);
        return values[uint64_t(p.x) * s + uint64_t(nx) * (uint64_t(p.y) * s + uint64_t(ny) * uint64_t(p.z) * s)];
    }
    bool cancelled(const IsoSurfaceLimits& limits) const { return limits.cancelled && limits.cancelled(); }
};

// Where the edge from inside sample a (value va) to outside sample b (vb) crosses the level:
// the edge fraction t and the key that names the vertex. A crossing at a sample itself (a
// sample at the level) is one vertex for all its edges.
struct Crossing {
    uint64_t key;
    float t;
};
Crossing crossingOf(const Grid& g, const glm::ivec3& a, const glm::ivec3& b, float va, float vb) {
    const uint64_t ia = g.index(a), ib = g.index(b), total = g.total();
    Crossing c{ia < ib ? ia * total + ib : ib * total + ia, va == vb ? 0.5f : (g.level - va) / (vb - va)};
    if (c.t <= kAtSample) {
        c.t = 0.0f;
        c.key = ia * total + ia;
    } else if (c.t >= 1.0f - kAtSample) {
        c.t = 1.0f;
        c.key = ib * total + ib;
    }
    return c;
}

// The triangles of one tetrahedron (corners p with values v): vertex(inside, outside)
// names the vertex of an edge's crossing, emit(a, b, c, inside, outside) takes a triangle
// whose three vertices differ (none where two of its corners are one vertex), with the
// centres of its inside and outside corners for its winding.
template <class Vertex, class Emit>
void walkTetrahedron(const glm::ivec3 (&p)[4], const float (&v)[4], float level, Vertex&& vertex, Emit&& emit) {
    int in[4], outs[4], nIn = 0, nOut = 0;
    for (int k = 0; k < 4; ++k) (v[k] >= level ? in[nIn++] : outs[nOut++]) = k;
    if (nIn == 0 || nOut == 0) return;
    const auto triangle = [&](auto a, auto b, auto c) {
        if (a == b || b == c || a == c) return;
        glm::vec3 inside(0.0f), outside(0.0f);
        for (int k = 0; k < nIn; ++k) inside += glm::vec3(p[in[k]]);
        for (int k = 0; k < nOut; ++k) outside += glm::vec3(p[outs[k]]);
        emit(a, b, c, inside / float(nIn), outside / float(nOut));
    };
    if (nIn == 1 || nOut == 1) {
        // One corner apart from the other three: one triangle across its three edges.
        const bool loneInside = nIn == 1;
        const int lone = loneInside ? in[0] : outs[0];
        const int* others = loneInside ? outs : in;
        const auto v0 = loneInside ? vertex(lone, others[0]) : vertex(others[0], lone);
        const auto v1 = loneInside ? vertex(lone, others[1]) : vertex(others[1], lone);
        const auto v2 = loneInside ? vertex(lone, others[2]) : vertex(others[2], lone);
        triangle(v0, v1, v2);
        return;
    }
    // Two and two: a quad across the four edges between the pairs.
    const auto a = vertex(in[0], outs[0]), b = vertex(in[0], outs[1]);
    const auto c = vertex(in[1], outs[1]), d = vertex(in[1], outs[0]);
    triangle(a, b, c);
    triangle(a, c, d);
}

// The eight corners of the cell at `base` and their values.
void cellCorners(const Grid& g, const glm::ivec3& base, glm::ivec3 (&corner)[8], float (&value)[8]) {
    for (int k = 0; k < 8; ++k) {
        corner[k] = base + glm::ivec3(k & 1, (k >> 1) & 1, (k >> 2) & 1);
        value[k] = g.value(corner[k]);
    }
}

// Calls tetrahedron(p, v) for the six tetrahedra of the cell.
template <class Tetrahedron>
void cellTetrahedra(const glm::ivec3 (&corner)[8], const float (&value)[8], Tetrahedron&& tetrahedron) {
    for (const auto& t : kTetrahedra) {
        const glm::ivec3 p[4] = {corner[t[0]], corner[t[1]], corner[t[2]], corner[t[3]]};
        const float v[4] = {value[t[0]], value[t[1]], value[t[2]], value[t[3]]};
        tetrahedron(p, v);
    }
}

bool straddles(const float (&value)[8], float level) {
    bool anyIn = false, anyOut = false;
    for (float v : value) (v >= level ? anyIn : anyOut) = true;
    return anyIn && anyOut;
}

struct Builder {
    const Grid& grid;
    IsoSurface out;
    std::unordered_map<uint64_t, int32_t> edgeVertex;

    int32_t crossing(const glm::ivec3& a, const glm::ivec3& b, float va, float vb) {
        const Crossing c = crossingOf(grid, a, b, va, vb);
        const auto found = edgeVertex.find(c.key);
        if (found != edgeVertex.end()) return found->second;
        out.vertices.push_back(glm::vec3(a) + c.t * glm::vec3(b - a));
        const int32_t id = int32_t(out.vertices.size() - 1);
        edgeVertex.emplace(c.key, id);
        return id;
    }

    // One triangle, turned so that its normal points from `inside` towards `outside`.
    void triangle(int32_t a, int32_t b, int32_t c, const glm::vec3& inside, const glm::vec3& outside) {
        const glm::vec3& pa = out.vertices[size_t(a)];
        const glm::vec3 n = glm::cross(out.vertices[size_t(b)] - pa, out.vertices[size_t(c)] - pa);
        if (glm::dot(n, outside - inside) < 0.0f) std::swap(b, c);
        out.triangles.push_back({a, b, c});
    }
};

}  // namespace

IsoSurfaceCount countIsoSurface(const float* values, int nx, int ny, int nz, float level, const IsoSurfaceLimits& limits) {
    IsoSurfaceCount count;
    const Grid g(values, nx, ny, nz, level, limits.step);
    if (!g.walkable()) return count;
    static const glm::ivec3 kEdges[7] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
    for (int z = 0; z < g.cz; ++z) {
        if (g.cancelled(limits)) {
            count.cancelled = true;
            return count;
        }
        for (int y = 0; y < g.cy; ++y) {
            for (int x = 0; x < g.cx; ++x) {
                const glm::ivec3 base(x, y, z);
                if (x + 1 < g.cx && y + 1 < g.cy && z + 1 < g.cz) {
                    // A whole cell: its corners 1 to 7 are the far ends of the seven edges
                    // that start at corner 0 (the edges of the tetrahedra, each counted once,
                    // at its lower end).
                    glm::ivec3 corner[8];
                    float value[8];
                    cellCorners(g, base, corner, value);
                    const bool in0 = value[0] >= level;
                    for (int k = 1; k < 8; ++k) count.crossingEdges += (value[k] >= level) != in0;
                    if (!straddles(value, level)) continue;
                    cellTetrahedra(corner, value, [&](const glm::ivec3(&p)[4], const float(&v)[4]) {
                        walkTetrahedron(
                            p, v, level, [&](int a, int b) { return crossingOf(g, p[a], p[b], v[a], v[b]).key; },
                            [&](uint64_t, uint64_t, uint64_t, const glm::vec3&, const glm::vec3&) { ++count.triangles; });
                    });
                    continue;
                }
                // On the last layer, row or column: the edges that lie in the grid.
                const bool in0 = g.value(base) >= level;
                for (const glm::ivec3& d : kEdges) {
                    const glm::ivec3 q = base + d;
                    if (q.x < g.cx && q.y < g.cy && q.z < g.cz) count.crossingEdges += (g.value(q) >= level) != in0;
                }
            }
            if (count.triangles > limits.maxTriangles || count.crossingEdges > limits.maxVertices) {
                count.overLimit = true;
                return count;
            }
        }
    }
    return count;
}

IsoSurface extractIsoSurface(const float* values, int nx, int ny, int nz, float level, const IsoSurfaceLimits& limits,
                             int64_t expectedTriangles) {
    const Grid g(values, nx, ny, nz, level, limits.step);
    if (!g.walkable()) return {};
    // Vertex ids are 32-bit: a larger surface is over the limit, whatever the caller allows.
    const int64_t maxVertices = std::min<int64_t>(limits.maxVertices, std::numeric_limits<int32_t>::max());
    const int64_t maxTriangles = std::min<int64_t>(limits.maxTriangles, std::numeric_limits<int32_t>::max());
    const auto stopped = [](bool overLimit, bool cancelled) {
        IsoSurface none;
        none.overLimit = overLimit;
        none.cancelled = cancelled;
        return none;
    };
    if (expectedTriangles > maxTriangles) return stopped(true, false);
    Builder b{g, {}, {}};
    if (expectedTriangles > 0) b.out.triangles.reserve(size_t(expectedTriangles));
    for (int z = 0; z + 1 < g.cz; ++z) {
        if (g.cancelled(limits)) return stopped(false, true);
        for (int y = 0; y + 1 < g.cy; ++y) {
            for (int x = 0; x + 1 < g.cx; ++x) {
                glm::ivec3 corner[8];
                float value[8];
                cellCorners(g, glm::ivec3(x, y, z), corner, value);
                if (!straddles(value, level)) continue;
                cellTetrahedra(corner, value, [&](const glm::ivec3(&p)[4], const float(&v)[4]) {
                    walkTetrahedron(
                        p, v, level, [&](int a, int c) { return b.crossing(p[a], p[c], v[a], v[c]); },
                        [&](int32_t i, int32_t j, int32_t k, const glm::vec3& inside, const glm::vec3& outside) {
                            b.triangle(i, j, k, inside, outside);
                        });
                });
            }
            if (int64_t(b.out.triangles.size()) > maxTriangles || int64_t(b.out.vertices.size()) > maxVertices)
                return stopped(true, false);
        }
    }
    if (g.step > 1)
        for (glm::vec3& v : b.out.vertices) v *= float(g.step);
    return std::move(b.out);
}
