// The simulation's before/after view and landmark-plane view.
#include "analogueplastic.h"

#include <QJsonObject>

#include <easylogging++.h>

#include "core/system/languagessetting.h"
#include "core/records/jsonhubs.h"
#include "app/scan/commonbackends.h"
#include "app/wiring/labeldelegate.h"
#include "morphbackends.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/overlays/markrender.h"
#include "render/views/multiviewdraws.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/jobs/threadsforrendering.h"
#include "core/landmarks/landmarkplanekeypoints.h"
#include "app/landmarks/facekeypointsdisplay.h"

namespace {

constexpr double kAlertMs = 3000;

// A text of the "msg" table in the user's language (the key itself when it is missing).
QString messageText(const char* key) {
    // The keys are the message texts themselves in UTF-8, so a missing entry still yields readable
    // text.
    const QString k = QString::fromUtf8(key);
    const QString text = getLanguagesSetting()->languagesTransferFronFile(QStringLiteral("msg")).value(k).toString();
    return text.isEmpty() ? k : text;
}

}  // namespace

std::vector<int> AnaloguePlastic::landmarkKeyPoints() const {
    // Returns a copy made under the lock, because initLDKeyPts may replace the list while a caller
    // is still using it.
    std::lock_guard<std::mutex> lock(multiViewMutex_);
    return landmarkKeyPoints_;
}

void AnaloguePlastic::morphView(bool isMultiView) {
    renderHubs* scene = getRenderHubs();
    if (!isMultiView) {
        deleteMeshDiffWhileRenderingThread::Notices notices;
        // The job does the switching back and reports through these callbacks, so the labels and
        // the view switch follow its progress and not this call's return.
        notices.drawLinesAndLebels = [](int type) { emit getLabelDelegate()->drawLinesAndLebels(type); };
        notices.setMultiViewSwitchStatus = [this](bool multi) { emit setMultiViewSwitchStatus(multi); };
        startRenderingJob(new deleteMeshDiffWhileRenderingThread(std::move(notices)));
        return;
    }
    // A repeated request stops here, before the stored model is loaded and the viewport divided a
    // second time.
    if (scene->hasViewRender(viewrender::kBindDiffMeshTripleView)) {
        LOG(INFO) << "morphView: the before/after view is already shown";
        return;
    }
    jsonHubs* hub = jsonHubs::getInstance();
    const QString path = hub->getKIQpath();
    // An imported mesh has no model file of its own: there is no stored state to show.
    if (!getRenderHubs()->currentModel() || path.isEmpty() || !hub->loadDiffMeshByPath(path)) {
        LOG(ERROR) << "morphView: the stored model \"" << path.toStdString()
                   << "\" could not be read; the before/after view is not shown";
        emit getLabelDelegate()->labelAlert(messageText("当前模型没有已保存的模型文件，无法显示对比视图"), kAlertMs);
        // Sets the switch back, since the user has already turned it on for a view that does not
        // appear.
        emit setMultiViewSwitchStatus(false);
        return;
    }
    Camera* camera = getCamera();
    {
        // The hold lasts to the end of this block, so no frame is drawn with a half-changed
        // viewport. A 1200 x 800 view becomes two parts of 600 x 800.
        auto hold = scene->holdDrawing();
        camera->setViewport(camera->width / 2.0f, camera->height, 2);
    }
    getBackends()->setViewModeIm(1);
    emit getLabelDelegate()->drawLinesAndLebels(2);
    emit setMultiViewSwitchStatus(true);
    // The callback fetches renderer and models at each draw instead of capturing them, so it does
    // not keep pointers to models that were replaced while the view is up.
    scene->setViewRender(viewrender::kBindDiffMeshTripleView, [] {
        renderHubs* s = getRenderHubs();
        meshRender* mesh = getMeshRender();
        if (!mesh) return false;
        return multiview::drawBeforeAfter(*mesh, s->currentModel(), s->secondModel());
    });
    LOG(INFO) << "morphView: before/after view shown";
}

void AnaloguePlastic::initLDKeyPts() {
    MeshOperationCls* model = getRenderHubs()->currentModel();
    markRender* marks = getMarkRender();
    if (!model) {
        LOG(ERROR) << "initLDKeyPts: no current model";
        return;
    }
    const std::vector<int> points = collectLandmarkPlaneKeyPoints(*model);
    std::string list;
    bool complete = true;
    for (int v : points) {
        list += " " + std::to_string(v);
        // Vertex 0 counts as not found, like a negative result. One such point makes the whole set
        // unusable, but the loop goes on so that the log shows them all.
        complete = complete && v > 0;
    }
    model->simFmi.clear();
    {
        // List and model are stored under one lock, so the drawing callback cannot pair the points
        // of one model with another. An incomplete set leaves the list empty.
        std::lock_guard<std::mutex> lock(multiViewMutex_);
        landmarkKeyPoints_.clear();
        landmarkKeyModel_ = model;
        if (complete) landmarkKeyPoints_ = points;
    }
    if (!complete) {
        LOG(ERROR) << "initLDKeyPts: a landmark is not set or a search found nothing (key points" << list
                   << "); no key points shown";
        // The old marks are removed as well, otherwise points of an earlier run would stay visible
        // although none are valid.
        if (marks) {
            marks->withMarks([](markRender& m) {
                m.clearOverlay();
                m.keyPointPositions.clear();
            });
        }
        getRenderHubs()->redraw.store(true);
        return;
    }
    // Set after the completeness check, so simFmi holds either the full set or nothing.
    model->simFmi = points;
    if (marks) {
        marks->withMarks([&](markRender& m) {
            m.keyPointPositions.clear();
            m.keyPointPositions.reserve(points.size());
            for (int v : points) m.keyPointPositions.push_back(model->verts[size_t(v)].vert);
        });
        getFaceKeyPointsDisplay()->setKeyPoints(keyPointsAtVertices(*model, points));
        const int last = int(points.size()) - 1;
        marks->showKeyPoints({{0, last}, {0, last}}, -1);
    }
    getRenderHubs()->redraw.store(true);
    keyPointsActive = true;
    LOG(INFO) << "initLDKeyPts: key points" << list;
}

void AnaloguePlastic::viewPlanebyLDKeyPts() {
    // This call just registers the callback. Points and model are looked up at each draw, so
    // running initLDKeyPts again changes the view without registering it anew.
    getRenderHubs()->setViewRender(viewrender::kAdjustPlaineSplitView, [this] {
        MeshOperationCls* model = getRenderHubs()->currentModel();
        std::vector<int> points;
        {
            // The points are copied out so that the lock is not held while drawing. If the current
            // model is not the one they were found on, the list stays empty, as its vertex numbers
            // would mean nothing there.
            std::lock_guard<std::mutex> lock(multiViewMutex_);
            if (model && model == landmarkKeyModel_) points = landmarkKeyPoints_;
        }
        multiview::Renderers r{getMeshRender(), getClipRender(), getMarkRender()};
        morphBackends::PlaneRecord& record = getMorphBackends()->mirrorPlane;
        // drawLandmarkPlanes works on this local plane. The shared mirror-plane record takes over
        // the result when something was drawn and otherwise keeps its values.
        multiview::Plane plane{record.vert, record.norm};
        const bool drawn = multiview::drawLandmarkPlanes(r, model, points, plane);
        if (drawn) {
            record.vert = plane.vert;
            record.norm = plane.norm;
        }
        return drawn;
    });
    LOG(INFO) << "viewPlanebyLDKeyPts: landmark-plane view registered";
}
