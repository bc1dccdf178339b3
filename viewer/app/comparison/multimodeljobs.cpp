#include "multimodeljobs.h"
#include "core/system/waituntil.h"

#include <QCoreApplication>
#include <QOpenGLFunctions_4_5_Core>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <easylogging++.h>

#include "core/jobs/jobowner.h"
#include "core/records/jsonhubs.h"
#include "core/records/modelgpusteps.h"
#include "app/scan/commonbackends.h"
#include "contrastanalysis.h"
#include "app/wiring/labeldelegate.h"
#include "app/scan/moreopenbackends.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/passes/meshrender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"

const char* const kMultiModelRender = "multiModelRender";
const char* const kMultiModelOneScreenView = "multiModelOneScreenView";

namespace {

using Clock = std::chrono::steady_clock;

const MoreOpenBackends::WaitLimits& limits() { return getMoreOpenBackends()->waitLimits(); }

// Polls `done` until it holds; false (logged with `what`) when `limitMs` ran out.
bool waitUntil(const std::function<bool()>& done, int limitMs, const char* what) {
    return ::waitUntil(done, std::chrono::milliseconds(limitMs), std::chrono::milliseconds(limits().pollMs),
                       std::string("several models: ") + what + " did not happen");
}

// The last non-null model of the several-models list has its GL texture (an empty list
// has nothing to wait for), or the job was cancelled (another scan opens). Read only while
// no view render reads the list.
bool lastModelHasTexture() {
    if (jobCancelled()) return true;
    const QVector<MeshOperationCls*> list = jsonHubs::getInstance()->multiModels.snapshot();
    for (int i = list.size() - 1; i >= 0; --i)
        if (list[i]) return list[i]->glTexture != nullptr;
    return true;
}

bool waitWhileDrawing(const char* what) {
    renderHubs* scene = getRenderHubs();
    return waitUntil([scene] { return !scene->drawing.load(); }, limits().drawingMs, what);
}

// Runs `fn` on the GUI thread and waits for it (with the limit); false when it did not run.
bool runOnGuiThread(std::function<void()> fn, int limitMs) {
    QObject* app = QCoreApplication::instance();
    if (!app) return false;
    struct State {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    auto state = std::make_shared<State>();
    QMetaObject::invokeMethod(
        app,
        [state, fn = std::move(fn)] {
            fn();
            std::lock_guard<std::mutex> lock(state->m);
            state->done = true;
            state->cv.notify_all();
        },
        Qt::QueuedConnection);
    // A cancelled job stops waiting: the GUI thread may itself be waiting for its end.
    const auto until = Clock::now() + std::chrono::milliseconds(limitMs);
    std::unique_lock<std::mutex> lock(state->m);
    while (!state->done && Clock::now() < until) {
        if (jobCancelled()) return false;
        state->cv.wait_for(lock, std::chrono::milliseconds(limits().pollMs));
    }
    if (state->done) return true;
    LOG(ERROR) << "several models: the GUI thread did not answer within " << limitMs << " ms";
    return false;
}

void finishedStatus(bool ready) { emit getContrastAnalysis()->multiModelOneScreenViewThreadFinishedStatus(ready); }

// After the loading status went out: true when the job was cancelled, the views then no
// longer wait for it (the status is ready again).
bool cancelledWhileLoading() {
    if (!jobCancelled()) return false;
    finishedStatus(true);
    return true;
}

// Removes view render `name`, releases the GPU objects of the listed models on the render
// thread and deletes the models once that task has run; empties the list.
void removeSeveral(const char* name) {
    renderHubs* scene = getRenderHubs();
    scene->setViewRender(name, {});
    waitWhileDrawing("the end of a frame");
    jsonHubs* hub = jsonHubs::getInstance();
    const QVector<MeshOperationCls*> models = hub->multiModels.take();
    bool any = false;
    for (MeshOperationCls* m : models) any = any || m;
    if (!any) return;
    // 0 posted, 1 ran, 2 the wait gave up: the task then deletes the models itself.
    auto state = std::make_shared<std::atomic<int>>(0);
    scene->addTask([models, state] {
        std::shared_ptr<ModelGpuSteps> steps = modelGpuSteps();
        for (MeshOperationCls* m : models)
            if (m && steps) steps->releaseModelBuffers(*m);
        int expected = 0;
        if (!state->compare_exchange_strong(expected, 1))
            for (MeshOperationCls* m : models) delete m;
    });
    const bool ran = waitUntil([state] { return state->load() == 1; }, limits().releaseMs, "the release of the textures");
    int expected = 0;
    if (!ran && state->compare_exchange_strong(expected, 2)) return;  // the late task deletes them
    for (MeshOperationCls* m : models) delete m;
}

}  // namespace

void endSeveralModelViews() {
    removeSeveral(kMultiModelRender);
    removeSeveral(kMultiModelOneScreenView);
}

// ---------------------------------------------------------------- multi-view

void multiModelDisplayThread::run() {
    renderHubs* scene = getRenderHubs();
    if (scene->hasViewRender(kMultiModelRender)) {
        LOG(INFO) << "multi-view: already shown; start ignored";
        return;
    }
    if (jobCancelled()) return;
    finishedStatus(false);
    const QVariantList names = jsonHubs::getInstance()->loadMultiModels(indices_);
    // Cancelled (another scan opens): what it loaded goes with the views' end.
    if (cancelledWhileLoading()) return;
    getMoreOpenBackends()->deliverNames([names](MoreOpenBackends* m) { emit m->modelsNameRenderinQml(names); });
    const int n = names.size();
    Camera* camera = getCamera();
    const MultiModelLayout layout = multiModelLayout(n, camera->width, camera->height);
    if (n >= 1 && n <= 8) camera->setViewport(layout.cellWidth, layout.cellHeight, 0);
    waitUntil(lastModelHasTexture, limits().textureMs, "the texture of the last model");
    if (cancelledWhileLoading()) {
        // The single view's size again (the grid's cells were set above).
        MoreOpenBackends* more = getMoreOpenBackends();
        if (n >= 1 && n <= 8) camera->setViewport(more->savedViewWidth, more->savedViewHeight, 0);
        LOG(INFO) << "multi-view cancelled: another scan opens";
        return;
    }
    finishedStatus(true);
    auto alerted = std::make_shared<bool>(false);
    scene->setViewRender(kMultiModelRender, [n, alerted] {
        const QVector<MeshOperationCls*> list = jsonHubs::getInstance()->multiModels.snapshot();
        Camera* cam = getCamera();
        meshRender* mesh = getMeshRender();
        QOpenGLFunctions_4_5_Core* gl = getRenderHubs()->gl();
        if (mesh && gl)
            for (const MultiModelCell& c : multiModelCells(n, cam->width, cam->height)) {
                if (c.model >= list.size() || !list[c.model]) continue;
                gl->glViewportIndexedf(0, c.x, c.y, cam->width, cam->height);
                mesh->drawMesh(list[c.model], 1.0f, true);
            }
        if (!*alerted) {  // replaces the loading message once the view draws
            *alerted = true;
            emit getLabelDelegate()->labelAlert(QString(), 3000);
        }
        return true;
    });
    LOG(INFO) << "multi-view shown: " << n << " models";
}

void multiModelunDisplayThread::run() {
    if (!getRenderHubs()->hasViewRender(kMultiModelRender)) return;
    MoreOpenBackends* more = getMoreOpenBackends();
    getCamera()->setViewport(more->savedViewWidth, more->savedViewHeight, 0);
    removeSeveral(kMultiModelRender);
    LOG(INFO) << "multi-view removed";
}

// ---------------------------------------------------------------- one-screen view

void multiModelOneScreenViewThread::run() {
    if (getRenderHubs()->hasViewRender(kMultiModelOneScreenView)) {
        LOG(INFO) << "one-screen view: already shown; start ignored";
        return;
    }
    if (indices_.size() == 1)
        showPair();
    else if (indices_.size() >= 2)
        showSequence();
}

namespace {
// Registers `moving` onto `fixed` by landmarks; the matrices frames draw change under the
// drawing hold (the registration itself is computed before it).
void registerUnderHold(MeshOperationCls& moving, MeshOperationCls& fixed) {
    const std::optional<glm::mat4> transform = moving.registrationOnto(fixed, true);
    if (!transform) return;
    auto hold = getRenderHubs()->holdDrawing();
    moving.applyRegistration(fixed, *transform);
}
}  // namespace

void multiModelOneScreenViewThread::showSequence() {
    if (jobCancelled()) return;
    finishedStatus(false);
    jsonHubs* hub = jsonHubs::getInstance();
    const QVariantList names = hub->loadMultiModels(indices_);
    waitUntil(lastModelHasTexture, limits().textureMs, "the texture of the last model");
    if (cancelledWhileLoading()) return;
    const QVector<MeshOperationCls*> list = hub->multiModels.snapshot();
    for (int i = 0; i + 1 < list.size(); ++i)
        if (list[i] && list[i + 1]) registerUnderHold(*list[i + 1], *list[i]);
    runOnGuiThread([] { getBackends()->setViewModeIm(1); }, limits().drawingMs);
    if (cancelledWhileLoading()) return;
    finishedStatus(true);
    getRenderHubs()->setViewRender(kMultiModelOneScreenView, [names] {
        const QVector<MeshOperationCls*> models = jsonHubs::getInstance()->multiModels.snapshot();
        meshRender* mesh = getMeshRender();
        const int visible = getContrastAnalysis()->oneScreenVisibleIndex.load();
        for (int i = 0; i < models.size(); ++i) {
            if (!models[i]) continue;
            if (mesh) mesh->drawMesh(models[i], 1.0f, i == visible);
            if (i == visible) {
                const QVariant name = names.value(i);
                getMoreOpenBackends()->deliverNames(
                    [name, i](MoreOpenBackends* m) { emit m->modelNameRenderOneByOneinQml(name, i); });
            }
        }
        return true;
    });
    cycle(list.size());
}

void multiModelOneScreenViewThread::showPair() {
    if (jobCancelled()) return;
    finishedStatus(false);
    jsonHubs* hub = jsonHubs::getInstance();
    QVariantList names = hub->loadMultiModels(indices_);
    MeshOperationCls* current = getRenderHubs()->currentModel();
    names.append(hub->getModelId().right(14));
    waitUntil(lastModelHasTexture, limits().textureMs, "the texture of the loaded model");
    if (cancelledWhileLoading()) return;
    if (MeshOperationCls* first = hub->multiModels.at(0); first && current) registerUnderHold(*first, *current);
    runOnGuiThread([] { getBackends()->setViewModeIm(1); }, limits().drawingMs);
    if (cancelledWhileLoading()) return;
    finishedStatus(true);
    getRenderHubs()->setViewRender(kMultiModelOneScreenView, [names] {
        jsonHubs* h = jsonHubs::getInstance();
        meshRender* mesh = getMeshRender();
        const int v = getContrastAnalysis()->oneScreenVisibleIndex.load();
        MeshOperationCls* first = h->multiModels.at(0);
        if (mesh && first) mesh->drawMesh(first, 1.0f, v == 0);
        MeshOperationCls* current = getRenderHubs()->currentModel();
        if (mesh && current) mesh->drawMesh(current, 1.0f, v != 0);
        const int k = v == 0 ? 0 : 1;
        const QVariant name = names.value(k);
        getMoreOpenBackends()->deliverNames([name, k](MoreOpenBackends* m) { emit m->modelNameRenderOneByOneinQml(name, k); });
        return true;
    });
    cycle(2);
}

void multiModelOneScreenViewThread::cycle(int count) {
    ContrastAnalysis* contrast = getContrastAnalysis();
    renderHubs* scene = getRenderHubs();
    // Ends with its view render: a later start runs its own cycle, never two at once.
    while (scene->hasViewRender(kMultiModelOneScreenView) && !jobCancelled()) {
        const int speed = contrast->oneScreenSpeed.load();
        if (speed <= 0 || contrast->oneScreenSuspend.load()) {
            // Paces the idle cycle while paused (not a wait for another thread).
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            continue;
        }
        int next = contrast->oneScreenVisibleIndex.load() + 1;
        if (next >= count) next = 0;
        contrast->oneScreenVisibleIndex.store(next);
        if (speed <= 1000) {
            // The period, cut into short sleeps so that the removal ends the cycle soon.
            const auto until = Clock::now() + std::chrono::milliseconds(1000 / speed);
            while (Clock::now() < until && scene->hasViewRender(kMultiModelOneScreenView) && !jobCancelled())
                // Paces the animation step (the period of one model); not a wait with a limit.
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min(60, 1000 / speed)));
        }
        scene->redraw.store(true);
    }
    LOG(INFO) << "one-screen view cycle ended";
}

void multiModelOneScreenUnViewThread::run() {
    if (!getRenderHubs()->hasViewRender(kMultiModelOneScreenView)) return;
    removeSeveral(kMultiModelOneScreenView);
    LOG(INFO) << "one-screen view removed";
}
