#include "isosurface.h"

#include <unordered_map>

namespace {

// Cell corners: bit 0 x, bit 1 y, bit 2 z.
// A crossing this close (in edge fractions) to a sample is taken at the sample.
constexpr float kAtSample = 1e-4f;

constexpr int kTetrahedra[6][4] = {{0, 1, 3, 7}, {0, 3, 2, 7}, {0, 2, 6, 7},
                                   {0, 6, 4, 7}, {0, 4, 5, 7}, {0, 5, 1, 7}};

struct Builder {
    const float* values;
    int nx, ny, nz;
    float level;
    IsoSurface out;
    std::unordered_map<uint64_t, int32_t> edgeVertex;

    uint64_t sampleIndex(const glm::ivec3& p) const {
        return uint64_t(p.x) + uint64_t(nx) * (uint64_t(p.y) + uint64_t(ny) * uint64_t(p.z));
    }
    float value(const glm::ivec3& p) const { return values[sampleIndex(p)]; }

    // The vertex where the edge from inside sample a to outside sample b crosses the level.
    // A crossing at a sample itself (a sample at the level) is one vertex for all its edges.
    int32_t crossing(const glm::ivec3& a, const glm::ivec3& b) {
        const uint64_t ia = sampleIndex(a), ib = sampleIndex(b);
        const uint64_t total = uint64_t(nx) * uint64_t(ny) * uint64_t(nz);
        const float va = value(a), vb = value(b);
        float t = va == vb ? 0.5f : (level - va) / (vb - va);
        uint64_t key = ia < ib ? ia * total + ib : ib * total + ia;
        if (t <= kAtSample) {
            t = 0.0f;
            key = ia * total + ia;
        } else if (t >= 1.0f - kAtSample) {
            t = 1.0f;
            key = ib * total + ib;
        }
        const auto found = edgeVertex.find(key);
        if (found != edgeVertex.end()) return found->second;
        out.vertices.push_back(glm::vec3(a) + t * glm::vec3(b - a));
        const int32_t id = int32_t(out.vertices.size() - 1);
        edgeVertex.emplace(key, id);
        return id;
    }

    // One triangle, turned so that its normal points from `inside` towards `outside`; none
    // where two of its corners are one vertex.
    void triangle(int32_t a, int32_t b, int32_t c, const glm::vec3& inside, const glm::vec3& outside) {
        if (a == b || b == c || a == c) return;
        const glm::vec3& pa = out.vertices[size_t(a)];
        const glm::vec3 n = glm::cross(out.vertices[size_t(b)] - pa, out.vertices[size_t(c)] - pa);
        if (glm::dot(n, outside - inside) < 0.0f) std::swap(b, c);
        out.triangles.push_back({a, b, c});
    }

    void tetrahedron(const glm::ivec3 (&p)[4]) {
        int in[4], outs[4], nIn = 0, nOut = 0;
        for (int k = 0; k < 4; ++k) (value(p[k]) >= level ? in[nIn++] : outs[nOut++]) = k;
        if (nIn == 0 || nOut == 0) return;
        glm::vec3 inside(0.0f), outside(0.0f);
        for (int k = 0; k < nIn; ++k) inside += glm::vec3(p[in[k]]);
        for (int k = 0; k < nOut; ++k) outside += glm::vec3(p[outs[k]]);
        inside /= float(nIn);
        outside /= float(nOut);
        if (nIn == 1 || nOut == 1) {
            // One corner apart from the other three: one triangle across its three edges.
            const bool loneInside = nIn == 1;
            const int lone = loneInside ? in[0] : outs[0];
            const int* others = loneInside ? outs : in;
            int32_t v[3];
            for (int k = 0; k < 3; ++k)
                v[k] = loneInside ? crossing(p[lone], p[others[k]]) : crossing(p[others[k]], p[lone]);
            triangle(v[0], v[1], v[2], inside, outside);
            return;
        }
        // Two and two: a quad across the four edges between the pairs.
        const int32_t a = crossing(p[in[0]], p[outs[0]]), b = crossing(p[in[0]], p[outs[1]]);
        const int32_t c = crossing(p[in[1]], p[outs[1]]), d = crossing(p[in[1]], p[outs[0]]);
        triangle(a, b, c, inside, outside);
        triangle(a, c, d, inside, outside);
    }
};

}  // namespace

IsoSurface extractIsoSurface(const float* values, int nx, int ny, int nz, float level) {
    Builder b{values, nx, ny, nz, level, {}, {}};
    if (!values || nx < 2 || ny < 2 || nz < 2) return {};
    for (int z = 0; z + 1 < nz; ++z)
        for (int y = 0; y + 1 < ny; ++y)
            for (int x = 0; x + 1 < nx; ++x) {
                glm::ivec3 corner[8];
                bool anyIn = false, anyOut = false;
                for (int k = 0; k < 8; ++k) {
                    corner[k] = glm::ivec3(x + (k & 1), y + ((k >> 1) & 1), z + ((k >> 2) & 1));
                    (b.value(corner[k]) >= level ? anyIn : anyOut) = true;
                }
                if (!anyIn || !anyOut) continue;
                for (const auto& t : kTetrahedra) {
                    const glm::ivec3 p[4] = {corner[t[0]], corner[t[1]], corner[t[2]], corner[t[3]]};
                    b.tetrahedron(p);
                }
            }
    return std::move(b.out);
}
