// The skull view's facade: the split views where matching points are clicked, their draw
// passes with the pick pass, the clicks, the clearing of all points and the count checks.
#include "skullbackends.h"

#include <QOpenGLFunctions_4_5_Core>
#include <QThread>

#include <algorithm>

#include <easylogging++.h>

#include "app/commands/skullmatchptscommand.h"
#include "app/commands/undobackends.h"
#include "core/system/waituntil.h"
#include "core/mesh/meshoperationcls.h"
#include "render/objects/skullmesh.h"
#include "render/scene/camera.h"
#include "render/overlays/label3d.h"
#include "render/overlays/markrender.h"
#include "render/passes/meshrender.h"
#include "render/passes/pickfbo.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "core/skull/skullsplitlayout.h"

namespace {
// The two view renders exclude each other: entering the split view removes the combined one by
// this name, and the split view's presence is what tells whether clicks can be answered.
const char* const kCombinedView = "skullRender";
const char* const kSplitView = "spiltViewForSkullPick";
const glm::vec4 kMatchPointColour(0.0f, 240.0f / 255.0f, 117.0f / 255.0f, 1.0f);
const glm::vec4 kMovingHandleColour(1.0f, 0.0f, 0.0f, 1.0f);
const glm::vec4 kStaticHandleColour(0.0f, 1.0f, 0.0f, 1.0f);

void requestRedraw() { getRenderHubs()->redraw.store(true); }

// The scan as the GUI side sees it, through the mesh hooks; null when no hook is set. The draw
// passes ask the render hubs for their model instead.
MeshOperationCls* guiScan() {
    const MeshHooks& hooks = meshHooks();
    return hooks.currentModel ? hooks.currentModel() : nullptr;
}

// The float call keeps fractional sub-view edges, which the integer glViewport would cut off.
void setViewport(QOpenGLFunctions_4_5_Core* f, const glm::vec4& v) { f->glViewportIndexedf(0, v.x, v.y, v.z, v.w); }

void drawLabels(const std::vector<Label3D*>& labels, const SkullMesh& mesh) {
    for (Label3D* label : labels)
        if (label) label->render(mesh.modelMatrix, mesh.startMatrix, mesh.animationFrame);
}

// The scan's skull match points and their labels.
void drawScanPoints(MeshOperationCls* scan) {
    // Points need the mark renderer, labels do not, so a missing renderer hides the dots and still
    // leaves the labels drawn.
    markRender* marks = getMarkRender();
    if (!scan) return;
    if (marks && !scan->skullMatchPts.empty()) marks->drawPoints(scan->skullMatchPts, scan, kMatchPointColour);
    for (Label3D* label : scan->skullMatchLabels)
        if (label) label->render(scan->modelMatrix, scan->transitionMatrix, scan->transitionFrame);
}

// The points are stored in the mesh's own space and drawn with its drawnMatrix, so they follow the
// mesh when it is registered or moved.
void drawPointList(const std::vector<glm::vec3>& points, const SkullMesh& mesh, const glm::vec4& colour) {
    if (markRender* marks = getMarkRender(); marks && !points.empty())
        marks->drawPointList(points, mesh.drawnMatrix(), colour);
}
}  // namespace

// ---------------------------------------------------------------- entering

float SkullBackends::splitLeft() const {
    // Gives the column where the split begins. In the split view camera->width is the width of one
    // sub-view: a frame of 1600 with sub-views of 600 gives 1600 - 1200 = 400. With no pick buffer
    // yet the frame counts as exactly two sub-views, which gives 0.
    const Camera* camera = getCamera();
    const pickFbo* pick = getPickFbo();
    // The frame is as wide as the pick buffer; the split's two sub-views take its right part.
    const float frame = pick && pick->width() > 0 ? float(pick->width()) : 2.0f * camera->width;
    // The clamp matters while the camera still has the full frame width: 1600 - 3200 would be a
    // negative column.
    return std::max(0.0f, frame - 2.0f * camera->width);
}

