// The prosthesis on the GPU: its footprint image against a CPU rasterisation of the same
// triangles, its shade, and the footprint's failure paths.
#include <QFile>
#include <QImage>
#include <QOpenGLFunctions_4_5_Core>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <vector>

#include "core/mesh/chestprosthesismesh.h"
#include "render/scene/camera.h"
#include "render/overlays/chestprosthesisdraw.h"
#include "tests/render/renderscene/glharness.h"
#include "render/scene/shaderhubs.h"
#include "support/meshfixtures.h"
#include "support/testsupport.h"
#include "core/chest/chestprosthesisgestures.h"

namespace {

// Loads a half-ball prosthesis onto a one-triangle body, draws it on the GPU and checks the
// result. For the footprint tests the mesh is uploaded, rendered into a bitmap, read back and
// compared with a CPU fill using the same camera and model matrix. The upload has to come before
// any drawing, and every footprint goes to the same file name in the test's temporary directory,
// so a test must read an image before it renders the next one. The footprint is a shaded grey on
// black, and its image rows count from the bottom of the framebuffer.
constexpr int W = 240, H = 180;

QString halfBallPath() { return testsupport::sourceDir() + "/resources/mesh/halfBall300cc.obj"; }

// A body stand-in seen from the front: model x (depth) turned towards the viewer, millimetres
// scaled into world units; landmark 2 at `anchor`.
std::unique_ptr<MeshOperationCls> body(const glm::vec3& anchor) {
    // The triangle only provides vertices for the landmark lookup; apart from landmark 2, the
    // landmarks all refer to index 0.
    auto m = meshfix::makeMesh({anchor, anchor + glm::vec3(0, 1, 0), anchor + glm::vec3(0, 0, 1)}, {{0, 1, 2}});
    m->fmi.assign(kFmiCount, 0);
    m->fmi[2] = 1;
    m->model_csys = glm::mat3(glm::vec3(0, 0, -1), glm::vec3(0, 1, 0), glm::vec3(1, 0, 0));
    // The rotation is applied to a vertex first and the scale second. Turning by -90 degrees about
    // y takes model +x to +z, towards the viewer, and 100 mm become 0.4 world units.
    m->modelMatrix = glm::rotate(glm::scale(glm::mat4(1.0f), glm::vec3(0.004f)), glm::radians(-90.0f), glm::vec3(0, 1, 0));
    return m;
}

// Pixel coverage of the triangles drawn with `toClip` (framebuffer rows, row 0 at the
// bottom), tested at pixel centres.
std::vector<int> rasterise(const ChestProsthesisMesh& p, const glm::dmat4& toClip) {
    std::vector<int> cover(W * H, 0);
    for (const glm::ivec3& f : p.faces) {
        glm::dvec2 s[3];
        for (int k = 0; k < 3; ++k) {
            const glm::dvec4 c = toClip * glm::dvec4(glm::dvec3(p.vertices[f[k]]), 1.0);
            // Perspective division, then mapping from -1..1 to pixels: a clip position of 0 lands
            // at (120, 90). Nothing is clipped, so the mesh has to lie in front of the camera.
            s[k] = glm::dvec2((c.x / c.w * 0.5 + 0.5) * W, (c.y / c.w * 0.5 + 0.5) * H);
        }
        const double area = (s[1].x - s[0].x) * (s[2].y - s[0].y) - (s[2].x - s[0].x) * (s[1].y - s[0].y);
        // A triangle seen edge-on has no interior, yet pixel centres exactly on its line would
        // pass the tests below with three zeros.
        if (std::fabs(area) < 1e-12) continue;
        // Limits the scan to the triangle's bounding box within the image; a triangle wholly
        // outside gives an empty range.
        const int x0 = std::max(0, int(std::floor(std::min({s[0].x, s[1].x, s[2].x}))));
        const int x1 = std::min(W - 1, int(std::ceil(std::max({s[0].x, s[1].x, s[2].x}))));
        const int y0 = std::max(0, int(std::floor(std::min({s[0].y, s[1].y, s[2].y}))));
        const int y1 = std::min(H - 1, int(std::ceil(std::max({s[0].y, s[1].y, s[2].y}))));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const glm::dvec2 q(x + 0.5, y + 0.5);
                double e[3];
                for (int k = 0; k < 3; ++k) {
                    const glm::dvec2 a = s[k], b = s[(k + 1) % 3];
                    // Multiplying by the sign of the area makes inside positive for both windings,
                    // so front and back faces cover pixels alike.
                    e[k] = ((b.x - a.x) * (q.y - a.y) - (q.x - a.x) * (b.y - a.y)) * (area > 0 ? 1 : -1);
                }
                // Edges count as inside, which leaves no gaps between neighbouring triangles.
                // Covering a pixel twice does no harm because the value is only set to 1.
                if (e[0] >= 0 && e[1] >= 0 && e[2] >= 0) cover[y * W + x] = 1;
            }
    }
    return cover;
}

