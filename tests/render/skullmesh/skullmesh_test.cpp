// The skull view's mesh on the offscreen context: unlit colour, lighting against a CPU
// evaluation of the same formula, vertex colours, the texture, discarded fragments, the
// swing through the draw, and a pick through the pick framebuffer unprojected onto the jaw.
#include <QOpenGLFunctions_4_5_Core>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

#include "core/deformation/igl/per_vertex_normals.h"
#include "core/io/examplemodel.h"
#include "core/mesh/meshoperationcls.h"
#include "render/objects/liplinepointstool.h"
#include "render/objects/skullmesh.h"
#include "render/scene/drawhubs.h"
#include "render/overlays/markrender.h"
#include "render/passes/pickfbo.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "tests/render/renderscene/glharness.h"
#include "support/jawfixture.h"

namespace {
constexpr int kSize = 160;

SkullMeshLists jawLists(const jawfix::JawParams& p = {}) {
    const jawfix::JawMesh jaw = jawfix::makeJaw(p);
    SkullMeshLists l;
    l.vertices = jaw.positions;
    l.faces.assign(jaw.faces.begin(), jaw.faces.end());
    l.normals = iglite::per_vertex_normals(l.vertices, l.faces);
    return l;
}

// A flat square of side 2h in the plane z = 0 of its model space, normal +z.
SkullMeshLists square(float h) {
    SkullMeshLists l;
    l.vertices = {{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}};
    l.faces = {{0, 1, 2}, {0, 2, 3}};
    l.normals.assign(4, glm::vec3(0, 0, 1));
    return l;
}

class SkullMeshGL : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(glharness::makeCurrent()) << "no 4.5 core context";
        f = glharness::gl();
        target = std::make_unique<glharness::Target>(kSize, kSize);
        clear();
    }
    void clear() {
        target->bind();
        f->glViewport(0, 0, kSize, kSize);
        f->glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        f->glEnable(GL_DEPTH_TEST);
        f->glDisable(GL_BLEND);
    }
    // Uploads a mesh made from lists (model matrix identity).
    std::unique_ptr<SkullMesh> upload(SkullMeshLists lists) {
        auto mesh = std::make_unique<SkullMesh>();
        mesh->setLists(std::move(lists));
        mesh->modelMatrix = glm::mat4(1.0f);
        EXPECT_TRUE(mesh->initShader());
        EXPECT_TRUE(mesh->initBuffers());
        return mesh;
    }
    static void expectColour(const QColor& c, const glm::vec3& expected, int tolerance, const char* what) {
        EXPECT_NEAR(c.red(), expected.r * 255.0f, tolerance) << what;
        EXPECT_NEAR(c.green(), expected.g * 255.0f, tolerance) << what;
        EXPECT_NEAR(c.blue(), expected.b * 255.0f, tolerance) << what;
    }
    QOpenGLFunctions_4_5_Core* f = nullptr;
    std::unique_ptr<glharness::Target> target;
    // Orthographic: 80 mm across the target, looking along -z.
    const glm::mat4 ortho = glm::ortho(-40.0f, 40.0f, -40.0f, 40.0f, -100.0f, 100.0f);
};

TEST_F(SkullMeshGL, UnlitJawIsFourFifthsOfItsColour) {
    auto mesh = upload(jawLists());
    const glm::vec3 colour(0.5f, 0.25f, 1.0f);
    SkullDrawScene scene{ortho, {{0, 0, 0, 0}}};
    ASSERT_TRUE(mesh->renderWith(scene, 1.0f, colour));
    // The centre of the target sees the front of the arch.
    expectColour(target->pixel(kSize / 2, kSize / 2), 0.8f * colour, 2, "centre");
    // Outside the arch's outline the background stays.
    expectColour(target->pixel(5, 5), glm::vec3(0.0f), 0, "corner");
    mesh->releaseGL();
}