// installSplitView reads the inset when it first divides the frame, so a change made while the
// split view is up does not resize its sub-views.
void SkullBackends::setSplitInset(float devicePixels) { splitInset = std::max(0.0f, devicePixels); }

// Swaps the combined view for the split one. The combined render is removed and the renderer is
// waited for before the camera changes size, so no frame is drawn half with the old layout and
// half with the new.
bool SkullBackends::installSplitView(const std::function<void(bool)>& pass, const char* what) {
    renderHubs* scene = getRenderHubs();
    scene->setViewRender(kCombinedView, {});
    if (!scene->waitIdle(holdLimit, what)) return false;
    // The camera is resized on the first entry alone. When the split view is already up,
    // camera->width is a sub-view's width, and dividing it again would shrink the views with every
    // change of slot.
    if (!scene->hasViewRender(kSplitView)) {
        auto hold = holdMeshes(what);
        if (!hold.owns_lock()) return false;
        Camera* camera = getCamera();
        // The sub-views share the part of the frame right of the inset (the tool panel).
        const SkullSplitSize size = skullSplitSize(camera->width, camera->height, splitInset);
        camera->setViewport(size.w, size.h, 3);
        LOG(INFO) << "skull split view: from column " << size.left << ", sub-views " << size.w << " x " << size.h;
    }
    // Replacing the render under the same name switches between the one-jaw and the template
    // passes without leaving the split. pass is captured by value because it outlives this call.
    scene->setViewRender(kSplitView, [this, pass] {
        // Only the frame that served the pick answers it: a request made while this frame
        // was drawing (after the check) waits for the next frame, or the click would read the
        // depth of an earlier pick.
        const bool doPick = pickState.load() == 0;
        pass(doPick);
        // pickState carries the click between the threads: 0 is an open request, 2 means answered
        // or withdrawn. It is set after pass returns, so the waiting GUI thread wakes when the
        // pick pixels have been read.
        if (doPick) pickState.store(2);
        return true;
    });
    requestRedraw();
    return true;
}

bool SkullBackends::leaveSplitView() {
    renderHubs* scene = getRenderHubs();
    if (!scene->hasViewRender(kSplitView)) return false;
    // Taken before the camera changes, since splitLeft is computed from the sub-view width that
    // the last line replaces.
    const float left = splitLeft();
    scene->setViewRender(kSplitView, {});
    auto hold = holdMeshes("leave the split view");
    Camera* camera = getCamera();
    // Undoes the division of the frame: sub-views of 600 with a left part of 400 give back 2 * 600
    // + 400 = 1600 columns, and the height doubles in the same way.
    camera->setViewport(2.0f * camera->width + left, 2.0f * camera->height, 0);
    return true;
}

void SkullBackends::spiltViewForSkullPick(int index) {
    if (!validSlot(index, "spiltViewForSkullPick")) return;
    SkullMesh* mesh = meshAt(index);
    if (!mesh) return;
    {
        auto hold = holdMeshes("spiltViewForSkullPick");
        if (!hold.owns_lock()) return;
        mesh->centerVerts(mesh->getCenter());
        // Remembered for pushPickedPoint, which has to know whether the bone in slot 0 is the mesh
        // being matched (right view) or the reference (left view).
        splitSlot = index;
    }
    // centerVerts changed the vertices in memory; the GL buffers can be refilled on the render
    // thread alone, hence a task.
    getRenderHubs()->addTask([mesh] { mesh->initBuffers(); });
    installSplitView([this, index](bool doPick) { pickRender(index, doPick); }, "spiltViewForSkullPick");
}

void SkullBackends::spiltViewForSkullPick_NICP(bool updateVert) {
    SkullMesh* templ = meshAt(1);
    SkullMesh* target = meshAt(2);
    if (!templ || !target) return;
    // With updateVert false the vertices and buffers stay as they are and just the view is
    // switched.
    if (updateVert) {
        {
            auto hold = holdMeshes("spiltViewForSkullPick_NICP");
            if (!hold.owns_lock()) return;
            templ->centerVerts(templ->getCenter());
            target->centerVerts(target->getCenter());
        }
        getRenderHubs()->addTask([templ, target] {
            templ->initBuffers();
            target->initBuffers();
        });
    }
    installSplitView([this](bool doPick) { pickRender_NICP(doPick); }, "spiltViewForSkullPick_NICP");
}

