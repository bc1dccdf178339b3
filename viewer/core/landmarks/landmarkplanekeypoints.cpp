#include "landmarkplanekeypoints.h"

#include <algorithm>

#include "core/mesh/meshoperationcls.h"
#include "landmarkvertexsearch.h"

namespace {

// The vertex of landmark k, or -1 when the landmark is not set.
int landmarkVertex(const MeshOperationCls& model, int k) {
    if (k < 0 || size_t(k) >= model.fmi.size()) return -1;
    const int v = model.fmi[size_t(k)];
    return v > 0 && size_t(v) < model.verts.size() ? v : -1;
}

// The surface point taken from a lower-eyelid landmark pair.
int eyelidPoint(const MeshOperationCls& model, int i, int j) {
    if (landmarkVertex(model, i) < 0 || landmarkVertex(model, j) < 0) return -1;
    if (size_t(std::max(i, j)) >= model.fmiCoords.size()) return -1;
    return findVertByLandmarkMidpoint(i, j, 1, model.getCsysY(), model.getCsysX(), glm::vec3(0.0f, 10.0f, 0.0f), true,
                                      &model);
}

}  // namespace

std::vector<int> collectLandmarkPlaneKeyPoints(const MeshOperationCls& model) {
    return {landmarkVertex(model, 0),  landmarkVertex(model, 36), landmarkVertex(model, 39), eyelidPoint(model, 40, 41),
            landmarkVertex(model, 42), landmarkVertex(model, 45), eyelidPoint(model, 46, 47), landmarkVertex(model, 16)};
}
