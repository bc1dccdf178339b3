// The mesh display on a flat textured quad: texture through the UV slots, the view
// options, the tint of the selected faces, and the animation steps.
#include <QOpenGLFunctions_4_5_Core>
#include <QOpenGLShaderProgram>
#include <QVector2D>
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <functional>

#include "core/mesh/meshoperationcls.h"
#include "meshfixtures.h"
#include "render/scene/camera.h"
#include "render/passes/streamhubs.h"
#include "renderfixture.h"
#include "support/testsupport.h"

namespace {

// The quad spans -0.8..0.8 on both axes, so each quadrant is 0.8 wide and its centre lies at ±0.4,
// the figure the two helpers below use. Changing this value means changing them too.
constexpr float kHalf = 0.8f;

// The framebuffer pixel (column, row from the bottom) of world point p.
QPoint pixelOf(const glm::vec3& p, int w, int h) { return framebufferPixelOf(glm::mat4(1.0f), p, w, h); }

// A point inside quadrant q, well away from its edges and its diagonal.
glm::vec3 insideQuadrant(int q) {
    // Bit 0 of q picks left or right, bit 1 bottom or top. The shift of (-0.15, +0.15) runs across
    // the diagonal that rises to the right, not along it: q = 0 gives (-0.55, -0.25), at least
    // 0.25 from every side of the quadrant.
    const float cx = (q % 2 == 0 ? -0.4f : 0.4f), cy = (q / 2 == 0 ? -0.4f : 0.4f);
    return glm::vec3(cx - 0.15f, cy + 0.15f, 0.0f);
}
// The centre of quadrant q: on the diagonal shared by its two faces.
glm::vec3 quadrantCentre(int q) { return glm::vec3(q % 2 == 0 ? -0.4f : 0.4f, q / 2 == 0 ? -0.4f : 0.4f, 0.0f); }

// Channels are rounded and capped at 255, because the lighting factor can exceed 1: its terms add
// up to at most 0.3 + 0.7 + 0.03 = 1.03, which would take 255 to 263.
QColor scaled(const QColor& c, double s) {
    auto channel = [s](int v) { return std::min(255, static_cast<int>(std::lround(v * s))); };
    return QColor(channel(c.red()), channel(c.green()), channel(c.blue()));
}

// The lighting factor of the mesh program for a model-space normal n with the identity
// model matrix: eye (0, 0, 1000), light (0, -100, 1000).
double lightFactor(const glm::dvec3& n) {
    // Both directions are taken from the origin for the whole quad, since its 0.8 half size hardly
    // counts against distances of about 1000.
    const glm::dvec3 v = glm::normalize(glm::dvec3(0, 0, 1000));
    const glm::dvec3 l = glm::normalize(glm::dvec3(0, -100, 1000));
    const glm::dvec3 r = -l - 2.0 * glm::dot(n, -l) * n;  // reflect(-l, n)
    // Ambient 0.3, diffuse 0.7 and a faint highlight of 0.03. The clamps to 0 keep a surface
    // turned away from the light at the ambient level. For the normal (0.3, -0.2, 1), normalised,
    // the diffuse cosine is 0.955 and the highlight nearly nothing, so the factor is about 0.968.
    return 0.3 + 0.7 * std::max(glm::dot(n, l), 0.0) + 0.03 * std::pow(std::max(glm::dot(v, r), 0.0), 32.0);
}

}  // namespace

class MeshDisplay : public RenderFixture {};

TEST_F(MeshDisplay, EachQuadrantShowsItsTextureColour) {
    MeshOperationCls* quad = keep(fixtures::makeQuad(kHalf));
    current = quad;
    loadToGpu(*quad);
    mesh->viewOptions = MeshViewOptions{};  // lighting off, texture on
    const QImage frame = drawFrame();
    // Row 0 of the frame is the bottom of the view, so only the saved picture is flipped; the
    // probes below index the unflipped frame.
    frame.mirrored().save(testsupport::artifactsDir() + "/meshrender_quad.png");
    for (int q = 0; q < 4; ++q) {
        const QPoint p = pixelOf(insideQuadrant(q), W, H);
        EXPECT_TRUE(colourNear(frame.pixelColor(p.x(), p.y()), fixtures::kQuadColours[q], 3)) << "quadrant " << q;
    }
    EXPECT_TRUE(colourNear(frame.pixelColor(3, 3), Qt::black, 0)) << "background";
    EXPECT_EQ(getStreamHubs()->writtenCounts[0], 9) << "every face kept (eight and the placeholder)";
}

