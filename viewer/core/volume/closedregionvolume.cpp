#include "closedregionvolume.h"

#include <algorithm>

#include <easylogging++.h>
#include <glm/geometric.hpp>

namespace {

// Faces HoleFillingMesh::build keeps: corners inside the vertex list and all different.
std::vector<RegionFace> validFaces(int n, const std::vector<RegionFace>& faces) {
    std::vector<RegionFace> out;
    out.reserve(faces.size());
    size_t skipped = 0;
    for (const RegionFace& f : faces) {
        const bool inRange = f[0] >= 0 && f[0] < n && f[1] >= 0 && f[1] < n && f[2] >= 0 && f[2] < n;
        if (!inRange || f[0] == f[1] || f[1] == f[2] || f[0] == f[2]) {
            ++skipped;
            continue;
        }
        out.push_back(f);
    }
    if (skipped)
        LOG(WARNING) << "Hole filling: " << skipped << " faces skipped (corner out of range or used twice)";
    return out;
}

// The signed tetrahedra of `faces` about `centre`, added to `volume` in face order.
template <class FaceList, class Corners>
void addTetrahedra(double& volume, const FaceList& faces, const glm::dvec3& centre, Corners corners) {
    for (const auto& f : faces) {
        const auto [p0, p1, p2] = corners(f);
        const glm::dvec3 a = p0 - centre, b = p1 - centre, c = p2 - centre;
        volume += glm::dot(c, glm::cross(a, b)) / 6.0;
    }
}

}  // namespace

std::vector<std::pair<int, int>> boundaryEdgesInFaceOrder(int vertexCount, const std::vector<RegionFace>& faces) {
    // Every edge listed under its smaller vertex with its larger one: an edge is a boundary
    // edge when its pair occurs once in that vertex's short list.
    const size_t n = size_t(std::max(vertexCount, 0));
    std::vector<int> start(n + 1, 0);
    for (const RegionFace& f : faces)
        for (int e = 0; e < 3; ++e) ++start[size_t(std::min(f[size_t(e)], f[size_t((e + 1) % 3)])) + 1];
    for (size_t i = 0; i < n; ++i) start[i + 1] += start[i];
    std::vector<int> larger(static_cast<size_t>(start[n]));
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (const RegionFace& f : faces)
        for (int e = 0; e < 3; ++e) {
            const int p = f[size_t(e)], q = f[size_t((e + 1) % 3)];
            larger[size_t(fill[size_t(std::min(p, q))]++)] = std::max(p, q);
        }
    std::vector<std::pair<int, int>> edges;
    for (const RegionFace& f : faces)
        for (int e = 0; e < 3; ++e) {
            const int p = f[size_t(e)], q = f[size_t((e + 1) % 3)];
            const int lo = std::min(p, q), hi = std::max(p, q);
            const int* first = larger.data() + start[size_t(lo)];
            const int* last = larger.data() + start[size_t(lo) + 1];
            if (std::count(first, last, hi) == 1) edges.emplace_back(p, q);
        }
    return edges;
}

double closedRegionVolume(const std::vector<glm::dvec3>& verts, const std::vector<RegionFace>& faces,
                          const HoleFillingParams& params, HoleFillingReport* report) {
    const int n = int(verts.size());
    const std::vector<RegionFace> region = validFaces(n, faces);
    const std::vector<std::vector<int>> loops =
        HoleFillingMesh::loopsFromBoundaryEdges(boundaryEdgesInFaceOrder(n, region));

    // The filling mesh: every vertex (so that ids, and with them every sum of the filling,
    // stay those of the whole region) but only the faces that touch a loop, in region order:
    // a loop vertex thereby has all its faces and neighbours, in the same order.
    std::vector<char> onLoop(size_t(n), 0);
    for (const std::vector<int>& loop : loops)
        for (int v : loop) onLoop[size_t(v)] = 1;
    HoleFillingMesh band;
    band.vertices.reserve(size_t(n));
    for (const glm::dvec3& p : verts) band.addVertex(p.x, p.y, p.z);
    for (const RegionFace& f : region)
        if (onLoop[size_t(f[0])] || onLoop[size_t(f[1])] || onLoop[size_t(f[2])]) band.addFace(f[0], f[1], f[2]);
    const size_t bandFaces = band.faces.size();
    const HoleFillingReport done = band.fillLoops(loops, params);
    if (report) *report = done;

    // Apex of all tetrahedra: the centroid of the closed surface's vertices (region
    // vertices in id order, then the patch vertices that were attached).
    std::vector<char> used(size_t(n), 0);
    for (const RegionFace& f : region) used[size_t(f[0])] = used[size_t(f[1])] = used[size_t(f[2])] = 1;
    glm::dvec3 centre(0.0);
    size_t count = 0;
    for (int v = 0; v < n; ++v)
        if (used[size_t(v)]) {
            centre += verts[size_t(v)];
            ++count;
        }
    for (size_t v = size_t(n); v < band.vertices.size(); ++v)
        if (!band.vertices[v].faces.empty()) {
            centre += band.vertices[v].position;
            ++count;
        }
    if (count) centre /= double(count);

    double volume = 0.0;
    addTetrahedra(volume, region, centre, [&](const RegionFace& f) {
        return std::array<glm::dvec3, 3>{verts[size_t(f[0])], verts[size_t(f[1])], verts[size_t(f[2])]};
    });
    const std::vector<HoleFace> patch(band.faces.begin() + long(bandFaces), band.faces.end());
    addTetrahedra(volume, patch, centre, [&](const HoleFace& f) {
        return std::array<glm::dvec3, 3>{band.vertices[size_t(f.t0)].position, band.vertices[size_t(f.t1)].position,
                                         band.vertices[size_t(f.t2)].position};
    });
    return volume;
}

double closedRegionVolumeWholeMesh(const std::vector<glm::dvec3>& verts, const std::vector<RegionFace>& faces,
                                   const HoleFillingParams& params, HoleFillingReport* report) {
    HoleFillingMesh mesh;
    mesh.build(verts, faces);
    const HoleFillingReport done = mesh.fillAllHoles(params);
    if (report) *report = done;
    glm::dvec3 centre(0.0);
    size_t used = 0;
    for (const HoleVertex& v : mesh.vertices)
        if (!v.faces.empty()) {
            centre += v.position;
            ++used;
        }
    if (used) centre /= double(used);
    double volume = 0.0;
    addTetrahedra(volume, mesh.faces, centre, [&](const HoleFace& f) {
        return std::array<glm::dvec3, 3>{mesh.vertices[size_t(f.t0)].position, mesh.vertices[size_t(f.t1)].position,
                                         mesh.vertices[size_t(f.t2)].position};
    });
    return volume;
}
