// Gestures on the prosthesis: hand values of moves, turns, resize steps and the box edges.
#include "core/chest/chestprosthesisgestures.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

namespace {

// A placed prosthesis: scaled into world units, turned and moved off the origin.
glm::mat4 placed() {
    // The product works on a point from right to left: it is turned first, then scaled by 0.004,
    // then shifted. With all three parts present, a gesture multiplied on the wrong side gives
    // different points.
    glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(0.12f, -0.3f, 0.07f));
    m = glm::scale(m, glm::vec3(0.004f));
    return glm::rotate(m, 1.2f, glm::normalize(glm::vec3(0.3f, 0.9f, -0.2f)));
}

void expectNear(const glm::vec3& a, const glm::vec3& b, float eps = 1e-6f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Drops the fourth component without dividing by it, which is right only while it stays 1. The
// resize test therefore does its own divide.
glm::vec3 apply(const glm::mat4& m, const glm::vec3& p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }

// Rotations written out by hand.
glm::vec3 turnAboutY(const glm::vec3& p, float a) {
    // A positive angle takes +z towards +x: (0, 0, 1) becomes (sin a, 0, cos a).
    return {p.x * std::cos(a) + p.z * std::sin(a), p.y, -p.x * std::sin(a) + p.z * std::cos(a)};
}
glm::vec3 turnAboutX(const glm::vec3& p, float a) {
    // A positive angle takes +y towards +z.
    return {p.x, p.y * std::cos(a) - p.z * std::sin(a), p.y * std::sin(a) + p.z * std::cos(a)};
}

// The origin shows the translation alone; the other points also show turn and scale.
const glm::vec3 kSamples[] = {{0, 0, 0}, {52.5f, 0, 0}, {0, -52.5f, 0}, {10, -20, 30}};

TEST(ProsthesisGestures, DragKinds) {
    struct Case {
        int dx, dy;
        ProsthesisDrag kind;
    };
    // The larger component decides and its sign does not matter. Ties and a single unit give None,
    // while (2, 0) is already Horizontal.
    const Case cases[] = {{10, 2, ProsthesisDrag::Horizontal}, {-10, 2, ProsthesisDrag::Horizontal},
                          {2, 10, ProsthesisDrag::Vertical},   {0, -5, ProsthesisDrag::Vertical},
                          {3, 3, ProsthesisDrag::None},        {1, 0, ProsthesisDrag::None},
                          {0, 1, ProsthesisDrag::None},        {0, 0, ProsthesisDrag::None},
                          {2, 0, ProsthesisDrag::Horizontal},  {-3, -3, ProsthesisDrag::None}};
    for (const Case& c : cases) EXPECT_EQ(prosthesisDragKind(c.dx, c.dy), c.kind) << c.dx << "," << c.dy;
}

TEST(ProsthesisGestures, MoveTranslatesAlongWorldAxes) {
    struct Case {
        int dx, dy;
        glm::vec3 shift;  // world units
    };
    // One drag unit is 0.001 world units, and only the dominant component counts: (10, 2) moves
    // 0.01 along x and drops the 2.
    const Case cases[] = {{10, 2, {0.01f, 0, 0}},  {-10, 2, {-0.01f, 0, 0}}, {2, 10, {0, 0.01f, 0}},
                          {0, -5, {0, -0.005f, 0}}, {3, 3, {0, 0, 0}},        {1, 0, {0, 0, 0}}};
    const glm::mat4 m = placed();
    for (const Case& c : cases) {
        const glm::mat4 moved = prosthesisMoved(m, c.dx, c.dy);
        // The shift is added to the placed point. Applied before the placement it would be turned
        // and shrunk by 0.004.
        for (const glm::vec3& p : kSamples) expectNear(apply(moved, p), apply(m, p) + c.shift);
        // A drag without direction must return the very same matrix, so this compares exactly.
        if (c.shift == glm::vec3(0)) EXPECT_EQ(moved, m);
    }
}

TEST(ProsthesisGestures, RotateTurnsAboutWorldAxesThroughTheOrigin) {
    const glm::mat4 m = placed();
    struct Case {
        int dx, dy;
        glm::vec3 (*turn)(const glm::vec3&, float);
        float angle;
    };
    // The angle is 0.003 rad per unit. dx turns about y with its own sign and dy about x with the
    // opposite one, so (0, 10) gives -0.03.
    const Case cases[] = {{10, 0, turnAboutY, 0.03f}, {-20, 3, turnAboutY, -0.06f}, {0, 10, turnAboutX, -0.03f},
                          {1, -4, turnAboutX, 0.012f}};
    for (const Case& c : cases) {
        const glm::mat4 turned = prosthesisRotated(m, c.dx, c.dy);
        // Turning the placed point about the world origin also swings the prosthesis's position
        // around it.
        for (const glm::vec3& p : kSamples) expectNear(apply(turned, p), c.turn(apply(m, p), c.angle));
    }
    EXPECT_EQ(prosthesisRotated(m, 3, 3), m);
    EXPECT_EQ(prosthesisRotated(m, 1, 0), m);
}

TEST(ProsthesisGestures, RotateMeshTurnsAboutTheCapCentre) {
    const glm::mat4 m = placed();
    // The cap centre is the origin of the prosthesis's own coordinates, here in world units.
    const glm::vec3 cap = apply(m, glm::vec3(0));
    struct Case {
        int dx, dy;
        glm::vec3 (*turn)(const glm::vec3&, float);
        float angle;  // about the world-parallel axis through the cap centre
    };
    // Same 0.003 rad per unit as above but with both signs reversed: dx = 10 gives -0.03 and dy =
    // 10 gives 0.03.
    const Case cases[] = {{10, 0, turnAboutY, -0.03f}, {-7, 2, turnAboutY, 0.021f}, {0, 10, turnAboutX, 0.03f},
                          {2, -9, turnAboutX, -0.027f}};
    for (const Case& c : cases) {
        const glm::mat4 turned = prosthesisRotatedInPlace(m, c.dx, c.dy);
        expectNear(apply(turned, glm::vec3(0)), cap);
        // Both sides are taken relative to the cap centre. That subtraction adds rounding, hence
        // the wider tolerance.
        for (const glm::vec3& p : kSamples) expectNear(apply(turned, p) - cap, c.turn(apply(m, p) - cap, c.angle), 2e-6f);
    }
    EXPECT_EQ(prosthesisRotatedInPlace(m, 3, 3), m);
}

TEST(ProsthesisGestures, ResizeStepsScaleTheHomogeneousComponentOrZoom) {
    const glm::mat4 m = placed();
    // Orthographic: two steps down divide the fourth component by 1.21, the rest untouched.
    glm::mat4 r = m;
    // Each step starts from the matrix the last one returned, so the factors multiply: 1 / 1.1 /
    // 1.1 = 1 / 1.21.
    for (int k = 0; k < 2; ++k) {
        const ProsthesisResizeStep step = prosthesisResized(r, -1.0, true);
        EXPECT_EQ(step.cameraZoom, 0.0f);
        r = step.model;
    }
    EXPECT_NEAR(r[3][3], 1.0f / 1.21f, 1e-6f);
    glm::mat4 rest = r;
    // With the one changed component put back, exact equality shows that the other fifteen were
    // not touched.
    rest[3][3] = m[3][3];
    EXPECT_EQ(rest, m);
    // Drawn through the projective divide the prosthesis grows by 1.21 about the world origin.
    const glm::vec4 h = r * glm::vec4(10, -20, 30, 1);
    expectNear(glm::vec3(h) / h.w, 1.21f * apply(m, glm::vec3(10, -20, 30)), 1e-5f);
    // Only the sign of the scale counts, not its size: 0.3 multiplies by the full 1.1, and 0 falls
    // on the dividing side with the negative values.
    EXPECT_NEAR(prosthesisResized(m, 0.3, true).model[3][3], 1.1f, 1e-6f);
    EXPECT_NEAR(prosthesisResized(m, 0.0, true).model[3][3], 1.0f / 1.1f, 1e-6f);
    // Perspective: the prosthesis stays, the camera zooms by half a degree either way.
    for (const double scale : {-1.0, -0.02}) {
        // -1.0 and -0.02 give the same step, so the size of the scale is ignored here too.
        const ProsthesisResizeStep step = prosthesisResized(m, scale, false);
        EXPECT_EQ(step.model, m);
        EXPECT_EQ(step.cameraZoom, -0.5f);
    }
    EXPECT_EQ(prosthesisResized(m, 1.0, false).cameraZoom, 0.5f);
}

TEST(ProsthesisGestures, BoxEdgesInCornerOrder) {
    // Corners as the prosthesis lists them: (minx,miny,minz) (minx,maxy,minz) (maxx,maxy,minz)
    // (maxx,miny,minz) (maxx,miny,maxz) (maxx,maxy,maxz) (minx,maxy,maxz) (minx,miny,maxz).
    const glm::vec3 lo(-52.5f, -52.5f, -52.4f), hi(52.5f, 0.0f, 52.4f);
    const std::array<glm::vec3, 8> c = {glm::vec3(lo.x, lo.y, lo.z), glm::vec3(lo.x, hi.y, lo.z),
                                        glm::vec3(hi.x, hi.y, lo.z), glm::vec3(hi.x, lo.y, lo.z),
                                        glm::vec3(hi.x, lo.y, hi.z), glm::vec3(hi.x, hi.y, hi.z),
                                        glm::vec3(lo.x, hi.y, hi.z), glm::vec3(lo.x, lo.y, hi.z)};
    const std::vector<glm::vec3> e = prosthesisBoxEdges(c);
    // Index pairs, one per edge: the loop 0-1-2-3 at minz, the loop 4-5-6-7 at maxz, then the four
    // edges joining them. The second loop runs the other way round, so corner 0 meets 7 and corner
    // 3 meets 4.
    const int expected[24] = {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 7, 7, 4, 0, 7, 1, 6, 2, 5, 3, 4};
    // Must hold before the loops below index e up to 23.
    ASSERT_EQ(e.size(), 24u);
    for (int k = 0; k < 24; ++k) EXPECT_EQ(e[k], c[expected[k]]) << k;
    // Every edge runs along one axis of the box: the 12 edges of the box, 4 along each axis.
    int along[3] = {0, 0, 0};
    for (int k = 0; k < 24; k += 2) {
        const glm::vec3 d = glm::abs(e[k + 1] - e[k]);
        // Exact comparison works because corners on the same side carry the identical float, so
        // their difference is exactly 0.
        const int differing = (d.x > 0) + (d.y > 0) + (d.z > 0);
        ASSERT_EQ(differing, 1) << k;
        along[d.x > 0 ? 0 : d.y > 0 ? 1 : 2]++;
    }
    EXPECT_EQ(along[0], 4);
    EXPECT_EQ(along[1], 4);
    EXPECT_EQ(along[2], 4);
}

}  // namespace
