// The depth colour map: the normalisation of the depths (a table of hand values, the
// no-spread fault), one frame of the view render on a hemisphere facing the camera (the
// stored texture against the formula over the pick buffer's heights, the colours at apex and
// rim), a flat quad (no spread, finite colours), the texture made again at a new view size,
// no current model, and the real head scan (nose tip and jaw at far apart bar entries).
#include <QOpenGLFunctions_4_5_Core>
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <vector>

#include "core/mesh/meshoperationcls.h"
#include "passfixture.h"
#include "render/scene/camera.h"
#include "tests/render/clip/cliptestmeshes.h"
#include "render/views/depthcolorview.h"
#include "tests/render/meshrender/meshfixtures.h"
#include "support/testsupport.h"
#include "core/comparison/depthcolormap.h"

using namespace passes;

TEST(DepthNormalisation, MapsNearestToOneFarthestToMinusOneAndNoSpreadToZero) {
    struct Case {
        const char* name;
        std::vector<float> in, out;
        bool spread;
    };
    const Case cases[] = {
        {"spread", {0, 10, 20, 15}, {3, 1, -1, 0}, true},
        {"negative depths, background outside", {-4, 0, -2}, {1, -3, -1}, true},
        {"all background", {0, 0, 0}, {0, 0, 0}, false},
        {"one depth", {0, 7, 7, 0}, {0, 0, 0, 0}, false},
        {"empty", {}, {}, false},
    };
    for (const Case& c : cases) {
        std::vector<float> v = c.in;
        const DepthRange r = normaliseDepths(v);
        EXPECT_EQ(r.spread, c.spread) << c.name;
        ASSERT_EQ(v.size(), c.out.size()) << c.name;
        for (size_t i = 0; i < v.size(); ++i) {
            EXPECT_TRUE(std::isfinite(v[i])) << c.name;
            EXPECT_FLOAT_EQ(v[i], c.out[i]) << c.name << " value " << i;
        }
    }
}

class DepthMap : public RenderFixture {
protected:
    // One frame of the view render into the target (the view's framebuffer), the texture
    // read back into `stored`.
    QImage frame(DepthColorFrame* out, bool* drawn = nullptr) {
        target->bind();
        QOpenGLFunctions_4_5_Core* f = glharness::gl();
        f->glViewport(0, 0, W, H);
        f->glClearColor(0, 0, 0, 1);
        f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const bool ok = drawDepthColorFrame(scene, *mesh, *pick, out);
        if (drawn) *drawn = ok;
        EXPECT_EQ(f->glGetError(), GLenum(GL_NO_ERROR));
        GLint bound = 0;
        f->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
        EXPECT_NE(bound, 0) << "the view's framebuffer is bound again";
        return target->image();
    }
    std::vector<float> storedTexture(const MeshOperationCls& m, int* w = nullptr, int* h = nullptr) {
        QOpenGLFunctions_4_5_Core* f = glharness::gl();
        GLint tw = 0, th = 0;
        f->glGetTextureLevelParameteriv(m.viewportTex, 0, GL_TEXTURE_WIDTH, &tw);
        f->glGetTextureLevelParameteriv(m.viewportTex, 0, GL_TEXTURE_HEIGHT, &th);
        if (w) *w = tw;
        if (h) *h = th;
        std::vector<float> v(size_t(tw) * size_t(th));
        f->glGetTextureImage(m.viewportTex, 0, GL_RED, GL_FLOAT, GLsizei(v.size() * sizeof(float)), v.data());
        return v;
    }
    std::vector<float> pickHeights() {
        std::vector<float> h;
        pick->readAll(h, true);
        target->bind();
        return h;
    }
};

TEST_F(DepthMap, HemisphereFacingTheCameraSpansTheBarFromApexToRim) {
    MeshOperationCls* dome = keep(cliptest::makeHemisphere(50.0f, 40, 80));
    dome->modelMatrix = glm::scale(glm::mat4(1.0f), glm::vec3(0.015f));
    current = dome;
    loadToGpu(*dome);
    mesh->viewOptions = {false, false, false, false};
    mesh->uploadColorBar();
    DepthColorFrame out;
    const QImage image = frame(&out);
    image.mirrored().save(testsupport::artifactsDir() + "/meshpasses-depth-hemisphere.png");
    EXPECT_EQ(out.model, dome);

    // The formula over the heights the pick pass left in the pick buffer.
    const std::vector<float> heights = pickHeights();
    ASSERT_EQ(heights.size(), size_t(W) * size_t(H));
    float lo = 10000.0f, hi = -10000.0f;
    for (float v : heights)
        if (v != 0.0f) lo = std::min(lo, v), hi = std::max(hi, v);
    ASSERT_LT(lo, hi);
    EXPECT_NEAR(hi, 50.0f, 0.5f) << "the apex";
    int tw = 0, th = 0;
    const std::vector<float> stored = storedTexture(*dome, &tw, &th);
    ASSERT_EQ(tw, W);
    ASSERT_EQ(th, H);
    for (size_t i = 0; i < stored.size(); ++i)
        ASSERT_NEAR(stored[i], 1.0f - 2.0f * (heights[i] - lo) / (hi - lo), 1e-5f) << "pixel " << i;

    // Apex at the blue end of the bar (value -1), rim at the other (value near 1).
    const QPoint apex = framebufferPixelOf(dome->modelMatrix, {0, 0, 50}, W, H);
    const QPoint rim = framebufferPixelOf(dome->modelMatrix, {48.5f, 0, 12.0f}, W, H);
    const float apexValue = stored[size_t(apex.y()) * size_t(W) + size_t(apex.x())];
    const float rimValue = stored[size_t(rim.y()) * size_t(W) + size_t(rim.x())];
    EXPECT_LT(apexValue, -0.95f);
    EXPECT_GT(rimValue, 0.5f);
    // Shading with texture and lighting off: white, black on front faces; mixed 0.6 with the bar.
    auto expectedAt = [&](float d) { return mixed(QColor(255, 255, 255), colourBar()[size_t(barIndex(d))], 0.6); };
    EXPECT_TRUE(colourNear(image.pixelColor(apex.x(), apex.y()), expectedAt(apexValue), 3)) << "apex";
    EXPECT_TRUE(colourNear(image.pixelColor(rim.x(), rim.y()), expectedAt(rimValue), 3)) << "rim";
}

