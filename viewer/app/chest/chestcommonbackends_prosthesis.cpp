// The chest prosthesis: loading, gestures, its box, and the application as an undoable lift.
//
// The overlays "showLCP" and "showCBBox" read the left slot at every frame, and the
// footprint task reads it on the render thread; every change of a slot or of a prosthesis
// matrix is made with the drawing held off (renderHubs::holdDrawing, time-limited), and the
// render-thread readers read under the same hold, so no prosthesis is freed or changed
// while it is drawn.
#include "chestcommonbackends.h"

#include <QDir>
#include <QFile>

#include <easylogging++.h>

#include "app/commands/chestprosthesiscommand.h"
#include "app/commands/undobackends.h"
#include "applychestprothsisthread.h"
#include "app/wiring/facadeservices.h"
#include "core/mesh/chestprosthesismesh.h"
#include "render/scene/camera.h"
#include "render/overlays/chestmarkrender.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"
#include "core/chest/chestprosthesisgestures.h"

namespace {
const char* const kLeftOverlay = "showLCP";
const char* const kRightOverlay = "showRCP";
const char* const kBoxOverlay = "showCBBox";

// The left prosthesis drawn by the overlay, read with the frame's drawing lock held.
void drawLeftProsthesis() {
    const ChestProsthesisMesh* left = getChestCommon()->leftProsMesh;
    chestMarkRender* chest = chestMarkRender::of(getMarkRender());
    if (left && chest) chest->drawProsthesis(left->modelMatrix);
}
}  // namespace

QString ChestCommonBackends::footprintPath() { return QDir::current().absoluteFilePath("chest.bmp"); }

std::unique_lock<std::recursive_timed_mutex> ChestCommonBackends::holdProsthesisDrawing(const char* what) const {
    auto hold = getRenderHubs()->holdDrawing(prosthesisHoldLimit);
    if (!hold.owns_lock())
        LOG(ERROR) << what << ": the view kept drawing for " << prosthesisHoldLimit.count()
                   << " ms; the prosthesis is left as it was";
    return hold;
}

std::vector<ChestProsthesisMesh*> ChestCommonBackends::prosthesesPresent() const {
    std::vector<ChestProsthesisMesh*> out;
    if (leftProsMesh) out.push_back(leftProsMesh);
    if (rightProsMesh) out.push_back(rightProsMesh);
    return out;
}

void ChestCommonBackends::loadLeftChestProsMesh() {
    auto loaded = std::make_unique<ChestProsthesisMesh>();
    if (!loaded->loadMesh()) return;  // logged; the slot keeps what it had
    // The upload works on its own copy: the slot may change before the task runs.
    auto copy = std::make_shared<ChestProsthesisMesh>(*loaded);
    {
        auto hold = holdProsthesisDrawing("loadLeftChestProsMesh");
        if (!hold.owns_lock()) return;
        delete leftProsMesh;
        leftProsMesh = loaded.release();
    }
    getRenderHubs()->addTask([copy] {
        chestMarkRender* chest = chestMarkRender::of(getMarkRender(), true);
        if (!chest || !chest->uploadProsthesis(*copy))
            LOG(ERROR) << "loadLeftChestProsMesh: the prosthesis was not uploaded";
    });
    getRenderHubs()->setOverlayRender(kLeftOverlay, drawLeftProsthesis);
    LOG(INFO) << "chest prosthesis loaded (left)";
}

void ChestCommonBackends::loadRightChestProsMesh() {
    auto loaded = std::make_unique<ChestProsthesisMesh>();
    if (!loaded->loadMesh()) return;
    auto hold = holdProsthesisDrawing("loadRightChestProsMesh");
    if (!hold.owns_lock()) return;
    delete rightProsMesh;
    rightProsMesh = loaded.release();
    LOG(INFO) << "chest prosthesis loaded (right)";
}

void ChestCommonBackends::deleteChestProsMesh() {
    renderHubs* scene = getRenderHubs();
    scene->removeOverlayRender(kLeftOverlay);
    scene->removeOverlayRender(kRightOverlay);
    scene->removeOverlayRender(kBoxOverlay);
    auto hold = holdProsthesisDrawing("deleteChestProsMesh");
    if (!hold.owns_lock()) return;
    delete leftProsMesh;
    delete rightProsMesh;
    leftProsMesh = rightProsMesh = nullptr;
    scene->redraw.store(true);
    LOG(INFO) << "chest prostheses deleted";
}

void ChestCommonBackends::transformProstheses(const char* what, bool leftOnly,
                                              const std::function<glm::mat4(const glm::mat4&)>& change) {
    {
        auto hold = holdProsthesisDrawing(what);
        if (!hold.owns_lock()) return;
        if (leftProsMesh) leftProsMesh->modelMatrix = change(leftProsMesh->modelMatrix);
        if (rightProsMesh && !leftOnly) rightProsMesh->modelMatrix = change(rightProsMesh->modelMatrix);
    }
    getRenderHubs()->redraw.store(true);
}

