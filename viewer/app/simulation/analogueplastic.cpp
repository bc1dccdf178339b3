// The face-part reshaping core of the procedure simulation: selection, drag, side choice,
// simulation marks and their display.
#include "analogueplastic.h"
#include "core/comparison/texturefeaturematch.h"

#include <easylogging++.h>

#include <chrono>
#include <memory>
#include <thread>

#include "app/commands/facecommand.h"
#include "app/commands/undobackends.h"
#include "app/scan/commonbackends.h"
#include "app/wiring/facadeservices.h"
#include "app/wiring/labeldelegate.h"
#include "core/mesh/meshoperationcls.h"
#include "render/passes/cliprender.h"
#include "render/overlays/markrender.h"
#include "render/passes/meshrender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/passes/streamhubs.h"
#include "core/simulation/deformtool.h"
#include "core/simulation/simulationselection.h"

namespace {

// Posts the upload of the current model's vertex records (the colour weights or a synchronised
// surface) to the render thread.
void postVertexUpload() {
    // The model is looked up when the task runs, not when it is posted, so a model replaced in
    // between is not touched. A vertSsbo of 0 means there is no buffer to update yet.
    getRenderHubs()->queueTask([] {
        MeshOperationCls* m = getRenderHubs()->currentModel();
        if (m && m->vertSsbo != 0) getStreamHubs()->updateVertBuffer(m->verts, m);
    });
}

void requestRedraw() { getRenderHubs()->redraw = true; }

}  // namespace

// The list owns its tools; entries may be null, which delete accepts.
AnaloguePlastic::~AnaloguePlastic() {
    for (DeformTool* t : tools) delete t;
    delete featureMatch;
}

// Rebuilds the whole selection from the tools. The order matters: moves come from the tools, the
// tint and the faces come from moves, and the upload goes last so that it carries the new weights.
// Mode 4 selects the band weighting, and any other mode the distance weighting.
void AnaloguePlastic::prepareToolsSelection(int mode) {
    MeshOperationCls* m = getRenderHubs()->currentModel();
    if (!m) {
        LOG(WARNING) << "prepareToolsSelection: no current model; nothing selected";
        return;
    }
    if (mode != 4 && mode != 5) LOG(WARNING) << "prepareToolsSelection: mode " << mode << " taken as 5";
    m->simFmi.clear();
    // A null tool still gets an entry, 0, so that simFmi[i] belongs to tools[i];
    // upDateFaceDeformateMode pairs them by index.
    for (DeformTool* t : tools) m->simFmi.push_back(t ? int(t->seedVertex) : 0);
    moves = buildSimulationMoves(*m, tools, mode == 4 ? SimulationWeighting::Band : SimulationWeighting::Distance);
    const bool tinted = applySimulationColourWeights(m->verts, moves);
    faces = simulationFaces(*m, moves);
    LOG(INFO) << "simulation selection: " << tools.size() << " tools, " << moves.size() << " vertices, "
              << faces.size() << " faces" << (tinted ? "" : ", no tint");
    postVertexUpload();
}

// The links look the backend up when they are called and do not capture this. The volume link
// carries the edit tag of its command, so a volume that arrives late can still be matched to its
// edit.
faceCommand* AnaloguePlastic::newFaceCommand(const std::vector<glm::vec4>& moves, const std::vector<int>& faces,
                                             float value, int style) {
    auto* command = new faceCommand(moves, faces, value, style);
    command->links.volume = [edit = undoBackends::editTag(command)](float ml) {
        emit getAnaloguePlastic()->calculatePreVolumeforUI(ml, edit);
    };
    command->links.injectWeights = [] { return getAnaloguePlastic()->getTextureImgOriInject(); };
    command->links.setInjectWeights = [](const cv::Mat& w) { getAnaloguePlastic()->setTextureImgOriInject(w); };
    command->links.injectedTexture = [](QImage& out) { return getAnaloguePlastic()->getTextureImgInject(out); };
    return command;
}

// One drag is one command: the first call creates it from the present selection, later calls
// change only its value, and the call with is_end hands it to the undo list. Steps of 0.2, 0.5 and
// a final 0.8 thus push a single command with the value 0.8. A first call that already has is_end
// set creates and pushes in one go.
void AnaloguePlastic::deformateAction(float value, bool is_end, uint morphStyle) {
    // Paces the slider's drag steps (not a wait for another thread: that is waitIdle below).
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!currentCommand) {
        // Other styles start no drag. While a drag is running the style is not looked at, so the
        // command keeps the one it began with.
        if (morphStyle != faceCommand::FacePart && morphStyle != faceCommand::InjectTexture &&
            morphStyle != faceCommand::Direction)
            return;
        currentCommand = newFaceCommand(moves, faces, value, int(morphStyle));
        LOG(INFO) << "deformateAction: drag started, style " << morphStyle << ", " << moves.size() << " vertices";
    }
    // The pending pointer has a base type, so it could hold another kind of command, whose value
    // could not be set here.
    auto* command = dynamic_cast<faceCommand*>(currentCommand);
    if (!command) {
        LOG(ERROR) << "deformateAction: the pending command is not a face command; dropped";
        ClipMorphCommand::dispose(currentCommand);
        currentCommand = nullptr;
        return;
    }
    // The render thread reads the value when it runs the command: set it while no step of it
    // is pending (the post below waits the same way).
    getRenderHubs()->waitIdle(std::chrono::milliseconds(20000), "deformateAction");
    command->value = value;
    if (!is_end) {
        // A step in the middle of a drag is only shown again with the new value and leaves nothing
        // in the undo list.
        command->reshow();
        return;
    }
    // Cleared before the push, so the command is no longer treated as pending: the next call
    // starts a new drag, and dropScanState does not dispose of a command that was handed over.
    currentCommand = nullptr;
    const bool pushed = getUndoBackends()->push(command);
    LOG(INFO) << "deformateAction: value " << value << (pushed ? " applied" : " not applied");
}

