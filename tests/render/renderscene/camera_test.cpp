// The camera's numbers against values worked out by hand.
#include <cmath>

#include <QOpenGLFunctions_4_5_Core>
#include <gtest/gtest.h>

#include "glharness.h"
#include "render/scene/camera.h"

namespace {

// Compares the camera's axes, matrices, panning, zoom, reset and viewport layouts with
// independently written values. Most tests build their own camera, so they start from the eye at
// (0, 0, 7) and a field of view of 16 degrees and share no state. The matrix tests set the size
// and projection first and then call getMatrix(), which returns the combined matrix. Only the last
// test needs a GL context, since it reads the viewports back from the driver.
constexpr float kPi = 3.14159265358979f;

// The tolerance is relative for expected values above 1 in magnitude and absolute below: with
// 1e-5, an entry of -7 may be off by 7e-5 and an entry of 0 by 1e-5. Indices are column first, as
// glm stores them.
void expectMatrixNear(const glm::mat4& actual, const glm::mat4& expected, float tolerance) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(actual[c][r], expected[c][r], tolerance * std::max(1.f, std::abs(expected[c][r])))
                << "column " << c << " row " << r;
}

void expectVecNear(const glm::vec3& a, const glm::vec3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-6f);
    EXPECT_NEAR(a.y, b.y, 1e-6f);
    EXPECT_NEAR(a.z, b.z, 1e-6f);
}

// The view of the initial camera: from (0, 0, 7) looking along -z with y up is a plain
// translation by -7 along z.
glm::mat4 initialView() {
    glm::mat4 v(1.f);
    // glm keeps the translation in column 3, so this is its z component.
    v[3][2] = -7.f;
    return v;
}

}  // namespace

TEST(Camera, InitialAxes) {
    Camera cam;
    const glm::mat3 csys = cam.getWorldCsys();
    // The first axis is cross(up, front): (0, 1, 0) x (0, 0, -1) = (-1, 0, 0), so it points to the
    // viewer's left.
    expectVecNear(csys[0], {-1.f, 0.f, 0.f});
    expectVecNear(csys[1], {0.f, 1.f, 0.f});
    expectVecNear(csys[2], {0.f, 0.f, -1.f});
}

TEST(Camera, PerspectiveMatrixAt800x600) {
    Camera cam;
    cam.width = 800.f;
    cam.height = 600.f;
    // Written out: f = cot(fov/2), aspect 4/3, near 0.001, far 100, depth -1..1.
    const float f = 1.f / std::tan(8.f * kPi / 180.f);
    const float n = 0.001f, fa = 100.f;
    glm::mat4 p(0.f);
    // The half angle is 8 degrees, so f is about 7.115 and the x entry, divided by the aspect 4/3,
    // about 5.337.
    p[0][0] = f / (800.f / 600.f);
    p[1][1] = f;
    p[2][2] = (fa + n) / (n - fa);
    // Copies the negated view depth into w, which is why the origin, 7 units in front of the eye,
    // has a clip w of 7.
    p[2][3] = -1.f;
    p[3][2] = 2.f * fa * n / (n - fa);
    expectMatrixNear(cam.getMatrix(), p * initialView(), 1e-5f);
    expectMatrixNear(cam.projView, p * initialView(), 1e-5f);

    // The model-space origin lands in the centre of the view at depth 7.
    const glm::vec4 clip = cam.projView * glm::vec4(0.f, 0.f, 0.f, 1.f);
    EXPECT_NEAR(clip.w, 7.f, 1e-5f);
    EXPECT_NEAR(clip.x, 0.f, 1e-6f);
}

TEST(Camera, OrthographicMatrixAt800x600) {
    Camera cam;
    cam.width = 800.f;
    cam.height = 600.f;
    cam.isOrth = true;
    // The visible half height is 1 and the half width is the aspect, so x from -4/3 to 4/3 fills
    // the view.
    const float a = 800.f / 600.f, n = 0.001f, fa = 100.f;
    glm::mat4 p(1.f);
    p[0][0] = 1.f / a;
    p[1][1] = 1.f;
    p[2][2] = -2.f / (fa - n);
    p[3][2] = -(fa + n) / (fa - n);
    expectMatrixNear(cam.getMatrix(), p * initialView(), 1e-5f);

    // Switching back gives the perspective form again (w depends on depth).
    cam.isOrth = false;
    const glm::mat4 m = cam.getMatrix();
    // These two entries tell the projections apart: an orthographic matrix would have 0 and 1
    // here.
    EXPECT_FLOAT_EQ(m[2][3], -1.f);
    EXPECT_FLOAT_EQ(m[3][3], 7.f);
}

TEST(Camera, MatrixBeforeTheFirstViewportIsFinite) {
    // An aspect worked out as 0 / 0 would be NaN and spread through the matrix, so the camera has
    // to cope with a size of zero.
    Camera cam;  // width and height still 0
    for (bool orth : {false, true}) {
        cam.isOrth = orth;
        const glm::mat4 m = cam.getMatrix();
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) EXPECT_TRUE(std::isfinite(m[c][r]));
    }
}

struct PanCase {
    int dx, dy;
    glm::vec3 eye;
};

