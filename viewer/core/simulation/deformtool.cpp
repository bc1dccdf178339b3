/*
 * Grows a region of vertices around a seed and derives a push direction from it, reading the mesh
 * without changing it. The constructor and update() settle `rings` through pickRegion first and
 * ask takeMeanNormal for a direction after that, because meanNormal sums the normals of those
 * bands. `directionSet` picks the source of the direction: while it is false, update() computes
 * the direction anew from the new region; once it is true, only vectors given by the caller change
 * it. pickInjectFaces runs the same walk into local bands.
 */
#include "deformtool.h"

#include <easylogging++.h>

#include <cmath>
#include <unordered_set>

#include "core/mesh/meshoperationcls.h"

namespace {

// Judges the computed length, not the components: a vector so small that its squares underflow to
// 0, or so large that they overflow, is refused as well, since dividing by that length would give
// no unit vector.
bool usable(const glm::vec3& v) {
    const float len = glm::length(v);
    return std::isfinite(len) && len > 0.0f;
}

// Calls visit(n) for each neighbour n of v in the fixed walk order (see the header).
template <class Visit>
void forEachNeighbour(const MeshOperationCls& mesh, uint32_t v, Visit&& visit) {
    if (v >= mesh.vertFaces.size()) return;
    const size_t nv = mesh.verts.size();
    for (int f : mesh.vertFaces[v]) {
        // Besides the placeholder 0, this drops indices beyond the face list, so a stale entry in
        // vertFaces cannot read out of range.
        if (f <= 0 || static_cast<size_t>(f) >= mesh.faces.size()) continue;
        const FaceItem& face = mesh.faces[static_cast<size_t>(f)];
        // Corners may carry a sign; the vertex index is the magnitude.
        const uint32_t c[3] = {static_cast<uint32_t>(std::abs(face.a)), static_cast<uint32_t>(std::abs(face.b)),
                               static_cast<uint32_t>(std::abs(face.c))};
        int k = 0;
        while (k < 3 && c[k] != v) ++k;
        if (k == 3) continue;
        for (int step = 1; step <= 2; ++step) {
            // The modulo wraps round the triangle: for v at k = 2, step 1 gives c[0] and step 2
            // gives c[1].
            const uint32_t n = c[(k + step) % 3];
            if (n != 0 && n != v && n < nv) visit(n);
        }
    }
}

}  // namespace

DeformTool::DeformTool(uint32_t seed, int r, float v, const glm::vec3& dir, int mode, const MeshOperationCls* mesh)
    : seedVertex(seed), radius(r), value(v), mesh_(mesh) {
    // The parameter `mesh` hides the member function of that name here, hence the explicit this->.
    const MeshOperationCls* m = this->mesh();
    if (mode == kPickRegion) {
        if (m)
            pickRegion(*m, seedVertex, radius, rings);
        else
            LOG(ERROR) << "DeformTool: no current model; the region stays empty";
    }
    if (dir == glm::vec3(1.0f, 1.0f, 1.0f)) {
        takeMeanNormal();
    } else if (usable(dir)) {
        direction = dir / std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
        directionSet = true;
    } else {
        LOG(WARNING) << "DeformTool: direction (" << dir.x << ", " << dir.y << ", " << dir.z
                     << ") has no length; the region's mean normal is used";
        takeMeanNormal();
    }
}

const MeshOperationCls* DeformTool::mesh() const {
    if (mesh_) return mesh_;
    return meshHooks().currentModel ? meshHooks().currentModel() : nullptr;
}

void DeformTool::takeMeanNormal() {
    const MeshOperationCls* m = mesh();
    direction = m ? meanNormal(*m, rings, seedVertex) : glm::vec3(0.0f);
    directionSet = false;
}

void DeformTool::setDirection(const glm::vec3& v) {
    if (!usable(v)) {
        LOG(WARNING) << "DeformTool::setDirection: direction (" << v.x << ", " << v.y << ", " << v.z
                     << ") has no length; the tool keeps its direction";
        return;
    }
    direction = v / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    directionSet = true;
}

void DeformTool::update(uint32_t seed, int newRadius, const glm::vec3& newDirection) {
    seedVertex = seed;
    radius = newRadius;
    const MeshOperationCls* m = mesh();
    if (m) {
        pickRegion(*m, seedVertex, radius, rings);
    } else {
        LOG(ERROR) << "DeformTool::update: no current model; the region is emptied";
        rings.clear();
    }
    if (!directionSet)
        takeMeanNormal();
    else if (newDirection != glm::vec3(1.0f, 1.0f, 1.0f))
        setDirection(newDirection);
}

