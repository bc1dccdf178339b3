/*
 * Keeps a list of planes, fixed in length at construction, that callers replace and read by index
 * under one mutex, while a task queued on the scene creates the vertex array and buffer names.
 */
#include "object/spatialplanestool.h"

#include <QOpenGLFunctions_4_5_Core>

#include <easylogging++.h>

#include "render/glcontextfunctions.h"
#include "render/renderhubs.h"

SpatialPlanesTool::SpatialPlanesTool(const std::vector<PlaneRecord>& planes, MeshOperationCls* model, QObject* parent)
    : QObject(parent),
      planes_(planes),
      enabled_(planes.size(), true),
      colours_(planes.size(), glm::vec4(1, 0, 0, 1)),
      fillColours_(planes.size(), glm::vec4(0.2f, 0.2f, 0.2f, 0.2f)),
      model_(model),
      count_(static_cast<int>(planes.size())),
      scene_(objectScene()),
      life_(std::make_shared<ObjectLife>()) {
    if (scene_) scene_->addTask([life = life_, this] { life->run([this] { initGL(); }); });
}

SpatialPlanesTool::~SpatialPlanesTool() {
    // Comes before the names are released: the queued task holds its own share of life_ and
    // reaches this object only through life->run.
    life_->end();
    releaseObjectNames(scene_, ObjectGlNames{{vao_}, {vbo_}, {}});
}

void SpatialPlanesTool::initGL() {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    // An existing vao_ ends the call, so a repeated run does not overwrite names and leak them.
    if (!f || vao_) return;
    f->glGenVertexArrays(1, &vao_);
    f->glGenBuffers(1, &vbo_);
}

bool SpatialPlanesTool::setPlane(const PlaneRecord& plane, int index) {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    if (index < 0 || index >= count_) return false;
    planes_[static_cast<size_t>(index)] = plane;
    return true;
}

PlaneRecord SpatialPlanesTool::plane(int index) const {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    if (index < 0 || index >= count_) return PlaneRecord{};
    return planes_[static_cast<size_t>(index)];
}
