// The skull view's facade: loading, drawing, turning, fading, the box and the lip line.
#include "skullbackends.h"

#include <QFileInfo>
#include <QPoint>
#include <QUrl>

#include <easylogging++.h>
#include <glm/gtc/matrix_transform.hpp>

#include <QOpenGLFunctions_4_5_Core>

#include <algorithm>
#include <cmath>

#include "app/wiring/paneljobs.h"
#include "dicombonethread.h"
#include "core/mesh/meshoperationcls.h"
#include "render/objects/liplinepointstool.h"
#include "render/objects/skullmesh.h"
#include "render/objects/spatialpointstool.h"
#include "render/scene/camera.h"
#include "render/overlays/label3d.h"
#include "render/overlays/markrender.h"
#include "render/passes/meshrender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "core/chest/chestprosthesisgestures.h"

namespace {
const char* const kCombinedView = "skullRender";
const char* const kSplitView = "spiltViewForSkullPick";
const char* const kBoxOverlay = "showCBBox";
const glm::vec4 kMatchPointColour(0.0f, 240.0f / 255.0f, 117.0f / 255.0f, 1.0f);
// Slot 0 takes the bone, slots 1 and 2 the jaws.
constexpr int kSlotCount = 3;

// The scene axes drawn with the box: the x, y and z arrows with their letters, each as
// point pairs.
std::vector<glm::vec3> xAxisLines() {
    // Two consecutive entries make one segment, so the count must stay even. These ten points are
    // the shaft, two arrow strokes and the two crossing strokes of the letter.
    return {{0, 0, 0},     {150, 0, 0},    {150, 0, 0},  {145, 5, 0},    {150, 0, 0},
            {145, -5, 0},  {150, -5, 5},   {150, -15, -5}, {150, -5, -5}, {150, -15, 5}};
}
std::vector<glm::vec3> yAxisLines() {
    // After the shaft and arrow, two short arms meet at y 157.5 and a stem runs on to 162.5.
    return {{0, 0, 0},      {0, 150, 0},   {0, 150, 0},      {0, 145, 5},     {0, 150, 0},      {0, 145, -5},
            {0, 155, 2.5f}, {0, 157.5f, 0}, {0, 155, -2.5f}, {0, 157.5f, 0}, {0, 157.5f, 0}, {0, 162.5f, 0}};
}
std::vector<glm::vec3> zAxisLines() {
    // The letter is two parallel strokes and the diagonal that joins them, drawn in the plane x =
    // 0.
    return {{0, 0, 0},   {0, 0, 150},   {0, 0, 150},   {5, 0, 145},   {0, 0, 150},   {-5, 0, 145},
            {0, -5, 150}, {0, -5, 155}, {0, -10, 150}, {0, -10, 155}, {0, -10, 155}, {0, -5, 150}};
}

void requestRedraw() { getRenderHubs()->redraw.store(true); }
}  // namespace

SkullBackends::SkullBackends(QObject* parent) : QObject(parent) {}

SkullBackends::~SkullBackends() = default;  // the meshes live until the process ends

// ---------------------------------------------------------------- helpers

SkullMesh* SkullBackends::meshAt(int index) const {
    // Null stands both for an empty slot and for an index out of range, so callers need to test
    // only the pointer.
    return index >= 0 && index < static_cast<int>(meshSlots.size()) ? meshSlots[static_cast<std::size_t>(index)]
                                                                       : nullptr;
}

// A valid slot may still be empty, so callers that need a mesh must also ask meshAt. Both limits
// are tested because the slot vector's length is not tied to kSlotCount here.
bool SkullBackends::validSlot(int index, const char* what) const {
    if (index >= 0 && index < kSlotCount && index < static_cast<int>(meshSlots.size())) return true;
    LOG(ERROR) << what << ": slot " << index << " does not exist (0, 1 or 2); nothing done";
    return false;
}