// ---------------------------------------------------------------- draw passes (render thread)

void SkullBackends::drawPickable(SkullMesh& mesh, int slot, bool pickHere, const glm::vec4& viewport) {
    // Draws one mesh into its sub-view and, for the frame that answers a click on it, reads the
    // pick back too. Callers pass pickHere for the slot that was clicked, so other meshes take the
    // plain path.
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    pickFbo* pick = pickHere ? getPickFbo() : nullptr;
    // White stands in when the colour list has no entry for the slot.
    const glm::vec3 colour = colours.size() > std::size_t(slot) ? colours[std::size_t(slot)] : glm::vec3(1.0f);
    GLint target = 0;
    if (pick) {
        // The frame's own draw framebuffer is remembered and bound again afterwards, so that the
        // rest of the frame does not land in the pick buffer. Its number is asked for, not taken
        // as 0, because the frame may be drawn into a framebuffer object.
        f->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
        mesh.beginPickPass(*pick);
    }
    setViewport(f, viewport);
    mesh.render(1.0f, colour);
    if (pick) {
        // Read before the framebuffer is bound back and before anything else is drawn, so the
        // pixels belong to this mesh alone.
        mesh.readPickPixels(*pick);
        f->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(target));
    }
}

// Draws the frame three ways: the reference on the left, the jaw on the right, and both together
// in the remaining part. The left and right views can be clicked; the combined part is for judging
// the fit.
void SkullBackends::pickRender(int index, bool doPick) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    SkullMesh* mesh = meshAt(index);
    if (!f || !mesh) return;
    const Camera* camera = getCamera();
    const float w = camera->width, h = camera->height, left = splitLeft();
    // Left: the scan when the bone is matched to it (or there is no bone), else the bone.
    SkullMesh* bone = scanOnLeft(index) ? nullptr : meshAt(0);
    MeshOperationCls* scan = getRenderHubs()->currentModel();
    meshRender* meshes = getMeshRender();

    setViewport(f, skullSplitViewport(SkullSplitSide::Left, w, h, left));
    if (!bone) {
        if (meshes && scan) meshes->drawMesh(scan, 1.0f, true);
        drawScanPoints(scan);
    } else {
        // The pick pass runs when this frame serves a request and the click fell on this mesh. A
        // click on the scan matches neither mesh here; pick3DPtByMouse has answered it already.
        drawPickable(*bone, 0, pickSlot == 0 && doPick, skullSplitViewport(SkullSplitSide::Left, w, h, left));
        drawPointList(bone->matchPoints, *bone, kMatchPointColour);
        drawLabels(bone->matchLabels, *bone);
    }

    drawPickable(*mesh, index, pickSlot == index && doPick, skullSplitViewport(SkullSplitSide::Right, w, h, left));
    drawPointList(mesh->matchPoints, *mesh, kMatchPointColour);
    drawLabels(mesh->matchLabels, *mesh);

    // The same layout value that stands for no clickable side is used for the combined part, which
    // is why a click there is refused.
    setViewport(f, skullSplitViewport(SkullSplitSide::None, w, h, left));
    // The opacity sliders count in the combined part alone; the clickable views draw their meshes
    // opaque. A slot with no stored value counts as 1.
    auto alpha = [this](int slot) { return alphas.size() > std::size_t(slot) ? float(alphas[std::size_t(slot)]) : 1.0f; };
    mesh->render(alpha(index), colours[std::size_t(index)]);
    drawPointList(mesh->matchPoints, *mesh, kMatchPointColour);
    drawLabels(mesh->matchLabels, *mesh);
    if (!bone) {
        drawScanPoints(scan);
        if (meshes && scan) meshes->drawMesh(scan, float(currentModelAlpha), true);
    } else {
        bone->render(alpha(0), colours[0]);
        drawPointList(bone->matchPoints, *bone, kMatchPointColour);
        drawLabels(bone->matchLabels, *bone);
    }
}

