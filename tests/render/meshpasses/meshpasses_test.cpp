// The mesh renderer's passes of the split, difference and several-model views, each
// checked against a CPU reference: silhouettes of an asymmetric textured box in the five
// viewports (projected corners), the colours of the difference shading (the colour-bar
// image and the mixing weights), the ten-step transition of the pick-height pass, and the
// contour lines of a hemisphere in the viewports (the captured points projected).
#include <QOpenGLFunctions_4_5_Core>
#include <QOpenGLShaderProgram>
#include <QVector2D>
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <vector>

#include "core/mesh/meshoperationcls.h"
#include "passfixture.h"
#include "render/scene/camera.h"
#include "tests/render/clip/cliptestmeshes.h"
#include "tests/render/meshrender/meshfixtures.h"
#include "render/passes/streamhubs.h"
#include "support/testsupport.h"

using namespace passes;

namespace {

// The box reaches unequally far to the two sides of the origin on every axis (x -0.45 to 0.25, y
// -0.30 to 0.15, z -0.20 to 0.35), so a turn of the wrong sign or about the wrong axis moves the
// silhouette's bounds.
const glm::vec3 kLo(-0.45f, -0.30f, -0.20f);
const glm::vec3 kHi(0.25f, 0.15f, 0.35f);

glm::mat4 rotY(float deg) { return glm::rotate(glm::mat4(1.0f), glm::radians(deg), glm::vec3(0, 1, 0)); }
glm::mat4 rotX(float deg) { return glm::rotate(glm::mat4(1.0f), glm::radians(deg), glm::vec3(1, 0, 0)); }

// The two rotation tables of the five viewports, written out here.
const glm::mat4 kRotations[5] = {glm::mat4(1.0f), glm::mat4(1.0f), rotY(-90), rotX(90), rotY(90)};
// Differs from the first table in two entries: viewport 2 turns by +90 instead of -90 degrees
// about y, and viewport 3 is not turned instead of tipped about x. Those two viewports are where a
// mix-up of the tables shows.
const glm::mat4 kRotationsAlt[5] = {glm::mat4(1.0f), glm::mat4(1.0f), rotY(90), glm::mat4(1.0f), rotY(90)};

QString artifact(const QString& name) { return testsupport::artifactsDir() + "/" + name; }

}  // namespace

// The five-viewport layout (one large view, four quarter views) over a 2W × H target.
class FiveViewports : public RenderFixture {
protected:
    // W and H are set before the base SetUp, which runs with them. They stay the size of the large
    // view (160 × 120), while the target replacing the base one is 320 pixels wide to hold the
    // quarter views beside it.
    void SetUp() override {
        W = 160;
        H = 120;
        RenderFixture::SetUp();
        target = std::make_unique<glharness::Target>(2 * W, H);
        getCamera()->setViewport(float(W), float(H), 2);
        // Viewports past the five of the layout cover the large view: a draw that leaked
        // into them would show there.
        for (int i = 5; i < 8; ++i) glharness::gl()->glViewportIndexedf(GLuint(i), 0, 0, float(W), float(H));
    }
    // Passes 0 where SetUp passed 2, so the camera does not keep the five-view layout, and does it
    // before the base fixture is torn down.
    void TearDown() override {
        getCamera()->setViewport(float(W), float(H), 0);
        RenderFixture::TearDown();
    }
    MeshOperationCls* loadBox() {
        MeshOperationCls* box = keep(makeBox(kLo, kHi));
        // Tips the box about x first, then turns it about y; the oblique pose keeps its faces from
        // lying square to the view in any viewport.
        box->modelMatrix = rotY(20) * rotX(10);
        current = box;
        loadToGpu(*box);
        return box;
    }
    // Viewport i as x, y, width, height, so z and w are sizes and not a far corner.
    glm::vec4 vp(int i) const { return layoutViewport(i, float(W), float(H)); }
};

