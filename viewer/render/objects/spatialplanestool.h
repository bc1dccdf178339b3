#pragma once
// A fixed number of planes (a point and a unit normal each) with per-plane flags and
// colours, kept up to date for its owner; it has no drawing operation.
//
// Threads: construction and setPlane on the GUI thread; the GL names it owns are made and
// deleted on the render thread.
#include <QObject>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <glm/glm.hpp>

#include "core/geometry/geometryhelpers.h"
#include "sceneobjectgl.h"

class MeshOperationCls;

class SpatialPlanesTool : public QObject {
    Q_OBJECT
public:
    SpatialPlanesTool(const std::vector<PlaneRecord>& planes, MeshOperationCls* model, QObject* parent = nullptr);
    ~SpatialPlanesTool() override;

    int count() const { return count_; }
    // Replaces plane `index`; false (nothing changed) for a negative index or one not
    // below count.
    bool setPlane(const PlaneRecord& plane, int index);
    // The plane, or a zero record for an index outside.
    PlaneRecord plane(int index) const;

private:

    std::vector<PlaneRecord> planes_;
    std::vector<bool> enabled_;
    std::vector<glm::vec4> colours_;
    std::vector<glm::vec4> fillColours_;
    MeshOperationCls* model_ = nullptr;
    int count_ = 0;

    mutable std::mutex valuesMutex_;
    ObjectVertexArray gl_;  // last: released first
};