// The lit colour at a pixel, computed on the CPU from the square's plane and the same
// formula; the model matrix turns and scales the square, so light and fragment must be in
// one space for the two to agree.
TEST_F(SkullMeshGL, LightingMatchesTheCpuEvaluation) {
    auto mesh = upload(square(1.0f));
    const glm::mat4 model = glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(1, 0.5f, 0))) *
                            glm::scale(glm::mat4(1.0f), glm::vec3(30.0f));
    mesh->modelMatrix = model;
    const glm::vec3 colour(0.9f, 0.7f, 0.5f);
    SkullDrawScene scene{ortho, {{1, 0, 0, 0}}};
    ASSERT_TRUE(mesh->renderWith(scene, 1.0f, colour));
    const glm::mat4 inv = glm::inverse(model);
    const glm::mat4 invAll = glm::inverse(ortho * model);
    const glm::vec3 light = glm::vec3(inv * glm::vec4(0, 0, 100, 1));
    int checked = 0;
    for (int x = 40; x <= 120; x += 20) {
        for (int row = 40; row <= 120; row += 20) {
            const float nx = (x + 0.5f) / kSize * 2 - 1, ny = (row + 0.5f) / kSize * 2 - 1;
            const glm::vec4 a = invAll * glm::vec4(nx, ny, -1, 1), b = invAll * glm::vec4(nx, ny, 1, 1);
            const glm::vec3 p0 = glm::vec3(a) / a.w, p1 = glm::vec3(b) / b.w;
            const float t = -p0.z / (p1.z - p0.z);  // the square's plane z = 0 (model space)
            const glm::vec3 p = p0 + t * (p1 - p0);
            if (std::abs(p.x) > 0.95f || std::abs(p.y) > 0.95f) continue;  // off the square
            const glm::vec3 n(0, 0, 1), l = glm::normalize(light - p), v = l;
            const float s = std::pow(std::max(glm::dot(v, glm::reflect(-l, n)), 0.0f), 32.0f);
            const glm::vec3 expected = 0.8f * colour * (0.2f + 0.5f * std::max(glm::dot(n, l), 0.0f) + 0.3f * s);
            expectColour(target->pixel(x, row), expected, 3, "lit pixel");
            ++checked;
        }
    }
    EXPECT_GE(checked, 10);
    mesh->releaseGL();
}

TEST_F(SkullMeshGL, VertexColoursTextureAndDiscard) {
    // Vertex colours (0..255) with the texture switch on.
    SkullMeshLists coloured = square(30.0f);
    coloured.colors.assign(4, glm::vec3(30, 200, 90));
    coloured.vertexColorValid = true;
    auto a = upload(coloured);
    ASSERT_TRUE(a->renderWith({ortho, {{0, 1, 0, 0}}}, 1.0f, glm::vec3(1.0f)));
    expectColour(target->pixel(80, 80), glm::vec3(30, 200, 90) / 255.0f, 2, "vertex colour");
    // With the texture switch off, the mesh colour again.
    clear();
    ASSERT_TRUE(a->renderWith({ortho, {{0, 0, 0, 0}}}, 1.0f, glm::vec3(1.0f)));
    expectColour(target->pixel(80, 80), glm::vec3(0.8f), 2, "switch off");
    // Alpha 0 (and below 1e-5) draws nothing.
    for (float alpha : {0.0f, 5e-6f, -5e-6f}) {
        clear();
        ASSERT_TRUE(a->renderWith({ortho, {{0, 1, 0, 0}}}, alpha, glm::vec3(1.0f)));
        expectColour(target->pixel(80, 80), glm::vec3(0.0f), 0, "discarded");
    }
    a->releaseGL();

    // The same from a PLY file with "red", "green", "blue".
    QTemporaryDir plyDir;
    {
        QFile ply(plyDir.filePath("square.ply"));
        ASSERT_TRUE(ply.open(QIODevice::WriteOnly));
        ply.write("ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
                  "property uchar red\nproperty uchar green\nproperty uchar blue\nelement face 2\n"
                  "property list uchar int vertex_indices\nend_header\n"
                  "-30 -30 0 30 200 90\n30 -30 0 30 200 90\n30 30 0 30 200 90\n-30 30 0 30 200 90\n"
                  "3 0 1 2\n3 0 2 3\n");
    }
    SkullMesh fromPly;
    ASSERT_TRUE(fromPly.loadMeshFromDisc(plyDir.filePath("square.ply")));
    ASSERT_TRUE(fromPly.vertexColorValid);
    fromPly.modelMatrix = glm::mat4(1.0f);
    ASSERT_TRUE(fromPly.initShader());
    ASSERT_TRUE(fromPly.initBuffers());
    clear();
    ASSERT_TRUE(fromPly.renderWith({ortho, {{0, 1, 0, 0}}}, 1.0f, glm::vec3(1.0f)));
    expectColour(target->pixel(80, 80), glm::vec3(30, 200, 90) / 255.0f, 2, "PLY colour");
    fromPly.releaseGL();

    // The textured jaw file: one colour of texture.
    QTemporaryDir dir;
    ASSERT_TRUE(jawfix::writeJawFiles(dir.path()));
    SkullMesh jaw;
    ASSERT_TRUE(jaw.loadMeshFromDisc(dir.filePath("jaw.obj")));
    ASSERT_TRUE(jaw.hasTexture);
    jaw.modelMatrix = glm::mat4(1.0f);
    ASSERT_TRUE(jaw.initShader());
    ASSERT_TRUE(jaw.initBuffers());
    clear();
    ASSERT_TRUE(jaw.renderWith({ortho, {{0, 1, 0, 0}}}, 1.0f, glm::vec3(1.0f)));
    expectColour(target->pixel(kSize / 2, kSize / 2),
                 glm::vec3(jawfix::kTextureColour[0], jawfix::kTextureColour[1], jawfix::kTextureColour[2]) / 255.0f, 3,
                 "texture");
    jaw.releaseGL();
}