// The choice changes the tools even without a model. With one, moves has to be rebuilt because it
// is derived from the tools, and the next drag starts from it.
void AnaloguePlastic::isLeftOrRightOperate(int LRIdx) {
    applySideChoice(tools, toolValues, LRIdx);
    MeshOperationCls* m = getRenderHubs()->currentModel();
    if (!m) return;
    moves = buildSimulationMoves(*m, tools, SimulationWeighting::Distance);
    applySimulationColourWeights(m->verts, moves);
    LOG(INFO) << "isLeftOrRightOperate " << LRIdx << ": " << moves.size() << " vertices";
}

// Moves each tool to the vertex now stored for it in simFmi and keeps its radius. The selection is
// rebuilt only afterwards, because prepareToolsSelection overwrites simFmi with the tools' seeds
// and would lose the stored vertices if it ran first.
void AnaloguePlastic::upDateFaceDeformateMode() {
    MeshOperationCls* m = getRenderHubs()->currentModel();
    if (!m) return;
    for (size_t i = 0; i < tools.size() && i < m->simFmi.size(); ++i) {
        const int v = m->simFmi[i];
        // 0 is the entry written for a missing tool, so it is not taken as a vertex; an index
        // beyond the present mesh is skipped too.
        if (!tools[i] || v <= 0 || size_t(v) >= m->verts.size()) continue;
        tools[i]->update(uint32_t(v), tools[i]->radius, glm::vec3(1.0f));
    }
    prepareToolsSelection(5);
}

// Option -1 ends the display: it removes the tint, the overlay and the clip pass. Option 0 shows
// the marks. Any other option goes straight to the common end, which blanks the label, makes sure
// the mark group is large enough and asks for a redraw.
void AnaloguePlastic::activeMark(int option) {
    markRender* marks = getMarkRender();
    MeshOperationCls* m = getRenderHubs()->currentModel();
    if (option == -1) {
        if (m) {
            for (VertItem& v : m->verts) v.color_weight = 0.0f;
            // An imported mesh without placed landmarks keeps the pose of its import: the
            // rebuild would re-derive its frame and the head would turn on screen.
            if (m->rebuildsAfterLandmarkEdit()) {
                m->updateMeshData(false);
            } else {
                m->calBoundingBox();
                m->dirty = 1;
            }
        }
        if (marks) marks->clearOverlay();
        // Binding and clipping are render work, so they are queued and may happen after this call
        // has returned.
        getRenderHubs()->queueTask([] {
            getRenderHubs()->bindModel(nullptr);
            if (clipRender* clip = getClipRender()) clip->clipPass(nullptr, 0);
        });
    } else if (option == 0 && marks) {
        // The ranges include their last index: 5 marks give {0, 4}, and no model or no marks give
        // the empty range {0, -1}.
        const int n = m ? int(m->simFmi.size()) : 0;
        const std::vector<markRender::IndexRange> ranges{{0, n - 1}, {0, n - 1}};
        LOG(INFO) << "activeMark 0: " << n << (keyPointsActive ? " marks as key points" : " simulation marks");
        if (keyPointsActive) {
            // The flag serves one call; the next option 0 shows simulation marks unless it is set
            // again.
            keyPointsActive = false;
            marks->showKeyPoints(ranges, -1);
        } else {
            marks->showAnaloguePlasticMarks(ranges, -1);
        }
    }
    emit getLabelDelegate()->labelConstruction(0, 0, QStringLiteral(" "));
    if (marks) {
        // The group only grows: marks already in it stay, and new entries start at 0.
        marks->withMarks([](markRender& m) {
            if (m.faceMarkGroup.size() < size_t(kFmiCount)) m.faceMarkGroup.resize(size_t(kFmiCount), 0);
        });
    }
    requestRedraw();
}

void AnaloguePlastic::setSelectedColor(int i) {
    if (meshRender* mesh = getMeshRender()) mesh->setGradientType(i);
    requestRedraw();
}

