// View control of the main view: drag rotation, zoom, pan, view ids, projection, turntable
// and render switches, checked against matrices computed by hand.
#include <cmath>
#include <optional>

#include <QSignalSpy>

#include "facadetestutil.h"
#include "app/scan/commonbackends.h"
#include "app/wiring/viewcontrol.h"
#include "core/mesh/chestprosthesismesh.h"

using facadetest::expectMatNear;
using facadetest::frontMatrix;
using facadetest::meshWithFront;

namespace {

// Rotation about the y axis by `a` radians, written out (column-major).
glm::mat4 rotY(float a) {
    glm::mat4 m(1.0f);
    // Column 0 is where +x goes, so a positive angle carries +x towards -z. At 90 degrees the
    // column is (0, 0, -1, 0).
    m[0] = glm::vec4(std::cos(a), 0, -std::sin(a), 0);
    m[2] = glm::vec4(std::sin(a), 0, std::cos(a), 0);
    return m;
}
glm::mat4 rotX(float a) {
    glm::mat4 m(1.0f);
    // A positive angle carries +y towards +z. This is the sign the vertical drag and vertical turn
    // tests rely on.
    m[1] = glm::vec4(0, std::cos(a), std::sin(a), 0);
    m[2] = glm::vec4(0, -std::sin(a), std::cos(a), 0);
    return m;
}

// A small scale plus an offset from the origin: a turn multiplied on the wrong side would also
// move the translation differently, so the comparison would show it.
const glm::mat4 kFront = frontMatrix(0.0066f, glm::vec3(0.02f, -0.15f, 0.0f));

struct DragCase {
    int x, y;
    char axis;    // 'y', 'x' or 0 for no rotation
    float angle;  // radians
};
// The angle is 0.003 radians per pixel of the larger component: 10 across gives 0.03 about y, and
// 10 down gives -0.03 about x. The other component is dropped, so (300, -299) is purely 0.9 about
// y. Equal magnitudes and single-pixel moves give no rotation, while 2 pixels already count.
const DragCase kDrags[] = {
    {10, 3, 'y', 0.03f},  {2, 0, 'y', 0.006f},   {-40, 7, 'y', -0.12f}, {3, 10, 'x', -0.03f},
    {0, -25, 'x', 0.075f}, {5, 5, 0, 0.f},       {1, 0, 0, 0.f},        {0, 1, 0, 0.f},
    {-1, 1, 0, 0.f},      {0, 0, 0, 0.f},        {300, -299, 'y', 0.9f},
};

// Adds nothing to the shared fixture; the derived name only groups these tests into one suite.
class ViewControl : public facadetest::HubModels {};

}  // namespace

TEST(ViewControlMath, DragRotationTable) {
    for (const DragCase& c : kDrags) {
        SCOPED_TRACE(testing::Message() << "drag (" << c.x << ", " << c.y << ")");
        const std::optional<glm::mat4> r = viewcontrol::dragRotation(c.x, c.y);
        // The axis 0 is the null character, not the digit, so it tests as false here.
        if (!c.axis) {
            EXPECT_FALSE(r.has_value());
            continue;
        }
        // Has to be fatal, because the next line dereferences the optional.
        ASSERT_TRUE(r.has_value());
        expectMatNear(*r, c.axis == 'y' ? rotY(c.angle) : rotX(c.angle), 1e-6f);
    }
}

TEST_F(ViewControl, RotateTurnsCurrentAndSecondByTheSameMatrix) {
    MeshOperationCls* a = setCurrent(meshWithFront(kFront));
    // The second mesh has a different front matrix, so the test can tell a shared turn from a pose
    // copied from the current mesh.
    const glm::mat4 secondFront = frontMatrix(0.005f, glm::vec3(0.3f, 0.1f, -0.2f));
    MeshOperationCls* b = setSecond(meshWithFront(secondFront));
    // Cleared first, so that the flag found set afterwards must come from the rotate call.
    getRenderHubs()->redraw.store(false);
    getBackends()->rotate(10, 3);
    // The turn is multiplied on the left, after the front matrix, so it acts about the scene's
    // axes and swings the mesh's offset along with it.
    expectMatNear(a->modelMatrix, rotY(0.03f) * kFront);
    expectMatNear(b->modelMatrix, rotY(0.03f) * secondFront);
    EXPECT_TRUE(getRenderHubs()->redraw.load());

    // No rotation, still a redraw.
    getRenderHubs()->redraw.store(false);
    // A tie and a one-pixel move both yield no matrix, so the pose must stay at the 0.03 turn made
    // above.
    getBackends()->rotate(5, 5);
    getBackends()->rotate(1, 0);
    expectMatNear(a->modelMatrix, rotY(0.03f) * kFront);
    EXPECT_TRUE(getRenderHubs()->redraw.load());
}

