#include "euclideandistancecommand.h"

#include <easylogging++.h>

#include "core/system/usernotice.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"
#include "core/measure/measuregeometry.h"

euclideanDistanceCommand::euclideanDistanceCommand(const glm::vec3& p0, const glm::vec3& p1, int m) {
    mode = m;
    points = {p0, p1};
}

euclideanDistanceCommand::euclideanDistanceCommand(std::vector<glm::vec3>& list, int m) {
    mode = m;
    points.swap(list);
    list.clear();
}

void euclideanDistanceCommand::execute() {
    markRender* marks = measurecommand::marks();
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!marks || !model || points.size() < 2) {
        LOG(ERROR) << "euclideanDistanceCommand: no mark renderer, no model or fewer than two points";
        return;
    }
    if (mode == kAngleMode) {
        marks->appendLinePoints(points, false);
        std::vector<glm::vec3> all;
        marks->withMarks([&](markRender& m) { all = m.measurePoints; });
        if (all.size() >= 3) {
            const AngleMeasure angle = measureAngle(all[0], all[1], all[2]);
            if (!angle.ok) {
                LOG(WARNING) << "euclideanDistanceCommand: a leg of the angle has zero length; no angle";
                noticeUser("角度的一边长度为零，请重新选点");
            } else {
                if (all.size() == 3) measurecommand::report(float(angle.degrees), true);
                if (all.size() % 3 == 0) {
                    const size_t n = all.size();
                    glm::vec3 p1 = all[n - 3], p2 = all[n - 1];
                    glm::vec3 p3 = all[n - 2] - all[n - 3];
                    const AngleMeasure last = measureAngle(all[n - 3], all[n - 2], all[n - 1]);
                    marks->calDistanceLabel(p1, p2, marks->frameDepth, p3, last.degrees, 1);
                    std::vector<glm::vec3> arc = last.arc;
                    marks->appendDistancePoints(arc);
                }
            }
        }
        marks->uploadDistanceLines(model, false);
        return;
    }
    marks->appendLinePoints(points, true);
    const glm::vec3 a = points[points.size() - 2], b = points.back();
    const double d = glm::length(glm::dvec3(b) - glm::dvec3(a));
    measurecommand::report(float(d), true);
    glm::vec3 p1 = b, p2 = a, p3 = marks->frameLateral;
    marks->calDistanceLabel(p1, p2, marks->frameDepth, p3, d, 0);
    marks->uploadDistanceLines(model, true);
}