// A box is convex, so the bounds of its silhouette are the bounds of its eight projected corners.
// That gives a reference without rasterising anything on the CPU; 3 pixels of tolerance cover the
// rounding at edges.
TEST_F(FiveViewports, MeshViewsShowTheBoxTurnedByEachViewportsRotation) {
    MeshOperationCls* box = loadBox();
    const auto corners = boxCorners(kLo, kHi);
    clearTarget();
    mesh->drawMeshViews(0, 0, 0, 0, false, box, true);
    const QImage image = target->image();
    // The comparisons use the image with row 0 as framebuffer row 0; only the saved picture is
    // flipped upright.
    image.mirrored().save(artifact("meshpasses-views.png"));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(boundsNear(litBounds(image, vp(i)), projectedBounds(corners, kRotations[i], box->modelMatrix, vp(i)), 3.0f))
            << "viewport " << i;
    EXPECT_EQ(glharness::gl()->glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(FiveViewports, FirstIndexThreeUsesTheOtherRotationsAndDrawsNothingPastViewportFour) {
    MeshOperationCls* box = loadBox();
    const auto corners = boxCorners(kLo, kHi);
    clearTarget();
    // With 3 as the fourth argument the first invocation lands in viewport 3 and the second in
    // viewport 4. The expected rotation is looked up by viewport number, not by invocation number.
    mesh->drawMeshViews(0, 0, 0, 3, false, box, true);
    const QImage image = target->image();
    for (int i : {3, 4})
        EXPECT_TRUE(boundsNear(litBounds(image, vp(i)), projectedBounds(corners, kRotationsAlt[i], box->modelMatrix, vp(i)), 3.0f))
            << "viewport " << i;
    // Invocations 2..4 would address viewports 5..7 (here over the large view): nothing.
    for (int i : {0, 1, 2}) EXPECT_TRUE(litBounds(image, vp(i)).empty()) << "viewport " << i;
}

TEST_F(FiveViewports, MeshViewsWithoutTheDrawFlagDrawNothingButStillStepTheTurntable) {
    MeshOperationCls* box = loadBox();
    box->autoRotate = 1;
    box->swingAngle = 0.0f;
    box->swingStep = 1.0f;
    // A copy, because the call below changes the box's modelMatrix in place.
    const glm::mat4 before = box->modelMatrix;
    clearTarget();
    mesh->drawMeshViews(0, 0, 0, 0, false, box, false);
    const QImage image = target->image();
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(litBounds(image, vp(i)).empty()) << "viewport " << i;
    // With swingStep 1 one call adds half a degree, from 0 to 0.5, although the last argument is
    // false and nothing is drawn.
    EXPECT_FLOAT_EQ(box->swingAngle, 0.5f);
    // The step is multiplied on from the left: it turns the already posed box about the y axis
    // outside the model, not about the box's own tilted one.
    const glm::mat4 expected = rotY(0.5f) * before;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(box->modelMatrix[c][r], expected[c][r], 1e-5f);
}

TEST_F(FiveViewports, MultiModelPassDrawsMajorIntoTheFirstThreeAndOthersIntoTheLastTwo) {
    MeshOperationCls* box = loadBox();
    const auto corners = boxCorners(kLo, kHi);
    // The target is cleared for each of the two runs; otherwise viewports filled by the first run
    // would count as drawn in the second.
    for (bool major : {false, true}) {
        clearTarget();
        mesh->drawMeshMulti(box, major);
        const QImage image = target->image();
        image.mirrored().save(artifact(major ? "meshpasses-multi-major.png" : "meshpasses-multi-other.png"));
        for (int i = 0; i < 5; ++i) {
            // The two runs share out the viewports without overlap: 0, 1, 2 for the major model
            // and 3, 4 for the others. Both are checked against the second rotation table.
            const bool drawn = major ? i <= 2 : i >= 3;
            if (drawn)
                EXPECT_TRUE(boundsNear(litBounds(image, vp(i)),
                                       projectedBounds(corners, kRotationsAlt[i], box->modelMatrix, vp(i)), 3.0f))
                    << "major " << major << ", viewport " << i;
            else
                EXPECT_TRUE(litBounds(image, vp(i)).empty()) << "major " << major << ", viewport " << i;
        }
    }
}

TEST_F(FiveViewports, ContourViewsDrawTheCapturedLinesIntoTheViewportsWithDepthTestingOnAfter) {
    MeshOperationCls* dome = keep(cliptest::makeHemisphere(50.0f, 40, 80));
    dome->modelMatrix = glm::scale(glm::mat4(1.0f), glm::vec3(0.01f));
    current = dome;
    loadToGpu(*dome);
    // The plane faces along z through z = 49, one unit below the apex of the dome of radius 50, in
    // the model's own units before the 0.01 scale.
    clip->setIsohypsePlane({0, 0, 1}, {0, 0, 49.0f});
    ASSERT_TRUE(clip->clipPass(nullptr, 3, dome));
    streamHubs* streams = getStreamHubs();
    // The count belongs to the clip pass just run, so it is read after it. Stream 2 holds the line
    // points, three floats (12 bytes) each, and reading them back gives the reference the same
    // geometry the draw uses.
    const int n = streams->writtenCounts[2];
    ASSERT_GT(n, 20);
    std::vector<glm::vec3> points(static_cast<size_t>(n));
    ASSERT_TRUE(streams->readStream(2, points.size() * 12, points.data()));

    for (int first : {0, 3}) {
        clearTarget();
        // Switched off on purpose, so that finding it enabled afterwards proves the pass turned it
        // on itself.
        glharness::gl()->glDisable(GL_DEPTH_TEST);
        mesh->drawClipContourViews(streams->streamVaos[2], streams->clipFeedback, 2, first, dome, glm::vec4(1, 0, 0, 1));
        EXPECT_TRUE(glharness::gl()->glIsEnabled(GL_DEPTH_TEST)) << "first " << first;
        const QImage image = target->image();
        if (first == 0) image.mirrored().save(artifact("meshpasses-contour-views.png"));
        // A first index of 3 goes with the second table here too, as in the mesh views.
        const glm::mat4* table = first == 3 ? kRotationsAlt : kRotations;
        for (int i = 0; i < 5; ++i) {
            // Viewports below the first index must stay empty: with first = 3 only viewports 3 and
            // 4 are compared with the projected points. The bounds of line segments are those of
            // their end points, so the points are enough.
            const PixelBounds drawn = litBounds(image, vp(i));
            if (i < first) {
                EXPECT_TRUE(drawn.empty()) << "first " << first << ", viewport " << i;
                continue;
            }
            EXPECT_TRUE(boundsNear(drawn, projectedBounds(points, table[i], dome->modelMatrix, vp(i)), 3.0f))
                << "first " << first << ", viewport " << i;
            // Red lines.
            int red = 0, other = 0;
            for (int y = int(vp(i).y); y < int(vp(i).y + vp(i).w); ++y)
                for (int x = int(vp(i).x); x < int(vp(i).x + vp(i).z); ++x) {
                    const QRgb p = image.pixel(x, y);
                    // Unlit background is skipped; a lit pixel that is not nearly pure red counts
                    // as other, so surface shading slipping in among the lines fails the test.
                    if (!lit(p)) continue;
                    (qRed(p) > 200 && qGreen(p) < 40 && qBlue(p) < 40 ? red : other)++;
                }
            EXPECT_EQ(other, 0) << "viewport " << i;
            EXPECT_GT(red, 0) << "viewport " << i;
        }
    }
}

// ------------------------------------------------------------------ difference shading

class DifferenceShading : public RenderFixture {
protected:
    static constexpr float kHalf = 0.8f;
    // Marks a pixel without a difference. It lies outside the -1.2 to 1.2 used as real values, and
    // it is compared exactly, which works because the same constant is stored and tested without
    // arithmetic.
    static constexpr float kNoValue = -2.88f;

    // An R32F texture of W × H: value(column, row) (rows from framebuffer row 0).
    GLuint makeValues(const std::function<float(int, int)>& value) {
        // Row by row, so column 3 of row 2 is at index 2W + 3. The texture has the size of the
        // view, giving one texel per pixel.
        std::vector<float> v(size_t(W) * size_t(H));
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c) v[size_t(r) * size_t(W) + size_t(c)] = value(c, r);
        QOpenGLFunctions_4_5_Core* f = glharness::gl();
        GLuint tex = 0;
        f->glCreateTextures(GL_TEXTURE_2D, 1, &tex);
        f->glTextureStorage2D(tex, 1, GL_R32F, W, H);
        f->glTextureSubImage2D(tex, 0, 0, 0, W, H, GL_RED, GL_FLOAT, v.data());
        // Remembered for TearDown, so the tests need not delete what they create.
        textures_.push_back(tex);
        return tex;
    }
    void TearDown() override {
        // Deleting needs the GL context, so this comes before the base TearDown and is skipped
        // when the context cannot be made current.
        if (glharness::makeCurrent() && !textures_.empty())
            glharness::gl()->glDeleteTextures(GLsizei(textures_.size()), textures_.data());
        RenderFixture::TearDown();
    }
    QImage drawWith(const std::function<void()>& pass) {
        // The target is bound for each draw, since a clip or pick pass may have run in between,
        // and then cleared to opaque black.
        target->bind();
        QOpenGLFunctions_4_5_Core* f = glharness::gl();
        f->glViewport(0, 0, W, H);
        f->glClearColor(0, 0, 0, 1);
        f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        pass();
        return target->image();
    }
    // Pixels well inside quadrant q of the quad (column, row).
    std::vector<QPoint> quadrantPixels(int q) const {
        std::vector<QPoint> out;
        // Bit 0 of q picks left or right, bit 1 bottom or top: q = 2 gives the centre (-0.4, 0.4),
        // top left. The offsets reach 0.25 of the 0.4 to the quadrant's edge, so no sample touches
        // a neighbouring colour.
        const float cx = q % 2 == 0 ? -0.4f : 0.4f, cy = q / 2 == 0 ? -0.4f : 0.4f;
        for (float dx : {-0.25f, -0.1f, 0.12f, 0.25f})
            for (float dy : {-0.22f, 0.0f, 0.2f}) {
                // Drops two of the twelve pairs, (-0.25, -0.22) and (0.25, 0.2), which leaves ten
                // pixels per quadrant.
                if (std::abs(dx - dy) < 0.06f) continue;  // off the diagonal shared by the two faces
                out.push_back(framebufferPixelOf(glm::mat4(1.0f), {cx + dx, cy + dy, 0.0f}, W, H));
            }
        return out;
    }
    std::vector<GLuint> textures_;
};

TEST_F(DifferenceShading, DiffAreaMixesEachPixelWithItsBarEntryAndLeavesNoValuePlain) {
    MeshOperationCls* quad = keep(fixtures::makeQuad(kHalf));
    current = quad;
    loadToGpu(*quad);
    mesh->viewOptions = MeshViewOptions{};  // texture on, lighting off: the plain shading is the texel
    mesh->uploadColorBar();
    // Values from -1.2 to 1.2 across the columns; every fourth row without a value.
    auto value = [this](int c, int r) { return r % 4 == 1 ? kNoValue : -1.2f + 2.4f * float(c) / float(W - 1); };
    const GLuint values = makeValues(value);
    const QImage image = drawWith([&] { mesh->drawDiffArea(quad, values); });
    image.mirrored().save(artifact("meshpasses-diffarea.png"));
    int checked = 0;
    for (int q = 0; q < 4; ++q)
        for (const QPoint& p : quadrantPixels(q))
            for (int dr : {0, 1}) {
                // Moves to the row of this group of four that has no value, then to the one above
                // it. For p.y() = 58 that is 58 - 2 + 1 = 57, where 57 % 4 is 1, and then 58. The
                // shift is at most two rows.
                const int row = p.y() - (p.y() % 4) + 1 + dr;  // one row without a value, one with
                const float d = value(p.x(), row);
                const QColor plain = fixtures::kQuadColours[size_t(q)];
                const QColor expected = d == kNoValue ? plain : mixed(plain, colourBar()[size_t(barIndex(d))], 0.6);
                EXPECT_TRUE(colourNear(image.pixelColor(p.x(), row), expected, 3))
                    << "quadrant " << q << " pixel " << p.x() << "," << row << " value " << d;
                ++checked;
            }
    // Ten pixels in four quadrants with two rows each make 80 checks; the bound catches a sampling
    // that has become nearly empty.
    EXPECT_GT(checked, 50);
    EXPECT_TRUE(colourNear(image.pixelColor(1, 1), Qt::black, 0)) << "background";
}

TEST_F(DifferenceShading, DiffColorMapTintsTheSelectedStreamBySeventhAndMapsBoth) {
    MeshOperationCls* quad = keep(fixtures::makeQuad(kHalf));
    current = quad;
    loadToGpu(*quad);
    // Sphere selection around the outer corner of the bottom-left quadrant: its two faces.
    struct SphereOwner : ClipPassOwner {
        int corner = 0;
        void setClipUniforms(QOpenGLShaderProgram& p) override {
            p.setUniformValue("sphere", QVector2D(static_cast<float>(corner), 0.01f));
        }
        // The same mode as the 4 handed to clipPass below.
        int clipMode() const override { return 4; }
    } owner;
    owner.corner = fixtures::quadOuterCorner(0);
    ASSERT_TRUE(clip->clipPass(&owner, 4, quad));
    // The selected stream must hold exactly the two faces of quadrant 0, since the loop below
    // expects the tint there and nowhere else.
    ASSERT_EQ(getStreamHubs()->writtenCounts[1], 2);
    mesh->viewOptions = {false, false, false, false};  // white
    streamHubs* streams = getStreamHubs();
    const QColor white(255, 255, 255);
    // White tinted by a seventh: red 255 × (1 - 0.5/7) rounds to 237, green and blue 255 × 6/7 to
    // 219.
    const QColor tinted(int(std::lround(255 * (1.0 - 0.5 / 7))), int(std::lround(255 * 6.0 / 7)),
                        int(std::lround(255 * 6.0 / 7)));
    struct Case {
        const char* name;
        float value;
    };
    for (const Case& c : {Case{"no value", kNoValue}, Case{"value 0.3", 0.3f}}) {
        const GLuint values = makeValues([&](int, int) { return c.value; });
        const QImage image = drawWith([&] {
            mesh->drawDiffColorMap(streams->streamVaos[0], streams->streamVaos[1], streams->clipFeedback, values, quad);
        });
        for (int q = 0; q < 4; ++q) {
            QColor expected = q == 0 ? tinted : white;
            // The order matters: the tint is applied to the shading first and the bar colour is
            // mixed over the result, so quadrant 0 still differs from the others when a value is
            // present.
            if (c.value != kNoValue) expected = mixed(expected, colourBar()[size_t(barIndex(c.value))], 0.6);
            for (const QPoint& p : quadrantPixels(q))
                EXPECT_TRUE(colourNear(image.pixelColor(p.x(), p.y()), expected, 3)) << c.name << ", quadrant " << q;
        }
    }
}

TEST_F(DifferenceShading, TurntableStepsHalfADegreeInTheDiffColorMapAndNotInTheColourContrast) {
    MeshOperationCls* quad = keep(fixtures::makeQuad(kHalf));
    current = quad;
    loadToGpu(*quad);
    quad->autoRotate = 1;
    // Starts away from zero, so 10.5 shows that the step is added to the angle and not written
    // over it. A step in the second pass would give 11.
    quad->swingAngle = 10.0f;
    quad->swingStep = 1.0f;
    const GLuint values = makeValues([](int, int) { return kNoValue; });
    streamHubs* streams = getStreamHubs();
    drawWith([&] { mesh->drawDiffColorMap(streams->streamVaos[0], streams->streamVaos[1], streams->clipFeedback, values, quad); });
    EXPECT_FLOAT_EQ(quad->swingAngle, 10.5f);
    drawWith([&] { mesh->drawColorContrast(streams->streamVaos[0], streams->streamVaos[1], streams->clipFeedback, values, quad); });
    EXPECT_FLOAT_EQ(quad->swingAngle, 10.5f);
}

// ------------------------------------------------------------------ pick heights

TEST_F(DifferenceShading, PickHeightsEndTheirTransitionAfterTenFramesOnTheTargetMatrix) {
    MeshOperationCls* quad = keep(fixtures::makeQuad(kHalf));
    current = quad;
    loadToGpu(*quad);
    // Hides the fixture's member of the same name inside this test; here it is the matrix the
    // transition ends on.
    const glm::mat4 target = rotY(40.0f);
    const float angle = glm::radians(40.0f);
    quad->transitionMatrix = glm::mat4(1.0f);
    // Already the final pose, yet the first frame must show only 4 degrees: the pass rebuilds
    // modelMatrix from transitionMatrix and the share of the rotation reached so far.
    quad->modelMatrix = target;
    quad->targetMatrix = target;
    quad->rotationVector = glm::vec3(0.0f, angle, 0.0f);
    quad->rotationAngle = angle;
    quad->transitionPending = 1;
    quad->transitionFrame = 0;
    quad->cameraOffsetLength = 0.0f;
    quad->zoomScale = 1.0;
    quad->center = glm::vec3(0.0f, 0.0f, -5.0f);
    getCamera()->eye = glm::vec3(0.2f, 0.0f, 7.0f);  // a reset puts it back

    for (int frame = 1; frame <= 10; ++frame) {
        pick->beginPickPass();
        const PickPassMatrices used = mesh->drawPickHeights(quad);
        EXPECT_EQ(quad->transitionFrame, frame);
        EXPECT_TRUE(quad->transitionPending) << "frame " << frame;
        // A tenth of the 40 degrees per frame: 4 after the first call, 40 after the tenth. The
        // transition is still pending then; ending it takes one more call.
        const glm::mat4 expected = rotY(4.0f * float(frame));
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) {
                EXPECT_NEAR(quad->modelMatrix[c][r], expected[c][r], 1e-4f) << "frame " << frame;
                EXPECT_NEAR(used.model[c][r], expected[c][r], 1e-4f) << "frame " << frame;
            }
    }
    // The eleventh call ends the transition: it clears the flag and the counter and resets the
    // camera. The matrices are compared exactly here, because the target matrix itself must be in
    // place, not a product of steps that only comes near it.
    pick->beginPickPass();
    const PickPassMatrices last = mesh->drawPickHeights(quad);
    EXPECT_FALSE(quad->transitionPending);
    EXPECT_EQ(quad->transitionFrame, 0);
    EXPECT_EQ(quad->modelMatrix, target);
    EXPECT_EQ(last.model, target);
    EXPECT_EQ(getCamera()->eye, glm::vec3(0, 0, 7)) << "camera reset";

    // The heights drawn by the last pass: the quad lies 5 units along its z axis from its
    // centre; the quad turned by the target covers a point near its right edge, but not the
    // point where the unturned quad's edge was.
    std::vector<float> heights;
    pick->readAll(heights, true);
    auto heightAt = [&](const QPoint& p) { return heights[size_t(p.y()) * size_t(W) + size_t(p.x())]; };
    // The height is measured along the model's own z axis from its centre at z = -5, so the turn
    // leaves it at 5.
    EXPECT_NEAR(heightAt(framebufferPixelOf(target, {0.7f, 0.1f, 0.0f}, W, H)), 5.0f, 1e-4f);
    // Turned by 40 degrees, the right edge moves in from x = 0.8 to about 0.8 × 0.77 = 0.61, so
    // the pixel of the unturned 0.75 is bare and keeps the background height 0.
    EXPECT_EQ(heightAt(framebufferPixelOf(glm::mat4(1.0f), {0.75f, 0.1f, 0.0f}, W, H)), 0.0f);
}
