/*
 * Keeps one point-to-line tool behind a raw pointer that picks, releases and distance queries go
 * through. Showing swaps in a new tool; both removal routes null the pointer before the tool is
 * deleted, so later calls find none. Show and unshow post the deletion as a task to the render
 * scene, while deleteVerticalMeasureTool deletes in the calling thread.
 */
#include "backends/skinanalysisbackendscls.h"

#include <easylogging++.h>

#include "object/distancept2linetool.h"
#include "object/sceneobjectgl.h"
#include "render/markrender.h"
#include "render/renderhubs.h"

namespace {
void logDistance(const char* what, const DistancePt2LineTool& tool) {
    // Two fixed decimals for the log only: 3.14159 is written as 3.14, 12 as 12.00.
    LOG(INFO) << what << ": point-to-line distance " << QString::number(tool.distance(), 'f', 2).toStdString();
}
}  // namespace

SkinAnalysisBackendsCls::~SkinAnalysisBackendsCls() = default;  // the tool lives until its task deletes it

void SkinAnalysisBackendsCls::showVerticalMeasure() {
    renderHubs* scene = objectScene();
    MeshOperationCls* model = scene ? scene->currentModel() : nullptr;
    if (!model) {
        LOG(ERROR) << "showVerticalMeasure: no current model";
        return;
    }
    DistancePt2LineTool* earlier = verticalMeasureTool_;
    auto* tool = new DistancePt2LineTool();
    tool->init(model);
    tool->show();  // replaces the earlier tool's overlay under the mark renderer's lock
    verticalMeasureTool_ = tool;
    // Queued only after show() has replaced the overlay. The lambda copies the old pointer because
    // the member already names the new tool; scene is non-null here, since a model was found
    // through it.
    if (earlier) scene->addTask([earlier] { delete earlier; });
    logDistance("vertical measure shown", *tool);
}

void SkinAnalysisBackendsCls::unShowVerticalMeasure() {
    DistancePt2LineTool* tool = verticalMeasureTool_;
    if (!tool) return;
    // Nulled before the task is posted, so a second call made before it runs cannot queue another
    // delete of the same tool.
    verticalMeasureTool_ = nullptr;
    renderHubs* scene = objectScene();
    if (!scene) {
        LOG(ERROR) << "unShowVerticalMeasure: no render scene";
        return;
    }
    scene->addTask([tool] {
        if (markRender* marks = objectMarks()) marks->clearOverlay();
        delete tool;
        LOG(INFO) << "vertical measure removed";
    });
}

void SkinAnalysisBackendsCls::deleteVerticalMeasureTool() {
    DistancePt2LineTool* tool = verticalMeasureTool_;
    if (!tool) return;
    verticalMeasureTool_ = nullptr;
    if (markRender* marks = objectMarks()) marks->clearOverlay();
    delete tool;
    LOG(INFO) << "vertical measure removed";
}

bool SkinAnalysisBackendsCls::spPtSelect(uint x, uint y, bool changed) {
    if (!verticalMeasureTool_) return false;
    const bool result = verticalMeasureTool_->selectPoint(x, y, changed);
    // A press that selects a point returns true without logging; only accepted drags log the
    // distance.
    if (result && changed) logDistance("vertical measure moved", *verticalMeasureTool_);
    return result;
}

bool SkinAnalysisBackendsCls::releaseActivePt() {
    if (!verticalMeasureTool_) return false;
    // The tool itself stays, so the distance can still be read after the release.
    return verticalMeasureTool_->resetSelection();
}

double SkinAnalysisBackendsCls::verticalMeasureDistance() const {
    return verticalMeasureTool_ ? verticalMeasureTool_->distance() : -1.0;
}
