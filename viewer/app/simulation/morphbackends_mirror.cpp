// Mirrors of the current model about the mirror plane, the plane's storage and its
// adjustment view, and a few settings of the current model.
#include <easylogging++.h>

#include "app/commands/clipmorphcommand.h"
#include "app/commands/undobackends.h"
#include "core/records/jsoneditformodel.h"
#include "core/records/jsonhubs.h"
#include "app/scan/commonbackends.h"
#include "app/wiring/labeldelegate.h"
#include "morphbackends.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/passes/cliprender.h"
#include "render/overlays/markrender.h"
#include "render/passes/meshrender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/passes/streamhubs.h"

namespace {
// Mirrors the current model, keeps the mirror plane in a side file, shows that plane in a split
// view, and handles a few model settings. The shared state is mirrorPlane: it is loaded from the
// file or derived from a landmark, and the split view reads it whenever it draws. Code that
// changes the mesh follows a fixed order: hold the drawing, change the data, release the hold,
// then post a task that binds the model again and reruns the clip pass.
constexpr int kNoseTip = 30;
constexpr float kPlaneOffset = 1e-5f;
const glm::vec4 kContourColour(1.0f, 0.0f, 0.0f, 1.0f);
const glm::vec4 kPlaneColour(0.2f, 0.2f, 0.2f, 0.5f);

// The stored position of landmark i: its cached surface point, else its vertex.
bool landmarkPosition(const MeshOperationCls& m, int i, glm::vec3& out) {
    // The cached point is preferred. With 20 cached points and 68 landmark vertices, landmark 30
    // fails this test and is taken from the vertex list below; landmark 5 is answered here.
    if (i >= 0 && static_cast<size_t>(i) < m.fmiCoords.size()) {
        out = m.fmiCoords[static_cast<size_t>(i)];
        return true;
    }
    if (i >= 0 && static_cast<size_t>(i) < m.fmi.size()) {
        const int v = m.fmi[static_cast<size_t>(i)];
        // Index 0 counts as not set, like a negative one, so usable vertices run from 1 to
        // verts.size() - 1. On failure out keeps its old value.
        if (v > 0 && static_cast<size_t>(v) < m.verts.size()) {
            out = m.verts[static_cast<size_t>(v)].vert;
            return true;
        }
    }
    return false;
}
}  // namespace

// ------------------------------------------------------------------ mirrors

void morphBackends::mirrorSide(int side) {
    // A side of 1 mirrors left, 0 right, and a negative one removes the mirror. The false sent
    // here is followed by true on the early exits as well, so true means that the operation has
    // ended, not that it succeeded.
    emit mirrorFinish(false);
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!model) {
        LOG(ERROR) << "mirror: no current model";
        emit mirrorFinish(true);
        return;
    }
    // A zero normal means that no plane is loaded yet. The negated comparison also catches a NaN
    // normal, which a plain test for zero would miss. Removing a mirror skips this step.
    if (side >= 0 && !(glm::dot(mirrorPlane.norm, mirrorPlane.norm) > 0.0f)) loadMirrorPlane();
    renderHubs* scene = getRenderHubs();
    // The undo commands hold indices into and copies of the lists being replaced.
    getUndoBackends()->clear();
    scene->waitIdle(scene->waitLimits().idle, "mirror");
    {
        // The hold covers just this block: no frame may draw the vertex lists while they are
        // rebuilt, and it is released before the binding task is posted.
        auto hold = scene->holdDrawing();
        if (!hold.owns_lock()) {
            LOG(ERROR) << "mirror: a frame did not end in time; the model is not changed";
            emit mirrorFinish(true);
            return;
        }
        if (side < 0)
            model->unMirrorMesh();
        else
            model->mirrorMesh(side == 1);
    }
    LOG(INFO) << "mirror " << (side < 0 ? "removed" : side == 1 ? "left" : "right") << ": " << model->verts.size()
              << " vertices";
    scene->addTask([this, model] {
        renderHubs* s = getRenderHubs();
        // The current model may have changed before this task runs. The pointer is then only
        // compared, not followed, and mirrorFinish is still sent.
        if (s->currentModel() == model) {
            s->bindModel(model);
            if (clipRender* clip = getClipRender()) {
                // Earlier clip results came from the replaced vertex data, so they are dropped and
                // the pass runs again, after bindModel has supplied the new data.
                clip->clearClip();
                clip->clipPass(nullptr, 0);
            }
        }
        emit mirrorFinish(true);
    });
}

void morphBackends::leftMirrors() { mirrorSide(1); }
void morphBackends::rightMirrors() { mirrorSide(0); }
void morphBackends::noMirrors() { mirrorSide(-1); }

// ------------------------------------------------------------------ mirror plane

bool morphBackends::landmarkPlane(float offset) {
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!model) return false;
    const int landmark = bodytype::isChest(MeshOperationCls::bodyType()) ? 0 : kNoseTip;
    glm::vec3 p;
    if (!landmarkPosition(*model, landmark, p)) {
        LOG(ERROR) << "mirror plane: landmark " << landmark << " is not set";
        return false;
    }
    mirrorPlane.norm = model->getCsysX();
    // The offset is added to x, y and z alike. The fallback in loadMirrorPlane uses 1e-5, while a
    // reset uses 0 and so puts the plane exactly through the landmark.
    mirrorPlane.vert = p + glm::vec3(offset);
    return true;
}

