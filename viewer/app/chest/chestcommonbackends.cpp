/*
 * Turns clicks on a chest scan into landmarks and starts the deformation presets, the lift and the
 * analysis displays from them. A click is picked to a vertex and wrapped in an undoable command,
 * which comes back through runPlacementStep to change the shared list, redraw it and, once
 * complete, write the model. Presets and lift then take their seed vertices from the model's
 * landmark slots. The render layer is reached mostly through the replaceable functions of
 * chestServices(), which are tested before use because any of them may be empty.
 */
#include "chestcommonbackends.h"

#include <easylogging++.h>

#include "app/commands/chestcommand.h"
#include "app/simulation/analogueplastic.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/renderhubs.h"
#include "core/chest/chestdeform.h"
#include "core/chest/chestlandmarks.h"
#include "core/simulation/deformtool.h"

ChestServices& chestServices() {
    static ChestServices services;
    return services;
}

namespace {
// The model the chest tools work on: the service's (the scene's current model once wired).
MeshOperationCls* chestModel() {
    // Without an installed service the scene's own current model is used, so the tools also work
    // before the services are set.
    const ChestServices& s = chestServices();
    return s.currentModel ? s.currentModel() : getRenderHubs()->currentModel();
}
void requestRedraw() {
    if (chestServices().requestRedraw) chestServices().requestRedraw();
}
void clearOverlay() {
    if (chestServices().clearOverlay) chestServices().clearOverlay();
}
// Colours are written in 0 to 255 steps and divided down to the 0 to 1 range: 240 becomes about
// 0.94 and 117 about 0.46.
const glm::vec4 kPlacingColour = glm::vec4(0.0f, 240.0f, 117.0f, 255.0f) / 255.0f;
const glm::vec4 kPlacedColour = glm::vec4(0.0f, 124.0f, 195.0f, 255.0f) / 255.0f;
}  // namespace

// ------------------------------------------------------------------ landmark list

int ChestCommonBackends::markCount() const {
    std::lock_guard<std::mutex> lock(markMutex);
    return static_cast<int>(markPts.size());
}

std::vector<uint32_t> ChestCommonBackends::markPtsCopy() const {
    std::lock_guard<std::mutex> lock(markMutex);
    return markPts;
}

// Changes and copies the list under one lock, so the caller draws exactly the state its own step
// produced. Removing from an empty list does nothing, and any other state returns the list
// unchanged.
std::vector<uint32_t> ChestCommonBackends::applyMarkStep(int state, uint32_t vertex) {
    std::lock_guard<std::mutex> lock(markMutex);
    if (state == CommandApply)
        markPts.push_back(vertex);
    else if (state == CommandRevert && !markPts.empty())
        markPts.pop_back();
    return markPts;
}

int ChestCommonBackends::chestSelectProminentMark() const {
    MeshOperationCls* m = chestModel();
    if (!m) return 0;
    return chestProminentIndex(chestProminentCandidates(*m), m->getCsysZ());
}

// ------------------------------------------------------------------ placement

bool ChestCommonBackends::addKeyPoint(uint x, uint y) {
    if (markCount() >= kChestMarkCount) return false;
    MeshOperationCls* m = chestModel();
    const ChestServices& s = chestServices();
    if (!m || !s.pickFace || !s.pushCommand) {
        LOG(ERROR) << "addKeyPoint: " << (m ? "the view cannot pick" : "no scan is open");
        return false;
    }
    const float id = s.pickFace(x, y);
    // A negative id covers both a click beside the model and a pick that ran out of time; neither
    // is logged here.
    if (id < 0.0f) return false;
    const size_t face = static_cast<size_t>(id);
    // Face 0 is refused like an index past the end, and both are caught before the face table is
    // read.
    if (face == 0 || face >= m->faces.size()) {
        LOG(ERROR) << "addKeyPoint: picked face " << face << " is not a face of the current model";
        return false;
    }
    // The landmark is the face's first corner, not the corner nearest to the click. The sign is
    // dropped because only the magnitude serves as the vertex index.
    const int vertex = std::abs(m->faces[face].a);
    // The callback captures nothing and asks for the backend when it runs, so a command kept on
    // the undo stack holds no pointer to this object.
    auto* c = new chestCommand(vertex, [](int state, uint32_t v) { getChestCommon()->runPlacementStep(state, v); });
    command = c;
    const bool pushed = s.pushCommand(c);
    command = nullptr;
    return pushed;
}

