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
#include <QThread>

#include <condition_variable>
#include <mutex>

#include <easylogging++.h>

#include "app/commands/chestprosthesiscommand.h"
#include "app/commands/undobackends.h"
#include "applychestprothsisthread.h"
#include "app/wiring/facadeservices.h"
#include "core/mesh/chestprosthesismesh.h"
#include "core/records/jsonhubs.h"
#include "render/scene/camera.h"
#include "render/overlays/chestmarkrender.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"
#include "core/chest/chestprosthesisgestures.h"

namespace {
// Keeps up to two prosthesis meshes in a left and a right slot, turns gestures into new matrices
// for them, and lifts the scan by the left one as an undoable command. An application runs in
// stages: applyChestProthsis starts a job, postProsthesisFootprint writes the footprint image on
// the render thread, applyFootprintFor carries the result to the thread that owns this object, and
// freeFaceClip builds the command and pushes it. The scan generation read at the start travels
// with the job, so a result for a scan since replaced is dropped.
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

// The returned lock may not be held: a caller must test owns_lock() before touching a slot and
// keep the object alive for as long as it reads or writes. The mutex is recursive, so a thread
// that already holds it can take it again.
std::unique_lock<std::recursive_timed_mutex> ChestCommonBackends::holdProsthesisDrawing(const char* what) const {
    auto hold = getRenderHubs()->holdDrawing(prosthesisHoldLimit);
    if (!hold.owns_lock())
        LOG(ERROR) << what << ": the view kept drawing for " << prosthesisHoldLimit.count()
                   << " ms; the prosthesis is left as it was";
    return hold;
}

// Left comes before right and empty slots are skipped, so the result has zero to two entries. The
// slots keep ownership; a pointer from here must not be used after the next load or delete.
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
    // An application still running was for the prosthesis that goes now: it applies nothing.
    if (prosthesisJobs_.busy()) {
        LOG(INFO) << "chest prostheses deleted: the running application is cancelled";
        // Cancelling comes before the slots are emptied, so that applyFootprintFor finds the
        // ticket cancelled and drops the result before freeFaceClip can build a command without a
        // prosthesis.
        prosthesisJobs_.cancelAll();
    }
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

// Common path of the move and rotate gestures: change receives a slot's present matrix and returns
// the one to store, once for each filled slot. With leftOnly the right one stays as it is. If the
// hold is not granted the whole gesture is lost, so the two prostheses cannot drift apart by a
// half-applied step.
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
            // One zoom serves both prostheses, so it is computed once. The identity matrix is only
            // a filler, since just cameraZoom is used from the result.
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
        // The edges are copied out under the hold, so the overlay does not read bboxCorners. It
        // joins them with the matrix of the current frame, which makes the box follow the gestures
        // without another call.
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
                // An older image at this path is removed, so that it cannot pass for the footprint
                // of this request.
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
        // The result is stored before busy is cleared, so a reader that sees busy false finds the
        // final value in written. Both are set after a failure too, which ends the wait.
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
    // The generation is read now and compared again in applyFootprintFor: a job started at
    // generation 4 is dropped if the scan is at 5 by then.
    auto* job = new applyChestProthsisThread(footprintPath(), footprintLimit, jsonHubs::getInstance()->scanGeneration());
    prosthesisJobs_.start(job, "chest prosthesis", kJobUsesCurrentScan);
}

void ChestCommonBackends::cancelProsthesisJobs(const char* why) {
    if (!prosthesisJobs_.busy()) return;
    if (!prosthesisJobs_.cancelAndWait(kProsthesisCancelWaitMs, why))
        LOG(ERROR) << "chest prosthesis: the application did not end within " << kProsthesisCancelWaitMs << " ms ("
                   << why << "); it pushes nothing";
}