TEST_F(ViewControl, OrthographicZoomScalesTheHomogeneousElement) {
    MeshOperationCls* a = setCurrent(meshWithFront(kFront));
    MeshOperationCls* b = setSecond(meshWithFront(kFront));
    getCamera()->isOrth = true;
    getBackends()->resize(1);
    // The zoom goes into the w element alone. Homogeneous division by 1.1 then changes the drawn
    // size without touching the nine rotation and scale entries.
    EXPECT_FLOAT_EQ(a->modelMatrix[3][3], 1.1f);
    EXPECT_FLOAT_EQ(b->modelMatrix[3][3], 1.1f);
    // This is the float 1.1f widened to double. The zoom factor is therefore a float, and a
    // product with the double 1.1 would miss this comparison.
    EXPECT_DOUBLE_EQ(a->zoomScale, 1.100000023841858);
    getBackends()->resize(-1);
    // One step back must undo one step forward: multiplying by 0.9 would leave 0.99 and fail. The
    // tolerance only covers float rounding.
    EXPECT_NEAR(a->modelMatrix[3][3], 1.0f, 1e-7f);
    EXPECT_NEAR(a->zoomScale, 1.0, 1e-12);
    // In orthographic mode the field of view stays out of the zoom.
    EXPECT_FLOAT_EQ(getCamera()->fov, Camera::kDefaultFov);
}

TEST_F(ViewControl, PerspectiveZoomChangesTheFieldOfView) {
    struct Case {
        float fovBefore;
        double scale;
        float fovAfter;
        double zoomScaleAfter;
    };
    // A step moves the angle by half a degree per unit of scale, held between 1 and 180. The zoom
    // scale moves by the whole unit, 1 to 2 or 1 to 0, but only if the angle ends strictly inside
    // the limits: 179.5 + 0.5 reaches 180 and the zoom scale stays 1.
    const Case cases[] = {{16.f, 1, 16.5f, 2.0}, {16.f, -1, 15.5f, 0.0}, {180.f, 1, 180.f, 1.0},
                          {179.5f, 1, 180.f, 1.0}, {1.5f, -1, 1.f, 1.0}, {2.f, -1, 1.5f, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fov " << c.fovBefore << " step " << c.scale);
        // A new mesh for each row, so the expected zoom scale does not depend on the rows before
        // it.
        MeshOperationCls* a = setCurrent(meshWithFront(kFront));
        getCamera()->fov = c.fovBefore;
        getBackends()->resize(c.scale);
        EXPECT_FLOAT_EQ(getCamera()->fov, c.fovAfter);
        EXPECT_FLOAT_EQ(getCamera()->appliedFov, c.fovAfter);
        EXPECT_DOUBLE_EQ(a->zoomScale, c.zoomScaleAfter);
        EXPECT_EQ(a->zoomRestart, 1);
        // Perspective zoom works through the camera alone, so the model matrix must be left as it
        // was.
        expectMatNear(a->modelMatrix, kFront);
    }
}

TEST_F(ViewControl, PanMovesTheEyeAlongTheScreenAxes) {
    setCurrent(meshWithFront(kFront));
    getBackends()->camMove(10, 0);  // eye moves along cross(up, front) = -x
    // Ten pixels move the eye by 0.04, which is 0.004 per pixel.
    EXPECT_NEAR(getCamera()->eye.x, -0.04f, 1e-6f);
    getBackends()->camMove(0, 10);  // a drag upwards (screen y down) moves the eye down
    EXPECT_NEAR(getCamera()->eye.y, -0.04f, 1e-6f);
    // The pan is kept in two places, and both must agree after a move.
    EXPECT_EQ(getCamera()->panEye, getCamera()->eye);
}

namespace {
// The axis need not have unit length, since viewMatrix normalizes it. In the table below, ids 0 to
// 13 stand at the index equal to their id; the immediate-view test depends on that when it indexes
// by id. Id 99 stands for an id outside the table and shows the front.
struct ViewId {
    int id;
    glm::vec3 axis;
    float degrees;
};
// The view-id table: model matrix = rotate(angle, axis) * front matrix.
const ViewId kViewIds[] = {
    {0, {0, 1, 0}, -90}, {1, {0, 1, 0}, 0},   {2, {0, 1, 0}, 90},   {3, {0, 1, 0}, 15},  {4, {0, 1, 0}, -15},
    {5, {0, 1, 0}, 45},  {6, {0, 1, 0}, -45}, {7, {1, 1, 0}, 30},   {8, {-1, 1, 0}, -30}, {9, {1, 1, 0}, 15},
    {10, {-1, 1, 0}, -15}, {11, {1, 0, 0}, 45}, {12, {1, 0, 0}, 15}, {13, {0, 1, 0}, 0},  {99, {0, 1, 0}, 0},
};
glm::mat4 viewMatrix(const ViewId& v) {
    // Rodrigues by hand: R = I cos + (1 - cos) n n^T + sin [n]x.
    const glm::vec3 n = glm::normalize(v.axis);
    const float a = v.degrees * 3.14159265358979f / 180.f, c = std::cos(a), s = std::sin(a);
    glm::mat4 r(1.0f);
    // glm indexes by column first, so r[col][row] is written here. The cosine goes on the diagonal
    // only.
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row) r[col][row] = (row == col ? c : 0.f) + (1 - c) * n[row] * n[col];
    // The cross-product part, with opposite signs across the diagonal. For the axis (0, 1, 0) at
    // 90 degrees it sets r[2][0] to 1 and r[0][2] to -1, the same as rotY.
    r[1][0] -= s * n.z; r[2][0] += s * n.y;
    r[0][1] += s * n.z; r[2][1] -= s * n.x;
    r[0][2] -= s * n.y; r[1][2] += s * n.x;
    return r;
}
}  // namespace

