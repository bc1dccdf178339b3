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

// The labels stored in the current scan's side file.
std::vector<TxtLabelFree> storedTxtLabels() {
    std::vector<TxtLabelFree*> read;
    JsonEditforModel(QStringLiteral("txtlabelfree")).readTextLabels(read);
    std::vector<TxtLabelFree> labels;
    for (TxtLabelFree* label : read) {
        labels.push_back(*label);
        delete label;
    }
    return labels;
}

// The mark renderer's overlay that moves the free labels with the view (told apart from the
// other overlays by its type).
struct TxtLabelOverlay {
    SkinAnalysisBackendsCls* owner = nullptr;
    std::shared_ptr<std::atomic<bool>> rebuild;
    void operator()() const {
        const std::vector<TxtLabelFree> current = owner->txtLabelFrees.copies();  // under the list's lock
        std::vector<glm::vec2> positions = SkinAnalysisBackendsCls::labelWindowPositions(current);
        if (positions.size() != current.size()) positions.assign(current.size(), glm::vec2(0.0f));
        if (rebuild->exchange(false))
            emit owner->multiTxtLabelFreereConstruction(TxtLabelFreeList::rebuildString(current, positions));
        emit owner->multiTxtLabelFreeMove(TxtLabelFreeList::moveString(positions));
    }
};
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
    if (txtLabelsUnread) {
        // The previous scan's labels went with it; this scan's stored ones are kept.
        txtLabelFrees.assign(storedTxtLabels());
        txtLabelsUnread = false;
    }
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

void SkinAnalysisBackendsCls::dropTxtLabelsOfScan() {
    const bool had = !txtLabelFrees.copies().empty();
    txtLabelFrees.clear();
    txtLabelsUnread = true;
    if (markRender* marks = getMarkRender())
        marks->clearOverlayIf([this](const markRender::Overlay& overlay) {
            const TxtLabelOverlay* mine = overlay.target<TxtLabelOverlay>();
            return mine && mine->owner == this;
        });
    emit multiTxtLabelFreereConstruction(QString());
    if (had) LOG(INFO) << "free text labels of the previous scan dropped";
}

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
    const std::vector<TxtLabelFree> labels = storedTxtLabels();
    txtLabelFrees.assign(labels);
    txtLabelsUnread = false;
    LOG(INFO) << "showTxtLabelFrees: " << labels.size() << " labels";
    markRender* marks = getMarkRender();
    if (!marks) {
        emit multiTxtLabelFreereConstruction(TxtLabelFreeList::rebuildString(labels, std::vector<glm::vec2>(labels.size())));
        return;
    }
    // The anchors are projected on the render thread, where the camera lives: the first frame
    // sends the rebuild string, every frame the move string.
    marks->setOverlay(TxtLabelOverlay{this, std::make_shared<std::atomic<bool>>(true)});
    getRenderHubs()->redraw = true;
}

void SkinAnalysisBackendsCls::unShowMarkRender() {
    if (markRender* marks = getMarkRender()) marks->clearOverlay();
    getRenderHubs()->redraw = true;
}
