/*
 * Runs the views that show several scans together: it computes the grid, starts and ends their
 * worker jobs, sends captions to QML, and turns or zooms the listed models. Which view is up is
 * read from the renders registered on the scene, not from a flag kept here. Changes to the models
 * take the drawing hold first and the list hold second. A generation counter, raised whenever the
 * scan changes, lets captions queued for the previous scan be recognised and dropped on arrival.
 */
#include "moreopenbackends.h"

#include <QJsonArray>
#include <QVariantMap>

#include <chrono>
#include <utility>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include <easylogging++.h>

#include "core/records/doctornote.h"
#include "core/records/jsonhubs.h"
#include "core/system/languagessetting.h"
#include "app/wiring/labeldelegate.h"
#include "app/comparison/multimodeljobs.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/renderhubs.h"

// ---------------------------------------------------------------- layout

std::vector<MultiModelCell> multiModelCells(int n, float W, float H) {
    // Up to three models share one row; from four on there are two, with the larger half in the
    // row at y 0: 5 models split into 3 and 2, 7 into 4 and 3. The first number of each entry is
    // the model's index, so the order of entries can differ from the order of models.
    switch (n) {
    case 1: return {{0, 0, 0}};
    case 2: return {{0, 0, 0}, {1, W, 0}};
    case 3: return {{0, 0, 0}, {1, W, 0}, {2, 2 * W, 0}};
    case 4: return {{0, 0, 0}, {1, W, 0}, {2, 0, H}, {3, W, H}};
    case 5: return {{0, 0, 0}, {1, W, 0}, {2, 2 * W, 0}, {3, 0, H}, {4, W, H}};
    case 6: return {{5, 2 * W, H}, {0, 0, 0}, {1, W, 0}, {2, 2 * W, 0}, {3, 0, H}, {4, W, H}};
    case 7: return {{0, 0, 0}, {1, W, 0}, {2, 2 * W, 0}, {3, 3 * W, 0}, {4, 0, H}, {5, W, H}, {6, 2 * W, H}};
    case 8:
        return {{7, 3 * W, H}, {0, 0, 0}, {1, W, 0}, {2, 2 * W, 0}, {3, 3 * W, 0}, {4, 0, H}, {5, W, H}, {6, 2 * W, H}};
    default: return {};
    }
}

// W and H are the whole window here, while multiModelCells takes the size of one cell, so the
// division has to come first. For 5 models in 1200 x 800 the cell is 400 x 400 and the corners are
// (0,0), (400,0), (800,0), (0,400) and (400,400).
MultiModelLayout multiModelLayout(int n, float W, float H) {
    MultiModelLayout l;
    l.cellWidth = W;
    l.cellHeight = H;
    switch (n) {
    case 1: break;
    case 2: l.cellWidth = W / 2; break;
    case 3: l.cellWidth = W / 3; break;
    case 4: l.cellWidth = W / 2, l.cellHeight = H / 2; break;
    case 5:
    case 6: l.cellWidth = W / 3, l.cellHeight = H / 2; break;
    case 7:
    case 8: l.cellWidth = W / 4, l.cellHeight = H / 2; break;
    // Returns before the cells are filled, unlike the case of one model, which keeps the full
    // window but still gets its cell.
    default: return l;
    }
    l.cells = multiModelCells(n, l.cellWidth, l.cellHeight);
    return l;
}

// ---------------------------------------------------------------- invokables

namespace {
// Jobs belong to the owner of the several-models views (cancelled when another scan opens);
// the owner deletes each after its run.
template <class Job, class... Args>
void startJob(const char* name, Args&&... args) {
    getMoreOpenBackends()->jobs().start(new Job(std::forward<Args>(args)...), name, kJobUsesCurrentScan);
}

// An id of 14 characters or fewer comes back whole, and an empty one stays empty.
QString stampOf(const QString& id) { return id.right(14); }
}  // namespace

void MoreOpenBackends::multiModelDisplay(QVariantList array) {
    std::vector<int> indices;
    for (const QVariant& v : array) indices.push_back(v.toInt());
    // A start while the multi-view is shown must not overwrite the single view's saved size
    // with the cell size (the end would restore the cell size).
    if (getRenderHubs()->hasViewRender(kMultiModelRender)) {
        LOG(INFO) << "multi-view: already shown; start ignored";
        return;
    }
    Camera* camera = getCamera();
    // Both sizes are read before the job starts, because the job runs on its own and the
    // multi-view changes the camera's sub-view size.
    savedViewWidth = camera->width;
    savedViewHeight = camera->height;
    startJob<multiModelDisplayThread>("multi-view", indices);
    emit getLabelDelegate()->labelAlert(userMessageText("数据正在加载，请稍后。。。"), 3000);
}

