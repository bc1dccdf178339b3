// Dimension lines, measures, angle marks and label quads against values worked by hand.
#include "core/faceanalysis/faceanalysisgeometry.h"
#include "core/faceanalysis/faceanalysisprimitives.h"

#include "support/testsupport.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <random>

namespace {
void expectNear(const glm::vec3& a, const glm::vec3& b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}
}  // namespace

TEST(AnalysisPrimitives, DashedLineSamplesOneUnitApart) {
    struct Case {
        float length;
        size_t points;
    };
    for (const Case c : {Case{3.2f, 5}, Case{3.0f, 4}, Case{0.5f, 2}}) {
        std::vector<glm::vec3> pts;
        std::vector<std::pair<int, int>> ranges;
        std::vector<int> idx;
        pts.emplace_back(9, 9, 9);  // an earlier line
        FaceAnalysisPrimitives::buildDashedLine({1, 2, 0}, {1, 2, c.length}, pts, ranges, idx);
        EXPECT_EQ(pts.size() - 1, c.points) << c.length;
        ASSERT_EQ(ranges.size(), 1u);
        EXPECT_EQ(ranges[0], std::make_pair(1, int(pts.size())));
        EXPECT_EQ(idx.front(), 1);
        EXPECT_EQ(idx.back(), int(pts.size()) - 1);
        if (c.length > 1.0f) expectNear(pts[2], {1, 2, 1});
        expectNear(pts.back(), {1, 2, c.length});
    }
}

TEST(AnalysisPrimitives, LineLabelQuadIgnoresEndOrder) {
    for (int mode : {0, 1, 2, 3}) {
        for (int orientation : {4, 5, 6, 7}) {
            AnalysisSlotData a, b;
            a.resizeAnalysisBuffers();
            b.resizeAnalysisBuffers();
            FaceAnalysisPrimitives pa(a), pb(b);
            for (auto* p : {&pa, &pb}) {
                p->labelOffsetMode = mode;
                p->lineOrientation = orientation;
                p->view = viewRotationOfCode(6);
            }
            const glm::vec3 p(3, 4, -20), q(5, 9, 30);
            pa.placeLineLabelQuad(p, q, 7, glm::vec4(1));
            pb.placeLineLabelQuad(q, p, 7, glm::vec4(1));
            for (int k = 0; k < 4; ++k) expectNear(a.lineLabels.corners[28 + k], b.lineLabels.corners[28 + k]);
            EXPECT_EQ(a.lineLabels.indices[42], 28u);
            EXPECT_EQ(a.lineLabels.indices[47], 31u);
        }
    }
}

TEST(AnalysisPrimitives, LabelPushedNineOrTenByLength) {
    struct Case {
        float length;
        float push;
    };
    for (const Case c : {Case{99.99f, 9.0f}, Case{100.0f, 10.0f}}) {
        AnalysisSlotData s;
        s.resizeAnalysisBuffers();
        FaceAnalysisPrimitives prim(s);
        prim.labelOffsetMode = 3;
        prim.lineOrientation = 6;
        prim.placeLineLabelQuad({0, 0, 0}, {0, c.length, 0}, 0, glm::vec4(1));
        const glm::vec3 mid(0, c.length / 2, 0);
        // Front view: the square around the midpoint, pushed along +z.
        expectNear(s.lineLabels.corners[0], mid + glm::vec3(0, 10, 10 + c.push));
        expectNear(s.lineLabels.corners[3], mid + glm::vec3(0, -10, -10 + c.push));
    }
}

TEST(AnalysisPrimitives, AngleArcRunsFromLegToLegFourUnitsOut) {
    struct Case {
        glm::vec3 b, c;
        double degrees;
    };
    const glm::vec3 v(1, 2, 3);
    for (const Case k : {Case{{0, 0, 10}, {0, 10, 0}, 90.0}, Case{{0, 3, 4}, {0, -7, 0.1f}, -1.0},
                         Case{{0, 1, 1}, {0, -1, 1}, 90.0}}) {
        AnalysisSlotData s;
        s.resizeAnalysisBuffers();
        FaceAnalysisPrimitives prim(s);
        const double angle = prim.addAngleMark(v, v + k.b, v + k.c, 4, 1);
        ASSERT_EQ(s.angleLegs.size(), 3u);
        ASSERT_EQ(s.angleArcs.size(), 101u);
        expectNear(s.angleArcs.front(), v + 4.0f * glm::normalize(k.b), 2e-4f);
        expectNear(s.angleArcs.back(), v + 4.0f * glm::normalize(k.c), 2e-4f);
        const double want = std::acos(glm::dot(glm::normalize(k.b), glm::normalize(k.c))) * 180.0 / M_PI;
        EXPECT_NEAR(angle, k.degrees > 0 ? k.degrees : want, 1e-3);
        // Mode 1 takes the angle in the plane x = vertex.x: depth of a leg does not count.
        AnalysisSlotData t;
        t.resizeAnalysisBuffers();
        FaceAnalysisPrimitives deep(t);
        EXPECT_NEAR(deep.addAngleMark(v, v + k.b + glm::vec3(25, 0, 0), v + k.c, 4, 1), angle, 1e-4);
    }
}

