/*
 * Sets up and tears down the scene, renderers and framebuffer that a render test draws with, and
 * offers helpers to project points and inspect pixels. SetUp builds the renderers, resizeView
 * gives camera, pick buffer and target one common size, and loadToGpu prepares a model for
 * drawFrame. The scene reads `current` and `second` through callbacks, so a test switches models
 * by assigning the pointers. GL objects are released in TearDown while the context is current,
 * before the models are destroyed.
 */
#include "renderfixture.h"

#include <QOpenGLFunctions_4_5_Core>

#include <cmath>
#include <cstdlib>

#include "core/io/examplemodel.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/drawhubs.h"
#include "render/scene/shaderhubs.h"

void resetCameraTo(int w, int h) { glharness::lookFromFront(w, h); }

QPoint framebufferPixelOf(const glm::mat4& model, const glm::vec3& p, int w, int h) {
    const glm::vec4 clip = getCamera()->getMatrix() * model * glm::vec4(p, 1.0f);
    const glm::vec3 ndc = glm::vec3(clip) / clip.w;
    // floor, not a plain cast: a point at -0.3 gives pixel -1, outside the view, where truncation
    // would give 0.
    return QPoint(static_cast<int>(std::floor((ndc.x * 0.5f + 0.5f) * w)),
                  static_cast<int>(std::floor((ndc.y * 0.5f + 0.5f) * h)));
}

glm::vec2 windowPointOf(const glm::mat4& model, const glm::vec3& p, int w, int h) {
    const glm::vec4 c = getCamera()->getMatrix() * model * glm::vec4(p, 1.0f);
    return {(c.x / c.w * 0.5f + 0.5f) * float(w), (c.y / c.w * 0.5f + 0.5f) * float(h)};
}

bool whiteNear(const QImage& image, glm::vec2 at, int radius) {
    for (int y = int(at.y) - radius; y <= int(at.y) + radius; ++y)
        for (int x = int(at.x) - radius; x <= int(at.x) + radius; ++x) {
            // Parts of the square beyond the image are skipped, so `at` may lie near a border.
            if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) continue;
            const QRgb p = image.pixel(x, y);
            if (qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200) return true;
        }
    return false;
}

int countPixels(const QImage& image, const glm::vec4& rect, bool (*pred)(QRgb)) {
    int n = 0;
    // The far edges are excluded: (10, 5, 3, 2) covers columns 10 to 12 and rows 5 to 6. There is
    // no bounds check here.
    for (int y = int(rect.y); y < int(rect.y + rect.w); ++y)
        for (int x = int(rect.x); x < int(rect.x + rect.z); ++x) n += pred(image.pixel(x, y)) ? 1 : 0;
    return n;
}

::testing::AssertionResult colourNear(const QColor& actual, const QColor& expected, int tolerance) {
    // Alpha is not compared.
    if (std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance &&
        std::abs(actual.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour (" << actual.red() << ", " << actual.green() << ", " << actual.blue()
                                         << ") expected (" << expected.red() << ", " << expected.green() << ", "
                                         << expected.blue() << ") within " << tolerance;
}

void RenderFixture::SetUp() {
    ASSERT_TRUE(glharness::makeCurrent()) << "no 4.5 core context (run under Xvfb with QT_QPA_PLATFORM=xcb)";
    ASSERT_TRUE(getShaderHubs()->initShaders().ok());
    // The callbacks read the members at each call, so later assignments take effect without
    // setting the source again.
    scene.setModelSource({[this] { return current; }, [this] { return second; }, {}});
    mesh = std::make_unique<meshRender>(scene, programDrawHubs());
    clip = std::make_unique<clipRender>(scene, programDrawHubs());
    // Holds a plain pointer to the mesh renderer, hence created after it and reset before it in
    // TearDown.
    pick = std::make_unique<pickFbo>(scene, programDrawHubs(), mesh.get());
    resizeView(W, H);
}

void RenderFixture::resizeView(int width, int height) {
    W = width;
    H = height;
    resetCameraTo(W, H);
    pick->resize(W, H);
    target = std::make_unique<glharness::Target>(W, H);
}

MeshOperationCls* RenderFixture::keep(std::unique_ptr<MeshOperationCls> model) {
    // The returned pointer stays valid when the vector grows, since only the owning pointers move.
    models.push_back(std::move(model));
    return models.back().get();
}

void RenderFixture::TearDown() {
    // Cleared first, so the scene no longer hands out models that are about to go.
    current = second = nullptr;
    if (glharness::makeCurrent()) {
        for (const auto& m : models) meshRender::releaseModelBuffers(*m);
        pick.reset();
        clip.reset();
        mesh.reset();
        target.reset();
    }
    models.clear();
}

void RenderFixture::loadToGpu(MeshOperationCls& model) {
    // Buffers and texture must exist before the renderers bind the model.
    mesh->genModelBuffers(model);
    meshRender::createGlTexture(model);
    mesh->bindModel(&model);
    clip->bindModel(&model);
    // ASSERT_TRUE returns from the function on failure, which is why loadToGpu returns void.
    ASSERT_TRUE(clip->clipPass(nullptr, 0, &model));
}

MeshOperationCls* RenderFixture::load(std::unique_ptr<MeshOperationCls> model) {
    MeshOperationCls* m = keep(std::move(model));
    current = m;
    loadToGpu(*m);
    return m;
}

void RenderFixture::clearTarget() {
    target->bind();
    QOpenGLFunctions_4_5_Core* f = glharness::gl();
    f->glClearColor(0, 0, 0, 1);
    f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

QImage RenderFixture::drawFrame() {
    target->bind();
    QOpenGLFunctions_4_5_Core* f = glharness::gl();
    f->glViewport(0, 0, W, H);
    f->glClearColor(0, 0, 0, 1);
    f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    mesh->render();
    return target->image();
}

std::unique_ptr<MeshOperationCls> scaledExampleHead(float scale) {
    ExampleHeadParams p;
    p.latitudeRings = 120;
    p.longitudeSegments = 160;
    p.textureWidth = 256;
    p.textureHeight = 128;
    ExampleHead head = makeExampleHead(p);
    // Scaled before updateMeshData, so that it works on the final positions.
    for (VertItem& v : head.mesh->verts) v.vert *= scale;
    head.mesh->updateMeshData(true);
    head.mesh->setViewMode(1);
    // A member is not moved implicitly on return, and a unique_ptr cannot be copied.
    return std::move(head.mesh);
}