// Swinging, each draw turns the mesh by half a degree about the scene's vertical axis.
TEST_F(SkullMeshGL, SwingTurnsThroughTheDraw) {
    auto mesh = upload(jawLists());
    mesh->setSwing(true);
    for (int i = 0; i < 180; ++i) ASSERT_TRUE(mesh->renderWith({ortho, {{0, 0, 0, 0}}}, 1.0f, glm::vec3(1.0f)));
    const glm::vec3 x = glm::vec3(mesh->modelMatrix * glm::vec4(1, 0, 0, 0));
    EXPECT_NEAR(x.x, 0.0f, 1e-4f);
    EXPECT_NEAR(x.z, -1.0f, 1e-4f);  // +90 degrees about y
    const glm::mat4 atEnd = mesh->modelMatrix;
    for (int i = 0; i < 59; ++i) mesh->renderWith({ortho, {{0, 0, 0, 0}}}, 1.0f, glm::vec3(1.0f));
    EXPECT_EQ(mesh->modelMatrix, atEnd);
    mesh->setSwing(false);
    EXPECT_FALSE(mesh->animating);
    mesh->releaseGL();
}

// A view change animates through the start matrix for 20 frames, then the model matrix.
TEST_F(SkullMeshGL, ViewChangeAnimation) {
    auto mesh = upload(jawLists());
    const glm::mat4 target = glm::rotate(glm::mat4(1.0f), 1.0f, glm::vec3(0, 1, 0));
    mesh->modelMatrix = target;
    mesh->startMatrix = glm::mat4(1.0f);
    mesh->rotationAxis = glm::vec3(0, 2, 0);  // any length
    mesh->rotationAmount = 1.0f;              // 20 frames x 0.05 rad = 1 rad in all
    mesh->animating = true;
    for (int frame = 1; frame <= 20; ++frame) {
        ASSERT_TRUE(mesh->renderWith({ortho, {{0, 0, 0, 0}}}, 1.0f, glm::vec3(1.0f)));
        EXPECT_EQ(mesh->drawnMatrix(), mesh->startMatrix);
        EXPECT_EQ(mesh->animationFrame, frame);
    }
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(mesh->startMatrix[c][r], target[c][r], 1e-5f);
    ASSERT_TRUE(mesh->renderWith({ortho, {{0, 0, 0, 0}}}, 1.0f, glm::vec3(1.0f)));
    EXPECT_FALSE(mesh->animating);
    EXPECT_EQ(mesh->animationFrame, 0);
    EXPECT_EQ(mesh->drawnMatrix(), target);
    // An amount of 0.1 or less does not turn the start matrix.
    mesh->startMatrix = glm::mat4(1.0f);
    mesh->rotationAmount = 0.1f;
    mesh->animating = true;
    mesh->renderWith({ortho, {{0, 0, 0, 0}}}, 1.0f, glm::vec3(1.0f));
    EXPECT_EQ(mesh->drawnMatrix(), glm::mat4(1.0f));
    mesh->releaseGL();
}

