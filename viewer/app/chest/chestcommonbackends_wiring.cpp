// The chest tools' services from the program's render scene, mark, clip and pick
// renderers, undo stack, view facade and label delegate (members set before are kept).
#include "chestcommonbackends.h"

#include "app/commands/clipmorphcommand.h"
#include "app/commands/undobackends.h"
#include "app/scan/commonbackends.h"
#include "app/wiring/labeldelegate.h"
#include "core/mesh/meshoperationcls.h"
#include "render/overlays/chestanalysisdisplay.h"
#include "render/passes/cliprender.h"
#include "render/overlays/markrender.h"
#include "render/passes/pickfbo.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"

// Fills the chest tools' service table with functions that reach the program's own renderers, undo
// stack and delegates. Since only empty slots are filled, a replacement can be set beforehand and
// a second call changes nothing. The default functions fetch their renderer or delegate when
// called, not at installation, so they work with the objects that exist at that moment.
void installChestServices() {
    ChestServices& s = chestServices();
    if (!s.currentModel) s.currentModel = [] { return getRenderHubs()->currentModel(); };
    if (!s.secondModel) s.secondModel = [] { return getRenderHubs()->secondModel(); };
    if (!s.pickFace)
        s.pickFace = [](unsigned x, unsigned y) {
            pickFbo* pick = getPickFbo();
            if (!pick) return -1.0f;
            bool ok = false;
            const std::vector<float> ids = pick->pickIds({PickPoint{int(x), int(y), 1}}, &ok);
            // A result of -1.0f stands for no face: it is returned when there is no pick buffer,
            // the read fails or the list is empty. One point is asked for, so the first id is the
            // answer.
            return ok && !ids.empty() ? ids.front() : -1.0f;
        };
    if (!s.pushCommand) s.pushCommand = [](ClipMorphCommand* c) { return getUndoBackends()->push(c); };
    if (!s.drawPoints)
        s.drawPoints = [](const std::vector<glm::vec3>& points, MeshOperationCls* model, const glm::vec4& colour) {
            if (markRender* r = getMarkRender()) r->postDrawPoints(points, model, colour);
        };
    if (!s.clearOverlay)
        s.clearOverlay = [] {
            if (markRender* r = getMarkRender()) r->clearOverlay();
        };
    if (!s.showChestMarks)
        s.showChestMarks = [](const std::vector<glm::ivec2>& ranges, int active) {
            markRender* r = getMarkRender();
            if (!r) return;
            std::vector<markRender::IndexRange> list;
            // Each pair is passed on in order, so (3, 9) becomes the range {3, 9}; an empty list
            // is still sent on.
            for (const glm::ivec2& range : ranges) list.push_back({range.x, range.y});
            r->showChestMarks(list, active);
        };
    if (!s.bindModel) s.bindModel = [](MeshOperationCls* m) { getRenderHubs()->bindModel(m); };
    if (!s.addRenderTask) s.addRenderTask = [](std::function<void()> task) { getRenderHubs()->addTask(std::move(task)); };
    if (!s.refreshClipPass)
        s.refreshClipPass = [] {
            clipRender* clip = getClipRender();
            // No command is passed, so the pass runs for the current model without any command's
            // mask or uniforms.
            if (clip) clip->clipPass(nullptr, 0, getRenderHubs()->currentModel());
        };
    if (!s.requestRedraw) s.requestRedraw = [] { getRenderHubs()->redraw.store(true); };
    if (!s.enableToolPanel) s.enableToolPanel = [](bool on) { emit getBackends()->enableToolPanelInMainQML(on); };
    if (!s.labelConstruction)
        s.labelConstruction = [](unsigned x, unsigned y, const QString& text) {
            emit getLabelDelegate()->labelConstruction(x, y, text);
        };
    if (!s.multiLabelConstruction)
        s.multiLabelConstruction = [](const QString& text) { emit getLabelDelegate()->multiLableConstruction(text); };
    if (!s.showAnalysis)
        s.showAnalysis = [](int option, bool twoMesh) {
            ChestAnalysisDisplay display(programChestAnalysisServices());
            const ChestAnalysisOutcome o = twoMesh ? display.showTwoMesh(option) : display.show(option);
            // Cleared counts as success too, so a call that only clears the display returns true;
            // other outcomes give false.
            return o == ChestAnalysisOutcome::Shown || o == ChestAnalysisOutcome::Cleared;
        };
}