TEST_F(MeshDisplay, ViewOptionsChangeThePixelsAsTheShadingSays) {
    // The tilt brings the factor to about 0.968. A normal straight at the viewer would give about
    // 1.02, and bright channels would then saturate and hide errors in the shading.
    const glm::dvec3 n = glm::normalize(glm::dvec3(0.3, -0.2, 1.0));
    MeshOperationCls* quad = keep(fixtures::makeQuad(kHalf, glm::vec3(n)));
    current = quad;
    loadToGpu(*quad);
    const double shade = lightFactor(n);
    const QColor white(255, 255, 255);
    const QColor wire(24, 25, 76);

    struct Case {
        const char* name;
        // In the order the cases use them: lighting, texture, wireframe; the fourth option stays
        // off throughout.
        MeshViewOptions options;
        std::function<QColor(int q)> inside;  // expected inside quadrant q
        // Whether the pixel on the shared diagonal must show the edge colour instead of the face
        // colour.
        bool wireframe;
    };
    // Without a texture the lit surface carries an extra factor 0.7 that the unlit one does not:
    // white becomes 255 × 0.7 × 0.968, about 173, while the unlit case stays at 255.
    const Case cases[] = {
        {"texture off", {false, false, false, false}, [&](int) { return white; }, false},
        {"lighting on, texture off", {true, false, false, false}, [&](int) { return scaled(white, 0.7 * shade); }, false},
        {"lighting on, texture on", {true, true, false, false},
         [&](int q) { return scaled(fixtures::kQuadColours[q], shade); }, false},
        {"wireframe", {false, true, true, false}, [&](int q) { return fixtures::kQuadColours[q]; }, true},
    };
    // The quad is loaded once and only the options change between frames, so any difference in the
    // pixels comes from them.
    for (const Case& c : cases) {
        mesh->viewOptions = c.options;
        const QImage frame = drawFrame();
        for (int q = 0; q < 4; ++q) {
            const QPoint p = pixelOf(insideQuadrant(q), W, H);
            EXPECT_TRUE(colourNear(frame.pixelColor(p.x(), p.y()), c.inside(q), 3)) << c.name << ", quadrant " << q;
            // The centre lies on the edge of both faces. With the wireframe off it must look like
            // the interior, which also shows that no gap opens between the two faces.
            const QPoint d = pixelOf(quadrantCentre(q), W, H);
            const QColor onDiagonal = frame.pixelColor(d.x(), d.y());
            if (c.wireframe)
                EXPECT_TRUE(colourNear(onDiagonal, wire, 4)) << c.name << ": the shared edge is drawn, quadrant " << q;
            else
                EXPECT_TRUE(colourNear(onDiagonal, c.inside(q), 3)) << c.name << ": no edge drawn, quadrant " << q;
        }
    }
}

TEST_F(MeshDisplay, SelectedFacesAreTintedRed) {
    MeshOperationCls* quad = keep(fixtures::makeQuad(kHalf));
    current = quad;
    loadToGpu(*quad);
    // Sphere selection around the outer corner of the bottom-left quadrant: its two faces.
    const int corner = fixtures::quadOuterCorner(0);
    // Passes the selection sphere to the clip pass: the index of the centre vertex and the size
    // 0.01, which is tiny beside the 0.8 wide quadrants, so only faces touching that corner are
    // selected.
    struct SphereOwner : ClipPassOwner {
        int corner = 0;
        void setClipUniforms(QOpenGLShaderProgram& p) override {
            // The vertex index travels as a float because it shares a two-component vector with
            // the size.
            p.setUniformValue("sphere", QVector2D(static_cast<float>(corner), 0.01f));
        }
        int clipMode() const override { return 4; }
    } owner;
    // Has to be set before the pass, which takes its uniforms from the owner.
    owner.corner = corner;
    ASSERT_TRUE(clip->clipPass(&owner, 4, quad));
    // The nine faces, placeholder included, are split between the streams: seven unselected on
    // stream 0 and the two selected ones on stream 1.
    EXPECT_EQ(getStreamHubs()->writtenCounts[0], 7);
    EXPECT_EQ(getStreamHubs()->writtenCounts[1], 2);

    // With texture and lighting off every face is plain white, so the tint is the only thing that
    // can tell quadrant 0 from the others.
    mesh->viewOptions = {false, false, false, false};
    const QImage frame = drawFrame();
    // White mixed with the area colour (0.5, 0, 0, 1) at weight 1/7.
    const QColor tinted(static_cast<int>(std::lround(255 * (1.0 - 0.5 / 7))), static_cast<int>(std::lround(255 * 6.0 / 7)),
                        static_cast<int>(std::lround(255 * 6.0 / 7)));
    for (int q = 0; q < 4; ++q) {
        const QPoint p = pixelOf(insideQuadrant(q), W, H);
        EXPECT_TRUE(colourNear(frame.pixelColor(p.x(), p.y()), q == 0 ? tinted : QColor(255, 255, 255), 3))
            << "quadrant " << q;
    }
}

