// The depth-difference draws on an orthographic camera with two quads facing it: the map
// stored in the texture against the depth gap put between them, the drawn colour against
// the colour bar, pixels covered by one quad only, the automatic mask of a difference in the
// top half only, and the colour contrast's split depths and distance label.
#include <QOpenGLFunctions_4_5_Core>
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <opencv2/core.hpp>

#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/views/depthdifference.h"
#include "tests/render/meshpasses/passfixture.h"
#include "tests/render/meshrender/meshfixtures.h"
#include "support/testsupport.h"
#include "core/comparison/depthdifference.h"

using namespace passes;

namespace {
constexpr float kNear = 0.001f, kFar = 100.0f;
// The eye distance that moves window depth by 0.5 S on the orthographic camera.
const float kHalfBar = 0.5f * 3e-4f * (kFar - kNear);
}  // namespace

class DiffMap : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        if (HasFatalFailure()) return;
        orthographic(W, H, 0);
    }
    // Orthographic camera looking down -z from (0, 0, 10), sub-view w × h, layout.
    void orthographic(int w, int h, int layout) {
        Camera* c = getCamera();
        c->isOrth = true;
        c->eye = c->panEye = glm::vec3(0, 0, 10);
        c->setViewport(float(w), float(h), layout);
    }
    MeshOperationCls* quad(float half, float z) {
        MeshOperationCls* m = keep(fixtures::makeQuad(half));
        m->modelMatrix = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, z));
        loadToGpu(*m);
        return m;
    }
    QImage diffFrame(const DiffViewDraw& draw, DepthDifferenceFrame* out) {
        target->bind();
        QOpenGLFunctions_4_5_Core* f = glharness::gl();
        f->glViewport(0, 0, W, H);
        f->glClearColor(0, 0, 0, 1);
        f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        mesh->viewOptions = {false, false, false, false};
        mesh->uploadColorBar();
        EXPECT_TRUE(drawDiffViewFrame(*mesh, *clip, *pick, draw, out));
        EXPECT_EQ(f->glGetError(), GLenum(GL_NO_ERROR));
        return target->image();
    }
    std::vector<float> storedTexture(const MeshOperationCls& m) {
        QOpenGLFunctions_4_5_Core* f = glharness::gl();
        GLint tw = 0, th = 0;
        f->glGetTextureLevelParameteriv(m.viewportTex, 0, GL_TEXTURE_WIDTH, &tw);
        f->glGetTextureLevelParameteriv(m.viewportTex, 0, GL_TEXTURE_HEIGHT, &th);
        std::vector<float> v(size_t(tw) * size_t(th));
        f->glGetTextureImage(m.viewportTex, 0, GL_RED, GL_FLOAT, GLsizei(v.size() * sizeof(float)), v.data());
        return v;
    }
};