TEST_F(ViewControl, AnimatedViewIdsFollowTheTable) {
    for (const ViewId& v : kViewIds) {
        SCOPED_TRACE(testing::Message() << "view id " << v.id);
        MeshOperationCls* a = setCurrent(meshWithFront(kFront));
        MeshOperationCls* b = setSecond(meshWithFront(kFront));
        MeshOperationCls* c = addSeveral(meshWithFront(kFront));
        // Starting from a turned pose keeps the start distinct from every target, including the
        // ids whose angle is 0, and shows that the old turn is replaced rather than added to.
        const glm::mat4 before = rotY(0.2f) * kFront;  // a turned model
        a->modelMatrix = b->modelMatrix = c->modelMatrix = before;
        a->zoomScale = 3.0;
        getCamera()->eye = glm::vec3(0.1f, 0.2f, 7.f);
        getCamera()->panEye = getCamera()->eye;
        getBackends()->setViewMode(static_cast<uint>(v.id));
        const glm::mat4 expected = viewMatrix(v) * kFront;
        for (MeshOperationCls* m : {a, b, c}) {
            // The model matrix holds the final pose at once. The animation is described beside it:
            // transitionMatrix keeps the start and targetMatrix the end.
            expectMatNear(m->modelMatrix, expected);
            expectMatNear(m->targetMatrix, expected);
            expectMatNear(m->transitionMatrix, before);
            EXPECT_EQ(m->transitionPending, 1);
            EXPECT_EQ(m->rotationVector, a->rotationVector);
        }
        EXPECT_DOUBLE_EQ(a->zoomScale, 1.0);
        // The camera was reset; the pan it showed is kept as the transition's offset.
        EXPECT_EQ(getCamera()->eye, glm::vec3(0.f, 0.f, 7.f));
        // The offset is the reset eye minus the old one, 0 - 0.1 in x. Its length is sqrt(0.1² +
        // 0.2²) = sqrt(0.05), about 0.224; the distance 7 along z does not change and adds
        // nothing.
        EXPECT_NEAR(a->cameraOffset.x, -0.1f, 1e-6f);
        EXPECT_NEAR(a->cameraOffsetLength, std::sqrt(0.05f), 1e-6f);
        // Emptied so that the third mesh of this pass is not carried into the next id.
        hub()->multiModels.clear();
    }
}

