// The free text labels and the free-mask outline of SkinAnalysisBackendsCls (see the header).
#include <QDir>

#include <easylogging++.h>

#include <atomic>
#include <memory>

#include "skinanalysisbackendscls.h"
#include "core/records/jsoneditformodel.h"
#include "core/records/jsonhubs.h"
#include "app/scan/commonbackends.h"
#include "core/image/freemaskmix.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"

namespace {
glm::vec2 boxOf(const QPoint& p) { return {float(p.x()), float(p.y())}; }
}  // namespace

// ---------------------------------------------------------------- free-mask outline

bool SkinAnalysisBackendsCls::displayEdgeLineByFreeMaskImg() {
    std::vector<cv::Point> points = freemaskmix::outlineFile(QDir::currentPath());
    if (points.empty()) {
        LOG(INFO) << "displayEdgeLineByFreeMaskImg: no region in freemask.bmp";
        // A mask cut away entirely: the outline of what was there goes too.
        lineStore_.setMaskOutline(nullptr);
        getRenderHubs()->redraw = true;
        return false;
    }
    drawLine(points, QStringLiteral("#ffffff"), 1, QStringLiteral("free_area"));
    return true;
}

// ---------------------------------------------------------------- free text labels

void SkinAnalysisBackendsCls::createTxtLabelFreePos(QPoint pt1, QPoint pt2) {
    // A miss anchors the label at what the pick yields (the model's origin).
    const glm::vec3 anchor = getBackends()->mousePickFor3D(pt1.x(), pt1.y());
    txtLabelFrees.append(anchor, boxOf(pt2));
}

void SkinAnalysisBackendsCls::saveTxtinTxtLabelFrees(QPoint ptPre, QPoint ptSuffix, QString text) {
    if (!txtLabelFrees.setText(boxOf(ptPre), boxOf(ptSuffix), text))
        LOG(INFO) << "saveTxtinTxtLabelFrees: no label at (" << ptPre.x() << ", " << ptPre.y() << ")";
}

void SkinAnalysisBackendsCls::deleteTxtinTxtLabelFrees(QPoint pt) {
    if (!txtLabelFrees.remove(boxOf(pt)))
        LOG(INFO) << "deleteTxtinTxtLabelFrees: no label at (" << pt.x() << ", " << pt.y() << ")";
}

void SkinAnalysisBackendsCls::deleteTxtLabelFrees() { txtLabelFrees.clear(); }

void SkinAnalysisBackendsCls::saveTxtLabelFrees() {
    std::vector<TxtLabelFree> labels = txtLabelFrees.copies();
    std::vector<TxtLabelFree*> records;
    for (TxtLabelFree& label : labels) records.push_back(&label);
    JsonEditforModel(QStringLiteral("txtlabelfree")).saveTxtLabelFrees(records);
    LOG(INFO) << "saveTxtLabelFrees: " << records.size() << " labels saved";
}

std::vector<glm::vec2> SkinAnalysisBackendsCls::labelWindowPositions(const std::vector<TxtLabelFree>& labels) {
    std::vector<glm::vec2> windows;
    MeshOperationCls* model = getRenderHubs()->currentModel();
    Camera* camera = getCamera();
    if (!model || !camera) return windows;
    const glm::mat4 projView = camera->getMatrix();
    for (const TxtLabelFree& label : labels)
        windows.push_back(TxtLabelFreeList::windowPosition(label.ptBegin, model->modelMatrix, projView,
                                                           float(camera->width), float(camera->height)));
    return windows;
}

void SkinAnalysisBackendsCls::showTxtLabelFrees() {
    std::vector<TxtLabelFree*> read;
    JsonEditforModel(QStringLiteral("txtlabelfree")).readTextLabels(read);
    std::vector<TxtLabelFree> labels;
    for (TxtLabelFree* label : read) {
        labels.push_back(*label);
        delete label;
    }
    txtLabelFrees.assign(labels);
    LOG(INFO) << "showTxtLabelFrees: " << labels.size() << " labels";
    markRender* marks = getMarkRender();
    if (!marks) {
        emit multiTxtLabelFreereConstruction(TxtLabelFreeList::rebuildString(labels, std::vector<glm::vec2>(labels.size())));
        return;
    }
    // The anchors are projected on the render thread, where the camera lives: the first frame
    // sends the rebuild string, every frame the move string.
    auto rebuild = std::make_shared<std::atomic<bool>>(true);
    marks->setOverlay([this, rebuild] {
        const std::vector<TxtLabelFree> current = txtLabelFrees.copies();  // under the list's lock
        std::vector<glm::vec2> positions = labelWindowPositions(current);
        if (positions.size() != current.size()) positions.assign(current.size(), glm::vec2(0.0f));
        if (rebuild->exchange(false)) emit multiTxtLabelFreereConstruction(TxtLabelFreeList::rebuildString(current, positions));
        emit multiTxtLabelFreeMove(TxtLabelFreeList::moveString(positions));
    });
    getRenderHubs()->redraw = true;
}

void SkinAnalysisBackendsCls::unShowMarkRender() {
    if (markRender* marks = getMarkRender()) marks->clearOverlay();
    getRenderHubs()->redraw = true;
}
