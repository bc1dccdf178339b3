/*
 * Installs and removes two named overlays of the render scene as draw functions that the scene
 * calls later. The point lists are computed once at installation, while each frame looks up the
 * current model afresh and draws nothing without one. boxArmed_ carries the box toggle from one
 * showBBox call to the next; the outline has no such memory and follows its argument.
 */
#include "displayaids.h"

#include <easylogging++.h>

#include "core/mesh/meshoperationcls.h"
#include "core/io/printer3dops.h"
#include "markrender.h"
#include "render/scene/renderhubs.h"
#include "core/comparison/depthcolormap.h"

DisplayAids::BoxChange DisplayAids::showBBox(const DisplayAidsServices& s) {
    if (!s.scene || !s.marks) {
        LOG(ERROR) << "showBBox: the view is not ready";
        return BoxChange::Unavailable;
    }
    // Hiding is handled before the model lookup, so the box can be removed even after the scan was
    // closed.
    if (!boxArmed_) {
        s.scene->removeOverlayRender("showBBox");
        boxArmed_ = true;
        LOG(INFO) << "showBBox: box removed";
        return BoxChange::Removed;
    }
    MeshOperationCls* model = s.scene->currentModel();
    if (!model) {
        LOG(WARNING) << "showBBox: no scan is open; nothing shown";
        return BoxChange::NoModel;
    }
    const BoundingBoxStrokes strokes = boundingBoxStrokes(model->bboxCorners);
    renderHubs* scene = s.scene;
    markRender* marks = s.marks;
    // The function outlives this call, so it captures the two pointers and a copy of the strokes,
    // not the reference s. Scene and mark renderer must outlive the overlay.
    s.scene->setOverlayRender("showBBox", [scene, marks, strokes] {
        MeshOperationCls* m = scene->currentModel();
        if (!m) return;
        marks->drawLinesWithLabels(strokes.box, m, glm::vec4(1, 0, 1, 1), false);
        marks->drawLinesWithLabels(strokes.xAxis, m, glm::vec4(1, 0, 0, 1), true);
        marks->drawLinesWithLabels(strokes.yAxis, m, glm::vec4(0, 1, 0, 1), true);
        marks->drawLinesWithLabels(strokes.zAxis, m, glm::vec4(0, 0, 1, 1), true);
    });
    // Flipped after the installation, so the early returns above leave the toggle as it was.
    boxArmed_ = false;
    LOG(INFO) << "showBBox: box shown";
    return BoxChange::Shown;
}

void DisplayAids::closeBBox(const DisplayAidsServices& s) {
    if (s.scene) s.scene->removeOverlayRender("showBBox");
}

bool DisplayAids::displayOutline(const DisplayAidsServices& s, bool show) {
    if (!s.scene || !s.marks) {
        LOG(ERROR) << "displayOutline: the view is not ready";
        return false;
    }
    if (!show) {
        s.scene->removeOverlayRender("displayOutline");
        return false;
    }
    MeshOperationCls* model = s.scene->currentModel();
    if (!model) {
        LOG(WARNING) << "displayOutline: no scan is open; nothing shown";
        return false;
    }
    std::vector<glm::vec3> outline;
    Printer3DOps::displayOutline(outline, *model);
    // The list holds two points per edge: 240 points are 120 edges.
    LOG(INFO) << "displayOutline: " << outline.size() / 2 << " border edges";
    renderHubs* scene = s.scene;
    markRender* marks = s.marks;
    s.scene->setOverlayRender("displayOutline", [scene, marks, outline] {
        if (MeshOperationCls* m = scene->currentModel())
            marks->drawLinesWithLabels(outline, m, glm::vec4(1, 0, 1, 1), false);
    });
    return true;
}

DisplayAidsServices programDisplayAidsServices() {
    DisplayAidsServices s;
    s.scene = getRenderHubs();
    s.marks = getMarkRender();
    return s;
}
