// The injection and free-hand modes of the procedure simulation: the inject pick and radius,
// the strength of a target volume, the magic and personality hands.
#include <easylogging++.h>

#include <cmath>
#include <chrono>
#include <unordered_set>

#include "app/commands/facecommand.h"
#include "app/commands/undobackends.h"
#include "core/geometry/geometryhelpers.h"
#include "core/mesh/meshgeometryhelpers.h"
#include "analogueplastic.h"
#include "app/wiring/facadeservices.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/renderhubs.h"
#include "core/simulation/deformtool.h"
#include "core/volume/injectvolume.h"
#include "core/system/typednumber.h"
#include "core/system/usernotice.h"

namespace {

// Injection picks and painted regions decide which vertices move, and mouse drags then turn that
// selection into undoable face commands. Each change of tool is followed by prepareToolsSelection,
// and the volume search and the drags read moves and faces afterwards, so a mode has to be set up
// before its first drag. One drag keeps a single command in currentCommand from its first step to
// its last, which pushes it to the undo stack. injectRadius is shared by the modes and carries
// over between them.
MeshOperationCls* injectModel() { return getRenderHubs()->currentModel(); }

constexpr float kModeToolValue = 20.0f;
constexpr int kPersonalityRings = 15;

}  // namespace

void AnaloguePlastic::oneKeyDeformationToolReady() {
    clear();
    moves.clear();
    faces.clear();
    MeshOperationCls* m = injectModel();
    // The tool starts at vertex 1, so vertices 0 and 1 must both exist.
    if (!m || m->verts.size() < 2) {
        LOG(WARNING) << "oneKeyDeformationToolReady: no model; no tool";
        return;
    }
    tools.push_back(
        new DeformTool(1u, int(injectRadius), kModeToolValue, glm::vec3(1.0f), DeformTool::kPickRegion, m));
    prepareToolsSelection(5);
}

bool AnaloguePlastic::pickInjectSeed(uint x, uint y, uint value, const char* what) {
    MeshOperationCls* m = injectModel();
    const FacadeServices& s = facadeServices();
    if (!m || !s.pickPoints) {
        LOG(WARNING) << what << ": no model or no pick; nothing picked";
        return false;
    }
    const FacadePickAnswer a = s.pickPoints({glm::ivec2(int(x), int(y))});
    // Written as a negated >=, the test also turns away NaN, which would pass a plain < 0 check
    // and then be converted to an index.
    if (!a.answered || a.ids.empty() || !(a.ids[0] >= 0.0f) || size_t(a.ids[0]) >= m->faces.size()) {
        LOG(INFO) << what << ": (" << x << ", " << y << ") is off the model";
        return false;
    }
    // The seed is the face's first corner, not the corner nearest to the click. Indices can carry
    // a minus sign, so -812 names vertex 812; 0 is refused below.
    const int seed = std::abs(m->faces[size_t(a.ids[0])].a);
    if (seed <= 0 || size_t(seed) >= m->verts.size()) {
        LOG(WARNING) << what << ": the picked face names no vertex";
        return false;
    }
    // `clear` may have emptied the marks: make room for the first entry.
    if (m->simFmi.empty()) m->simFmi.resize(1);
    m->simFmi[0] = seed;
    // The new radius is stored before the tool is made or updated, since both branches read it.
    injectRadius = injectvolume::pickedInjectRadius(injectRadius, value);
    // Covers an empty list as well as an empty first slot. An existing tool is moved to the new
    // seed instead of being replaced, so repeated picks do not pile up tools.
    if (tools.empty() || !tools[0]) {
        if (tools.empty()) tools.push_back(nullptr);
        tools[0] = new DeformTool(uint32_t(seed), int(injectRadius), kModeToolValue, glm::vec3(1.0f),
                                  DeformTool::kPickRegion, m);
    } else {
        tools[0]->update(uint32_t(seed), int(injectRadius), glm::vec3(1.0f));
    }
    prepareToolsSelection(5);
    LOG(INFO) << what << ": seed " << seed << ", radius " << injectRadius << ", " << moves.size() << " vertices";
    return true;
}

bool AnaloguePlastic::upDateInjectDeformateMode(uint x, uint y, uint value) {
    if (!pickInjectSeed(x, y, value, "upDateInjectDeformateMode")) return false;
    // Reached only after a good pick, when the seed and the moved vertices are those of this
    // click. The magic mode shares the pick but makes no such record.
    recordInjectRegion();  // the injection texture record's region (analogueplastic_texture.cpp)
    return true;
}

bool AnaloguePlastic::upDateMagicDeformateMode(uint x, uint y, uint value) {
    return pickInjectSeed(x, y, value, "upDateMagicDeformateMode");
}

// Only the stored radius changes. A tool already built keeps its region until the next pick
// updates it.
void AnaloguePlastic::setInjectRadius(double scale) {
    injectRadius = injectvolume::nextInjectRadius(injectRadius, scale);
    LOG(INFO) << "inject radius " << injectRadius;
}