TEST_F(MeshDisplay, RemovedFacesAndBadCornersAreNotDrawn) {
    MeshOperationCls* quad = keep(fixtures::makeQuad(kHalf));
    // Face 0 is the placeholder, so quadrant q owns faces 2q + 1 and 2q + 2. A negative index
    // marks a face as removed.
    quad->faces[3].index = -3;               // removed by a clip tool (bottom-right, first face)
    quad->faces[4].index = -4;
    quad->faces[5].b = 1000;                 // a corner outside the vertex list (top-left)
    // Corner numbers may carry a sign, so this one is out of range by its magnitude as well; the
    // two faces cover both signs.
    quad->faces[6].c = -2000;
    current = quad;
    // The capture has to exist before the load, because that is when the bad corners are reported.
    testsupport::LogCapture log;
    loadToGpu(*quad);
    EXPECT_TRUE(log.contains("corner outside"));
    mesh->viewOptions = {false, false, false, false};
    const QImage frame = drawFrame();
    // Quadrant 0 is the control: its faces are untouched and must still be exact white, so the
    // black quadrants below cannot come from an empty frame.
    EXPECT_TRUE(colourNear(frame.pixelColor(pixelOf(insideQuadrant(0), W, H).x(), pixelOf(insideQuadrant(0), W, H).y()),
                           Qt::white, 0));
    for (int q : {1, 2}) {
        const QPoint p = pixelOf(insideQuadrant(q), W, H);
        EXPECT_TRUE(colourNear(frame.pixelColor(p.x(), p.y()), Qt::black, 0)) << "quadrant " << q;
    }
}

TEST_F(MeshDisplay, ModelWithoutTextureImageIsDrawnWhite) {
    MeshOperationCls* quad = keep(fixtures::makeQuad(kHalf));
    // Dropped before the load, so that no GL texture is made and glTexture stays null.
    quad->texture = QImage();
    current = quad;
    testsupport::LogCapture log;
    loadToGpu(*quad);
    EXPECT_EQ(quad->glTexture, nullptr);
    EXPECT_TRUE(log.contains("no texture image"));
    // The texture option is on here, so the white comes from the model having no image and not
    // from the option.
    mesh->viewOptions = MeshViewOptions{};
    const QImage frame = drawFrame();
    const QPoint p = pixelOf(insideQuadrant(3), W, H);
    EXPECT_TRUE(colourNear(frame.pixelColor(p.x(), p.y()), Qt::white, 0));
}

