/*
 * Stores planes for its owner and hands them back by index; setter and getter share one lock, so a
 * reader gets a whole record, never a half-written one. Replacing a plane requests no redraw.
 */
#include "spatialplanestool.h"

#include <QOpenGLFunctions_4_5_Core>

#include <easylogging++.h>

#include "render/scene/glcontextfunctions.h"
#include "render/scene/renderhubs.h"

SpatialPlanesTool::SpatialPlanesTool(const std::vector<PlaneRecord>& planes, MeshOperationCls* model, QObject* parent)
    : QObject(parent),
      planes_(planes),
      enabled_(planes.size(), true),
      colours_(planes.size(), glm::vec4(1, 0, 0, 1)),
      fillColours_(planes.size(), glm::vec4(0.2f, 0.2f, 0.2f, 0.2f)),
      model_(model),
      count_(static_cast<int>(planes.size())) {}

SpatialPlanesTool::~SpatialPlanesTool() = default;

bool SpatialPlanesTool::setPlane(const PlaneRecord& plane, int index) {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    if (index < 0 || index >= count_) return false;
    planes_[static_cast<size_t>(index)] = plane;
    return true;
}

PlaneRecord SpatialPlanesTool::plane(int index) const {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    // With three planes, indices 0 to 2 are accepted. A caller that must tell a missing plane from
    // a stored one has to compare the index with count().
    if (index < 0 || index >= count_) return PlaneRecord{};
    return planes_[static_cast<size_t>(index)];
}