void ChestCommonBackends::runPlacementStep(int state, uint32_t vertex) {
    const std::vector<uint32_t> marks = applyMarkStep(state, vertex);
    MeshOperationCls* m = chestModel();
    const ChestServices& s = chestServices();
    // Skips vertices the given model does not have, so a mark left from a larger scan cannot read
    // past the vertex array.
    auto positions = [&marks](const MeshOperationCls& model) {
        std::vector<glm::vec3> points;
        for (uint32_t v : marks)
            if (v < model.verts.size()) points.push_back(model.verts[v].vert);
        return points;
    };
    if (m && s.drawPoints) s.drawPoints(positions(*m), m, kPlacingColour);
    const int n = static_cast<int>(marks.size());
    if (n >= 1 && n <= 4) emit sendString2Tips(chestPlacementPrompt(n));
    // Only a full list goes further. The fifth click gives n = 5 and completes the placement;
    // undoing it gives n = 4, which redraws four points, sends the prompt for four and stops here.
    if (n != kChestMarkCount) return;
    emit sendString2Tips(chestPlacementPrompt(n));
    emit gMouseModeRestored();
    if (s.enableToolPanel) s.enableToolPanel(true);
    // Tested only after the prompt, mouse mode and tool panel are dealt with, so the user gets the
    // normal controls back even when there is no model to write to.
    if (!m) {
        LOG(ERROR) << "chest landmarks: no current model to write the placement into";
        return;
    }
    std::vector<unsigned> list(marks.begin(), marks.end());
    chestWritePlacement(*m, list);
    if (s.drawPoints) s.drawPoints(positions(*m), m, kPlacedColour);
    if (s.bindModel) s.bindModel(m);
    requestRedraw();
}

void ChestCommonBackends::clearMarkPts() {
    {
        std::lock_guard<std::mutex> lock(markMutex);
        // Swapping with an empty vector also gives back the memory, which clear() would not have
        // to do. The lock ends with this block, so the service functions below run without it.
        std::vector<uint32_t>().swap(markPts);
    }
    clearOverlay();
    requestRedraw();
}

bool ChestCommonBackends::confirmCCFmiStatus() {
    MeshOperationCls* m = chestModel();
    // Tests only that the first five slots exist and are not 0; whether they are valid vertices of
    // the model is left to the users of the slots.
    if (!m || m->fmi.size() < static_cast<size_t>(kChestMarkCount)) return false;
    for (int i = 0; i < kChestMarkCount; ++i)
        if (m->fmi[static_cast<size_t>(i)] == 0) return false;
    return true;
}

void ChestCommonBackends::activeMark(int option) {
    MeshOperationCls* m = chestModel();
    const ChestServices& s = chestServices();
    // Option -1 leaves the marking: the working landmarks are copied back over the model's slots,
    // as far as both lists reach, and the label is blanked. Option 0 shows the marks, and other
    // values only ask for a redraw.
    if (option == -1) {
        clearOverlay();
        if (m) {
            for (size_t i = 0; i < m->cFmi.size() && i < m->fmi.size(); ++i) m->fmi[i] = m->cFmi[i];
            m->updateMeshData(false);
        }
        if (s.labelConstruction) s.labelConstruction(0, 0, QStringLiteral(" "));
    } else if (option == 0) {
        // Five working slots give the range 0 to 4; without a model or slots n is 0 and the range
        // 0 to -1 holds nothing.
        const int n = m ? static_cast<int>(m->cFmi.size()) : 0;
        if (s.showChestMarks) s.showChestMarks({glm::ivec2(0, n - 1), glm::ivec2(0, n - 1)}, -1);
    }
    requestRedraw();
}

void ChestCommonBackends::restoreChestMarkPts() {
    if (MeshOperationCls* m = chestModel()) m->restoreCFmi();
}

// ------------------------------------------------------------------ presets and lift

