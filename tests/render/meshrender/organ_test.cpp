// The organ mesh (read from OBJ, drawn lit in grey) and the 3D arrow overlay.
#include <QFile>
#include <QOpenGLFunctions_4_5_Core>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

#include "meshfixtures.h"
#include "render/scene/camera.h"
#include "render/passes/organmesh.h"
#include "renderfixture.h"
#include "support/testsupport.h"

namespace {

// The framebuffer pixel (column, row from the bottom) of world point p.
QPoint identityPixelOf(const glm::vec3& p, int w, int h) { return framebufferPixelOf(glm::mat4(1.0f), p, w, h); }

bool writeText(const QString& path, const char* text) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) >= 0;
}

}  // namespace

class OrganAndArrows : public RenderFixture {};

TEST_F(OrganAndArrows, OrganFileWithKTrianglesDrawsThreeKVerticesLitGrey) {
    QTemporaryDir dir;
    // Two triangles sharing an edge (shared vertices) in the plane z = 0, facing +z.
    const QString path = dir.filePath("organ.obj");
    ASSERT_TRUE(writeText(path, "v -0.5 -0.5 0\nv 0.5 -0.5 0\nv 0.5 0.5 0\nv -0.5 0.5 0\nf 1 2 3\nf 1 3 4\n"));
    OrganMesh organ(&scene);
    organ.path = path.toStdString();
    ASSERT_TRUE(organ.loadMesh());
    EXPECT_EQ(organ.vertices.size(), 6u);
    EXPECT_EQ(organ.F.size(), 2u);
    for (const glm::dvec3& n : organ.N) EXPECT_NEAR(glm::distance(n, glm::dvec3(0, 0, 1)), 0.0, 1e-12);
    EXPECT_EQ(organ.modelMatrix[3], glm::vec4(20, 0, 0, 1));

    EXPECT_TRUE(organ.initBuffers());
    EXPECT_EQ(scene.pendingTaskCount(), 1u) << "the upload goes to the render thread";
    organ.uploadBuffers(organ.vertices, organ.normals);
    EXPECT_EQ(organ.uploadedVertexCount(), 6);

    target->bind();
    QOpenGLFunctions_4_5_Core* f = glharness::gl();
    f->glClearColor(0, 0, 0, 1);
    f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    organ.render(glm::mat4(1.0f));  // no models: drawn with the given matrix alone
    const QImage frame = target->image();
    // (0.6 + 0.4 max(n.l, 0) + 0.01 max(v.reflect(l, n), 0)^2) * 0.7 at the centre.
    const glm::dvec3 n(0, 0, 1), l = glm::normalize(glm::dvec3(0.1, 0.1, 1.0));
    const glm::dvec3 v = glm::normalize(glm::dvec3(getCamera()->getMatrix()[0]) - glm::dvec3(0.0));
    const glm::dvec3 r = l - 2.0 * glm::dot(n, l) * n;
    const double shade = (0.6 + 0.4 * std::max(glm::dot(n, l), 0.0) + 0.01 * std::pow(std::max(glm::dot(v, r), 0.0), 2.0)) * 0.7;
    const int grey = static_cast<int>(std::lround(255 * shade));
    const QPoint centre = identityPixelOf({0.01f, 0.02f, 0.0f}, W, H);
    EXPECT_TRUE(colourNear(frame.pixelColor(centre), QColor(grey, grey, grey), 3));
    EXPECT_TRUE(colourNear(frame.pixelColor(identityPixelOf({0.8f, 0.8f, 0}, W, H)), Qt::black, 0));
    organ.releaseGl();
}

TEST_F(OrganAndArrows, UnreadableOrganFileIsAFailureWithEmptyLists) {
    OrganMesh organ(&scene);
    organ.path = "/nonexistent/organ.obj";
    testsupport::LogCapture log;
    EXPECT_FALSE(organ.loadMesh());
    EXPECT_TRUE(organ.vertices.empty());
    EXPECT_TRUE(organ.V.empty());
    EXPECT_TRUE(log.contains("cannot be read"));
}

TEST_F(OrganAndArrows, ArrowsGrowColourAndCrossTheSurfaceOnlyWhenViewedAlong) {
    MeshOperationCls* quad = keep(fixtures::makeQuad(0.8f));
    current = quad;
    loadToGpu(*quad);
    mesh->viewOptions = {false, false, false, false};  // white surface

    Arrow3DOverlay arrows;
    // One arrow behind the surface, along +x: shaft 0.3, head 0.3 (apex 1.5 further).
    ASSERT_TRUE(arrows.upload({{-0.3f, 0.0f, -0.5f}}, {{1.0f, 0.0f, 0.0f}}, {{0.1f, 0.6f, 10.0f}}));
    EXPECT_FALSE(arrows.upload({{0, 0, 0}}, {}, {})) << "lists of different length";
    std::array<glm::vec4, 256> colours;
    colours.fill(glm::vec4(0, 0, 1, 1));
    colours[0] = glm::vec4(1, 0, 0, 1);
    colours[10] = glm::vec4(0, 1, 0, 1);

    struct Case {
        float animation;
        glm::vec3 viewDirection;
        QColor expected;
    };
    const Case cases[] = {
        {1.0f, {0, 0, 1}, QColor(0, 255, 0)},      // viewed along: over the surface, colour 10
        {1.0f, {1, 0, 0}, QColor(255, 255, 255)},  // depth-tested: hidden behind the surface
        {0.0f, {0, 0, 1}, QColor(255, 255, 255)},  // zero length: nothing drawn
    };
    const QPoint shaft = identityPixelOf({-0.15f, 0.0f, -0.5f}, W, H);
    for (const Case& c : cases) {
        drawFrame();
        arrows.render(1, c.animation, colours, c.viewDirection, -1, *quad);
        const QImage frame = target->image();
        EXPECT_TRUE(colourNear(frame.pixelColor(shaft), c.expected, 3))
            << "animation " << c.animation << ", view (" << c.viewDirection.x << ", " << c.viewDirection.z << ")";
    }
    arrows.releaseGl();
}