void MoreOpenBackends::multiModelunDisplay() { startJob<multiModelunDisplayThread>("multi-view end"); }

void MoreOpenBackends::multiModelunOneScreenView() { startJob<multiModelOneScreenUnViewThread>("one-screen end"); }

void MoreOpenBackends::startOneScreenView(const std::vector<int>& indices) {
    startJob<multiModelOneScreenViewThread>("one-screen view", indices);
}

void MoreOpenBackends::endForAnotherScan(const char* why) {
    // Read before the cancel, which would otherwise hide from the log line below that jobs were
    // running.
    const bool busy = jobs_.busy();
    const bool ended = !busy || jobs_.cancelAndWait(limits_.jobsMs, why);
    // The views and the list are looked at only after the wait, since a job could still change
    // them until then.
    renderHubs* scene = getRenderHubs();
    const bool multi = scene->hasViewRender(kMultiModelRender);
    const bool oneScreen = scene->hasViewRender(kMultiModelOneScreenView);
    const int listed = jsonHubs::getInstance()->multiModels.snapshot().size();
    // Restored only if the multi-view was up; otherwise the saved sizes could be their initial 0
    // or belong to an earlier multi-view.
    if (multi) getCamera()->setViewport(savedViewWidth, savedViewHeight, 0);
    if (!ended) {
        // A job still runs on the list: it ends soon (cancelled); the views go after it.
        LOG(ERROR) << "several models: the jobs did not end before another scan opens; the views end after them";
        jobs_.releaseWhenIdle([this] {
            endSeveralModelViews();
            // A second raise, because a job that is still ending can post names after the raise
            // below. If that one goes from 4 to 5, such names carry 5, and the step to 6 here
            // drops those still queued.
            scanGeneration_.fetch_add(1);
        });
    } else if (multi || oneScreen || listed > 0) {
        // The list is checked as well as the views, since models can be in it without either view,
        // for example those of the preview slots.
        endSeveralModelViews();
    }
    // Names posted for the views of this scan until now (they draw no more) are dropped.
    scanGeneration_.fetch_add(1);
    if (multi || oneScreen || busy || listed > 0)
        LOG(INFO) << "several models ended before another scan opens (" << (why ? why : "") << "): multi-view "
                  << (multi ? 1 : 0) << ", one-screen view " << (oneScreen ? 1 : 0) << ", models " << listed;
    emit otherScanOpening();
}

// Only reports a view that is still shown and does not remove it; removal belongs to
// endForAnotherScan, which may wait.
void MoreOpenBackends::dropScanState() {
    scanGeneration_.fetch_add(1);
    if (getRenderHubs()->hasViewRender(kMultiModelRender) || getRenderHubs()->hasViewRender(kMultiModelOneScreenView))
        LOG(ERROR) << "several models: a view of the last scan's client is still shown after the scan changed";
    emit otherScanOpening();
}

// The generation is read when the names are posted and compared when they arrive: posted at 7 and
// delivered at 8, they are skipped. The emitter is moved into the queued call, so it outlives the
// caller, and even a call from the GUI thread emits only after returning to the event loop.
void MoreOpenBackends::deliverNames(std::function<void(MoreOpenBackends*)> emitter) {
    const std::uint64_t generation = scanGeneration_.load();
    QMetaObject::invokeMethod(
        this,
        [this, generation, emitter = std::move(emitter)] {
            if (scanGeneration_.load() == generation) emitter(this);
        },
        Qt::QueuedConnection);
}

void MoreOpenBackends::dispalyModelInfoOnQml() {
    jsonHubs* hub = jsonHubs::getInstance();
    emit modelNameRenderinQml(
        {hub->getClientName(), stampOf(hub->getModelId()), boundDoctorNote(hub->getDoctorNote()).text, hub->getProjectNum()});
}

void MoreOpenBackends::oneScreenViewInfoOnQml(bool flag) {
    jsonHubs* hub = jsonHubs::getInstance();
    MeshOperationCls* second = getRenderHubs()->secondModel();
    // Without a second model an empty string keeps the first place, so the current model's stamp
    // stays at position 1 of the list.
    const QString secondStamp = second ? stampOf(second->recordId) : QString();
    emit oneScreenModelNameRenderinQml({secondStamp, stampOf(hub->getModelId())}, flag);
}

void MoreOpenBackends::oneScreenContrastViewExchange() {
    jsonHubs* hub = jsonHubs::getInstance();
    MeshOperationCls* second = getRenderHubs()->secondModel();
    const QString current = stampOf(hub->getModelId()), other = second ? stampOf(second->recordId) : QString();
    // The order follows the age of the scans alone; toggling does not swap the names, it only
    // changes the flag sent with them.
    const QVariantList names =
        hub->isJSMEarlierThanDiffMesh() ? QVariantList{current, other} : QVariantList{other, current};
    contrastExchanged = !contrastExchanged;
    emit contrastModelsNameRenderinQml(names, contrastExchanged);
    getRenderHubs()->redraw.store(true);
}