namespace {
// The landmark-1 and landmark-2 vertices of the model, or false (logged) when either is
// unset or not a vertex of it.
bool presetSeeds(const MeshOperationCls& m, const char* what, int& seed1, int& seed2) {
    // Both slots are read only when the list reaches index 2. A shorter list yields 0 for both
    // seeds, which the check below refuses as unset.
    seed1 = m.fmi.size() > 2 ? m.fmi[1] : 0;
    seed2 = m.fmi.size() > 2 ? m.fmi[2] : 0;
    const auto bad = [&m](int v) { return v <= 0 || static_cast<size_t>(v) >= m.verts.size(); };
    if (bad(seed1) || bad(seed2)) {
        LOG(ERROR) << what << " refused: chest landmarks 1 and 2 are not set (vertices " << seed1 << ", " << seed2
                   << ")";
        return false;
    }
    return true;
}

// Shared path of the three presets, which differ only in the plan they ask for. Everything that
// can refuse comes first, so the tools of an earlier preset stay untouched when landmarks are
// missing.
void runPreset(ChestPreset preset, const char* what) {
    MeshOperationCls* m = chestModel();
    if (!m) {
        LOG(ERROR) << what << ": no scan is open";
        return;
    }
    int seed1 = 0, seed2 = 0;
    if (!presetSeeds(*m, what, seed1, seed2)) return;
    LOG(INFO) << what;
    m->setViewMode(1);
    AnaloguePlastic* plastic = getAnaloguePlastic();
    // Has to come before the slots are filled: resize keeps pointers already standing in the first
    // two slots, and the assignments below would overwrite them.
    plastic->clear();
    const ChestPresetPlan plan = chestPresetPlan(preset, m->model_csys);
    plastic->tools.resize(2, nullptr);
    plastic->toolValues.assign(2, 1.0f);
    plastic->tools[0] = new DeformTool(static_cast<uint32_t>(seed1), plan.radius, 1.0f, glm::vec3(1.0f), 5, m);
    plastic->tools[1] = new DeformTool(static_cast<uint32_t>(seed2), plan.radius, 1.0f, glm::vec3(1.0f), 5, m);
    // With a mean-normal plan no direction is set here, and the tools keep the one they were
    // constructed with.
    if (!plan.meanNormal) {
        plastic->tools[0]->setDirection(plan.direction0);
        plastic->tools[1]->setDirection(plan.direction1);
    }
    plastic->prepareToolsSelection(5);
}
}  // namespace

void ChestCommonBackends::chestUpDeformationReady() { runPreset(ChestPreset::Up, "chestUpDeformationReady"); }
void ChestCommonBackends::chestMidDeformationReady() { runPreset(ChestPreset::Mid, "chestMidDeformationReady"); }
void ChestCommonBackends::nippleCorrectionDeformationReady() {
    runPreset(ChestPreset::NippleCorrection, "nippleCorrectionDeformationReady");
}

void ChestCommonBackends::applyarap() {
    MeshOperationCls* m = chestModel();
    if (!m) {
        LOG(ERROR) << "applyarap: no scan is open";
        return;
    }
    const int seed = m->fmi.size() > 1 ? m->fmi[1] : 0;
    const ChestLiftResult r = chestLift(*m, seed, m->getCsysZ());
    LOG(INFO) << "applyarap: " << (r.applied ? "lifted" : "unchanged") << ", " << r.handles.size() << " handles";
    // An unchanged mesh needs neither a new binding nor a redraw.
    if (!r.applied) return;
    const ChestServices& s = chestServices();
    if (s.addRenderTask) {
        // Binding and the clip pass belong to the render thread, so they are posted as one task in
        // that order, with the redraw last to show the new shape. The services are looked up again
        // when the task runs.
        s.addRenderTask([m] {
            const ChestServices& rs = chestServices();
            if (rs.bindModel) rs.bindModel(m);
            if (rs.refreshClipPass) rs.refreshClipPass();
            if (rs.requestRedraw) rs.requestRedraw();
        });
    }
}

// ------------------------------------------------------------------ analysis

void ChestCommonBackends::chestAnalysis(uint analysis_option) {
    // The cast brings back negative options that arrive as unsigned numbers: -100 comes in as
    // 4294967196 and is -100 again afterwards.
    const int option = static_cast<int>(analysis_option);
    const ChestServices& s = chestServices();
    if (!s.showAnalysis) {
        LOG(ERROR) << "chestAnalysis(" << option << "): the view is not ready";
        return;
    }
    s.showAnalysis(option, false);
}

void ChestCommonBackends::chestAnalysisTwoMesh(uint analysis_option) {
    const int option = static_cast<int>(analysis_option);
    const ChestServices& s = chestServices();
    if (!s.showAnalysis) {
        LOG(ERROR) << "chestAnalysisTwoMesh(" << option << "): the view is not ready";
        return;
    }
    s.showAnalysis(option, true);
}

bool ChestCommonBackends::hasSecondModel() const {
    const ChestServices& s = chestServices();
    // The function is tested before it is called, so without that service the answer is simply no
    // second scan.
    return s.secondModel && s.secondModel() != nullptr;
}