TEST(AnalysisPrimitives, ExtensionOrientations) {
    AnalysisSlotData s;
    s.resizeAnalysisBuffers();
    FaceAnalysisPrimitives prim(s);
    // Orientation 5: vertical extension lines from level a to level b; the dimension line
    // at fraction f between them and horizontal (Q takes P's y).
    prim.lineOrientation = 5;
    glm::vec3 p(2, 7, -10), q(2, 3, 20);
    prim.extendToLevels(p, q, -5, 15, -5, 15, 0.25f, s.extensionPoints);
    ASSERT_EQ(s.extensionPoints.size(), 4u);
    expectNear(s.extensionPoints[0], {2, -5, -10});
    expectNear(s.extensionPoints[1], {2, 15, -10});
    expectNear(s.extensionPoints[2], {2, -5, 20});
    expectNear(s.extensionPoints[3], {2, 15, 20});
    expectNear(p, {2, 0, -10});
    expectNear(q, {2, 0, 20});
    // Orientation 4: levels along z; the line ends vertical (Q takes P's x and z).
    prim.lineOrientation = 4;
    glm::vec3 a(2, -10, 7), b(2, 20, 3);
    s.extensionPoints.clear();
    prim.extendToLevels(a, b, -5, 15, -5, 15, 0.5f, s.extensionPoints);
    ASSERT_EQ(s.extensionPoints.size(), 4u);
    expectNear(s.extensionPoints[0], {2, -10, -5});
    expectNear(s.extensionPoints[1], {2, -10, 15});
    expectNear(a, {2, -10, 5});
    expectNear(b, {2, 20, 5});
    // A flat pair (same y and z in the view) still gets z levels, never a division by 0.
    glm::vec3 c(2, 4, 1), d(6, 4, 1);
    s.extensionPoints.clear();
    prim.extendToLevels(c, d, 10, 20, 10, 20, 0.5f, s.extensionPoints);
    expectNear(s.extensionPoints[0], {2, 4, 10});
    expectNear(c, {2, 4, 15});
    // Other orientations leave the points and add nothing.
    prim.lineOrientation = 6;
    s.extensionPoints.clear();
    glm::vec3 e(1, 1, 1), f(2, 2, 2);
    prim.extendToLevels(e, f, 0, 1, 0, 1, 0.5f, s.extensionPoints);
    EXPECT_TRUE(s.extensionPoints.empty());
    EXPECT_EQ(e, glm::vec3(1, 1, 1));
}

TEST(AnalysisPrimitives, DistanceLabelDropsNormalAndDirectionParts) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-50.0f, 50.0f);
    for (int i = 0; i < 50; ++i) {
        const glm::vec3 a(u(rng), u(rng), u(rng)), b(u(rng), u(rng), u(rng));
        const glm::vec3 n = glm::normalize(glm::vec3(u(rng), u(rng), u(rng)));
        const glm::vec3 d = glm::normalize(glm::cross(n, glm::vec3(u(rng), u(rng), u(rng))));
        AnalysisSlotData s;
        FaceAnalysisPrimitives prim(s);
        prim.level33 = glm::vec3(u(rng), u(rng), u(rng));
        glm::vec3 a1 = a, b1 = b, d1 = d;
        prim.addAnalysisMeasure(a1, b1, n, d1, u(rng), 0);
        glm::vec3 diff = a - b;
        diff -= glm::dot(diff, n) * n;
        diff -= glm::dot(diff, d) * d;
        ASSERT_EQ(s.labels.size(), 1u);
        EXPECT_NEAR(s.labels[0].text.toDouble(), glm::length(diff), 0.006) << i;
        ASSERT_EQ(s.measures.size(), 3u);
        EXPECT_EQ(s.measures[2].w, 1.0f);
        // Both carried ends sit at the level of landmark 33 plus the offset along d.
        const glm::vec3 ca = glm::vec3(s.measures[0]) + s.measures[0].w * d;
        const glm::vec3 cb = glm::vec3(s.measures[1]) + s.measures[1].w * d;
        EXPECT_NEAR(glm::dot(ca - cb, d), 0.0f, 1e-3f);
        expectNear(s.labels[0].position, (ca + cb) * 0.5f, 1e-3f);
    }
}