// The caller must test owns_lock: after a timeout the lock comes back without the mutex, and the
// meshes must not be touched. The lock has to stay in scope for as long as the meshes are changed.
std::unique_lock<std::recursive_timed_mutex> SkullBackends::holdMeshes(const char* what) const {
    auto hold = getRenderHubs()->holdDrawing(holdLimit);
    if (!hold.owns_lock())
        LOG(ERROR) << what << ": the view kept drawing for " << holdLimit.count()
                   << " ms; the skull meshes are left as they were";
    return hold;
}

// The mesh must already be out of meshSlots, or a later frame would draw a deleted mesh. A null
// mesh is accepted, so an empty slot can be replaced without a test.
void SkullBackends::retire(SkullMesh* mesh) {
    if (!mesh) return;
    // Never under a running Morph, NICP or ICP job: a job that outlived its cancel keeps the
    // mesh until it ends.
    getPanelJobs()->skull().releaseWhenIdle([mesh] {
        // Releasing GL objects needs the context, so the release and the delete go together into
        // one drawing task, in that order.
        getRenderHubs()->addTask([mesh] {
            mesh->releaseGL();
            delete mesh;
        });
    });
}

// The wait is limited, so a job may still be running when this returns. That is why retire waits
// for the jobs to be idle before it frees a mesh.
void SkullBackends::cancelMeshJobs(const char* why) {
    getPanelJobs()->skull().cancelUsing(kJobUsesSkullMeshes, kSlotChangeJobWaitMs, why);
}

// ---------------------------------------------------------------- loading

void SkullBackends::clear() { pendingCommand = nullptr; }

bool SkullBackends::loadMesh(int index, const QUrl& url) {
    // This test refuses missing slots and empty URLs, and the one after the path is found refuses
    // slot 0 and slots from 3 up. Only slots 1 and 2 reach loadIntoSlot.
    if (index < 0 || static_cast<int>(meshSlots.size()) < index + 1 || url.isEmpty()) {
        LOG(ERROR) << "loadMesh: slot " << index << " with URL \"" << url.toString().toStdString()
                   << "\" refused (no such slot or no file)";
        return false;
    }
    const QString path = localMeshPath(url, "loadMesh");
    if (path.isEmpty()) return false;
    LOG(INFO) << "loadMesh filePath:\t" << path.toStdString();
    if (index == 0 || index >= kSlotCount) {
        LOG(ERROR) << "loadMesh: slot " << index << " has no loader here (the bone goes in with loadSkull, "
                   << "jaws to slots 1 and 2)";
        return false;
    }
    return loadIntoSlot(index, path, "loadMesh");
}

bool SkullBackends::loadSkull(const QUrl& url) {
    if (url.isEmpty()) {
        LOG(ERROR) << "loadSkull: no file given; nothing loaded";
        return false;
    }
    const QString path = localMeshPath(url, "loadSkull");
    if (path.isEmpty()) return false;
    LOG(INFO) << "loadSkull filePath:\t" << path.toStdString();
    return loadIntoSlot(0, path, "loadSkull");
}

// A URL without a scheme is taken as a plain path. Any other non-file scheme gives an empty
// string, which both loaders treat as failure.
QString SkullBackends::localMeshPath(const QUrl& url, const char* what) {
    if (url.isLocalFile()) return url.toLocalFile();
    if (url.scheme().isEmpty()) return url.path();
    LOG(ERROR) << what << ": \"" << url.toString().toStdString() << "\" is not a local file; not loaded";
    return {};
}

// The file is read before jobs are cancelled or the slot is touched, so an unreadable file leaves
// the view as it was. From placeInSlot on, the mesh is no longer this method's to delete, even if
// placing fails.
bool SkullBackends::loadIntoSlot(int index, const QString& path, const char* what) {
    auto* mesh = new SkullMesh;
    if (!mesh->loadMeshFromDisc(path)) {
        delete mesh;
        return false;
    }
    return placeInSlot(index, mesh, what);
}