// A stored plane wins over the landmark. If there is no stored plane and the landmark is not set
// either, mirrorPlane keeps its previous value.
void morphBackends::loadMirrorPlane() {
    ::PlaneRecord stored;
    if (JsonEditforModel(QStringLiteral("Plane")).readPlane(stored)) {
        mirrorPlane.vert = stored.origin;
        mirrorPlane.norm = stored.normal;
        return;
    }
    landmarkPlane(kPlaneOffset);
}

void morphBackends::saveMirrorPlane() {
    ::PlaneRecord plane;
    plane.origin = mirrorPlane.vert;
    plane.normal = mirrorPlane.norm;
    JsonEditforModel(QStringLiteral("Plane")).saveMirrorPlane(plane);
    LOG(INFO) << "mirror plane saved to the side file";
}

// Changes the plane in memory only: the side file keeps the old one until saveMirrorPlane is
// called.
void morphBackends::reSettingMirrorPlane() {
    landmarkPlane(0.0f);
    getRenderHubs()->redraw.store(true);
}

void morphBackends::adjustPlaineSplitView(bool flag) {
    renderHubs* scene = getRenderHubs();
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (model) model->setViewMode(1);
    // The view opens or closes only when flag differs from this state. Repeated calls with the
    // same flag just set the view mode and ask for a redraw.
    const bool shown = scene->hasViewRender(kPlaneViewName);
    Camera* camera = getCamera();
    if (flag && !shown) {
        loadMirrorPlane();
        emit getLabelDelegate()->drawLinesAndLebels(1);
        // Opening halves the width and closing doubles it, for example 1600 to 800 and back to
        // 1600. The two must stay paired, which the test of shown ensures: a second opening would
        // halve the width again.
        camera->setViewport(camera->width / 2.0f, camera->height, 2);
        // The callback reads mirrorPlane through this at every draw, so a moved plane shows in the
        // next frame without registering the view again. It relies on this object living as long
        // as the view is registered.
        scene->setViewRender(kPlaneViewName, [this] {
            renderHubs* s = getRenderHubs();
            MeshOperationCls* m = s->currentModel();
            clipRender* clip = getClipRender();
            meshRender* mesh = getMeshRender();
            if (!m || !clip || !mesh) return false;
            clip->setCrossPlane(mirrorPlane.norm, mirrorPlane.vert);
            // The clip pass has to come before the contour is drawn, since drawClipContourViews
            // takes its lines from clipFeedback.
            clip->clipPass(nullptr, ClipCrossPlane);
            getCamera()->applyViewports(2);
            mesh->drawMeshViews(0, 0, 0, 0, false, m, true);
            streamHubs* streams = getStreamHubs();
            mesh->drawClipContourViews(streams->streamVaos[2], streams->clipFeedback, 2, 0, m, kContourColour);
            if (markRender* marks = getMarkRender()) {
                marks->uploadVec3Buffer(mirrorPlane.vert, mirrorPlane.norm, m);
                marks->drawSimplePlane(m, kPlaneColour);
            }
            return true;
        });
        LOG(INFO) << "mirror plane view shown";
    } else if (!flag && shown) {
        emit getLabelDelegate()->drawLinesAndLebels(0);
        camera->setViewport(camera->width * 2.0f, camera->height, 0);
        scene->setViewRender(kPlaneViewName, nullptr);
        getBackends()->cleanClip();
        LOG(INFO) << "mirror plane view closed";
    }
    scene->redraw.store(true);
}

// ------------------------------------------------------------------ model settings

QString morphBackends::genderKey(const QString& stored) {
    return stored == QString::fromUtf8("男") ? QStringLiteral("male") : QStringLiteral("female");
}

QString morphBackends::modelGender() { return genderKey(jsonHubs::getInstance()->getModelGender()); }

float morphBackends::getXAxisValue() { return jsonHubs::getInstance()->getFrontViewXAxis(); }

void morphBackends::setXAxisValue(float val) {
    // The value is stored first, so it is kept even when there is no model or the hold fails; only
    // the rebuild is skipped then.
    jsonHubs::getInstance()->setFrontViewXAxis(val);
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!model) return;
    renderHubs* scene = getRenderHubs();
    {
        auto hold = scene->holdDrawing();
        if (!hold.owns_lock()) {
            LOG(ERROR) << "setXAxisValue: a frame did not end in time; the model is not rebuilt";
            return;
        }
        model->updateMeshData(false);
    }
    scene->addTask([model] {
        renderHubs* s = getRenderHubs();
        if (s->currentModel() != model) return;
        s->bindModel(model);
        if (clipRender* clip = getClipRender()) {
            clip->clearClip();
            clip->clipPass(nullptr, 0);
        }
    });
    model->setViewMode(1);
    scene->redraw.store(true);
}