void ChestCommonBackends::move(int difx, int dify) {
    transformProstheses("move", false, [difx, dify](const glm::mat4& m) { return prosthesisMoved(m, difx, dify); });
}

void ChestCommonBackends::moveMesh(int difx, int dify) { move(difx, dify); }

void ChestCommonBackends::rotate(int difx, int dify) {
    transformProstheses("rotate", false, [difx, dify](const glm::mat4& m) { return prosthesisRotated(m, difx, dify); });
}

void ChestCommonBackends::rotateMesh(int difx, int dify) {
    transformProstheses("rotateMesh", true,
                        [difx, dify](const glm::mat4& m) { return prosthesisRotatedInPlace(m, difx, dify); });
}

void ChestCommonBackends::resize(double scale) {
    Camera* camera = getCamera();
    {
        auto hold = holdProsthesisDrawing("resize");
        // Without a prosthesis the wheel is the view's alone (no extra camera zoom).
        if (!hold.owns_lock() || (!leftProsMesh && !rightProsMesh)) return;
        if (camera->isOrth) {
            if (leftProsMesh) leftProsMesh->modelMatrix = prosthesisResized(leftProsMesh->modelMatrix, scale, true).model;
            if (rightProsMesh)
                rightProsMesh->modelMatrix = prosthesisResized(rightProsMesh->modelMatrix, scale, true).model;
        } else {
            camera->zoom(prosthesisResized(glm::mat4(1.0f), scale, false).cameraZoom, true);
        }
    }
    getRenderHubs()->redraw.store(true);
}

void ChestCommonBackends::showCBBox(bool isShow) {
    renderHubs* scene = getRenderHubs();
    if (!isShow) {
        scene->removeOverlayRender(kBoxOverlay);
        return;
    }
    std::vector<glm::vec3> edges;
    {
        auto hold = holdProsthesisDrawing("showCBBox");
        if (!hold.owns_lock() || !leftProsMesh) return;
        edges = prosthesisBoxEdges(leftProsMesh->bboxCorners);
    }
    scene->setOverlayRender(kBoxOverlay, [edges] {
        const ChestProsthesisMesh* left = getChestCommon()->leftProsMesh;
        chestMarkRender* chest = chestMarkRender::of(getMarkRender());
        if (left && chest) chest->showProsthesisBox(edges, left->modelMatrix);
    });
}

void ChestCommonBackends::postProsthesisFootprint(std::shared_ptr<ProsthesisFootprintState> state,
                                                  const QString& path) {
    getRenderHubs()->addTask([this, state, path] {
        bool written = false;
        {
            // Held against the GUI thread replacing or deleting the slot meanwhile.
            auto hold = getRenderHubs()->holdDrawing(prosthesisHoldLimit);
            if (!hold.owns_lock()) {
                LOG(ERROR) << "chest footprint: the prosthesis slot stayed busy; nothing written";
            } else if (!leftProsMesh) {
                LOG(ERROR) << "chest footprint: no left prosthesis; nothing written";
                QFile::remove(path);
            } else if (chestMarkRender* chest = chestMarkRender::of(getMarkRender())) {
                Camera* camera = getCamera();
                written = chest->prosthesisFootprint(leftProsMesh->modelMatrix, int(camera->width),
                                                     int(camera->height), path);
            } else {
                LOG(ERROR) << "chest footprint: no chest overlay (not a chest scan?); nothing written";
                QFile::remove(path);
            }
        }
        state->written.store(written);
        state->busy.store(false);
    });
}

void ChestCommonBackends::applyChestProthsis() {
    {
        auto hold = holdProsthesisDrawing("applyChestProthsis");
        if (!hold.owns_lock()) return;
        if (!leftProsMesh) {
            LOG(ERROR) << "applyChestProthsis: no prosthesis is loaded; nothing applied";
            return;
        }
    }
    auto* job = new applyChestProthsisThread(footprintPath(), footprintLimit);
    connect(job, &QThread::finished, job, &QObject::deleteLater);
    job->start(QThread::InheritPriority);
}

bool ChestCommonBackends::freeFaceClip(QString maskFile) {
    chestProsthesisCommand* made = nullptr;
    {
        auto hold = holdProsthesisDrawing("freeFaceClip");
        if (!hold.owns_lock()) {
            emit ischestProsImageDone(true);
            return false;
        }
        made = new chestProsthesisCommand(maskFile, leftProsMesh, [this] { emit ischestProsImageDone(true); });
    }
    command = made;
    const ChestServices& services = chestServices();
    const bool pushed = services.pushCommand ? services.pushCommand(made) : getUndoBackends()->push(made);
    command = nullptr;
    if (!pushed) {
        // The undo stack deleted the command; nothing changed.
        LOG(ERROR) << "freeFaceClip: the prosthesis application could not be applied";
        emit ischestProsImageDone(true);
    }
    return pushed;
}

void installChestProsthesisServices() {
    FacadeServices& services = facadeServices();
    if (!services.prostheses)
        services.prostheses = [] { return getChestCommon()->prosthesesPresent(); };
}
