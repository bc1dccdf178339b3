/*
 * Exports a cross-section of the current face model from a thread's run(). The thickness text, a
 * height range and a plane through a landmark are handed to the section tool, and the outcome is
 * reported by signals. On both exits sectionExported comes before isThreadFinished(true), so a
 * listener has the result when the end is announced.
 */
#include "threads/printe3dverticalsectionthread.h"

#include <easylogging++.h>

#include "gl_hubs/jsonhubs.h"
#include "meshes/meshoperationcls.h"
#include "object/sagittalcrosssectionplanetool.h"

namespace {

// Stored coordinates win; the vertex index is the fallback, and the origin stands for a landmark
// with neither.
glm::vec3 landmark(const MeshOperationCls& m, int k) {
    if (size_t(k) < m.fmiCoords.size()) return m.fmiCoords[size_t(k)];
    if (size_t(k) < m.fmi.size() && m.fmi[size_t(k)] > 0 && size_t(m.fmi[size_t(k)]) < m.verts.size())
        return m.verts[size_t(m.fmi[size_t(k)])].vert;
    return glm::vec3(0.0f);
}

}  // namespace

// The sign is turned: "2.5" gives -2.5, and text that is no number gives 0.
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

    MeshOperationCls* model = getJsonHubs()->JSM.load();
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
    tool.setPlane(model->getCsysX(), landmark(*model, 30) + glm::vec3(0.001f));
    const bool ok = tool.exportSection();
    emit sectionExported(ok, ok ? tool.writtenPath : tool.failure);
    emit isThreadFinished(true);
}