// Gives each test a current context, initialised shaders, a temporary directory and a front
// camera. A fatal failure in SetUp() keeps the test body from running.
class ProsthesisRender : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(glharness::makeCurrent()) << "no 4.5 core context (run under Xvfb with QT_QPA_PLATFORM=xcb)";
        ASSERT_TRUE(getShaderHubs()->initShaders().ok());
        ASSERT_TRUE(dir_.isValid());
        camera_ = glharness::lookFromFront(W, H);
    }
    void TearDown() override {
        // GL objects can only be deleted with a context current, so the release happens here and
        // not in the destructor.
        if (glharness::makeCurrent()) draw_.release();
    }
    ChestProsthesisMesh placed(const glm::vec3& anchor) {
        auto m = body(anchor);
        ChestProsthesisMesh p;
        // A non-fatal check, because the fatal ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(p.loadMesh(halfBallPath(), *m));
        return p;
    }
    // The footprint of `p` under the camera: written, read back, compared pixel by pixel.
    void checkFootprint(const ChestProsthesisMesh& p, int minCovered) {
        // A failed ASSERT leaves only this helper; the calling test goes on with its next
        // statement.
        ASSERT_TRUE(draw_.upload(p));
        const QString path = dir_.filePath("chest.bmp");
        ASSERT_TRUE(renderProsthesisFootprint(draw_, camera_, p.modelMatrix, W, H, path));
        const QImage image(path);
        ASSERT_FALSE(image.isNull());
        ASSERT_EQ(image.size(), QSize(W, H));
        const std::vector<int> cover = rasterise(p, glm::dmat4(camera_) * glm::dmat4(p.modelMatrix));
        int covered = 0, checked = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // Pixels next to the outline may go either way.
                bool edge = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int xx = std::clamp(x + dx, 0, W - 1), yy = std::clamp(y + dy, 0, H - 1);
                        // A pixel is skipped if any of its eight neighbours differs in coverage.
                        // Clamping at the image border compares a pixel with itself or a neighbour
                        // inside, so the border alone does not count as an outline.
                        edge = edge || cover[yy * W + xx] != cover[y * W + x];
                    }
                if (edge) continue;
                // Image row r holds framebuffer row r (no flip).
                const QRgb px = image.pixel(x, y);
                // The threshold lies between the black background and the darkest expected shade,
                // 0.2 x 0.6 x 255, about 30.6.
                const bool inside = qRed(px) > 25;
                ++checked;
                ASSERT_EQ(inside, cover[y * W + x] == 1) << "pixel " << x << "," << y;
                if (inside) {
                    ++covered;
                    EXPECT_GE(qRed(px), 29);  // 0.2 x 0.6 at least
                    EXPECT_LE(qRed(px), 56);
                    EXPECT_EQ(qRed(px), qGreen(px));
                    EXPECT_EQ(qRed(px), qBlue(px));
                } else {
                    // Exactly black is required, so a faint value of 1 to 25 fails although it
                    // counts as outside.
                    EXPECT_EQ(qRed(px), 0);
                }
            }
        EXPECT_GT(covered, minCovered);
        // At least 38880 of the 43200 pixels must have been compared, so the skipped outline band
        // cannot hide a broken image.
        EXPECT_GT(checked, W * H * 9 / 10);
    }

    QTemporaryDir dir_;
    glm::mat4 camera_{1.0f};
    ChestProsthesisDraw draw_;
};

TEST_F(ProsthesisRender, FootprintIsRedExactlyUnderTheProsthesis) {
    checkFootprint(placed(glm::vec3(0, 0, 0)), 800);
}

TEST_F(ProsthesisRender, FootprintRowsFollowTheFramebufferAfterGestures) {
    ChestProsthesisMesh p = placed(glm::vec3(0, 0, 0));
    // Up by a drag, turned a little: the footprint sits in the upper rows only.
    p.modelMatrix = prosthesisMoved(p.modelMatrix, 0, 400);
    // Turned after the move and about its own place, so that the prosthesis stays in the upper
    // half.
    p.modelMatrix = prosthesisRotatedInPlace(p.modelMatrix, 60, 0);
    checkFootprint(p, 700);
    const QImage image(dir_.filePath("chest.bmp"));
    // Image rows 0 to 89 are the lower half of the framebuffer. A flipped image would put the
    // raised prosthesis here.
    for (int y = 0; y < H / 2; ++y)
        for (int x = 0; x < W; ++x) ASSERT_EQ(qRed(image.pixel(x, y)), 0) << x << "," << y;
}