TEST(AnalysisPrimitives, AngleMeasureLabelSitsAtTheVertex) {
    AnalysisSlotData s;
    FaceAnalysisPrimitives prim(s);
    const glm::vec3 v(0, 0, 0), a(0, -10, 0), b(0, 0, 10);
    glm::vec3 aa = a, bb = b, d = v - a;
    prim.addAnalysisMeasure(aa, bb, {1, 0, 0}, d, 0.0f, 1);
    expectNear(s.labels[0].position, v);
    EXPECT_EQ(s.labels[0].text, "90.00");
    EXPECT_EQ(s.measures[0].w, 10.0f);
    EXPECT_EQ(s.measures[1].w, 0.0f);
}

TEST(AnalysisPrimitives, ArrowHeadsAndFreeLines) {
    AnalysisSlotData s;
    FaceAnalysisPrimitives prim(s);
    prim.lineOrientation = 5;
    glm::vec3 p(0, 0, 0), q(0, 0, 10);
    prim.addFreeDashedMeasureLine(p, q, 5, 5, 5, 5, 0.5);
    EXPECT_EQ(s.freeArrowPoints.size(), 12u);
    expectNear(s.freeArrowPoints[0], {0, 0, 0});
    expectNear(s.freeArrowPoints[6], {0, 0, 10});
    // Large heads: 2 long, 2 wide, pointing out of the line.
    expectNear(s.freeArrowPoints[1], {0, 2, 2});
    expectNear(s.freeArrowPoints[2], {0, -2, 2});
    EXPECT_EQ(s.freeQuadPositions.size(), 4u);
    EXPECT_EQ(s.freeLabelColours.size(), 1u);
    glm::vec3 r(0, 0, 0), t(0, 0, 10);
    prim.addFreeSolidMeasureLine(r, t, 0, 0, 0, 0, 0, glm::vec4(1, 0, 0, 1));
    EXPECT_EQ(s.freeArrowPoints.size(), 24u);
    for (int k = 18; k < 24; ++k) expectNear(s.freeArrowPoints[size_t(k)], {0, 0, 10});
    EXPECT_EQ(s.freeQuadIndices.size(), 12u);
    EXPECT_EQ(s.freeQuadIndices[6], 4u);  // offset by the corners before the append
    EXPECT_EQ(s.freeLabelColours.back(), glm::vec4(1, 0, 0, 1));
    EXPECT_EQ(s.freeArrowIndices.size(), 24u);
    prim.labelOffsetMode = 3;
    prim.appendFreeLabelQuad({1, 2, 3});
    prim.appendFreeLabelQuad({1, 2, 3});
    EXPECT_EQ(s.elineQuadPositions.size(), 8u);
    EXPECT_EQ(s.elineQuadIndices[6], 4u);
    expectNear(s.elineQuadPositions[0], {1, 12, 20});
}

// A measure line's label looks the same in every view of the model: turned with the model,
// its corners relative to each other are on the screen what they are in the front view (so
// it is not seen from behind, mirrored, in a side view). The scan's front matrix exchanges
// x and z and scales (a scan faces +x); the views turn it about the vertical.
TEST(AnalysisPrimitives, LineLabelFacesTheViewerInEveryView) {
    const float s = 0.006f;
    const glm::mat4 front(glm::vec4(0, 0, s, 0), glm::vec4(0, s, 0, 0), glm::vec4(s, 0, 0, 0), glm::vec4(0, -0.1f, 0, 1));
    const glm::mat3 front3(front);
    for (float degrees : {0.0f, -90.0f, 90.0f, 45.0f, -45.0f, 15.0f}) {
        const glm::mat4 model = glm::rotate(glm::mat4(1.0f), glm::radians(degrees), glm::vec3(0, 1, 0)) * front;
        const glm::mat3 model3(model);
        AnalysisSlotData slot;
        slot.resizeAnalysisBuffers();
        FaceAnalysisPrimitives prim(slot);
        prim.view = viewRotationOf(front, model);
        glm::vec3 p(40, 10, -30), q(44, 12, -28);
        prim.addFreeSolidMeasureLine(p, q, 0, 0, 0, 0, 0.5, glm::vec4(1));
        ASSERT_EQ(slot.freeQuadPositions.size(), 4u);
        const std::array<glm::vec3, 4> frontCorners = {glm::vec3(0, 10, 10), glm::vec3(0, -10, 10), glm::vec3(0, 10, -10),
                                                       glm::vec3(0, -10, -10)};
        for (int k = 1; k < 4; ++k) {
            const glm::vec3 shown = model3 * (slot.freeQuadPositions[size_t(k)] - slot.freeQuadPositions[0]);
            const glm::vec3 want = front3 * (frontCorners[size_t(k)] - frontCorners[0]);
            EXPECT_NEAR(glm::distance(shown, want), 0.0f, 1e-4f) << degrees << " degrees, corner " << k;
        }
    }
}
