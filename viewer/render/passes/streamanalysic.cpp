/*
 * Adds up the measured values of the connected surface patch nearest to the viewer. Each record
 * names a face, and faces that share a vertex are joined into one patch by union-find over vertex
 * indices. calValue fetches the records and valueOfRecords groups, chooses and sums them. Both
 * rebuild the members parent and records, which find relies on.
 */
#include "streamanalysic.h"

#include <easylogging++.h>

#include <cstdlib>

#include "core/mesh/meshoperationcls.h"
#include "render/scene/renderhubs.h"
#include "streamhubs.h"

// Returns the vertex that stands for v's patch. v must already be a key of parent, because looking
// up a missing key would insert it with value 0. For the chain 5 to 7 to 9 it returns 9 and links
// 5 directly to 9.
int streamAnalysic::find(int v) {
    int root = v;
    while (parent[root] != root) root = parent[root];
    while (parent[v] != root) {  // path compression
        const int next = parent[v];
        parent[v] = root;
        v = next;
    }
    return root;
}

float streamAnalysic::calValue(MeshOperationCls* model) {
    if (!model) model = getRenderHubs()->currentModel();
    streamHubs* streams = getStreamHubs();
    const int n = streams->writtenCounts[3];
    // Cleared before the early returns, so a result of 0 does not leave the previous call's
    // patches behind.
    parent.clear();
    records.clear();
    if (n <= 0) return 0.0f;
    if (!model) {
        LOG(ERROR) << "calValue: no model";
        return 0.0f;
    }
    std::vector<glm::vec3> measured;
    if (!streams->readMeasureRecords(n, measured)) return 0.0f;
    return valueOfRecords(*model, measured);
}

float streamAnalysic::valueOfRecords(const MeshOperationCls& model, const std::vector<glm::vec3>& measured) {
    parent.clear();
    records.clear();
    records.reserve(measured.size());
    std::vector<glm::ivec3> corners;
    corners.reserve(measured.size());
    std::size_t skipped = 0;
    for (const glm::vec3& r : measured) {
        // A record holds the face id in x, the value to sum in y and the world z in z.
        const long face = static_cast<long>(r.x);
        bool ok = face >= 0 && static_cast<std::size_t>(face) < model.faces.size();
        glm::ivec3 c(0);
        if (ok) {
            const FaceItem& f = model.faces[static_cast<std::size_t>(face)];
            for (int k = 0; k < 3; ++k) {
                c[k] = std::abs(f[k]);
                ok = ok && static_cast<std::size_t>(c[k]) < model.verts.size();
            }
        }
        if (!ok) {
            ++skipped;
            continue;
        }
        // A placeholder face (three times the same vertex, like face 0) has no surface: it
        // must not become the nearest patch of a selection.
        if (c[0] == c[1] && c[1] == c[2]) continue;
        // records and corners grow together, so index i means the same face in both.
        records.push_back(r);
        corners.push_back(c);
    }
    if (skipped)
        LOG(ERROR) << "calValue: " << skipped << " of " << measured.size()
                   << " measure records name no face of the model; they are skipped";

    for (const glm::ivec3& c : corners)
        for (int k = 0; k < 3; ++k) parent.emplace(c[k], c[k]);
    // Faces (1,2,3) and (3,4,5) share vertex 3: the first links 1 and 3 to 2, the second links 2
    // and 5 to 4, and all five end at root 4.
    for (const glm::ivec3& c : corners) {
        const int rb = find(c[1]);
        parent[find(c[0])] = rb;
        parent[find(c[2])] = find(c[1]);
    }
    // Distance along the view axis: the camera looks along -z (render/scene/camera.h), so the
    // record with the largest world z is the nearest; -z orders the records by nearness.
    auto viewDepth = [](const glm::vec3& r) { return -r.z; };
    std::unordered_map<int, float> nearest;  // root -> smallest view depth
    for (std::size_t i = 0; i < records.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            const int root = find(corners[i][k]);
            auto it = nearest.find(root);
            if (it == nearest.end())
                nearest.emplace(root, viewDepth(records[i]));
            else if (viewDepth(records[i]) < it->second)
                it->second = viewDepth(records[i]);
        }
    // No vertex index is negative, so if nothing is chosen -1 matches no root and the sum is 0.
    int chosen = -1;
    float best = 1e12f;
    for (std::size_t i = 0; i < records.size(); ++i) {  // record order: ties keep the first
        const int root = find(corners[i][0]);
        const float depth = nearest[root];
        if (depth < best) {
            best = depth;
            chosen = root;
        }
    }
    // With values 2 and 3 on a patch whose largest z is 5, and 10 on another at z 4, the depths
    // are -5 and -4 and the result is 5.
    double sum = 0.0;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (find(corners[i][0]) == chosen) sum += records[i].y;
    return static_cast<float>(sum);
}