// Takes the mesh over in either outcome: the slot keeps it, or it is deleted when the drawing
// cannot be held. The slot pointer changes only under the hold, while the GL work is posted as
// tasks afterwards.
bool SkullBackends::placeInSlot(int index, SkullMesh* mesh, const char* what) {
    // A jaw loaded while the other jaw is registered takes that jaw's pose.
    if (const SkullMesh* other = index == 0 ? nullptr : meshAt(index == 1 ? 2 : 1); other && other->registrationKind != 0) {
        // The vertices are centred on the other jaw's centre, not their own, because the matrices
        // copied next belong to that centre. For slot 1 the other jaw is slot 2, and the reverse;
        // the bone in slot 0 takes no pose.
        mesh->centerVerts(other->getCenter());
        mesh->registrationMatrix = other->registrationMatrix;
        mesh->frontMatrix = other->frontMatrix;
        mesh->modelMatrix = other->modelMatrix;
    }
    // Done before the hold is taken, so that waiting for a job does not keep the view from
    // drawing.
    cancelMeshJobs("another mesh is loaded into a skull slot");
    SkullMesh* replaced = nullptr;
    {
        auto hold = holdMeshes(what);
        if (!hold.owns_lock()) {
            // The GL set-up has not been posted yet, so a plain delete is enough here; retire is
            // for meshes that were in a slot.
            delete mesh;
            return false;
        }
        replaced = meshSlots[static_cast<std::size_t>(index)];
        meshSlots[static_cast<std::size_t>(index)] = mesh;
        activeSlot = index;
    }
    // The set-up is posted before the release of the replaced mesh and of any later
    // deletion of this one, and tasks run in posting order.
    getRenderHubs()->addTask([mesh, what] {
        // The text is read when the task runs, which may be after this method has returned, so
        // callers must pass a string literal.
        if (!mesh->initShader()) LOG(ERROR) << what << ": the skull program did not link";
        mesh->initBuffers();
    });
    retire(replaced);
    // Installing the combined view also leaves the split view, so the new mesh shows up together
    // with the scan.
    startSkullRender(true);
    return true;
}

bool SkullBackends::loadDicomForZip(const QString& zipFile) {
    const QUrl url(zipFile);
    const QString path = url.isLocalFile() ? url.toLocalFile() : zipFile;
    LOG(INFO) << "loadDicomForZip filePath:\t" << path.toStdString();
    if (!QFileInfo(path).isFile()) {
        LOG(ERROR) << "loadDicomForZip: " << path.toStdString() << " is no file; nothing loaded";
        return false;
    }
    // The job fills the bone slot: the panel's tear-down and a load into a slot cancel it.
    getPanelJobs()->skull().startReplacing(new dicomBoneThread(this, path), "dicomBoneThread", kJobUsesSkullMeshes,
                                           kSlotChangeJobWaitMs);
    return true;
}

// The signal reports whether the bone was placed, not whether it was built. A surface that was
// built but could not enter the slot, because the drawing was not released in time, still ends as
// a failure with the refusal key and count.
void SkullBackends::finishDicomLoad(bool ok, const QString& path, SkullMeshLists bone, const QString& refusalKey,
                                    int refusalCount) {
    bool placed = false;
    if (ok) {
        auto* mesh = new SkullMesh;
        const QFileInfo info(path);
        // The mesh did not come from loadMeshFromDisc, so its file names are filled in here from
        // the zip's path: /data/scan.zip gives the base name scan and the suffix zip.
        mesh->fileBaseName = info.completeBaseName();
        mesh->fileSuffix = info.suffix();
        mesh->fileFolder = info.absolutePath();
        mesh->filePath = info.absoluteFilePath();
        mesh->setLists(std::move(bone));
        placed = placeInSlot(0, mesh, "loadDicomForZip");
    }
    emit dicomLoadFinished(placed, placed ? QString() : refusalKey.isEmpty() ? QStringLiteral("导入文件有误") : refusalKey,
                           placed ? 0 : refusalCount);
}

// ---------------------------------------------------------------- drawing

