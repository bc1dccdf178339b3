/*
 * Cuts a patch of vertex rings out of a model, deforms a copy of it and can put records back.
 * buildAround fills the local lists, inject pushes the two inner rings while the two outer ones
 * hold still, and writeBack is the step that changes the model's vertices. The model is only
 * pointed to, so it must outlive that step. Targets start from the work positions but volume is
 * measured from the rest positions, so repeated injections without a reset add up.
 */
#include "arapcls.h"

#include <easylogging++.h>

#include <cmath>
#include <unordered_map>

#include "core/geometry/geometryhelpers.h"
#include "arapdeform.h"

bool ArapCls::buildAround(MeshOperationCls& m, int seed, int ringCount, const glm::vec3& dir) {
    // Seed 0 is refused along with negative ones, because vertex 0 of a model is a placeholder.
    if (seed <= 0 || static_cast<size_t>(seed) >= m.verts.size() || ringCount < 0) {
        LOG(ERROR) << "ArapCls: seed " << seed << " is not a vertex of the model";
        return false;
    }
    if (m.vertNeighbors.size() != m.verts.size()) m.buildVertNeighbors();
    std::vector<std::vector<int>> modelRings;
    std::vector<int> outside;
    m.getRingNeighbors(seed, ringCount, modelRings, outside);
    // Clearing after the seed test keeps the earlier region when a seed is refused. It must come
    // before the loop below, which numbers local vertices by the current list size.
    clear();
    model = &m;
    direction = dir;
    std::unordered_map<int, int> local;
    for (const std::vector<int>& ring : modelRings) {
        std::vector<int> localRing;
        for (int v : ring) {
            // The size before the append is the new local index, so the lists must grow together.
            // Rings {57} and {12, 90} give local rings {0} and {1, 2} with regionVertexIds 57, 12,
            // 90.
            const int id = static_cast<int>(regionVertexIds.size());
            local.emplace(v, id);
            regionVertexIds.push_back(v);
            restVertices.push_back(m.verts[static_cast<size_t>(v)]);
            localRing.push_back(id);
        }
        rings.push_back(std::move(localRing));
    }
    for (const FaceItem& f : m.faces) {
        if (f.index <= 0) continue;
        int c[3];
        bool inside = true;
        for (int k = 0; k < 3 && inside; ++k) {
            // The sign of a corner is dropped for the lookup. With the rings above, a face (57,
            // -12, 90) becomes (0, 1, 2), while a face with a corner outside the rings is left
            // out.
            auto it = local.find(std::abs(f[k]));
            inside = it != local.end();
            if (inside) c[k] = it->second;
        }
        if (inside) faces.push_back(FaceItem{c[0], c[1], c[2], f.index});
    }
    workVertices = restVertices;
    return true;
}

glm::vec3 ArapCls::restMeanNormal() const {
    glm::vec3 sum(0.0f);
    for (const VertItem& v : restVertices) sum += v.norm;
    const float length = glm::length(sum);
    // Normals that cancel out leave a length near zero, and dividing by it would give huge or
    // undefined components.
    return length > 1e-6f ? sum / length : glm::vec3(0.0f);
}

bool ArapCls::consistent() const {
    const size_t n = restVertices.size();
    if (regionVertexIds.size() != n || workVertices.size() != n) return false;
    for (const FaceItem& f : faces)
        for (int k = 0; k < 3; ++k)
            if (f[k] < 0 || static_cast<size_t>(f[k]) >= n) return false;
    for (const std::vector<int>& ring : rings)
        for (int v : ring)
            if (v < 0 || static_cast<size_t>(v) >= n) return false;
    return true;
}

ArapCls::InjectResult ArapCls::inject(float k) {
    InjectResult result;
    // Two rings are pushed and two are held, so four keep the groups apart; with three, ring 1
    // would be in both. A region from buildAround therefore needs a ringCount of at least 3.
    if (rings.size() < 4) {
        LOG(INFO) << "injection: " << rings.size() << " rings (4 needed); nothing moved";
        return result;
    }
    if (!consistent()) {
        LOG(ERROR) << "injection: the region lists do not agree; nothing moved";
        return result;
    }
    std::vector<int> handles;
    std::vector<glm::vec3> targets;
    for (int r = 0; r < 2; ++r)
        for (int v : rings[static_cast<size_t>(r)]) {
            handles.push_back(v);
            // The push is k times the length of `direction`: with (0, 0, 1) and k = 2 each handle
            // moves 2 mm along z, and a longer vector moves it further.
            targets.push_back(workVertices[static_cast<size_t>(v)].vert + k * direction);
        }
    std::vector<int> fixed;
    for (size_t r = rings.size() - 2; r < rings.size(); ++r) fixed.insert(fixed.end(), rings[r].begin(), rings[r].end());
    std::vector<VertItem> solved = workVertices;
    if (!arapDeformVertsWithFixed(solved, faces, handles, targets, fixed, kIterations)) {
        LOG(ERROR) << "injection: the deformation solve failed; nothing moved, no volume";
        return result;
    }
    workVertices.swap(solved);
    double volume = 0.0;
    for (const FaceItem& f : faces) {
        const size_t a = static_cast<size_t>(f.a), b = static_cast<size_t>(f.b), c = static_cast<size_t>(f.c);
        volume += prismVolume(restVertices[a].vert, restVertices[b].vert, restVertices[c].vert, workVertices[a].vert,
                              workVertices[b].vert, workVertices[c].vert);
    }
    result.solved = true;
    // The absolute value is taken of the sum, not of each prism, so the sign depends on k alone: a
    // sum of -12.5 gives 12.5 for k = 1 and -12.5 for k = -1.
    result.volume = (k > 0.0f ? 1.0 : -1.0) * std::abs(volume);
    return result;
}

bool ArapCls::writeBack(const std::vector<VertItem>& records) const {
    if (!model || records.size() != regionVertexIds.size()) return false;
    // All ids are tested before the first record is written, so a bad id cannot leave the model
    // half updated.
    for (int id : regionVertexIds)
        if (id < 0 || static_cast<size_t>(id) >= model->verts.size()) return false;
    for (size_t i = 0; i < records.size(); ++i) model->verts[static_cast<size_t>(regionVertexIds[i])] = records[i];
    return true;
}

void ArapCls::clear() {
    model = nullptr;
    restVertices.clear();
    faces.clear();
    regionVertexIds.clear();
    rings.clear();
    direction = glm::vec3(0.0f);
    workVertices.clear();
}