void MoreOpenBackends::rotate(int difx, int dify) {
    renderHubs* scene = getRenderHubs();
    {
        // Holding the drawing keeps a frame from reading matrices while they change. If no hold is
        // obtained within the limit, this mouse step is dropped and not queued.
        auto hold = scene->holdDrawing(std::chrono::milliseconds(limits_.drawingMs));
        if (!hold.owns_lock()) {
            LOG(ERROR) << "MoreOpenBackends::rotate dropped: a frame did not end in time";
            return;
        }
        // Only the larger of the two movements counts, at 0.003 radians per unit: (10, 4) turns
        // 0.03 about y and ignores the 4. Equal movements, such as (5, 5), and those of at most
        // one unit turn nothing.
        glm::mat4 turn(1.0f);
        bool turns = true;
        if (std::abs(dify) < std::abs(difx) && std::abs(difx) > 1)
            turn = glm::rotate(glm::mat4(1.0f), difx * 0.003f, glm::vec3(0, 1, 0));
        else if (std::abs(difx) < std::abs(dify) && std::abs(dify) > 1)
            turn = glm::rotate(glm::mat4(1.0f), -dify * 0.003f, glm::vec3(1, 0, 0));
        else
            turns = false;
        if (turns) {
            const ModelList& list = jsonHubs::getInstance()->multiModels;
            // Taken after the drawing hold, the same order as in a frame, where the preview
            // overlay takes the list hold while drawing. The opposite order could leave both
            // threads waiting for each other.
            const ModelList::Hold held = list.hold();  // no model leaves the list meanwhile
            // The turn is multiplied from the left, so it acts about fixed axes and not about the
            // model's own, already turned ones. Null entries are empty slots.
            for (MeshOperationCls* m : list.snapshot())
                if (m) m->modelMatrix = turn * m->modelMatrix;
        }
    }
    // Set after the block has released the drawing, so the requested frame can start.
    scene->redraw.store(true);
}

void MoreOpenBackends::resize(double scale) {
    renderHubs* scene = getRenderHubs();
    {
        auto hold = scene->holdDrawing(std::chrono::milliseconds(limits_.drawingMs));
        if (!hold.owns_lock()) {
            LOG(ERROR) << "MoreOpenBackends::resize dropped: a frame did not end in time";
            return;
        }
        jsonHubs* hub = jsonHubs::getInstance();
        Camera* camera = getCamera();
        MeshOperationCls* current = getRenderHubs()->currentModel();
        // Only the sign of scale matters, not its size; 0 counts as zooming out.
        const bool in = scale > 0;
        const ModelList::Hold held = hub->multiModels.hold();  // no model leaves the list meanwhile
        for (MeshOperationCls* m : hub->multiModels.snapshot()) {
            if (!camera->isOrth) {
                camera->zoom(in ? 0.5f : -0.5f, true);
                // At either end of the field of view zoomScale stays as it is, so it does not
                // count steps the camera could not take.
                if (camera->fov > Camera::kMinFov && camera->fov < Camera::kMaxFov) {
                    for (MeshOperationCls* z : {current, m})
                        if (z) z->zoomScale += in ? 1.0 : -1.0;
                }
                for (MeshOperationCls* z : {current, m})
                    if (z) z->zoomRestart = 1;
            } else if (m) {
                // A field of view has no effect in an orthographic projection, so the step goes
                // into each model's matrix instead. In and out use the same factor, so one step
                // each way returns to the start apart from rounding.
                const float step = 1.1f;
                if (in) {
                    m->modelMatrix[3][3] *= step;
                    m->zoomScale *= 1.100000023841858;
                } else {
                    m->modelMatrix[3][3] /= step;
                    m->zoomScale /= 1.100000023841858;
                }
            }
        }
    }
    scene->redraw.store(true);
}

QVariantList MoreOpenBackends::clientScans() const {
    jsonHubs* hub = jsonHubs::getInstance();
    const QJsonArray ids = hub->getModelIdList();
    const QString open = hub->getModelId();
    QVariantList out;
    for (int i = 0; i < ids.size(); ++i) {
        const QString id = ids.at(i).toString();
        QVariantMap scan;
        scan.insert(QStringLiteral("index"), i);
        scan.insert(QStringLiteral("name"), stampOf(id));
        // Compares whole ids and not the shortened names, so two scans with the same stamp are not
        // both marked as open.
        scan.insert(QStringLiteral("current"), id == open);
        out.append(scan);
    }
    return out;
}

// The same test makes multiModelDisplay ignore a second start.
bool MoreOpenBackends::multiViewShown() const { return getRenderHubs()->hasViewRender(kMultiModelRender); }