TEST_F(ViewControl, ImmediateViewIdsMapToFiveViews) {
    // Only 0, 1, 2, 5 and 6 keep their own view. The other ids tried, inside the table or beyond
    // it, fall back to 0, which is the -90 degree side view and not the front.
    const std::pair<int, int> mapping[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {4, 0}, {5, 5}, {6, 6}, {7, 0}, {12, 0}, {40, 0}};
    for (const auto& m : mapping) {
        SCOPED_TRACE(testing::Message() << "view id " << m.first);
        EXPECT_EQ(viewcontrol::immediateViewId(m.first), m.second);
        MeshOperationCls* a = setCurrent(meshWithFront(kFront));
        MeshOperationCls* b = setSecond(meshWithFront(kFront));
        getBackends()->setViewModeIm(static_cast<uint>(m.first));
        // Indexes the table by the mapped id, so id 12 is compared with row 0.
        const glm::mat4 expected = viewMatrix(kViewIds[m.second]) * kFront;
        expectMatNear(a->modelMatrix, expected);
        expectMatNear(b->modelMatrix, expected);
        EXPECT_EQ(a->transitionPending, 0);
    }
}

TEST_F(ViewControl, TurnByDegrees) {
    MeshOperationCls* a = setCurrent(meshWithFront(kFront));
    MeshOperationCls* c = addSeveral(meshWithFront(kFront));
    getBackends()->setViewHorizIm(10);
    // 0.017453292 is pi / 180, so the argument is in whole degrees.
    expectMatNear(a->modelMatrix, rotY(10 * 0.017453292f) * kFront);
    expectMatNear(c->modelMatrix, a->modelMatrix);
    getBackends()->setViewVertiIm(-20);
    // The vertical turn is multiplied on the left of the horizontal one: body meshes accumulate
    // their turns, unlike the prostheses tested further down.
    expectMatNear(a->modelMatrix, rotX(-20 * 0.017453292f) * rotY(10 * 0.017453292f) * kFront);
}

TEST_F(ViewControl, ChangeViewTypeTwiceReturnsAndShowsTheFront) {
    MeshOperationCls* a = setCurrent(meshWithFront(kFront));
    // Turned away from the front so that the return to it can be seen.
    a->modelMatrix = rotY(0.5f) * kFront;
    QSignalSpy spy(getBackends(), &backends::getViewType);
    getBackends()->changeViewType();
    EXPECT_TRUE(getCamera()->isOrth);
    // The eye distance goes with the projection: 10 for orthographic and 7 for perspective.
    EXPECT_EQ(getCamera()->eye, glm::vec3(0.f, 0.f, 10.f));
    getBackends()->changeViewType();
    EXPECT_FALSE(getCamera()->isOrth);
    EXPECT_EQ(getCamera()->eye, glm::vec3(0.f, 0.f, 7.f));
    expectMatNear(a->modelMatrix, kFront);
    EXPECT_EQ(a->transitionPending, 0);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[0][0].toBool(), true);
    EXPECT_EQ(spy[1][0].toBool(), false);
}

TEST_F(ViewControl, LandmarkViewSavesAndRestoresTheProjection) {
    setCurrent(meshWithFront(kFront));
    getBackends()->initViewType4Activemark();
    EXPECT_TRUE(getCamera()->isOrth);
    getBackends()->restoreViewType();
    EXPECT_FALSE(getCamera()->isOrth);
}

TEST_F(ViewControl, SetViewTypeWaitsForTheProfileAnalysisWithALimit) {
    bool shown = false;
    int polls = 0;
    // The first three polls answer false and the fourth sets the flag and answers true, so a call
    // that really waits must poll at least four times.
    facadeServices().profileAnalysisShown = [&] { return ++polls > 3 ? (shown = true) : false; };
    facadeServices().setProfileAnalysisShown = [&](bool v) { shown = v; };
    getBackends()->setViewType(true);
    EXPECT_TRUE(getCamera()->isOrth);
    EXPECT_FALSE(shown);  // cleared after the wait
    EXPECT_GE(polls, 4);

    // The flag never comes: the wait ends at its limit.
    facadeServices().profileAnalysisShown = [] { return false; };
    backends::WaitLimits limits = getBackends()->waitLimits();
    // Shortened to 100 ms because the flag never turns true in this part and the wait runs to its
    // end.
    limits.profileFlagMs = 100;
    getBackends()->setWaitLimits(limits);
    getBackends()->setViewType(false);
    EXPECT_FALSE(getCamera()->isOrth);
    // The limits live in the shared backend, so the defaults are put back for whatever runs next.
    getBackends()->setWaitLimits(backends::WaitLimits());
}

