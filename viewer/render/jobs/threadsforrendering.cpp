#include "threadsforrendering.h"

#include <chrono>
#include <memory>

#include <easylogging++.h>

#include "core/system/waituntil.h"
#include "core/records/jsonhubs.h"
#include "core/records/modelgpusteps.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/passes/meshrender.h"
#include "render/scene/renderhubs.h"

namespace {
// Polls `done` every `pollMs` until it holds; false (logged with `what`) when `limitMs` ran out.
template <class Done>
bool waitFor(Done done, int pollMs, int limitMs, const char* job, const char* what) {
    return waitUntil(done, std::chrono::milliseconds(limitMs), std::chrono::milliseconds(pollMs),
                     std::string(job) + ": " + what + " did not happen", "; going on without it");
}
}  // namespace

bool removeViewAndSecondModel(const char* job, const char* name, int pollMs, int drawingMs, int textureMs,
                              std::function<void()> afterViewGone) {
    renderHubs* scene = getRenderHubs();
    // The second model of this view, taken before anything else: a view started meanwhile
    // may load its own, which this tear-down must leave alone.
    // This job unloads the model hub's second model, so it reads that one (the scene shows
    // the same model in the program; a test's scene may show another, which stays).
    jsonHubs* hub = jsonHubs::getInstance();
    MeshOperationCls* second = hub->diffMesh.load();
    bool inTime = scene->setViewRender(name, {});
    inTime = waitFor([scene] { return !scene->drawing.load(); }, pollMs, drawingMs, job,
                     "the end of the frame being drawn") &&
             inTime;
    // Tasks run one after another, so this one has run when the texture task below has.
    if (afterViewGone) scene->addTask(std::move(afterViewGone));

    // The texture goes first, on the render thread. The task touches the model only while
    // the hub still holds it: whoever takes a model out of the hub does so before posting
    // its deletion, and tasks run one after another.
    if (second) {
        auto released = std::make_shared<std::atomic<bool>>(false);
        scene->addTask([hub, second, released] {
            if (hub->diffMesh.load() == second && second->glTexture) {
                if (std::shared_ptr<ModelGpuSteps> steps = modelGpuSteps())
                    steps->releaseTexture(*second);
                else
                    meshRender::releaseTexture(*second);
            }
            released->store(true);
        });
        inTime = waitFor([released] { return released->load(); }, pollMs, textureMs, job,
                         "the release of the second model's texture") &&
                 inTime;
        // In one step: a second model a new job loads meanwhile is not unloaded.
        if (!hub->unloadDiffMeshIf(second))
            LOG(INFO) << job << ": another second model was loaded meanwhile; it is kept";
    }
    scene->redraw.store(true);
    return inTime;
}

deleteMeshDiffWhileRenderingThread::deleteMeshDiffWhileRenderingThread(Notices notices, Limits limits)
    : QThread(nullptr), notices_(std::move(notices)), limits_(limits) {}

deleteMeshDiffWhileRenderingThread::Limits& deleteMeshDiffWhileRenderingThread::defaultLimits() {
    static Limits limits;
    return limits;
}

void deleteMeshDiffWhileRenderingThread::run() {
    const char* job = "deleteMeshDiffWhileRenderingThread";
    renderHubs* scene = getRenderHubs();
    if (!scene->hasViewRender(viewrender::kBindDiffMeshTripleView)) {
        LOG(INFO) << job << ": the before/after view is not shown; nothing to end";
        outcome_.store(Outcome::NotShown);
        return;
    }
    if (notices_.drawLinesAndLebels) notices_.drawLinesAndLebels(0);
    if (notices_.setMultiViewSwitchStatus) notices_.setMultiViewSwitchStatus(false);
    {
        Camera* camera = getCamera();
        auto hold = scene->holdDrawing();
        camera->setViewport(camera->width * 2.0f, camera->height, 0);
    }
    const bool inTime = removeViewAndSecondModel(job, viewrender::kBindDiffMeshTripleView, limits_.pollMs,
                                                 limits_.drawingMs, limits_.textureMs);
    scene->redraw.store(true);
    LOG(INFO) << job << ": the before/after view is closed" << (inTime ? "" : " (after a time limit ran out)");
    outcome_.store(inTime ? Outcome::Closed : Outcome::ClosedAfterTimeout);
}