ChestCommonBackends::FootprintApplied ChestCommonBackends::applyFootprintFor(const QString& maskFile,
                                                                             std::uint64_t scan) {
    JobTicket* own = currentJobTicket();
    // The shared_ptr keeps the ticket valid inside the queued call even if the job has ended by
    // then. Outside a job it is null and only the generation is compared.
    const std::shared_ptr<JobTicket> ticket = own ? own->shared_from_this() : nullptr;
    // On the GUI thread, where scans change: the scan check and the command's copy of the
    // current model are one step.
    auto apply = [this, maskFile, scan, ticket] {
        const std::uint64_t current = jsonHubs::getInstance()->scanGeneration();
        if ((ticket && ticket->cancelled()) || current != scan) {
            LOG(INFO) << "applyChestProthsis: the application made for the scan of opening " << scan
                      << " is dropped (the open scan is of opening " << current << "); nothing pushed";
            emit ischestProsImageDone(true);
            return FootprintApplied::Dropped;
        }
        return freeFaceClip(maskFile) ? FootprintApplied::Pushed : FootprintApplied::Refused;
    };
    // On the object's own thread the step runs directly: a queued call could not be delivered
    // while this same thread waited for it.
    if (QThread::currentThread() == thread()) return apply();

    struct Handoff {
        std::mutex mutex;
        std::condition_variable done;
        // The phase decides who owns the outcome: the GUI call moves Waiting to Running and then
        // to Finished, the job moves Waiting to Abandoned. Both leave Waiting under the mutex, so
        // only one of them can succeed, and an abandoned application is not pushed late.
        enum { Waiting, Running, Finished, Abandoned } phase = Waiting;
        FootprintApplied result = FootprintApplied::Dropped;
    };
    auto handoff = std::make_shared<Handoff>();
    const bool queued = QMetaObject::invokeMethod(
        this,
        [handoff, apply] {
            {
                std::lock_guard<std::mutex> lock(handoff->mutex);
                if (handoff->phase == Handoff::Abandoned) {
                    LOG(INFO) << "applyChestProthsis: the application arrived after its job had given up; nothing pushed";
                    return;
                }
                // The lock is dropped before apply(), so the waiting job can see Running and keep
                // its time limit while the push goes on.
                handoff->phase = Handoff::Running;
            }
            const FootprintApplied result = apply();
            std::lock_guard<std::mutex> lock(handoff->mutex);
            handoff->result = result;
            handoff->phase = Handoff::Finished;
            handoff->done.notify_all();
        },
        Qt::QueuedConnection);
    if (!queued) {
        LOG(ERROR) << "applyChestProthsis: the application could not be handed to the GUI thread; nothing pushed";
        emit ischestProsImageDone(true);
        return FootprintApplied::Dropped;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + guiHandoffLimit;
    // A push under way ends within the undo stack's own limits; it is waited for a while more.
    const Clock::time_point lastDeadline = deadline + 3 * guiHandoffLimit;
    std::unique_lock<std::mutex> lock(handoff->mutex);
    // With a limit L, a call that has not started is given up after L or on cancellation. One that
    // has started is waited for until L + 3L = 4L, and cancelling no longer ends the wait, because
    // the push is already changing the model.
    while (handoff->phase != Handoff::Finished) {
        const Clock::time_point now = Clock::now();
        if (handoff->phase == Handoff::Waiting && (jobCancelled() || now >= deadline)) {
            handoff->phase = Handoff::Abandoned;
            lock.unlock();
            if (jobCancelled())
                LOG(INFO) << "applyChestProthsis: cancelled while waiting for the GUI thread; nothing applied";
            else
                LOG(ERROR) << "applyChestProthsis: the GUI thread did not take the application within "
                           << guiHandoffLimit.count() << " ms; nothing applied";
            emit ischestProsImageDone(true);
            return FootprintApplied::Dropped;
        }
        if (handoff->phase == Handoff::Running && now >= lastDeadline) {
            LOG(ERROR) << "applyChestProthsis: the push is still running on the GUI thread; not waiting longer";
            // No done signal is emitted here, because the push under way leads to one itself,
            // through the command's callback or the failure path of freeFaceClip. Refused then
            // means only that the result was not waited for.
            return FootprintApplied::Refused;
        }
        // Cancelling a job does not notify this condition, so the wait wakes every 50 ms to test
        // for it. The mutex is free meanwhile, which lets the GUI call change the phase.
        handoff->done.wait_for(lock, std::chrono::milliseconds(50));
    }
    return handoff->result;
}

bool ChestCommonBackends::freeFaceClip(QString maskFile) {
    chestProsthesisCommand* made = nullptr;
    {
        auto hold = holdProsthesisDrawing("freeFaceClip");
        if (!hold.owns_lock()) {
            emit ischestProsImageDone(true);
            return false;
        }
        // The constructor copies the prosthesis, so the slot has to be held only here. The hold
        // ends before the push, leaving the render thread free to draw and to run the command.
        made = new chestProsthesisCommand(maskFile, leftProsMesh, [this] { emit ischestProsImageDone(true); });
    }
    command = made;
    const ChestServices& services = chestServices();
    const bool pushed = services.pushCommand ? services.pushCommand(made) : getUndoBackends()->push(made);
    // The member points at the new command only while the push runs. Afterwards the undo stack
    // decides how long the command lives, so the pointer is cleared in either case.
    command = nullptr;
    if (!pushed) {
        // The undo stack deleted the command; nothing changed.
        LOG(ERROR) << "freeFaceClip: the prosthesis application could not be applied";
        emit ischestProsImageDone(true);
    }
    return pushed;
}

void installChestProsthesisServices() {
    // Set only when empty, so a provider installed earlier stays. The slots are read at each call,
    // not here.
    FacadeServices& services = facadeServices();
    if (!services.prostheses)
        services.prostheses = [] { return getChestCommon()->prosthesesPresent(); };
}
