#pragma once
// Helpers of the view-facade tests: meshes with known matrices placed in the program's
// model hub for the time of one test.
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "core/records/jsonhubs.h"
#include "app/wiring/facadeservices.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/renderhubs.h"
#include "support/scopedtable.h"

namespace facadetest {

// A front matrix like the one a loaded scan gets: uniform scale, x and z exchanged, moved.
inline glm::mat4 frontMatrix(float scale, glm::vec3 shift) {
    const glm::mat4 swapXZ(glm::vec4(0, 0, 1, 0), glm::vec4(0, 1, 0, 0), glm::vec4(1, 0, 0, 0), glm::vec4(0, 0, 0, 1));
    return glm::translate(glm::mat4(1.0f), shift) * glm::scale(glm::mat4(1.0f), glm::vec3(scale)) * swapXZ;
}

inline std::unique_ptr<MeshOperationCls> meshWithFront(const glm::mat4& front) {
    auto m = std::make_unique<MeshOperationCls>();
    m->baseMatrix = front;
    m->modelMatrix = front;
    return m;
}

inline void expectMatNear(const glm::mat4& a, const glm::mat4& b, float tol = 1e-5f) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(a[c][r], b[c][r], tol) << "column " << c << " row " << r;
}

// Puts models into the hub's slots and the camera at its defaults; empties the slots and
// the facade's outside services again at the end of the test.
class HubModels : public ::testing::Test {
protected:
    void SetUp() override {
        // The mesh object's camera services, as the render layer installs them (without the
        // render layer's GPU steps: no frames run here).
        MeshHooks& h = meshHooks();
        h.resetCamera = [] { getCamera()->reset(); };
        h.cameraEye = [] { return getCamera()->eye; };
        h.cameraShownEye = [] { return getCamera()->panEye; };
        h.requestRedraw = [] { getRenderHubs()->redraw.store(true); };
        *getCamera() = Camera();
        hub()->viewOption = {0, 1, 0, 0};
    }
    void TearDown() override {
        hub()->JSM.store(nullptr);
        hub()->diffMesh.store(nullptr);
        hub()->multiModels.clear();
        *getCamera() = Camera();
    }
    static jsonHubs* hub() { return jsonHubs::getInstance(); }
    MeshOperationCls* setCurrent(std::unique_ptr<MeshOperationCls> m) {
        owned_.push_back(std::move(m));
        hub()->JSM.store(owned_.back().get());
        return owned_.back().get();
    }
    MeshOperationCls* setSecond(std::unique_ptr<MeshOperationCls> m) {
        owned_.push_back(std::move(m));
        hub()->diffMesh.store(owned_.back().get());
        return owned_.back().get();
    }
    MeshOperationCls* addSeveral(std::unique_ptr<MeshOperationCls> m) {
        owned_.push_back(std::move(m));
        hub()->multiModels.push_back(owned_.back().get());
        return owned_.back().get();
    }

private:
    std::vector<std::unique_ptr<MeshOperationCls>> owned_;
    ScopedTable<FacadeServices> services_{facadeServices(), ScopedTable<FacadeServices>::kClear};
};

}  // namespace facadetest