void SkullBackends::installCombinedView(bool drawMeshes, bool drawScan) {
    renderHubs* scene = getRenderHubs();
    leaveSplitView();
    LOG(INFO) << "skull view: the meshes " << (drawMeshes ? "drawn" : "hidden") << ", the scan "
              << (drawScan ? "drawn" : "hidden");
    // The two flags are copied and stay fixed until the view is installed again. The meshes and
    // currentModelAlpha are read anew in each frame, so a change to them needs only a redraw.
    scene->setViewRender(kCombinedView, [this, drawMeshes, drawScan] {
        if (drawMeshes) renderSkulls();
        if (drawScan) {
            meshRender* mesh = getMeshRender();
            MeshOperationCls* scan = getRenderHubs()->currentModel();
            if (mesh && scan) mesh->drawMesh(scan, static_cast<float>(currentModelAlpha), true);
        }
        return true;
    });
    requestRedraw();
}

void SkullBackends::startSkullRender(bool skullRender) { installCombinedView(skullRender, true); }

// Leaves the scan out, so that the skull meshes are seen alone.
void SkullBackends::startSkullRender_NICP(bool skullRender) { installCombinedView(skullRender, false); }

// Returns the number of match point lists drawn, not of meshes; labels do not count. It needs a
// current GL context and gives 0 without one.
int SkullBackends::renderSkulls() {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return 0;
    int pointLists = 0;
    markRender* marks = getMarkRender();
    for (int i = 0; i < kSlotCount; ++i) {
        SkullMesh* mesh = meshAt(i);
        if (!mesh) continue;
        // Both lists may be shorter than the slots: a mesh without an entry is drawn opaque and
        // white.
        const double alpha = alphas.size() > std::size_t(i) ? alphas[std::size_t(i)] : 1.0;
        const glm::vec3 colour = colours.size() > std::size_t(i) ? colours[std::size_t(i)] : glm::vec3(1.0f);
        // Blending is switched per mesh and off again at once, so a mesh at 0.5 does not affect an
        // opaque one drawn after it. The tolerance keeps rounding near 1 from counting as
        // transparent.
        const bool blend = std::abs(alpha - 1.0) > 1e-5;
        if (blend) f->glEnable(GL_BLEND);
        mesh->render(static_cast<float>(alpha), colour);
        if (blend) f->glDisable(GL_BLEND);
        // Skips the match points and the labels together; the mesh itself is already drawn.
        if (!showsMatchPoints(alpha)) continue;
        if (marks && !mesh->matchPoints.empty()) {
            marks->drawPointList(mesh->matchPoints, mesh->drawnMatrix(), kMatchPointColour);
            ++pointLists;
        }
        for (Label3D* label : mesh->matchLabels)
            if (label) label->render(mesh->modelMatrix, mesh->startMatrix, mesh->animationFrame);
    }
    return pointLists;
}

// ---------------------------------------------------------------- gestures

bool SkullBackends::rotate(int difx, int dify) {
    // The main view's every drag comes here: without a mesh there is nothing to hold off.
    if (std::none_of(meshSlots.begin(), meshSlots.end(), [](const SkullMesh* m) { return m != nullptr; })) return true;
    {
        // All loaded meshes take the same turn under one hold, so no frame shows only some of them
        // turned. rotateMesh turns just the active one.
        auto hold = holdMeshes("rotate");
        if (!hold.owns_lock()) return false;
        for (SkullMesh* mesh : meshSlots)
            if (mesh) mesh->modelMatrix = prosthesisRotated(mesh->modelMatrix, difx, dify);
    }
    requestRedraw();
    return true;
}

// Shared path of the gestures on the active mesh: change gets the present model matrix and returns
// the new one. An empty slot gives false without a log entry, a wrong slot is logged.
bool SkullBackends::changeActiveMesh(const char* what, const std::function<glm::mat4(const glm::mat4&)>& change) {
    if (!validSlot(activeSlot, what) || !meshAt(activeSlot)) return false;
    {
        auto hold = holdMeshes(what);
        if (!hold.owns_lock()) return false;
        // The slot is looked up again under the hold, as its mesh may have been replaced or
        // removed while waiting.
        if (SkullMesh* mesh = meshAt(activeSlot)) mesh->modelMatrix = change(mesh->modelMatrix);
    }
    requestRedraw();
    return true;
}

bool SkullBackends::rotateMesh(int difx, int dify) {
    return changeActiveMesh("rotateMesh",
                            [=](const glm::mat4& m) { return prosthesisRotatedInPlace(m, difx, dify); });
}

