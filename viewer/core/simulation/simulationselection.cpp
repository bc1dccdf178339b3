/*
 * Turns reshaping tools into a list of vertex displacements and derives the tint and the touched
 * faces from that list. buildSimulationMoves reads each tool's current value, so applySideChoice
 * has to run before it for a side choice to show. The colour and face functions then work from the
 * moves alone and can run in either order.
 */
#include "simulationselection.h"

#include <easylogging++.h>

#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "core/mesh/meshoperationcls.h"
#include "deformtool.h"

// For value 1 the weight is about 0.0997 at c = 0, 0.0605 at c = 0.2 and under 0.000001 at c = 1,
// so a tool fades out before its edge.
float simulationWeight(float c, float value) {
    const float k = 1.0f / (0.2f * std::sqrt(6.28318f));
    return std::exp(-c * c / 0.08f) * k / 20.0f * value;
}

std::vector<glm::vec4> buildSimulationMoves(const MeshOperationCls& mesh, const std::vector<DeformTool*>& tools,
                                            SimulationWeighting weighting) {
    std::vector<glm::vec4> moves;
    std::unordered_map<uint32_t, size_t> entryOf;
    for (size_t t = 0; t < tools.size(); ++t) {
        const DeformTool* tool = tools[t];
        // The radius test also protects the division by the radius in Distance weighting.
        if (!tool || tool->radius < 1 || tool->seedVertex >= mesh.verts.size()) {
            LOG(WARNING) << "simulation selection: tool " << t << " has no seed or radius; skipped";
            continue;
        }
        const glm::vec3 seed = mesh.verts[tool->seedVertex].vert;
        const size_t bandCount = tool->rings.size();
        for (size_t j = 0; j < bandCount; ++j) {
            for (uint32_t v : tool->rings[j]) {
                if (v >= mesh.verts.size()) continue;
                float c;
                // With four bands c is 0, 0.25, 0.5 and 0.75, so the outermost band never reaches
                // 1. A tool without bands skips the loop, so the count is not zero here.
                if (weighting == SimulationWeighting::Band)
                    c = float(j) / float(bandCount);
                else
                    c = glm::length(mesh.verts[v].vert - seed) / float(tool->radius);
                const glm::vec3 d = simulationWeight(c, tool->value) * tool->direction;
                // emplace leaves an existing entry alone, so the stored index keeps pointing at
                // the vertex's first record. Adding 0 in x below preserves the vertex index while
                // displacements sum up.
                auto [it, fresh] = entryOf.emplace(v, moves.size());
                if (fresh)
                    moves.emplace_back(float(v), d.x, d.y, d.z);
                else
                    moves[it->second] += glm::vec4(0.0f, d.x, d.y, d.z);
            }
        }
    }
    return moves;
}

bool applySimulationColourWeights(std::vector<VertItem>& verts, const std::vector<glm::vec4>& moves) {
    std::vector<float> m(verts.size(), 0.0f);
    for (const glm::vec4& e : moves) {
        // Written as a negated comparison so that NaN is rejected too, before the cast to an
        // index.
        if (!(e.x >= 0.0f) || size_t(e.x) >= verts.size()) continue;
        m[size_t(e.x)] = glm::length(glm::vec3(e.y, e.z, e.w));
    }
    float lo = std::numeric_limits<float>::max(), hi = std::numeric_limits<float>::lowest();
    for (size_t i = 0; i < verts.size(); ++i) {
        verts[i].color_weight = 0.0f;
        lo = std::min(lo, m[i]);
        hi = std::max(hi, m[i]);
    }
    // Equal magnitudes would make the division below meaningless; the weights are already 0 by
    // then. Otherwise magnitudes 0, 0.5 and 2 become 0, 0.25 and 1.
    if (verts.empty() || !(hi - lo > 0.001f)) return false;
    for (size_t i = 0; i < verts.size(); ++i) verts[i].color_weight = (m[i] - lo) / (hi - lo);
    return true;
}

std::vector<int> simulationFaces(const MeshOperationCls& mesh, const std::vector<glm::vec4>& moves) {
    std::vector<int> faces;
    std::unordered_set<int> seen;
    for (const glm::vec4& e : moves) {
        if (!(e.x >= 0.0f) || size_t(e.x) >= mesh.vertFaces.size()) continue;
        // Neighbouring vertices share faces, so the set drops repeats while the vector keeps the
        // order. Vertices with a zero displacement still bring in their faces.
        for (int f : mesh.vertFaces[size_t(e.x)])
            if (seen.insert(f).second) faces.push_back(f);
    }
    return faces;
}

std::vector<float> sideChoiceValues(const std::vector<float>& stored, int sideChoice) {
    if (sideChoice < 0 || sideChoice > 2) {
        LOG(WARNING) << "side choice " << sideChoice << " is not 0, 1 or 2; both sides kept";
        sideChoice = 0;
    }
    // With an odd count the middle value belongs to the second half: for n = 5, choice 1 keeps
    // values 0-1 and choice 2 keeps 2-4.
    const size_t n = stored.size(), h = n / 2;
    std::vector<float> out = stored;
    for (size_t i = 0; i < n; ++i) {
        if (sideChoice == 1 && i >= h) out[i] = 0.0f;
        if (sideChoice == 2 && i < h) out[i] = 0.0f;
    }
    return out;
}

// Values come from the stored list, not from the tools, so switching sides brings back what an
// earlier choice zeroed. A null tool still uses up its index, which keeps later tools aligned with
// their values.
int applySideChoice(const std::vector<DeformTool*>& tools, const std::vector<float>& stored, int sideChoice) {
    const std::vector<float> values = sideChoiceValues(stored, sideChoice);
    int changed = 0;
    for (size_t i = 0; i < tools.size() && i < values.size(); ++i) {
        if (!tools[i]) continue;
        tools[i]->value = values[i];
        ++changed;
    }
    return changed;
}