TEST_F(MeshDisplay, ModelWithoutCapturedFacesIsDrawnWhole) {
    // The two sizes tell the models apart: (-0.6, -0.6) lies on the first quad only, while (-0.2,
    // -0.2) is the centre of the smaller quad's bottom-left quadrant.
    MeshOperationCls* first = keep(fixtures::makeQuad(kHalf));
    MeshOperationCls* other = keep(fixtures::makeQuad(0.4f));
    loadToGpu(*first);
    // Buffers, texture and binding are set up step by step here, because loadToGpu would also run
    // the clip pass and replace the first quad's faces in the streams.
    mesh->genModelBuffers(*other);
    meshRender::createGlTexture(*other);
    mesh->bindModel(other);  // no clip pass: the streams still hold the first quad
    current = other;
    second = nullptr;
    const QImage frame = drawFrame();
    EXPECT_TRUE(colourNear(frame.pixelColor(pixelOf({-0.2f, -0.2f, 0}, W, H).x(), pixelOf({-0.2f, -0.2f, 0}, W, H).y()),
                           fixtures::kQuadColours[0], 3));
    EXPECT_TRUE(colourNear(frame.pixelColor(pixelOf({-0.6f, -0.6f, 0}, W, H).x(), pixelOf({-0.6f, -0.6f, 0}, W, H).y()),
                           Qt::black, 0))
        << "the first quad's faces are not drawn for the second";
    // Both models are released by hand, and current is cleared so that the fixture is not left
    // with a model that has no buffers.
    meshRender::releaseModelBuffers(*first);
    meshRender::releaseModelBuffers(*other);
    current = nullptr;
}

TEST_F(MeshDisplay, GpuObjectsHaveTheModelsSizes) {
    MeshOperationCls* grid = keep(fixtures::makeGrid(4));
    current = grid;
    loadToGpu(*grid);
    QOpenGLFunctions_4_5_Core* f = glharness::gl();
    GLint64 bytes = 0;
    // These queries take the object name directly, so nothing has to be bound and the binding
    // state stays as it was.
    f->glGetNamedBufferParameteri64v(grid->idVbo, GL_BUFFER_SIZE, &bytes);
    // One 4-byte id for each vertex; below, 64 bytes for each vertex record and 16 bytes for each
    // face.
    EXPECT_EQ(bytes, static_cast<GLint64>(4 * grid->verts.size()));
    f->glGetNamedBufferParameteri64v(grid->vertSsbo, GL_BUFFER_SIZE, &bytes);
    EXPECT_EQ(bytes, static_cast<GLint64>(64 * grid->verts.size()));
    f->glGetNamedBufferParameteri64v(grid->faceWeightBuf, GL_BUFFER_SIZE, &bytes);
    EXPECT_EQ(bytes, static_cast<GLint64>(16 * grid->faces.size()));
    GLint w = 0, h = 0;
    f->glGetTextureLevelParameteriv(grid->viewportTex, 0, GL_TEXTURE_WIDTH, &w);
    f->glGetTextureLevelParameteriv(grid->viewportTex, 0, GL_TEXTURE_HEIGHT, &h);
    EXPECT_EQ(w, W);
    EXPECT_EQ(h, H);
    meshRender::releaseModelBuffers(*grid);
    // Release must also zero the stored names: GL may hand a deleted name out again, and a stale
    // one could then refer to another object.
    EXPECT_EQ(grid->vertSsbo, 0u);
    EXPECT_EQ(grid->faceVao, 0u);
    current = nullptr;
}

// ------------------------------------------------------------------ animation

namespace {
// Compares element by element with an absolute tolerance; a tolerance of 0 asks for equal values.
bool matricesNear(const glm::mat4& a, const glm::mat4& b, float tolerance) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (std::abs(a[c][r] - b[c][r]) > tolerance) return false;
    return true;
}
}  // namespace