TEST_F(DepthMap, FlatQuadHasNoSpreadAndGivesFiniteColours) {
    MeshOperationCls* quad = keep(fixtures::makeQuad(0.8f));
    quad->center = glm::vec3(0, 0, -3);  // every surface depth is 3
    current = quad;
    loadToGpu(*quad);
    mesh->viewOptions = {false, false, false, false};
    mesh->uploadColorBar();
    DepthColorFrame out;
    const QImage image = frame(&out);
    EXPECT_FALSE(out.range.spread);
    for (float v : storedTexture(*quad)) ASSERT_EQ(v, 0.0f);
    const QColor middle = mixed(QColor(255, 255, 255), colourBar()[128], 0.6);
    const QPoint p = framebufferPixelOf(glm::mat4(1.0f), {0.3f, -0.2f, 0.0f}, W, H);
    EXPECT_TRUE(colourNear(image.pixelColor(p.x(), p.y()), middle, 3));
}

TEST_F(DepthMap, TextureIsMadeAgainWhenTheViewSizeChanged) {
    MeshOperationCls* dome = keep(cliptest::makeHemisphere(50.0f, 20, 40));
    dome->modelMatrix = glm::scale(glm::mat4(1.0f), glm::vec3(0.015f));
    current = dome;
    loadToGpu(*dome);
    // The view grew; the model's texture still has the old size.
    resizeView(240, 180);
    DepthColorFrame out;
    bool drawn = false;
    frame(&out, &drawn);
    EXPECT_TRUE(drawn);
    int tw = 0, th = 0;
    const std::vector<float> stored = storedTexture(*dome, &tw, &th);
    EXPECT_EQ(tw, 240);
    EXPECT_EQ(th, 180);
    EXPECT_EQ(stored, out.values);
}

TEST_F(DepthMap, WithoutACurrentModelNothingIsDrawn) {
    current = nullptr;
    bool drawn = true;
    const QImage image = frame(nullptr, &drawn);
    EXPECT_FALSE(drawn);
    EXPECT_TRUE(litBounds(image, glm::vec4(0, 0, W, H)).empty());
}

TEST_F(DepthMap, RealHeadNoseTipAndJawLieFarApartOnTheBar) {
    ORVEX_REQUIRE_SHARED_DATA();
    const QString dir = testsupport::sharedDataDir() + "/head/";
    resizeView(400, 400);
    MeshOperationCls& head = *keep(std::make_unique<MeshOperationCls>());
    ASSERT_TRUE(head.loadMeshFromDisc(dir + "head_scan.obj"));
    head.fmi.assign(kFmiCount, 0);
    for (int k = 0; k < kFmiCount; ++k) head.fmi[size_t(k)] = cliptest::realHeadLandmarkVertex((dir + "landmarks_scan.csv").toStdString(), k);
    head.fmiFace.clear();
    head.fmiUV.clear();
    head.fmiCoords.clear();
    head.updateMeshData(true);
    head.setViewMode(1);
    current = &head;
    loadToGpu(head);
    mesh->uploadColorBar();
    DepthColorFrame out;
    const QImage image = frame(&out);
    image.mirrored().save(testsupport::artifactsDir() + "/meshpasses-depth-head.png");
    ASSERT_TRUE(out.range.spread);
    auto barAt = [&](int landmark) {
        const glm::vec3 p = head.verts[size_t(head.fmi[size_t(landmark)])].vert;
        const QPoint px = framebufferPixelOf(head.modelMatrix, p, W, H);
        return barIndex(out.values[size_t(px.y()) * size_t(W) + size_t(px.x())]);
    };
    const int nose = barAt(30), jaw = barAt(0);
    EXPECT_GT(std::abs(nose - jaw), 100) << "nose tip " << nose << ", jaw " << jaw;
}