TEST_F(ViewControl, RenderOptionsTable) {
    struct Case {
        std::array<uint8_t, 4> before;
        int option;
        std::array<uint8_t, 4> after;
        int light, texture, grid;  // -1: not reported
    };
    // The flags are light, texture, grid and a fourth that no signal reports. Options 0 to 3 flip
    // the flag at that index, 1000 leaves the light on and -1000 leaves it off. 999 sets {0, 1, 0,
    // 0} and reports all three, even the texture that was already off or on. Option 7 changes and
    // reports nothing.
    const Case cases[] = {
        {{0, 1, 0, 0}, 1000, {1, 1, 0, 0}, 1, -1, -1},  {{1, 1, 0, 0}, -1000, {0, 1, 0, 0}, 0, -1, -1},
        {{1, 0, 1, 1}, 999, {0, 1, 0, 0}, 0, 1, 0},     {{0, 1, 0, 0}, 0, {1, 1, 0, 0}, 1, -1, -1},
        {{0, 1, 0, 0}, 1, {0, 0, 0, 0}, -1, 0, -1},     {{0, 1, 0, 0}, 2, {0, 1, 1, 0}, -1, -1, 1},
        {{0, 1, 0, 0}, 3, {0, 1, 0, 1}, -1, -1, -1},    {{0, 1, 0, 0}, 7, {0, 1, 0, 0}, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "option " << c.option);
        hub()->viewOption = c.before;
        // New spies on each pass, so the counts start at zero and cover one option only.
        QSignalSpy light(getBackends(), &backends::getLightType), tex(getBackends(), &backends::getTexType),
            grid(getBackends(), &backends::getGirdType);
        getBackends()->reverse_render_option(c.option);
        EXPECT_EQ(hub()->viewOption, c.after);
        auto check = [](QSignalSpy& spy, int expected) {
            if (expected < 0) {
                EXPECT_EQ(spy.count(), 0);
                return;
            }
            // Guards the access to spy[0]. Inside a lambda a failed ASSERT leaves only the lambda,
            // so the remaining signals are still checked.
            ASSERT_EQ(spy.count(), 1);
            EXPECT_EQ(spy[0][0].toBool(), expected == 1);
        };
        check(light, c.light);
        check(tex, c.texture);
        check(grid, c.grid);
    }
    // The tool views' reset followed by the texture button.
    QSignalSpy tex(getBackends(), &backends::getTexType);
    getBackends()->reverse_render_option(999);
    getBackends()->reverse_render_option(1);
    ASSERT_EQ(tex.count(), 2);
    // The reset turned the texture on, so the flip after it must report off.
    EXPECT_FALSE(tex[1][0].toBool());
}

TEST_F(ViewControl, TurntableSwitchAndCycleStatus) {
    MeshOperationCls* a = setCurrent(meshWithFront(kFront));
    MeshOperationCls* b = setSecond(meshWithFront(kFront));
    EXPECT_FALSE(getBackends()->getJSMAutoRotateStaus());  // direction 1, angle 0
    // Leftover swing values, which switching the turntable on has to replace with step 1 and angle
    // 0.
    a->swingAngle = 40.f;
    a->swingStep = -1.f;
    getBackends()->autoRotateView(true);
    for (MeshOperationCls* m : {a, b}) {
        EXPECT_EQ(m->autoRotate, 1);
        EXPECT_EQ(m->transitionPending, 1);
        EXPECT_EQ(m->swingStep, 1.f);
        EXPECT_EQ(m->swingAngle, 0.f);
        EXPECT_EQ(m->swingPauseFrames, 60);
    }
    // With a forward step the status is true only for angles strictly between -1 and 0, just
    // before the swing comes back to its middle. Both ends are excluded.
    const std::pair<float, bool> angles[] = {{-0.5f, true}, {-0.01f, true}, {-1.f, false}, {0.f, false}, {0.5f, false}};
    for (const auto& c : angles) {
        a->swingAngle = c.first;
        EXPECT_EQ(getBackends()->getJSMAutoRotateStaus(), c.second) << c.first;
    }
    // The same angle of -0.5 gave true above; going backwards it must give false.
    a->swingStep = -1.f;
    a->swingAngle = -0.5f;
    EXPECT_FALSE(getBackends()->getJSMAutoRotateStaus());
    getBackends()->autoRotateView(false);
    EXPECT_EQ(a->autoRotate, 0);
    EXPECT_EQ(b->transitionPending, 0);
}

TEST_F(ViewControl, NoCurrentModelChangesNothing) {
    // Each call must return without a mesh to work on, and resize must leave the camera alone too.
    getBackends()->rotate(50, 0);
    getBackends()->setViewMode(2);
    getBackends()->setViewModeIm(2);
    getBackends()->resize(1);
    EXPECT_FALSE(getBackends()->getJSMAutoRotateStaus());
    EXPECT_FLOAT_EQ(getCamera()->fov, Camera::kDefaultFov);
}

