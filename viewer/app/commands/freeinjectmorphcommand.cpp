/*
 * Pushes a region of the current model outwards or inwards by solving on an ArapCls state, and can
 * take it back. execute picks the state, rebuilds it around the seed if there is one, solves from
 * the rest records and writes the result into the model. The command keeps its own copy of the
 * replaced records, because the shared state may describe another region by the time of the undo.
 */
#include "freeinjectmorphcommand.h"

#include <easylogging++.h>

#include "measurecommandbase.h"
#include "morphcommandsupport.h"
#include "core/deformation/arapcls.h"
#include "render/scene/renderhubs.h"

freeInjectMorphCommand::freeInjectMorphCommand(float amount, ArapCls* arap) : k(amount), arap_(arap) {
    measureKind = 1;
}

bool freeInjectMorphCommand::rebuild(ArapCls& arap, MeshOperationCls& model) const {
    // Vertex ids mean nothing on another scan, so a seed from one is refused; a null seedModel
    // skips this check.
    if (seedModel && seedModel != &model) {
        LOG(ERROR) << "freeInjectMorphCommand: the injection point was picked on another scan; nothing done";
        return false;
    }
    if (!arap.buildAround(model, seed, ringCount, glm::vec3(0.0f))) return false;
    arap.direction = arap.restMeanNormal();
    // Without a direction there is nothing to push along, so the new state is cleared and not left
    // half prepared.
    if (arap.direction == glm::vec3(0.0f)) {
        LOG(ERROR) << "freeInjectMorphCommand: the region around vertex " << seed << " has no normal; nothing done";
        arap.clear();
        return false;
    }
    LOG(INFO) << "injection region around vertex " << seed << ": " << arap.regionVertexIds.size() << " vertices, "
              << arap.faces.size() << " faces, " << arap.rings.size() << " rings";
    return true;
}

void freeInjectMorphCommand::execute() {
    const int s = state.load();
    if (s == CommandPreview) return;
    ArapCls* arap = arap_ ? arap_ : (arapSource ? arapSource() : nullptr);
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!arap || !model) {
        LOG(ERROR) << "freeInjectMorphCommand: no deformation state for the current model; nothing done";
        return;
    }
    if (s == CommandApply) {
        // The rebuild takes the model's present records as rest, so a second apply without an undo
        // in between starts from the surface already moved.
        if (seed >= 0 && !rebuild(*arap, *model)) return;
        if (arap->model != model) {
            LOG(ERROR) << "freeInjectMorphCommand: no deformation state for the current model; nothing done";
            return;
        }
        // Starting from the rest records keeps an earlier solve in the work copy from adding to
        // this one.
        arap->workVertices = arap->restVertices;
        const ArapCls::InjectResult r = arap->inject(k);
        lastSolved = r.solved;
        // Converts mm^3 to millilitres: 2500 becomes 2.5.
        lastVolumeMl = r.solved ? r.volume / 1000.0 : 0.0;
        // Leaving here keeps the undo records of the last successful apply untouched.
        if (!r.solved || !arap->writeBack(arap->workVertices)) {
            lastSolved = false;
            return;
        }
        appliedModel_ = model;
        appliedIds_ = arap->regionVertexIds;
        appliedRest_ = arap->restVertices;
        LOG(INFO) << "injection " << k << ": " << lastVolumeMl << " ml";
        if (onVolume) onVolume(float(lastVolumeMl));
    } else if (appliedModel_) {
        // All ids are checked before the first write, so the revert happens completely or not at
        // all.
        bool fits = appliedModel_ == model && appliedIds_.size() == appliedRest_.size();
        for (size_t i = 0; fits && i < appliedIds_.size(); ++i)
            fits = appliedIds_[i] >= 0 && size_t(appliedIds_[i]) < model->verts.size();
        if (!fits) {
            LOG(ERROR) << "freeInjectMorphCommand: the region does not fit the model; not reverted";
            return;
        }
        for (size_t i = 0; i < appliedIds_.size(); ++i) model->verts[size_t(appliedIds_[i])] = appliedRest_[i];
    } else if (arap->model != model || !arap->writeBack(arap->restVertices)) {
        LOG(ERROR) << "freeInjectMorphCommand: the region does not fit the model; not reverted";
        return;
    }
    model->updateVertNormals();
    morphcommand::uploadModel(*model);
}