// The same three-part frame for the template (slot 1, left) and the target (slot 2, right). The
// sides must agree with pick3DPtByMouse_NICP and pushPickedPoint_NICP, which turn a side into a
// slot and back.
void SkullBackends::pickRender_NICP(bool doPick) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    SkullMesh* templ = meshAt(1);
    SkullMesh* target = meshAt(2);
    if (!f || !templ || !target) return;
    const Camera* camera = getCamera();
    const float w = camera->width, h = camera->height, left = splitLeft();

    drawPickable(*templ, 1, pickSlot == 1 && doPick, skullSplitViewport(SkullSplitSide::Left, w, h, left));
    drawPointList(templ->matchPoints, *templ, kMovingHandleColour);
    // Static handles exist on the template's side of the drawing; the target shows just the points
    // the moving handles are pulled to.
    drawPointList(templ->staticHandles, *templ, kStaticHandleColour);
    drawLabels(templ->matchLabels, *templ);

    drawPickable(*target, 2, pickSlot == 2 && doPick, skullSplitViewport(SkullSplitSide::Right, w, h, left));
    drawPointList(target->matchPoints, *target, kMovingHandleColour);
    drawLabels(target->matchLabels, *target);

    setViewport(f, skullSplitViewport(SkullSplitSide::None, w, h, left));
    target->render(float(alphas[2]), colours[2]);
    drawPointList(target->matchPoints, *target, kMovingHandleColour);
    drawLabels(target->matchLabels, *target);
    templ->render(float(alphas[1]), colours[1]);
    drawPointList(templ->staticHandles, *templ, kStaticHandleColour);
    drawPointList(templ->matchPoints, *templ, kMovingHandleColour);
    drawLabels(templ->matchLabels, *templ);
    if (meshRender* meshes = getMeshRender(); meshes && getRenderHubs()->currentModel())
        meshes->drawMesh(getRenderHubs()->currentModel(), float(currentModelAlpha), true);
}

// ---------------------------------------------------------------- clicks (GUI thread)

bool SkullBackends::waitForPickFrame(const char* what) {
    // Blocks the GUI thread, polling, until a frame has answered or holdLimit has passed. Without
    // a limit a view that has stopped drawing would freeze the window.
    if (waitUntil([this] { return pickState.load() != 0; }, holdLimit, std::chrono::milliseconds(pickPollMs), ""))
        return true;
    // No frame drew the split view in time: the request is withdrawn.
    int expected = 0;
    // The exchange changes the state only if the request is still open. Left at 0, it would make
    // some later frame run a pick pass for a click already given up.
    pickState.compare_exchange_strong(expected, 2);
    LOG(ERROR) << what << ": no frame of the split view within " << holdLimit.count() << " ms; the click adds no point";
    return false;
}