// A pick at the projected centre of the arch's front, through the pick framebuffer, lands
// on the jaw's surface.
TEST_F(SkullMeshGL, PickUnprojectsOntoTheSurface) {
    const jawfix::JawParams p;
    auto mesh = upload(jawLists(p));
    mesh->modelMatrix = glm::scale(glm::mat4(1.0f), glm::vec3(0.03f));
    const glm::mat4 camera = glharness::lookFromFront(kSize, kSize);
    renderHubs scene;
    pickFbo pick(scene, programDrawHubs());
    pick.resize(kSize, kSize);
    ASSERT_NE(pick.framebuffer(), 0u);
    const glm::vec3 front = p.centre + glm::vec3(0, 0, p.archRadius + p.tubeRadius);
    const glm::vec4 viewport(0, 0, kSize, kSize);
    const glm::vec3 w = glm::project(front, mesh->modelMatrix, camera, viewport);
    mesh->pickPoint = glm::vec2(std::floor(w.x), std::floor(w.y));  // framebuffer row = window row here
    f->glViewport(0, 0, kSize, kSize);
    mesh->beginPickPass(pick);
    ASSERT_TRUE(mesh->renderWith({camera, {{0, 0, 0, 0}}}, 1.0f, glm::vec3(1.0f)));
    mesh->readPickPixels(pick);
    EXPECT_LT(mesh->pickDepth, 1.0f);
    glm::vec3 hit;
    ASSERT_TRUE(mesh->pickedPoint(camera, viewport, hit));
    const float off = std::abs(glm::length(hit - jawfix::jawAxisPoint(hit, p)) - p.tubeRadius);
    EXPECT_LT(off, 0.5f) << "picked (" << hit.x << ", " << hit.y << ", " << hit.z << ")";
    EXPECT_LT(glm::length(hit - front), 2.0f);
    // The background reads the far depth: no point.
    mesh->pickPoint = glm::vec2(2, 2);
    mesh->beginPickPass(pick);
    mesh->renderWith({camera, {{0, 0, 0, 0}}}, 1.0f, glm::vec3(1.0f));
    mesh->readPickPixels(pick);
    EXPECT_FALSE(mesh->pickedPoint(camera, viewport, hit));
    mesh->releaseGL();
}

// Releasing a lip line empties the mark renderer's overlay only while it is that lip line's.
TEST_F(SkullMeshGL, LipLineReleaseClearsOnlyItsOwnOverlay) {
    renderHubs* scene = getRenderHubs();
    installMarkRenderer();  // the program's mark renderer, as getMarkRender finds it
    ASSERT_TRUE(glharness::startSceneRenderers(*scene, false));
    markRender* marks = getMarkRender();
    ASSERT_NE(marks, nullptr);
    ExampleHead head = jawfix::smallExampleHead();
    MeshOperationCls* model = head.mesh.get();

    LipLinePointsTool first(model);
    ASSERT_TRUE(first.valid());
    EXPECT_EQ(first.points.size(), 16u);
    EXPECT_TRUE(marks->hasOverlay());
    LipLinePointsTool second(model);  // built again without a release: its overlay replaces the first
    ASSERT_TRUE(second.valid());
    first.release();
    EXPECT_TRUE(marks->hasOverlay()) << "the first lip line removed the second one's overlay";
    EXPECT_TRUE(first.points.empty());
    EXPECT_EQ(first.tool, nullptr);
    second.release();
    EXPECT_FALSE(marks->hasOverlay());

    LipLinePointsTool third(model);
    bool otherDrawn = false;
    marks->setOverlay([&otherDrawn] { otherDrawn = true; });
    third.release();
    EXPECT_TRUE(marks->hasOverlay()) << "another tool's overlay was removed";
    marks->clearOverlay();
    scene->releaseRenders();
    renderLayerHooks() = RenderLayerHooks();
}

}  // namespace