void DeformTool::pickInjectFaces(uint32_t seed, int pickRadius, std::vector<int>& faces) const {
    faces.clear();
    const MeshOperationCls* m = mesh();
    if (!m) {
        LOG(ERROR) << "DeformTool::pickInjectFaces: no current model";
        return;
    }
    // The product is cut, not rounded: radius 5 gives 2.5 and so 2, radius 1 gives 0.
    const int half = static_cast<int>(static_cast<float>(pickRadius) * 0.5f);
    if (half < 1) return;  // radius 1 (or less): no region, no faces
    DeformBands bands;
    pickRegion(*m, seed, half, bands);
    // Incident faces through vertFaces, each once (a hash set: the region is small).
    std::unordered_set<int> seen;
    for (const auto& band : bands)
        for (uint32_t v : band) {
            if (v >= m->vertFaces.size()) continue;
            for (int f : m->vertFaces[v])
                if (f > 0 && static_cast<size_t>(f) < m->faces.size() && seen.insert(f).second) faces.push_back(f);
        }
}

// The direction is not recomputed, even for a mean-normal tool; update() would do that, but it
// also replaces these bands by a fresh pick.
void DeformTool::setRegion(const DeformBands& bands) { rings = bands; }

// Swapping with a temporary releases the memory; clear() would keep the outer vector's capacity.
void DeformTool::clearRegion() { DeformBands().swap(rings); }

void DeformTool::pickRegion(const MeshOperationCls& mesh, uint32_t seed, int radius, DeformBands& bands) {
    bands.clear();
    if (radius < 1) {
        LOG(WARNING) << "DeformTool: radius " << radius << " is below 1; the region is empty";
        return;
    }
    // Sized before the seed is checked, so that a bad seed still leaves `radius` empty bands.
    bands.resize(static_cast<size_t>(radius));
    if (seed >= mesh.verts.size()) {
        LOG(WARNING) << "DeformTool: seed " << seed << " is not a vertex of the model (" << mesh.verts.size()
                     << " vertices); the region is empty";
        return;
    }
    const glm::vec3 s = mesh.verts[seed].vert;
    const float limit = static_cast<float>(radius);
    std::unordered_set<uint32_t> visited;
    visited.insert(seed);
    std::vector<std::vector<uint32_t>> walk{{seed}};
    // `walk` grows inside its own loop. The next ring is collected in a separate vector and
    // appended only after the pass, because push_back may move the rings while walk[r] is being
    // read. A pass that finds nothing new leaves `inside` at 0, so the loop ends on a closed or
    // exhausted surface too.
    for (size_t r = 0; r < walk.size(); ++r) {
        std::vector<uint32_t> next;
        int inside = 0;
        for (uint32_t v : walk[r])
            forEachNeighbour(mesh, v, [&](uint32_t n) {
                if (!visited.insert(n).second) return;
                next.push_back(n);
                if (limit > glm::distance(mesh.verts[n].vert, s)) ++inside;
            });
        walk.push_back(std::move(next));
        if (inside == 0) break;
    }
    for (const auto& ring : walk)
        for (uint32_t v : ring) {
            const float d = glm::distance(mesh.verts[v].vert, s);
            // The comparison also keeps the index in range: with radius 3, d = 2.7 goes to band 2,
            // while d = 3.0 is left out and never indexes band 3.
            if (limit > d) bands[static_cast<size_t>(d)].push_back(v);
        }
}

glm::vec3 DeformTool::meanNormal(const MeshOperationCls& mesh, const DeformBands& bands, uint32_t seed) {
    glm::vec3 sum(0.0f);
    const size_t count = std::min<size_t>(4, bands.size());
    for (size_t k = 0; k < count; ++k)
        for (uint32_t v : bands[k])
            if (v < mesh.verts.size()) sum += mesh.verts[v].norm;
    // The sum is divided by its length, not by the number of vertices, so the count need not be
    // tracked and an empty region simply falls through to the seed's normal.
    if (usable(sum)) return sum / glm::length(sum);
    const glm::vec3 own = seed < mesh.verts.size() ? mesh.verts[seed].norm : glm::vec3(0.0f);
    if (usable(own)) {
        LOG(WARNING) << "DeformTool: the normals around seed " << seed << " cancel; the seed's normal is used";
        return own / glm::length(own);
    }
    LOG(WARNING) << "DeformTool: seed " << seed << " has no usable normal; the direction is zero";
    return glm::vec3(0.0f);
}
