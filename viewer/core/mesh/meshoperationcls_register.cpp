// Registration of a mesh (the moving mesh, this object) onto a reference mesh (the fixed
// mesh) through the shared rigid registration instance.
#include "meshoperationcls.h"

#include <easylogging++.h>

#include "meshgeometryhelpers.h"
#include "core/registration/rigidtransformationcls.h"

namespace {

// One of the first five landmark slots must be set for a registration.
bool hasLeadingLandmark(const std::vector<int>& fmi) {
    for (std::size_t i = 0; i < 5 && i < fmi.size(); ++i)
        if (fmi[i] != 0) return true;
    return false;
}

}  // namespace

bool MeshOperationCls::registerMeshWith(MeshOperationCls& fixed, bool refine) {
    const std::optional<glm::mat4> transform = registrationOnto(fixed, refine);
    if (!transform) return false;  // matrices unchanged; the reason is in the log
    applyRegistration(fixed, *transform);
    return true;
}

std::optional<glm::mat4> MeshOperationCls::registrationOnto(MeshOperationCls& fixed, bool refine) {
    if (!hasLeadingLandmark(fmi)) {
        LOG(ERROR) << "fmi Err!";
        return std::nullopt;
    }
    const RigidRegistrationResult result = getRigidTransformation().registerByLandmarks(registrationMesh(fixed), registrationMesh(*this), refine);
    if (!result.success) return std::nullopt;
    return result.transform;
}

void MeshOperationCls::applyRegistration(const MeshOperationCls& fixed, const glm::mat4& transform) {
    rtModel = transform;
    baseMatrix = fixed.baseMatrix * rtModel;
    model_csys = fixed.model_csys;
}

bool MeshOperationCls::registerMeshWithInByPartiton(MeshOperationCls& fixed,
                                                    const std::vector<glm::vec3>& fixedPts,
                                                    const std::vector<glm::vec3>& movingPts) {
    if (!hasLeadingLandmark(fmi)) {
        LOG(ERROR) << "fmi Err!";
        return false;
    }
    RigidTransformationCls& registration = getRigidTransformation();
    const RigidRegistrationResult result = registration.registerByPartition(registrationMesh(fixed), fixedPts, registrationMesh(*this), movingPts);
    if (!result.success) return false;  // the caller's free-area fit stays in rtModel
    registration.setMeshRT(result.transform);
    rtModel = result.transform;
    baseMatrix = fixed.baseMatrix * rtModel;
    model_csys = fixed.model_csys;
    return true;
}