bool SkullBackends::moveMesh(int difx, int dify) {
    return changeActiveMesh("moveMesh", [=](const glm::mat4& m) { return prosthesisMoved(m, difx, dify); });
}

bool SkullBackends::showBBox(bool isShow) {
    renderHubs* scene = getRenderHubs();
    // Removed before the checks below, so the box can be taken down even when the active slot has
    // become empty. The call then still returns false.
    if (!isShow) scene->removeOverlayRender(kBoxOverlay);
    if (!validSlot(activeSlot, "showBBox") || !meshAt(activeSlot) ||
        static_cast<int>(alphas.size()) < activeSlot + 1)
        return false;
    if (!isShow) return true;
    std::vector<glm::vec3> box;
    {
        auto hold = holdMeshes("showBBox");
        if (!hold.owns_lock()) return false;
        // The edges are worked out once, under the hold. The overlay reads the matrix in each
        // frame instead, so the box follows later drags without another call.
        box = prosthesisBoxEdges(meshAt(activeSlot)->bboxCorners);
    }
    struct Lines {
        std::vector<glm::vec3> points;
        glm::vec4 colour;
    };
    const std::vector<Lines> lists = {{box, {1, 1, 0, 1}},
                                      {xAxisLines(), {1, 0, 0, 1}},
                                      {yAxisLines(), {0, 1, 0, 1}},
                                      {zAxisLines(), {0, 0, 1, 1}}};
    scene->setOverlayRender(kBoxOverlay, [this, lists] {
        const SkullMesh* mesh = meshAt(activeSlot);
        markRender* marks = getMarkRender();
        if (!mesh || !marks) return;
        // While animationFrame is not 0 the box uses startMatrix, where viewChange keeps the pose
        // from before the change.
        const glm::mat4& matrix = mesh->animationFrame != 0 ? mesh->startMatrix : mesh->modelMatrix;
        for (const Lines& l : lists) marks->drawLines2(l.points, matrix, l.colour, true);
    });
    return true;
}

// ---------------------------------------------------------------- opacity, colours, slots

bool SkullBackends::setTransparent(int index, float val) {
    // The limit is the length of alphas, so opacity can be set for a slot that holds no mesh yet.
    // The value is stored as given, without clamping.
    if (index < 0 || static_cast<int>(alphas.size()) < index + 1) {
        LOG(ERROR) << "setTransparent: slot " << index << " does not exist; nothing changed";
        return false;
    }
    alphas[static_cast<std::size_t>(index)] = val;
    requestRedraw();
    return true;
}

// Sets the opacity of the scan in the combined view, not that of a skull mesh.
void SkullBackends::setTransparentJSM(float val) {
    currentModelAlpha = val;
    requestRedraw();
}

// The colours go by slot: bone, then the two jaws. No redraw is asked for, so they show with the
// next frame drawn.
void SkullBackends::setMeshColors() {
    colours = {glm::vec3(0.8f), glm::vec3(109.0f, 238.0f, 119.0f) / 255.0f, glm::vec3(189.0f, 211.0f, 19.0f) / 255.0f};
}

// An empty slot may be chosen; the gestures then return false until a mesh is loaded into it.
void SkullBackends::setCurrentActiveMeshIndex(int index) {
    if (!validSlot(index, "setCurrentActiveMeshIndex")) return;
    activeSlot = index;
}

void SkullBackends::changeCurrentActiveMeshIndex() {
    int next = activeSlot;
    for (int step = 0; step < kSlotCount; ++step) {
        // From slot 2 this gives (2 + 1 + 3) % 3 = 0. The last of the three steps comes back to
        // the starting slot, so a mesh that is the only one stays active.
        next = (next + 1 + kSlotCount) % kSlotCount;
        if (meshAt(next)) {
            activeSlot = next;
            return;
        }
    }
    LOG(INFO) << "changeCurrentActiveMeshIndex: no skull mesh is loaded; the active slot stays " << activeSlot;
}

// ---------------------------------------------------------------- lip line