TEST(MeshAnimation, TurntableSwingsToNinetyDegreesRestsAndTurnsBack) {
    Camera camera;
    MeshOperationCls m;
    // The translation makes the order of multiplication visible: the turn is applied from the
    // left, about the world y axis, so it has to carry the offset round as well.
    const glm::mat4 start = glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, 0.2f, 0.0f)) * glm::scale(glm::mat4(1.0f), glm::vec3(0.006f));
    m.modelMatrix = start;
    m.autoRotate = 1;
    int reached = -1, rested = 0, turnedBackAt = -1;
    // At 0.1 degrees a frame the swing needs about 900 frames to reach 90, rests for about 60 and
    // spends the remaining 240 or so turning back, ending near 66 degrees.
    for (int frame = 1; frame <= 1200; ++frame) {
        const glm::mat4 drawn = meshRender::animate(m, camera, {meshRender::kStreamTurntableStep, 1, true, true});
        // The returned matrix has to equal the one stored in the model, hence the zero tolerance.
        EXPECT_TRUE(matricesNear(drawn, m.modelMatrix, 0.0f));
        // The margin of 0.001 absorbs the rounding that builds up over hundreds of small
        // additions; it is far below one step.
        if (reached < 0 && m.swingAngle >= 90.0f - 1e-3f) reached = frame;
        if (m.swingStep == 0.0f) ++rested;
        if (reached > 0 && turnedBackAt < 0 && m.swingAngle < 90.0f - 1e-3f) turnedBackAt = frame;
        if (frame % 100 == 0) {
            // Built afresh from the angle and the start matrix, so it shows any drift in the
            // matrix that the model accumulates frame by frame.
            const glm::mat4 expected =
                glm::rotate(glm::mat4(1.0f), glm::radians(m.swingAngle), glm::vec3(0, 1, 0)) * start;
            // At the end of the swing the angle is snapped to 90 while the matrix keeps the
            // last step's overshoot (under 0.1 degrees).
            const float tolerance = frame <= 900 ? 2e-5f : 5e-4f;
            ASSERT_TRUE(matricesNear(m.modelMatrix, expected, tolerance)) << "frame " << frame;
        }
    }
    EXPECT_NEAR(reached, 900, 2);
    EXPECT_NEAR(rested, 60, 2);
    // The 60 resting frames plus the first step back.
    EXPECT_NEAR(turnedBackAt - reached, 61, 2);
    EXPECT_LT(m.swingAngle, 90.0f);
}

TEST(MeshAnimation, ViewTransitionTakesTwentyStepsAndEndsWithACameraReset) {
    Camera camera;
    // Both fields start at 16, so the zoom begins from a settled field of view.
    camera.appliedFov = camera.fov = 16.0f;
    MeshOperationCls m;
    const glm::mat4 start = glm::scale(glm::mat4(1.0f), glm::vec3(0.01f));
    m.modelMatrix = start;
    const glm::mat4 target = glm::rotate(glm::mat4(1.0f), glm::radians(60.0f), glm::vec3(0, 1, 0)) * start;
    m.setModelMatrix(target);  // animated change: from start to target
    m.zoomScale = 2.0;         // a perspective zoom of one step: the field of view closes by 1°
    ASSERT_EQ(m.transitionPending, 1);
    ASSERT_NEAR(m.rotationAngle, glm::radians(60.0f), 1e-4);

    for (int step = 1; step <= meshRender::kTransitionSteps; ++step) {
        // Preset to the opposite of the expected value, so a call that leaves the flag unwritten
        // fails the check.
        bool ended = true;
        const glm::mat4 drawn = meshRender::animate(m, camera, {0.1f, 1, true, true}, &ended);
        EXPECT_FALSE(ended);
        EXPECT_EQ(m.transitionFrame, step);
        // Twenty equal steps over 60 degrees are 3 degrees each, so ten steps make 30.
        if (step == 10) {
            const glm::mat4 half = glm::rotate(glm::mat4(1.0f), glm::radians(30.0f), glm::vec3(0, 1, 0)) * start;
            EXPECT_TRUE(matricesNear(drawn, half, 1e-5f)) << "half way after ten steps";
        }
    }
    EXPECT_TRUE(matricesNear(m.transitionMatrix, target, 1e-5f)) << "the saved matrix has reached the target";
    EXPECT_NEAR(camera.fov, 15.0f, 1e-4f);

    // Moved off its place so that the reset at the end of the transition can be seen.
    camera.eye = glm::vec3(0.3f, 0.0f, 7.0f);
    bool ended = false;
    // One call after the last step closes the transition. It returns the target itself, not the
    // accumulated matrix, so rounding from the steps does not stay in the model.
    const glm::mat4 drawn = meshRender::animate(m, camera, {0.1f, 1, true, true}, &ended);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(matricesNear(drawn, target, 0.0f));
    EXPECT_EQ(m.transitionPending, 0);
    EXPECT_EQ(m.transitionFrame, 0);
    EXPECT_EQ(m.zoomRestart, 1);
    EXPECT_EQ(m.zoomScale, 1.0);
    EXPECT_EQ(camera.eye, glm::vec3(0, 0, 7)) << "camera reset";
    // Back to 16 although the zoom had brought it to 15: the reset covers the field of view as
    // well as the eye.
    EXPECT_EQ(camera.fov, 16.0f);
}