// Only the axis with the larger pixel movement counts and the other is dropped, with a tie going
// to horizontal. For (-10, 2) the eye moves -10 x 0.004 along -x, which is +0.04 in x.
TEST(Camera, PanMovesTheEyeByFourThousandthsPerPixel) {
    const PanCase cases[] = {
        {3, -5, {0.f, -0.02f, 7.f}},     // |3| < |-5|: vertical, along up
        {4, 4, {-0.016f, 0.f, 7.f}},              // tie: horizontal, along cross(up, front) = -x
        {-10, 2, {0.04f, 0.f, 7.f}},
        {0, 25, {0.f, 0.1f, 7.f}},
    };
    for (const PanCase& c : cases) {
        // A new camera for each case, because pans add up.
        Camera cam;
        cam.move(c.dx, c.dy);
        expectVecNear(cam.eye, c.eye);
        expectVecNear(cam.panEye, c.eye);
    }
}

TEST(Camera, ZoomIsClampedToOneAndOneEightyDegrees) {
    Camera cam;
    // From 16 degrees, 30 steps of -0.5 reach exactly 1; the 31st would give 0.5 and has to be
    // held at 1.
    for (int i = 0; i < 31; ++i) cam.zoom(-0.5f, true);
    EXPECT_FLOAT_EQ(cam.fov, 1.f);
    EXPECT_FLOAT_EQ(cam.appliedFov, 1.f);
    cam.zoom(-0.5f, true);
    EXPECT_FLOAT_EQ(cam.fov, 1.f);

    // 1 + 250 would be 251, so the upper limit applies.
    cam.zoom(250.f, false);
    EXPECT_FLOAT_EQ(cam.fov, 180.f);
    EXPECT_FLOAT_EQ(cam.appliedFov, 1.f) << "a zoom that is not applied leaves appliedFov";
}

TEST(Camera, ResetDependsOnTheProjection) {
    Camera cam;
    cam.move(10, 0);
    cam.zoom(5.f, true);
    cam.isOrth = true;
    cam.reset();
    expectVecNear(cam.eye, {0.f, 0.f, 10.f});
    // The orthographic reset leaves the field of view alone: 16 plus the zoom of 5. The
    // perspective reset below brings it back to 16.
    EXPECT_FLOAT_EQ(cam.fov, 21.f);
    expectVecNear(cam.panEye, {-0.04f, 0.f, 7.f});

    cam.isOrth = false;
    cam.reset();
    expectVecNear(cam.eye, {0.f, 0.f, 7.f});
    EXPECT_FLOAT_EQ(cam.fov, 16.f);
    EXPECT_FLOAT_EQ(cam.appliedFov, 16.f);
    expectVecNear(cam.panEye, {-0.04f, 0.f, 7.f});  // reset does not touch panEye
}

struct LayoutCase {
    int layout;
    std::vector<Camera::Viewport> viewports;
};

// Each viewport is its index followed by x, y, width and height. Layout 2 puts four half-size
// views to the right of the main one, so its second column starts at 800 + 400 = 1200. Layout 7
// yields just the main view.
TEST(Camera, LayoutsAt800x600) {
    const LayoutCase cases[] = {
        {0, {{0, 0, 0, 800, 600}}},
        {1, {{0, 0, 0, 800, 600}, {1, 800, 0, 800, 600}}},
        {2,
         {{0, 0, 0, 800, 600},
          {1, 800, 0, 400, 300},
          {2, 800, 300, 400, 300},
          {3, 1200, 0, 400, 300},
          {4, 1200, 300, 400, 300}}},
        {3, {{0, 0, 0, 800, 600}, {1, 800, 0, 800, 600}, {2, 400, 600, 800, 600}}},
        {7, {{0, 0, 0, 800, 600}}},
    };
    for (const LayoutCase& c : cases) EXPECT_EQ(Camera::layoutViewports(c.layout, 800.f, 600.f), c.viewports) << c.layout;
}

TEST(Camera, SetViewportAppliesTheIndexedViewports) {
    ASSERT_TRUE(glharness::makeCurrent());
    QOpenGLFunctions_4_5_Core* f = glharness::gl();
    // Mark viewport 5 to check that a layout leaves unnamed viewports alone.
    f->glViewportIndexedf(5, 1, 2, 3, 4);
    Camera cam;
    cam.setViewport(800.f, 600.f, 2);
    EXPECT_EQ(cam.layout, 2);
    const float expected[6][4] = {{0, 0, 800, 600},     {800, 0, 400, 300},    {800, 300, 400, 300},
                                  {1200, 0, 400, 300},  {1200, 300, 400, 300}, {1, 2, 3, 4}};
    // Indices 0 to 4 belong to layout 2, and index 5 must still hold the marker values.
    for (GLuint i = 0; i < 6; ++i) {
        // Filled with -1, which matches no expected value, so a query that writes nothing is
        // noticed.
        GLfloat v[4] = {-1, -1, -1, -1};
        f->glGetFloati_v(GL_VIEWPORT, i, v);
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(v[k], expected[i][k]) << "viewport " << i << " value " << k;
    }
    EXPECT_EQ(f->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