void SkullBackends::doExtractLipLine() {
    // The new tool is tested before the old one is given up, so a tool that is not valid leaves
    // lipLineTool as it was.
    auto* tool = new LipLinePointsTool();
    if (!tool->valid()) {
        delete tool;
        return;
    }
    // A lip line built before without a finish: the new one has replaced its overlay; the
    // old one is released (which leaves the new overlay alone) and deleted.
    if (LipLinePointsTool* old = lipLineTool) {
        getRenderHubs()->addTask([old] {
            old->release();
            delete old;
        });
    }
    lipLineTool = tool;
}

// The member is cleared first, so the point calls below return false from here on, while the tool
// itself lives until the posted task has released it. Calling this without a tool does nothing.
void SkullBackends::finishExtractLipLine() {
    LipLinePointsTool* tool = lipLineTool;
    lipLineTool = nullptr;
    if (!tool) return;
    getRenderHubs()->addTask([tool] {
        tool->release();
        delete tool;
    });
}

// False means that no lip line is being placed, not that the click missed a point.
bool SkullBackends::spPtSelect(uint x, uint y, bool changed) {
    if (!lipLineTool || !lipLineTool->tool) return false;
    lipLineTool->tool->selectPoint(x, y, changed);
    return true;
}

bool SkullBackends::releaseActivePt() {
    if (!lipLineTool || !lipLineTool->tool) return false;
    lipLineTool->tool->resetSelection();
    return true;
}

QVariantList SkullBackends::get2DPtsfromLipLine() {
    if (!lipLineTool || !lipLineTool->tool) return {};
    const QVector<QPoint> screen = lipLineTool->tool->getScreenPoints();
    // Six leading entries come first, as strokePoints expects them, and the first point is
    // repeated at the end to close the line. Three points therefore give 6 + 3 + 1 = 10 entries,
    // and no points give the six alone.
    QVariantList stroke{0, 1, true, true, 0, QStringLiteral("white")};
    for (const QPoint& p : screen) stroke.append(p);
    if (!screen.isEmpty()) stroke.append(screen.front());
    return {QVariant(stroke)};
}

// ---------------------------------------------------------------- the main view's hooks

void SkullBackends::viewChange(int viewId, bool animated, const MeshOperationCls& scan, const glm::mat4& scanBefore) {
    // Called inside the view change's own hold of the drawing (the hold is recursive).
    auto hold = holdMeshes("skull view change");
    if (!hold.owns_lock()) return;
    for (SkullMesh* mesh : meshSlots) {
        if (!mesh) continue;
        // Saved before setViewMode, so that it holds the pose from before the change.
        mesh->startMatrix = mesh->modelMatrix;
        mesh->setViewMode(viewId, scan.baseMatrix, scanBefore);
        mesh->animationFrame = 0;
        // The meshes animate only if the scan has a transition of its own pending. Axis and angle
        // are taken from the scan, so both make the same turn.
        mesh->animating = animated && scan.transitionPending != 0;
        mesh->rotationAxis = scan.rotationVector;
        mesh->rotationAmount = scan.rotationAngle;
    }
}

// One hold covers all meshes, so they switch together; if it is not granted, none of them
// switches.
void SkullBackends::setTurntable(bool on) {
    auto hold = holdMeshes("skull turntable");
    if (!hold.owns_lock()) return;
    for (SkullMesh* mesh : meshSlots)
        if (mesh) mesh->setSwing(on);
}

// The slots are emptied under the hold and the meshes retired only after it ends, so no frame can
// reach a mesh that is about to be freed. If the hold fails, the meshes stay, but their jobs have
// already been cancelled.
void SkullBackends::deleteMeshes() {
    cancelMeshJobs("the skull meshes are deleted");
    std::vector<SkullMesh*> removed;
    {
        auto hold = holdMeshes("deleteSkullMeshes");
        if (!hold.owns_lock()) return;
        // The reference to the pointer is needed: setting a copy to null would leave the slot
        // pointing at a mesh that is freed later.
        for (SkullMesh*& mesh : meshSlots) {
            if (mesh) removed.push_back(mesh);
            mesh = nullptr;
        }
    }
    for (SkullMesh* mesh : removed) retire(mesh);
    requestRedraw();
}