// Turns a click into a match point: find the side, note slot and position, open the request, wait
// for the frame, then push the point as an undoable command. False means that no point was added.
bool SkullBackends::pick3DPtByMouse(uint x, uint y, int index) {
    const Camera* camera = getCamera();
    const float left = splitLeft();
    const SkullSplitSide side = skullSplitSide(float(x), float(y), camera->width, camera->height, left);
    if (side == SkullSplitSide::None) return false;
    if (!validSlot(index, "pick3DPtByMouse")) return false;
    const bool scanLeft = scanOnLeft(index);
    // The right view is the chosen jaw; the left one is the scan or the bone, by the same
    // scanOnLeft test that pickRender draws with. If the two differed, the point would go to a
    // mesh the user did not click.
    pickSlot = side == SkullSplitSide::Right ? index : scanLeft ? kSkullScanSlot : 0;
    if (!getRenderHubs()->hasViewRender(kSplitView)) return false;
    if (SkullMesh* mesh = meshAt(pickSlot)) mesh->pickPoint = glm::vec2(float(x), float(y));
    // The scan is picked at once through the pick buffer, not by the next frame. Its x loses the
    // left part: a click at column 900 with a split starting at 400 is looked up at 500.
    if (pickSlot == kSkullScanSlot) {
        std::vector<glm::vec3> hit;
        pickFbo* pick = getPickFbo();
        // The scan's pick pass draws it in the sub-view at the frame's left edge.
        const bool ok = pick && pick->pickPointsIfHit({PickPoint{int(x) - int(left), int(y), 1}}, hit);
        // The hit is kept as a flag of its own, since the zero point stored for a miss is also a
        // possible position.
        currentModelPickHit = ok && !hit.empty();
        currentModelPickPoint = currentModelPickHit ? hit.front() : glm::vec3(0.0f);
        if (!currentModelPickHit) LOG(INFO) << "pick3DPtByMouse: nothing of the scan under (" << x << ", " << y << ")";
    }
    // Stored last: once the render thread sees 0 it uses pickSlot and pickPoint, so both must be
    // set already.
    pickState.store(0);
    requestRedraw();
    if (!waitForPickFrame("pick3DPtByMouse")) return false;
    const bool pushed = pushPickedPoint(pickSlot);
    requestRedraw();
    return pushed;
}

// Despite its name, isNonStatic set to true adds a static handle and false a moving one, as the
// log text and the command's argument in pushPickedPoint_NICP show.
bool SkullBackends::pick3DPtByMouse_NICP(uint x, uint y, bool isNonStatic) {
    const Camera* camera = getCamera();
    const SkullSplitSide side = skullSplitSide(float(x), float(y), camera->width, camera->height, splitLeft());
    if (side == SkullSplitSide::None) return false;
    pickSlot = side == SkullSplitSide::Left ? 1 : 2;
    if (!getRenderHubs()->hasViewRender(kSplitView)) return false;
    if (SkullMesh* mesh = meshAt(pickSlot)) mesh->pickPoint = glm::vec2(float(x), float(y));
    // As in pick3DPtByMouse, the request is opened after the slot and the position are in place.
    pickState.store(0);
    requestRedraw();
    if (!waitForPickFrame("pick3DPtByMouse_NICP")) return false;
    const bool pushed = pushPickedPoint_NICP(pickSlot, isNonStatic);
    requestRedraw();
    return pushed;
}

bool SkullBackends::pickedPointOf(int slot, SkullSplitSide side, glm::vec3& out) const {
    const SkullMesh* mesh = meshAt(slot);
    if (!mesh) return false;
    const Camera* camera = getCamera();
    // The viewport must be the one the mesh was drawn in for the pick, or the pixel would be
    // turned back into a wrong place in space.
    return mesh->pickedPoint(camera->projView, skullSplitViewport(side, camera->width, camera->height, splitLeft()), out);
}

// The command gets functions, not the meshes: the slot list is looked up when the command uses it,
// so an undo after a mesh was replaced does not work from a stale copy of the list. The second
// function asks the panel to count the points again.
SkullSlots SkullBackends::matchPointSlots() {
    return {[]() -> const std::vector<SkullMesh*>& { return getSkullBackends()->meshSlots; },
            [] { emit getSkullBackends()->checkMatchingPtsNum(); }};
}

SkullSlots SkullBackends::nicpPointSlots() {
    return {[]() -> const std::vector<SkullMesh*>& { return getSkullBackends()->meshSlots; },
            [] { emit getSkullBackends()->checkMatchingPtsNum_NICP(); }};
}