TEST_F(DiffMap, DepthGapSetsTheBarIndexAndTheColour) {
    struct Case {
        const char* name;
        float gap;  // how much farther A lies than B (eye units)
        int index;
    };
    const Case cases[] = {{"equal depth", 0.0f, 128}, {"half a bar apart", kHalfBar, 192}, {"in front", -kHalfBar, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshOperationCls* a = quad(0.8f, -c.gap);
        MeshOperationCls* b = quad(0.8f, 0.0f);
        current = b;
        second = a;
        DepthDifferenceFrame out;
        const QImage image = diffFrame({a, b, 50.0f, {}}, &out);
        image.mirrored().save(testsupport::artifactsDir() + QString("/diffmap-quads-%1.png").arg(c.index));
        ASSERT_EQ(out.map.size(), size_t(W) * size_t(H));
        EXPECT_EQ(storedTexture(*a), out.map);
        const int centre = (H / 2) * W + W / 2;
        EXPECT_EQ(colourBarIndex(out.map[size_t(centre)]), c.index) << out.map[size_t(centre)];
        const QColor expected = mixed(QColor(255, 255, 255), colourBar()[size_t(c.index)], 0.6);
        EXPECT_TRUE(colourNear(image.pixelColor(W / 2 + 20, H / 2 + 20), expected, 3));
        EXPECT_EQ(out.map[0], 0.0f) << "background";
        current = second = nullptr;
    }
}

TEST_F(DiffMap, PixelsOfOneQuadOnlyGetZero) {
    MeshOperationCls* a = quad(0.4f, -kHalfBar);
    MeshOperationCls* b = quad(0.8f, 0.0f);
    current = b;
    second = a;
    DepthDifferenceFrame out;
    const QImage image = diffFrame({a, b, 50.0f, {}}, &out);
    // Inside A: half a bar; on B outside A: 0 and the middle of the bar.
    const QPoint inA = framebufferPixelOf(glm::mat4(1.0f), {0.2f, 0.1f, 0.0f}, W, H);
    const QPoint onlyB = framebufferPixelOf(glm::mat4(1.0f), {0.65f, -0.6f, 0.0f}, W, H);
    EXPECT_NEAR(out.map[size_t(inA.y() * W + inA.x())], 0.5f, 0.01f);
    EXPECT_EQ(out.map[size_t(onlyB.y() * W + onlyB.x())], 0.0f);
    EXPECT_TRUE(colourNear(image.pixelColor(onlyB.x(), onlyB.y()),
                           mixed(QColor(255, 255, 255), colourBar()[128], 0.6), 3));
    // Without B nothing is drawn.
    EXPECT_FALSE(drawDiffViewFrame(*mesh, *clip, *pick, {a, nullptr, 50.0f, {}}, nullptr));
}

TEST_F(DiffMap, TopHalfDifferenceGivesATopHalfMask) {
    // A: the quad with its upper half moved back by a whole bar.
    MeshOperationCls* a = keep(fixtures::makeQuad(0.8f));
    // The quadrants have vertices of their own: move the upper two (2 TL, 3 TR) only.
    for (int q : {2, 3})
        for (int k = 0; k < 4; ++k) {
            VertItem& v = a->verts[size_t(1 + 4 * q + k)];
            v.vert.z = -2.0f * kHalfBar;
        }
    loadToGpu(*a);
    MeshOperationCls* b = quad(0.8f, 0.0f);
    current = b;
    second = a;
    cv::Mat mask;
    DiffViewDraw draw{a, b, 50.0f, [&](std::vector<float>& map, int w, int h) {
                          mask = autoDifferenceMask(w, h, map, autoMaskThreshold(true));
                      }};
    DepthDifferenceFrame out;
    diffFrame(draw, &out);
    ASSERT_EQ(mask.rows, H);
    int top = 0, bottom = 0;
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c)
            if (mask.at<cv::Vec3b>(r, c)[2] == 255) (r >= H / 2 ? top : bottom)++;
    // Rows as the read-back: the upper half of the view is framebuffer rows H/2 and up. The
    // 7 × 7 dilation reaches 3 rows below the edge, no further.
    for (int r = 0; r < H / 2 - 3; ++r)
        for (int c = 0; c < W; ++c) ASSERT_EQ(mask.at<cv::Vec3b>(r, c)[2], 0) << r << "," << c;
    EXPECT_LE(bottom, 3 * W);
    // The upper half of the quad: 0.8 of the half view's height, the full quad's width.
    EXPECT_GT(top, int(0.8 * 0.8 * W * H / 2 * 0.9));
}

TEST_F(DiffMap, ColourContrastColoursTheLeftScanAndKeepsBothDepths) {
    const int w = 160, h = 160;
    resizeView(2 * w, h);
    orthographic(w, h, 1);
    MeshOperationCls* earlier = quad(0.8f, 0.0f);
    MeshOperationCls* later = quad(0.8f, -kHalfBar);
    current = earlier;
    second = later;
    target->bind();
    QOpenGLFunctions_4_5_Core* f = glharness::gl();
    f->glViewport(0, 0, 2 * w, h);
    f->glClearColor(0, 0, 0, 1);
    f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    mesh->viewOptions = {false, false, false, false};
    mesh->uploadColorBar();
    DepthDifferenceFrame out;
    ASSERT_TRUE(drawColorContrastFrame(*mesh, *clip, *pick, earlier, later, &out));
    EXPECT_EQ(f->glGetError(), GLenum(GL_NO_ERROR));
    const QImage image = target->image();
    image.mirrored().save(testsupport::artifactsDir() + "/diffmap-contrast-quads.png");
    ASSERT_EQ(out.splitDepths.size(), size_t(2 * w) * size_t(h));
    // Later minus earlier: the later quad lies farther, half a bar.
    EXPECT_NEAR(out.map[size_t((h / 2) * w + w / 2)], 0.5f, 0.01f);
    EXPECT_TRUE(colourNear(image.pixelColor(w / 2 + 10, h / 2), mixed(QColor(255, 255, 255), colourBar()[192], 0.6), 3));
    // The right half is the plain later scan: white with texture and lighting off.
    EXPECT_TRUE(colourNear(image.pixelColor(w + w / 2 + 10, h / 2), QColor(255, 255, 255), 3));
    // The label at the centre: the gap in model units, negative as the left depth is smaller.
    const std::optional<float> gap =
        splitDepthGap(out.splitDepths, w, h, w / 2, h / 2, getCamera()->getMatrix() * earlier->modelMatrix);
    ASSERT_TRUE(gap.has_value());
    EXPECT_NEAR(*gap, -kHalfBar, 0.0005f);
}
