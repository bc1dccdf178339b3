#include "printe3dverticalsectionthread.h"

#include <easylogging++.h>

#include <cmath>

#include "core/mesh/meshoperationcls.h"
#include "core/system/typednumber.h"
#include "render/objects/sagittalcrosssectionplanetool.h"

namespace {

glm::vec3 landmark(const MeshOperationCls& m, int k) {
    if (size_t(k) < m.fmiCoords.size()) return m.fmiCoords[size_t(k)];
    if (size_t(k) < m.fmi.size() && m.fmi[size_t(k)] > 0 && size_t(m.fmi[size_t(k)]) < m.verts.size())
        return m.verts[size_t(m.fmi[size_t(k)])].vert;
    return glm::vec3(0.0f);
}

}  // namespace

bool printe3DVerticalSectionThread::prepare(MeshOperationCls& model, float signedThickness, const QString& clientName,
                                            const QString& modelId, SectionPrintInput& input) {
    if (model.fmi.size() < size_t(kFmiCount)) return false;
    input.model = &model;
    input.thickness = signedThickness;
    input.clientName = clientName;
    input.modelId = modelId;
    input.rangeA = 0.7 * landmark(model, 68).y + 0.3 * landmark(model, 27).y;
    input.rangeB = 0.5 * (landmark(model, 57).y + landmark(model, 8).y);
    // The cutting plane's normal is the face frame's lateral axis; a frame that was never
    // set up for this mesh (it does not follow the eyes) gives way to the eye line (outer
    // corner of the right eye, 36, to that of the left eye, 45).
    glm::vec3 lateral = model.getCsysX();
    const glm::vec3 eyes = landmark(model, 45) - landmark(model, 36);
    if (glm::length(eyes) > 0.0f &&
        (!(glm::length(lateral) > 0.0f) || std::abs(glm::dot(glm::normalize(lateral), glm::normalize(eyes))) < 0.7f)) {
        LOG(INFO) << "sagittal section: the face frame does not follow the eyes; the eye line is the plane normal";
        lateral = glm::normalize(eyes);
    }
    input.planeNormal = lateral;
    input.planePoint = landmark(model, 30) + glm::vec3(0.001f);
    input.depthAxis = model.getCsysZ();
    return true;
}

void printe3DVerticalSectionThread::run() {
    emit isThreadFinished(false);
    LOG(INFO) << "thickness: " << input_.thickness;
    // A slab outside the usual 1 to 10 mm is made all the same.
    if (!typedNumberInRange(-double(input_.thickness), numberfields::kPrintThicknessUsual))
        LOG(INFO) << "input value maybe invalid";
    SagittalCrossSectionPlaneTool tool;
    tool.setModel(input_.model);
    tool.setThickness(input_.thickness);
    tool.depthAxis = input_.depthAxis;
    tool.clientName = input_.clientName;
    tool.modelId = input_.modelId;
    tool.setRange(input_.rangeA, input_.rangeB, 1);
    tool.setPlane(input_.planeNormal, input_.planePoint);
    LOG(INFO) << "sagittal section: plane normal (" << tool.planeNormal.x << ", " << tool.planeNormal.y << ", "
              << tool.planeNormal.z << ") through (" << tool.planePoint.x << ", " << tool.planePoint.y << ", "
              << tool.planePoint.z << "), range " << tool.low << " .. " << tool.high;
    const bool ok = tool.exportSection();
    emit sectionExported(ok, ok ? tool.writtenPath : QString::fromUtf8(tool.failureKey));
    emit isThreadFinished(true);
}
