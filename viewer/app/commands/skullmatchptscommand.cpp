/*
 * Adds picked points to the lists used for skull matching and takes them away again on undo. Each
 * command resolves its slot to a mesh at every run, then appends to or pops from the end of the
 * chosen list. Because revert removes the last entry and not a particular point, commands have to
 * be undone in reverse order.
 */
#include "skullmatchptscommand.h"

#include <easylogging++.h>

#include <vector>

#include "core/mesh/meshoperationcls.h"
#include "render/objects/skullmesh.h"
#include "render/overlays/label3d.h"
#include "render/scene/renderhubs.h"

namespace {

// The slot's mesh; `valid` false (logged) when the index is outside the slot list.
SkullMesh* slotMesh(const SkullSlots& where, int meshIndex, bool& valid, const char* who) {
    static const std::vector<SkullMesh*> kNoSlots;
    const std::vector<SkullMesh*>& meshes = where.meshes ? where.meshes() : kNoSlots;
    // With two slots, only 0 and 1 pass. A valid slot may still hold null, so callers check the
    // mesh as well as `valid`.
    valid = meshIndex >= 0 && size_t(meshIndex) < meshes.size();
    if (!valid) {
        LOG(ERROR) << who << ": skull mesh slot " << meshIndex << " is outside the " << meshes.size()
                   << " slots; no point changed";
        return nullptr;
    }
    return meshes[size_t(meshIndex)];
}

void addNumbered(std::vector<glm::vec3>& points, std::vector<Label3D*>& labels, const glm::vec3& p) {
    // The point goes in first, so the size is already its number: the third point is labelled "3".
    points.push_back(p);
    labels.push_back(new Label3D(0, QString::number(points.size()), p));
}

void removeNumbered(std::vector<glm::vec3>& points, std::vector<Label3D*>& labels) {
    // The labels decide: without one, the points are left alone too.
    if (labels.empty()) return;
    // The list holds raw pointers, so popping alone would not free the label.
    delete labels.back();
    labels.pop_back();
    if (!points.empty()) points.pop_back();
}

}  // namespace

skullMatchPtsCommand::skullMatchPtsCommand(int index, const glm::vec3& p, SkullSlots where)
    : meshIndex(index), point(p), slots_(std::move(where)) {}

void skullMatchPtsCommand::execute() {
    const int s = state.load();
    // The scan slot is -1, which slotMesh would reject as out of range, so it bypasses that
    // lookup.
    bool valid = meshIndex == kSkullScanSlot;
    SkullMesh* mesh = valid ? nullptr : slotMesh(slots_, meshIndex, valid, "skullMatchPtsCommand");
    if (valid && s != CommandPreview) {
        std::vector<glm::vec3>* points = nullptr;
        std::vector<Label3D*>* labels = nullptr;
        // A loaded mesh takes the point itself. Slot 0 when empty, or slot -1, falls back to the
        // current face model; an empty slot 2, for example, is an error.
        if (mesh) {
            points = &mesh->matchPoints;
            labels = &mesh->matchLabels;
        } else if (meshIndex == 0 || meshIndex == kSkullScanSlot) {
            if (MeshOperationCls* model = getRenderHubs()->currentModel()) {
                points = &model->skullMatchPts;
                labels = &model->skullMatchLabels;
            } else {
                LOG(ERROR) << "skullMatchPtsCommand: no skull mesh and no face model; no point changed";
            }
        } else {
            LOG(ERROR) << "skullMatchPtsCommand: skull mesh slot " << meshIndex << " is empty; no point changed";
        }
        // `points` is still null when no target was found, and then neither step touches a list.
        if (points && s == CommandApply) addNumbered(*points, *labels, point);
        if (points && s == CommandRevert) removeNumbered(*points, *labels);
    }
    // Called after previews and failed runs too, so the callback must not assume that a point
    // changed.
    if (slots_.changed) slots_.changed();
}

skullMatchPts_NICPCommand::skullMatchPts_NICPCommand(int index, const glm::vec3& p, int kind, SkullSlots where)
    : meshIndex(index), listKind(kind), point(p), slots_(std::move(where)) {}

void skullMatchPts_NICPCommand::execute() {
    const int s = state.load();
    bool valid = false;
    SkullMesh* mesh = slotMesh(slots_, meshIndex, valid, "skullMatchPts_NICPCommand");
    // Unlike the command above, an empty slot 0 has no fallback to the face model here.
    if (valid && !mesh) LOG(ERROR) << "skullMatchPts_NICPCommand: skull mesh slot " << meshIndex << " is empty; no point changed";
    if (mesh && s == CommandApply) {
        if (listKind == 0)
            addNumbered(mesh->matchPoints, mesh->matchLabels, point);
        else
            mesh->staticHandles.push_back(point);
    } else if (mesh && s == CommandRevert) {
        // Revert has to choose by the same listKind as apply, or it would pop a point from the
        // other list.
        if (listKind == 0)
            removeNumbered(mesh->matchPoints, mesh->matchLabels);
        else if (!mesh->staticHandles.empty())
            mesh->staticHandles.pop_back();
    }
    if (slots_.changed) slots_.changed();
}
