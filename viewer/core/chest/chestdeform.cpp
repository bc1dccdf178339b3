/*
 * Reshapes the chest surface in two independent ways. chestPresetPlan only turns a preset into
 * numbers, a radius and one direction per tool, and touches no model. chestLift edits the mesh
 * itself: it picks a ring of handle vertices around a landmark, hands their shifted targets and
 * the fixed outer vertices to the ARAP solver, then refreshes the normals and marks the model
 * dirty.
 */
#include "chestdeform.h"

#include <easylogging++.h>

#include "core/deformation/arapdeform.h"
#include "core/mesh/meshoperationcls.h"

ChestPresetPlan chestPresetPlan(ChestPreset preset, const glm::mat3& frame) {
    ChestPresetPlan plan;
    switch (preset) {
    case ChestPreset::Up:
        plan.radius = 180;
        plan.meanNormal = false;
        plan.direction0 = -frame[1];
        plan.direction1 = -frame[1];
        break;
    case ChestPreset::Mid:
        plan.radius = 180;
        plan.meanNormal = false;
        plan.direction0 = frame[0];
        plan.direction1 = -frame[0];
        break;
    case ChestPreset::NippleCorrection:
        plan.radius = 6;
        // With meanNormal set, both directions keep their zero defaults, so a caller has to test
        // the flag before using them.
        plan.meanNormal = true;
        break;
    }
    return plan;
}

ChestLiftResult chestLift(MeshOperationCls& m, int seed, const glm::vec3& depthAxis, float height, int ringCount,
                          int handleRing, int iterations) {
    ChestLiftResult r;
    r.seed = seed;
    if (seed <= 0 || static_cast<size_t>(seed) >= m.verts.size()) {
        LOG(ERROR) << "chest lift refused: landmark 1 is " << (seed == 0 ? "not set" : "not a vertex of the model")
                   << " (vertex " << seed << ")";
        return r;
    }
    std::vector<std::vector<int>> rings;
    m.getRingNeighbors(seed, ringCount, rings, r.fixed);
    // A handleRing outside the rings found leaves handles empty, which the next test reports as an
    // unchanged surface.
    if (handleRing >= 0 && static_cast<size_t>(handleRing) < rings.size()) r.handles = rings[static_cast<size_t>(handleRing)];
    if (r.handles.empty()) {
        LOG(INFO) << "chest lift: no vertex " << handleRing << " rings from vertex " << seed << "; surface unchanged";
        return r;
    }
    std::vector<glm::vec3> targets;
    targets.reserve(r.handles.size());
    // Targets are built in the order of r.handles, because the solver pairs the two lists by
    // index.
    for (int v : r.handles) targets.push_back(m.verts[static_cast<size_t>(v)].vert + height * depthAxis);
    if (!arapDeformVerts(m, r.handles, targets, r.fixed, iterations)) {
        LOG(ERROR) << "chest lift: the deformation could not be solved; surface unchanged";
        return r;
    }
    // The normals depend on the solved positions, so they are recomputed only after a successful
    // solve.
    m.updateVertNormals();
    m.dirty = 1;
    r.applied = true;
    return r;
}