bool SkullBackends::pushPickedPoint(int slot) {
    glm::vec3 point;
    // The bone lies in the left viewport unless it is the mesh matched to the scan.
    const SkullSplitSide side = slot == 0 && splitSlot != 0 ? SkullSplitSide::Left : SkullSplitSide::Right;
    // An empty slot 0 also means the scan, because without a bone the scan takes the left view.
    const bool scanPoint = slot == kSkullScanSlot || (slot == 0 && !meshAt(0));
    if (scanPoint) {
        // The pick's own answer says whether the scan was hit: a point on the scan's middle
        // plane has a coordinate exactly 0 and is a point like any other.
        if (!currentModelPickHit) return false;
        point = currentModelPickPoint;
    } else if (!pickedPointOf(slot, side, point)) {
        return false;  // empty slot or the background
    }
    // The scan's points go to slot 0's command while there is no bone (as they always did),
    // else to the scan's own slot number.
    const int commandSlot = scanPoint && !meshAt(0) ? 0 : slot;
    return getUndoBackends()->push(new skullMatchPtsCommand(commandSlot, point, matchPointSlots()));
}

bool SkullBackends::pushPickedPoint_NICP(int slot, bool isNonStatic) {
    glm::vec3 point;
    // Slot 1 lies on the left and slot 2 on the right, the reverse of the choice made for the
    // click.
    if (!pickedPointOf(slot, slot == 1 ? SkullSplitSide::Left : SkullSplitSide::Right, point)) return false;
    LOG(INFO) << "pick3DPtByMouse_NICP: slot " << slot << (isNonStatic ? " static handle" : " moving handle") << " at "
              << point.x << " " << point.y << " " << point.z;
    return getUndoBackends()->push(new skullMatchPts_NICPCommand(slot, point, isNonStatic ? 1 : 0, nicpPointSlots()));
}

// ---------------------------------------------------------------- clearing and counts

void SkullBackends::clearMatchingPts() {
    // Label pointers are gathered here while the lists are emptied under the hold, so by the time
    // the labels are deleted no list a frame walks still names them.
    std::vector<Label3D*> labels;
    {
        auto hold = holdMeshes("clearMatchingPts");
        if (!hold.owns_lock()) return;
        for (SkullMesh* mesh : meshSlots) {
            if (!mesh) continue;
            mesh->matchPoints.clear();
            mesh->staticHandles.clear();
            labels.insert(labels.end(), mesh->matchLabels.begin(), mesh->matchLabels.end());
            mesh->matchLabels.clear();
        }
        if (MeshOperationCls* scan = guiScan()) {
            scan->skullMatchPts.clear();
            labels.insert(labels.end(), scan->skullMatchLabels.begin(), scan->skullMatchLabels.end());
            scan->skullMatchLabels.clear();
        }
    }
    // The labels hold GL objects of the render thread: they are deleted there.
    if (!labels.empty())
        getRenderHubs()->addTask([labels] {
            for (Label3D* label : labels) delete label;
        });
}

bool SkullBackends::isSkullReadForMatch(int index) {
    const SkullMesh* mesh = meshAt(index);
    if (!mesh) return false;
    // The reference: the bone's points, or the scan's when the bone itself is matched to the
    // scan or there is no bone.
    std::size_t reference = 0;
    // For index 0 the bone cannot be its own reference, so the scan's points count. With neither
    // bone nor scan the reference stays 0 and the answer is false.
    if (const SkullMesh* bone = meshAt(0); bone && index != 0)
        reference = bone->matchPoints.size();
    else if (const MeshOperationCls* scan = guiScan())
        reference = scan->skullMatchPts.size();
    // Points are paired by position in the lists, so the counts must match, and a rigid fit needs
    // at least three pairs: 4 and 4 pass, 4 and 3 fail, 2 and 2 fail.
    return reference >= 3 && mesh->matchPoints.size() == reference;
}

bool SkullBackends::isSkullReadForMatch_NICP() {
    const SkullMesh* templ = meshAt(1);
    const SkullMesh* target = meshAt(2);
    if (!templ || !target) return false;
    // The moving handles alone are counted, since static handles have no partner on the target.
    const std::size_t n = templ->matchPoints.size();
    return n > 2 && target->matchPoints.size() == n;
}