TEST_F(ProsthesisRender, OrthographicResizeGrowsTheFootprint) {
    Camera* c = getCamera();
    c->isOrth = true;
    c->eye = c->panEye = glm::vec3(0, 0, 10);
    // camera_ is a copy of the matrix, so it has to be fetched after the projection and eye have
    // changed.
    camera_ = c->getMatrix();
    ChestProsthesisMesh p = placed(glm::vec3(0, 0, 0));
    checkFootprint(p, 800);
    int before = 0;
    {
        // Counted now because the second checkFootprint() overwrites this file.
        const QImage image(dir_.filePath("chest.bmp"));
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) before += qRed(image.pixel(x, y)) > 25;
    }
    // Each step enlarges lengths by 1.1, so two give 1.21. Under an orthographic projection the
    // size on screen does not depend on depth, so the area ratio is close to 1.464.
    for (int k = 0; k < 2; ++k) p.modelMatrix = prosthesisResized(p.modelMatrix, -1.0, true).model;
    checkFootprint(p, 1200);
    int after = 0;
    const QImage image(dir_.filePath("chest.bmp"));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) after += qRed(image.pixel(x, y)) > 25;
    // The drawn area grows by 1.21 squared.
    EXPECT_NEAR(double(after) / before, 1.21 * 1.21, 0.06);
    // Put back because getCamera() hands the same object to other code.
    c->isOrth = false;
}

TEST_F(ProsthesisRender, DrawnOpaqueGreyWithTheDepthTestBackOn) {
    ChestProsthesisMesh p = placed(glm::vec3(0, 0, 0));
    ASSERT_TRUE(draw_.upload(p));
    glharness::Target target(W, H);
    target.bind();
    QOpenGLFunctions_4_5_Core* f = glharness::gl();
    f->glViewport(0, 0, W, H);
    f->glClearColor(0, 0, 0, 1);
    f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Switched on before the draw, so that the check afterwards shows whether draw() left it on.
    f->glEnable(GL_DEPTH_TEST);
    ASSERT_TRUE(draw_.draw(camera_, p.modelMatrix));
    EXPECT_TRUE(f->glIsEnabled(GL_DEPTH_TEST));
    // The cap faces the viewer: lit fully, grey 0.2 (the specular term adds at most 0.002),
    // alpha 0.4 written as it is (no blending); the target's picture is unpremultiplied.
    const QColor centre = target.pixel(W / 2, H / 2);
    EXPECT_NEAR(centre.alphaF(), 0.4, 0.005);
    // Multiplying by alpha undoes the division in the picture: a written red of 0.2 with alpha 0.4
    // reads as 0.5, and 0.5 x 0.4 is 0.2 again.
    EXPECT_NEAR(centre.redF() * centre.alphaF(), 0.2, 0.012);
    EXPECT_EQ(centre.red(), centre.green());
    EXPECT_EQ(centre.red(), centre.blue());
    // A corner away from the prosthesis keeps the clear colour, so the draw did not fill the whole
    // target.
    EXPECT_EQ(target.pixel(2, 2).red(), 0);
}

TEST_F(ProsthesisRender, NoFootprintLeavesNoOldFile) {
    const QString path = dir_.filePath("chest.bmp");
    QImage old(W, H, QImage::Format_RGB32);
    old.fill(Qt::red);
    // An old picture must really exist first, or its absence after the failed call would prove
    // nothing.
    ASSERT_TRUE(old.save(path, "BMP"));
    ChestProsthesisDraw empty;  // nothing uploaded
    EXPECT_FALSE(renderProsthesisFootprint(empty, camera_, glm::mat4(1.0f), W, H, path));
    EXPECT_FALSE(QFile::exists(path));
    // Saved again because the first failed call removed it.
    ASSERT_TRUE(old.save(path, "BMP"));
    ChestProsthesisMesh p = placed(glm::vec3(0, 0, 0));
    ASSERT_TRUE(draw_.upload(p));
    // The mesh is uploaded this time, so the zero width is what makes the call fail.
    EXPECT_FALSE(renderProsthesisFootprint(draw_, camera_, p.modelMatrix, 0, H, path));
    EXPECT_FALSE(QFile::exists(path));
}

}  // namespace
