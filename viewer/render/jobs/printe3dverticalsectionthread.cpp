#include "printe3dverticalsectionthread.h"

#include <easylogging++.h>

#include <cmath>

#include "core/mesh/meshoperationcls.h"
#include "render/scene/renderhubs.h"
#include "render/objects/sagittalcrosssectionplanetool.h"

namespace {

glm::vec3 landmark(const MeshOperationCls& m, int k) {
    if (size_t(k) < m.fmiCoords.size()) return m.fmiCoords[size_t(k)];
    if (size_t(k) < m.fmi.size() && m.fmi[size_t(k)] > 0 && size_t(m.fmi[size_t(k)]) < m.verts.size())
        return m.verts[size_t(m.fmi[size_t(k)])].vert;
    return glm::vec3(0.0f);
}

}  // namespace

float printe3DVerticalSectionThread::signedThickness(const QString& text) {
    bool ok = false;
    const float value = text.trimmed().toFloat(&ok);
    return ok ? -value : 0.0f;
}

void printe3DVerticalSectionThread::run() {
    emit isThreadFinished(false);
    const float thickness = signedThickness(thickness_);
    LOG(INFO) << "thickness: " << thickness;
    if (thickness < -10.0f || thickness > -1.0f) LOG(INFO) << "input value maybe invalid";

    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!model || model->fmi.size() < size_t(kFmiCount)) {
        LOG(ERROR) << "sagittal section: no current face model with landmarks";
        emit sectionExported(false, QStringLiteral("no face model with landmarks"));
        emit isThreadFinished(true);
        return;
    }
    SagittalCrossSectionPlaneTool tool;
    tool.setModel(model);
    tool.setThickness(thickness);
    tool.setRange(0.7 * landmark(*model, 68).y + 0.3 * landmark(*model, 27).y,
                  0.5 * (landmark(*model, 57).y + landmark(*model, 8).y), 1);
    // The cutting plane's normal is the face frame's lateral axis; a frame that was never
    // set up for this mesh (it does not follow the eyes) gives way to the eye line (outer
    // corner of the right eye, 36, to that of the left eye, 45).
    glm::vec3 lateral = model->getCsysX();
    const glm::vec3 eyes = landmark(*model, 45) - landmark(*model, 36);
    if (glm::length(eyes) > 0.0f &&
        (!(glm::length(lateral) > 0.0f) || std::abs(glm::dot(glm::normalize(lateral), glm::normalize(eyes))) < 0.7f)) {
        LOG(INFO) << "sagittal section: the face frame does not follow the eyes; the eye line is the plane normal";
        lateral = glm::normalize(eyes);
    }
    tool.setPlane(lateral, landmark(*model, 30) + glm::vec3(0.001f));
    LOG(INFO) << "sagittal section: plane normal (" << tool.planeNormal.x << ", " << tool.planeNormal.y << ", "
              << tool.planeNormal.z << ") through (" << tool.planePoint.x << ", " << tool.planePoint.y << ", "
              << tool.planePoint.z << "), range " << tool.low << " .. " << tool.high;
    const bool ok = tool.exportSection();
    emit sectionExported(ok, ok ? tool.writtenPath : tool.failure);
    emit isThreadFinished(true);
}