// Goes from the pixel to the picked face, takes that face's first vertex as seed, collects the
// vertex rings around it and turns them into the faces to tint. It is a preview only; moves and
// faces of the simulation stay unchanged.
void AnaloguePlastic::setMorphSelectionColor(uint x, uint y, uint xradius) {
    MeshOperationCls* m = getRenderHubs()->currentModel();
    const FacadeServices& s = facadeServices();
    if (!m || !s.pickPoints) return;
    const FacadePickAnswer a = s.pickPoints({glm::ivec2(int(x), int(y))});
    // Ids arrive as floats; the negated comparison also rejects NaN, which a plain test for below
    // zero would let through.
    if (!a.answered || a.ids.empty() || !(a.ids[0] >= 0.0f) || size_t(a.ids[0]) >= m->faces.size()) return;
    const int seed = m->faces[size_t(a.ids[0])][0];
    std::vector<std::vector<int>> rings;
    std::vector<int> outside;
    m->getRingNeighbors(seed, int(xradius), rings, outside);
    std::vector<int> verts;
    for (const auto& r : rings) verts.insert(verts.end(), r.begin(), r.end());
    std::vector<int> regionFaces;
    m->getRegionNeighbors(verts, regionFaces);
    markRender* marks = getMarkRender();
    if (!marks) return;
    LOG(INFO) << "free-hand preview: " << regionFaces.size() << " faces within " << xradius << " rings of face "
              << int(a.ids[0]);
    // Shared ownership keeps the list alive for the overlay callback after this function has
    // returned.
    auto drawn = std::make_shared<std::vector<uint32_t>>(regionFaces.begin(), regionFaces.end());
    // The draw takes over the list it is given: a fresh copy every frame.
    marks->setOverlay([marks, drawn] {
        marks->drawSelectionTriangles(new std::vector<uint32_t>(*drawn), nullptr, glm::vec4(0.1f, 0.01f, 0.1f, 0.1f));
    });
    requestRedraw();
}

// The model's simFmi is emptied together with the tools, since the two are matched by index.
void AnaloguePlastic::clear() {
    for (DeformTool* t : tools) {
        if (!t) continue;
        t->clearRegion();
        delete t;
    }
    tools.clear();
    toolValues.clear();
    if (MeshOperationCls* m = getRenderHubs()->currentModel()) m->simFmi.clear();
}

// Goes further than clear(): it also drops the selection, the pending command and the makeup
// state. It does not call clearRegion on the tools or empty simFmi of the current model.
void AnaloguePlastic::dropScanState() {
    for (DeformTool* t : tools) delete t;
    tools.clear();
    toolValues.clear();
    moves.clear();
    faces.clear();
    selectionVertexIds.clear();
    setSelectionFaces({});
    // An unfinished drag is disposed of and not pushed, so it leaves no entry in the undo list.
    if (currentCommand) {
        ClipMorphCommand::dispose(currentCommand);
        currentCommand = nullptr;
    }
    deleteTextureImgOriInject();
    clearEyelidOrEyebrowPoint();
    overlayRegions.clear();
    regionPatches.clear();
    regionBackups.clear();
    workPatches.clear();
    overlaySourcePoints.clear();
    overlayTargetPoints.clear();
    overlaySurroundRects.clear();
    overlaySurroundings.clear();
    activeKeyPoint = -1;
    makeupSavedKind_ = 0;
    makeupShown_ = false;
    // Only forgotten, not deleted here.
    makeupModel_ = nullptr;
    makeupTexture_ = QImage();
    savedTexture = QImage();
    strokeMaskImage = QImage();
    magicSourceVertex_ = 0;
    LOG(INFO) << "simulation state of the previous scan dropped";
}

void AnaloguePlastic::clearPoint() {
    clear();
    getBackends()->setViewMode(1);
}

// The cast yields null both when there is no last command and when it is of another kind; the
// caller gets an empty map in either case.
QVariantMap AnaloguePlastic::shownFaceEdit() const {
    const auto* command = dynamic_cast<const faceCommand*>(getUndoBackends()->lastCommand());
    if (!command) return {};
    return {{QStringLiteral("value"), double(command->value)},
            {QStringLiteral("volume"), double(command->sweptVolume.load())},
            {QStringLiteral("measured"), command->volumeMeasured.load()},
            {QStringLiteral("style"), command->style}};
}

// Works on the last command of the undo list, so a drag still pending in currentCommand is not
// included.
void AnaloguePlastic::vertsSynchronization() {
    auto* command = dynamic_cast<faceCommand*>(getUndoBackends()->lastCommand());
    if (!command) {
        LOG(INFO) << "vertsSynchronization: no applied face command; nothing copied";
        return;
    }
    // The render thread may still run the command's apply: let it finish first.
    getRenderHubs()->waitIdle(std::chrono::milliseconds(20000), "vertsSynchronization");
    // Nothing is logged when syncCommandVertices reports false.
    if (syncCommandVertices(command)) LOG(INFO) << "vertsSynchronization: style " << command->style << " kept";
}