double AnaloguePlastic::volumeDichotomies(double targetVolumeValue) {
    // The typed number is checked before the model, so a bad volume gives the user a notice even
    // when no model is loaded. Both failures return 0, the strength that moves nothing.
    const TypedNumber volume = checkTypedNumber(targetVolumeValue, numberfields::kInjectVolume);
    if (!volume.ok) {
        LOG(ERROR) << "volumeDichotomies: the volume " << targetVolumeValue << " ml " << volume.logReason << "; strength 0";
        noticeUserText(volume.reason);
        return 0.0;
    }
    MeshOperationCls* m = injectModel();
    if (!m) {
        LOG(WARNING) << "volumeDichotomies: no model; strength 0";
        return 0.0;
    }
    // The search works on the moves and faces of the latest selection. It is given millilitres but
    // reports cubic millimetres, so a target of 2 ml corresponds to 2000 in the log.
    const injectvolume::StrengthSearchResult r =
        injectvolume::strengthForVolume(m->verts, m->faces, moves, faces, targetVolumeValue);
    LOG(INFO) << "volumeDichotomies: " << targetVolumeValue << " ml -> strength " << r.strength << " ("
              << r.volumeMm3 << " mm3, " << r.rounds << " rounds)";
    return r.strength;
}

void AnaloguePlastic::freeHandStep(int dx, int dy, bool is_end, int style) {
    MeshOperationCls* m = injectModel();
    if (!m) {
        LOG(WARNING) << "free-hand step: no model";
        return;
    }
    // Only the first step of a drag creates the command, from the selection and style of that
    // moment. Later steps reuse it and their style has no effect.
    if (!currentCommand) currentCommand = newFaceCommand(moves, faces, 1.0f, style);
    // currentCommand may hold another kind of command, which has no move direction to set. Such a
    // command is disposed of without being pushed, and this step is lost with it.
    auto* command = dynamic_cast<faceCommand*>(currentCommand);
    if (!command) {
        LOG(ERROR) << "free-hand step: the pending command is not a face command; dropped";
        ClipMorphCommand::dispose(currentCommand);
        currentCommand = nullptr;
        return;
    }
    // One pixel of drag is one model unit (mm) along the screen's right or up direction; the
    // command scales it by each vertex's |D| / 100. The directions are made unit vectors: a
    // scan of the program's own keeps its normalising scale in alignMatrix, which the view
    // directions leave out, but an imported mesh carries it (about 1/220) in its model matrix.
    const glm::vec3 move = float(dx) * unitOrZero(m->getViewXDir()) + float(dy) * unitOrZero(m->getViewYDir());
    // The render thread reads the move when it runs the command: set it only once the previous
    // step has run (this wait is also what paces the steps to the frames).
    if (!getRenderHubs()->waitIdle(std::chrono::milliseconds(20000), "free-hand step") && !is_end) {
        // A middle step that waits 20 seconds in vain is dropped along with its movement. The last
        // step carries on regardless, so the drag is still closed and pushed.
        LOG(ERROR) << "free-hand step (" << dx << ", " << dy << ") dropped: the previous step has not run";
        return;
    }
    command->setMoveDirection(move.x, move.y, move.z);
    if (!is_end) {
        // A middle step only shows the new movement; the command stays pending for the next one.
        command->reshow();
        return;
    }
    // Emptied before the push, so the next drag starts a command of its own and this one is not
    // touched again.
    currentCommand = nullptr;
    const bool pushed = getUndoBackends()->push(command);
    LOG(INFO) << "free-hand drag (style " << style << ")" << (pushed ? " applied" : " not applied");
}

void AnaloguePlastic::magicHandAction(int dx, int dy, bool is_end) {
    freeHandStep(dx, dy, is_end, faceCommand::MagicHand);
}

void AnaloguePlastic::personalityHandAction(int dx, int dy, bool is_end) {
    freeHandStep(dx, dy, is_end, faceCommand::PersonalityHand);
}

void AnaloguePlastic::personalityHandInit() {
    MeshOperationCls* m = injectModel();
    if (!m || m->verts.size() < 2) {
        LOG(WARNING) << "personalityHandInit: no model";
        return;
    }
    std::vector<int> region;
    // Neighbouring faces share corners, so the set lets each vertex in once while region keeps the
    // order of first sight. Two triangles with a common edge give 4 vertices, not 6.
    std::unordered_set<int> seen;
    for (const glm::ivec4& f : selectionFaces())
        for (int v : {f.x, f.y, f.z}) {
            v = std::abs(v);
            if (v > 0 && size_t(v) < m->verts.size() && seen.insert(v).second) region.push_back(v);
        }
    // The region is gathered and stored before clear(), so it does not depend on what clear() does
    // to the selection.
    selectionVertexIds = region;
    clear();
    moves.clear();
    faces.clear();
    // Checked after the clearing, so starting without a painted region also ends the previous
    // mode's selection.
    if (region.empty()) {
        LOG(WARNING) << "personalityHandInit: no painted region; nothing selected";
        return;
    }
    std::vector<std::vector<int>> rings;
    groupRegionVertices(region, kPersonalityRings, *m, rings);
    DeformBands bands;
    for (const auto& r : rings) bands.emplace_back(r.begin(), r.end());
    auto* tool = new DeformTool(1u, int(injectRadius), kModeToolValue, glm::vec3(1.0f), DeformTool::kPickRegion, m);
    // The seed given to the constructor does not come from the painted region. The bands are set
    // before prepareToolsSelection, so that the painted vertices are in place when it runs.
    tool->setRegion(bands);
    tools.push_back(tool);
    prepareToolsSelection(4);
    LOG(INFO) << "personalityHandInit: " << region.size() << " painted vertices, " << moves.size() << " moved";
}

double AnaloguePlastic::getModelScale() {
    MeshOperationCls* m = injectModel();
    const Camera* camera = getCamera();
    // Without a camera the view counts as not orthographic, and without a model the zoom counts as
    // 1.
    return injectvolume::modelScale(camera && camera->isOrth, m ? m->zoomScale : 1.0);
}
