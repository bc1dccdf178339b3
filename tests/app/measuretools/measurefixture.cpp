/*
 * Builds small meshes and runs measuring commands against real renderers on the test thread. SetUp
 * points the scene at the fixture's current model, starts the renderers and begins collecting
 * reported values. A test then calls show to upload a mesh and make it current, and run to execute
 * a command, after which the values and the selected faces can be read. TearDown undoes this while
 * the models still exist.
 */
#include "measurefixture.h"

#include <QObject>

#include <cmath>

#include "app/commands/clipmorphcommand.h"
#include "app/scan/commonbackends.h"
#include "render/scene/camera.h"
#include "render/passes/cliprender.h"
#include "render/overlays/markrender.h"
#include "render/passes/meshrender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/scene/shaderhubs.h"
#include "render/passes/streamhubs.h"
#include "tests/render/renderscene/glharness.h"

namespace measuretest {

namespace {
using meshfix::addPlaceholders;
using meshfix::addPlainFace;
using meshfix::plainVertex;
// Kept at file scope and overwritten by each SetUp, so only one fixture may be active at a time.
QMetaObject::Connection gConnection;
}  // namespace

std::unique_ptr<MeshOperationCls> makeGrid(int n, float step, const glm::vec2& origin) {
    return meshfix::plainGrid(n, step, origin, 0.0f, false);
}

std::unique_ptr<MeshOperationCls> makeCylinder(float r, float h, int segments, int rings) {
    auto m = std::make_unique<MeshOperationCls>();
    addPlaceholders(*m);
    const double kPi = 3.141592653589793;
    // There is one more row of vertices than rings of cells: rings = 20 gives 21 rows, from -h/2
    // to h/2.
    for (int j = 0; j <= rings; ++j)
        for (int k = 0; k < segments; ++k) {
            const double phi = 2.0 * kPi * k / segments;
            const glm::vec3 n(float(std::sin(phi)), 0.0f, float(std::cos(phi)));
            m->verts.push_back(plainVertex(glm::vec3(r * n.x, -h / 2 + h * j / rings, r * n.z), n));
        }
    // Ids start at 1 because vertex 0 is the placeholder. The modulo joins the last column to the
    // first: with 360 segments, id(0, 360) is 1 again.
    auto id = [segments](int j, int k) { return 1 + j * segments + (k % segments); };
    for (int j = 0; j < rings; ++j)
        for (int k = 0; k < segments; ++k) {
            const int a = id(j, k), b = id(j, k + 1), c = id(j + 1, k + 1), d = id(j + 1, k);
            // Both triangles run anticlockwise seen from outside, so their normals point away from
            // the axis.
            addPlainFace(*m, a, b, c);
            addPlainFace(*m, a, c, d);
        }
    return m;
}

void MeasureScene::SetUp() {
    renderHubs* scene = getRenderHubs();
    scene->setModelSource({[this] { return current; }, [] { return nullptr; }, {}});
    ASSERT_TRUE(glharness::startSceneRenderers(*scene));
    ASSERT_NE(marks(), nullptr);
    glharness::lookFromFront(200, 200);
    values.clear();
    gConnection = QObject::connect(getBackends(), &backends::mesureValueChanged,
                                   [this](float v, bool extra) { values.push_back({v, extra}); });
}

void MeasureScene::TearDown() {
    QObject::disconnect(gConnection);
    renderHubs* scene = getRenderHubs();
    // GL objects can only be freed with the context current, and the models must still be alive to
    // name their buffers.
    if (glharness::makeCurrent()) {
        for (const auto& m : models) meshRender::releaseModelBuffers(*m);
        scene->releaseRenders();
    }
    current = nullptr;
    scene->setModelSource({[] { return nullptr; }, [] { return nullptr; }, {}});
    models.clear();
}

MeshOperationCls* MeasureScene::show(std::unique_ptr<MeshOperationCls> model) {
    // Earlier models are kept until TearDown, and the returned pointer stays valid when the vector
    // grows because only the owning pointers move.
    models.push_back(std::move(model));
    MeshOperationCls* m = models.back().get();
    meshRender* mesh = getMeshRender();
    mesh->genModelBuffers(*m);
    meshRender::createGlTexture(*m);
    current = m;
    getRenderHubs()->bindModel(m);
    return m;
}

void MeasureScene::run(ClipMorphCommand& command, int state) {
    command.state.store(state);
    command.execute();
}

markRender* MeasureScene::marks() const { return dynamic_cast<markRender*>(getRenderHubs()->markRenderer()); }

std::vector<int> MeasureScene::selectedFaces() const {
    std::vector<glm::ivec4> faces;
    getStreamHubs()->readFeedbackBuffer(faces);
    std::vector<int> out;
    for (const auto& f : faces) out.push_back(f.w);
    // Sorting makes the result independent of the order in which the GPU wrote the faces;
    // duplicates are kept.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace measuretest