TEST_F(ViewControl, ProsthesesKeepTheirPlaceOnTheBody) {
    MeshOperationCls* a = setCurrent(meshWithFront(kFront));
    ChestProsthesisMesh left;
    const glm::mat4 placed = glm::translate(glm::mat4(1.0f), glm::vec3(0.2f, -0.1f, 0.05f)) * glm::mat4(0.004f);
    left.placementMatrix = placed;
    left.modelMatrix = kFront * placed;  // on the body in its front view
    // The null entry stands for a prosthesis that is absent; the view calls have to skip it.
    facadeServices().prostheses = [&left] { return std::vector<ChestProsthesisMesh*>{&left, nullptr}; };

    getBackends()->setViewModeIm(2);
    expectMatNear(a->modelMatrix, rotY(1.5707964f) * kFront);
    expectMatNear(left.modelMatrix, rotY(1.5707964f) * kFront * placed);
    getBackends()->setViewMode(6);
    // Id 6 is -45 degrees from the front. The 90 degree turn before it must not remain in the
    // result.
    expectMatNear(left.modelMatrix, rotY(-0.7853982f) * kFront * placed);

    // Whole-degree turns start from the placement each time.
    getBackends()->setViewHorizIm(10);
    getBackends()->setViewHorizIm(10);
    // Two calls of 10 give 10 degrees, not 20, and the body's front matrix is no longer a factor.
    expectMatNear(left.modelMatrix, rotY(10 * 0.017453292f) * placed);
}

// The prosthesis operations on their own: after a view id the prosthesis sits where it sat
// on the body before (its points have the same body coordinates), whatever the body's turn.
TEST(ProsthesisView, ViewIdKeepsThePlaceOnTheBodyAndTurnsStartFromThePlacement) {
    const glm::mat4 front = glm::scale(glm::mat4(1.0f), glm::vec3(0.006f));
    const glm::mat4 dragged = glm::rotate(glm::mat4(1.0f), 0.4f, glm::vec3(0, 1, 0)) *
                              glm::rotate(glm::mat4(1.0f), -0.2f, glm::vec3(1, 0, 0)) * front;
    ChestProsthesisMesh p;
    p.placementMatrix = glm::translate(glm::mat4(1.0f), glm::vec3(0.3f, 0.1f, 0.0f)) * glm::mat4(0.004f);
    // Puts the prosthesis at its placement in body coordinates and then under the dragged body, as
    // if both had been turned together.
    p.modelMatrix = dragged * glm::inverse(front) * p.placementMatrix;
    const glm::vec4 point(10.0f, -5.0f, 20.0f, 1.0f);
    for (int viewId : {0, 1, 2, 7, 8, 11, 12, 40}) {
        SCOPED_TRACE(viewId);
        // A copy, so every id starts from the same dragged pose.
        ChestProsthesisMesh q = p;
        viewcontrol::rotateModelMatrixForView(q, viewId, front, dragged);
        const glm::mat4 body = MeshOperationCls::viewIdRotation(viewId) * front;
        // Undoing the body's matrix gives the point in body coordinates. Doing this with the old
        // and the new body matrix must lead to the same place.
        const glm::vec4 before = glm::inverse(dragged) * p.modelMatrix * point;
        const glm::vec4 after = glm::inverse(body) * q.modelMatrix * point;
        EXPECT_NEAR(glm::distance(glm::vec3(before), glm::vec3(after)), 0.0f, 1e-3f);
    }
    // A quarter turn about the horizontal axis carries +y to +z, from the placement.
    ChestProsthesisMesh r;
    // A deliberately wrong matrix: if the turn built on it, the lengths below would come out as 3
    // instead of 1.
    r.modelMatrix = glm::mat4(3.0f);
    viewcontrol::rotateViewVertically(r, 90);
    const glm::vec4 up = r.modelMatrix * glm::vec4(0, 1, 0, 0);
    EXPECT_NEAR(up.z, 1.0f, 1e-6f);
    EXPECT_NEAR(up.y, 0.0f, 1e-6f);
    viewcontrol::rotateViewHorizontally(r, 90);
    const glm::vec4 side = r.modelMatrix * glm::vec4(1, 0, 0, 0);
    EXPECT_NEAR(side.z, -1.0f, 1e-6f);
    EXPECT_NEAR(side.x, 0.0f, 1e-6f);
}
