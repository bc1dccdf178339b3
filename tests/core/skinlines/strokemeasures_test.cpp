// The arithmetic of the stroke measures: which stroke lists they take, the view-plane
// projection, the projected line's plane, pair lengths and chaining the cut into a path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "core/measure/strokemeasures.h"

using namespace strokemeasure;

TEST(StrokeMeasures, StrokeListsTheMeasuresTake) {
    struct Case {
        Kind kind;
        int entries;
        bool taken;
    };
    const Case cases[] = {
        {Kind::Distance, 7, false},      {Kind::Distance, 8, true},       {Kind::Distance, 20, true},
        {Kind::ProjectedLine, 7, false}, {Kind::ProjectedLine, 8, true},  {Kind::Angle, 8, false},
        {Kind::Angle, 9, true},          {Kind::Angle, 10, false},        {Kind::PlaneAngle, 8, false},
        {Kind::PlaneAngle, 9, true},     {Kind::PlaneAngle, 10, false},   {Kind::Distance, 0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(accepts(c.kind, c.entries), c.taken) << int(c.kind) << " " << c.entries;
}

TEST(StrokeMeasures, AllPointsMustHitTheModel) {
    EXPECT_TRUE(allOnModel({0.0f, 12.0f}, 2));
    EXPECT_FALSE(allOnModel({3.0f, -1.0f}, 2));
    EXPECT_FALSE(allOnModel({3.0f}, 2));
    EXPECT_FALSE(allOnModel({std::nanf("")}, 1));
}

TEST(StrokeMeasures, PointsAreProjectedOntoThePlaneThroughTheSecond) {
    std::vector<glm::vec3> pts = {{1, 2, 7}, {0, 0, 3}, {-4, 5, -2}};
    projectOntoPlane(pts, {0, 0, 2}, pts[1]);  // z = 3, normal not unit length
    EXPECT_EQ(pts, (std::vector<glm::vec3>{{1, 2, 3}, {0, 0, 3}, {-4, 5, 3}}));
    std::vector<glm::vec3> same = {{1, 2, 7}};
    projectOntoPlane(same, {0, 0, 0}, {0, 0, 0});
    EXPECT_EQ(same[0], glm::vec3(1, 2, 7));
    // An oblique plane x + y = 0: (2, 0, 5) -> (1, -1, 5).
    std::vector<glm::vec3> oblique = {{2, 0, 5}};
    projectOntoPlane(oblique, {1, 1, 0}, {0, 0, 0});
    EXPECT_NEAR(glm::distance(oblique[0], glm::vec3(1, -1, 5)), 0.0f, 1e-6f);
}

TEST(StrokeMeasures, TheCuttingPlaneContainsBothPointsAndTheViewDirection) {
    const glm::vec3 p0(0, 0, 30), p1(30, 0, 0), view(0, 0, 1);
    const glm::vec3 n = projectedLineNormal(p0, p1, view);
    EXPECT_NEAR(glm::dot(n, view), 0.0f, 1e-6f);
    EXPECT_NEAR(glm::dot(n, p0 - p1), 0.0f, 1e-6f);
    EXPECT_NEAR(std::abs(glm::normalize(n).y), 1.0f, 1e-6f);  // the plane y = 0
}

TEST(StrokeMeasures, PairLengthsIgnoreAnOddLastPoint) {
    EXPECT_FLOAT_EQ(pairLength({}), 0.0f);
    EXPECT_FLOAT_EQ(pairLength({{0, 0, 0}}), 0.0f);
    EXPECT_FLOAT_EQ(pairLength({{0, 0, 0}, {3, 4, 0}, {9, 9, 9}, {9, 9, 10}, {100, 0, 0}}), 6.0f);
}

TEST(StrokeMeasures, ShuffledPiecesOfAQuarterArcChainIntoThePathBetweenThePoints) {
    const float r = 30.0f;
    const int steps = 45;
    std::vector<glm::vec3> arc;
    for (int k = 0; k <= steps; ++k) {
        const float a = float(M_PI / 2) * k / steps;
        arc.emplace_back(r * std::sin(a), 0.0f, r * std::cos(a));
    }
    std::vector<std::pair<glm::vec3, glm::vec3>> pieces;
    for (int k = 0; k < steps; ++k) pieces.emplace_back(k % 2 ? arc[k + 1] : arc[k], k % 2 ? arc[k] : arc[k + 1]);
    std::mt19937 random(7);
    std::shuffle(pieces.begin(), pieces.end(), random);
    std::vector<glm::vec3> captured;
    for (const auto& [a, b] : pieces) {
        captured.push_back(a);
        captured.push_back(b);
    }
    const float length = pairLength(captured);
    EXPECT_NEAR(length, float(M_PI) * r / 2.0f, 0.01f * float(M_PI) * r / 2.0f);
    // The picked points lie a little off the captured ends.
    ASSERT_TRUE(projectLinePairsCommandHelper(captured, {0.01f, 0.0f, 30.2f}, {30.1f, 0.02f, 0.0f}));
    ASSERT_EQ(captured.size(), arc.size());
    for (std::size_t i = 0; i < arc.size(); ++i) EXPECT_LT(glm::distance(captured[i], arc[i]), 1e-4f) << i;

    std::vector<glm::vec3> odd = {arc[0], arc[1], arc[2]};
    EXPECT_FALSE(projectLinePairsCommandHelper(odd, arc[0], arc[2]));
    EXPECT_EQ(odd.size(), 3u) << "left as captured";
    std::vector<glm::vec3> apart = {arc[0], arc[1], arc[5], arc[6]};
    EXPECT_FALSE(projectLinePairsCommandHelper(apart, arc[0], arc[6]));
    EXPECT_EQ(apart.size(), 4u);
    std::vector<glm::vec3> none;
    EXPECT_FALSE(projectLinePairsCommandHelper(none, arc[0], arc[6]));
}

// Faces of the chained path's points from the pieces they were cut from: a point shared by
// two pieces takes the first piece's face that holds it; a clipped end substituted onto a
// piece of another face is not taken from that piece.
TEST(StrokeMeasures, PathPointsTakeTheFaceOfAPieceThatHoldsThem) {
    const glm::vec3 a(0, 0, 0), b(1, 0, 0), c(2, 0, 0), far(9, 0, 0);
    // Pieces: a-b on face 5, b-c on face 6, far-a on face 40 (its end a is a clipped end
    // that face 40 does not hold).
    const std::vector<glm::vec3> captured = {far, a, a, b, b, c};
    const std::vector<int> faces = {40, 5, 6};
    auto holds = [](int face, const glm::vec3& p) { return !(face == 40 && p.x < 1.0f); };
    struct Case {
        std::vector<glm::vec3> path;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {{a, b, c}, {5, 5, 6}},
        {{c, b}, {6, 5}},
        {{glm::vec3(0.5f, 0, 0)}, {-1}},      // no piece ends there
        {{b + glm::vec3(5e-5f, 0, 0)}, {5}},  // within the chaining tolerance
    };
    for (const Case& k : cases) EXPECT_EQ(facesOfPathPoints(k.path, captured, faces, holds), k.expected);
    // Without the check the first piece with the end wins, whatever its face.
    EXPECT_EQ(facesOfPathPoints({a}, captured, faces, nullptr), std::vector<int>{40});
    // Fewer faces than pieces: the pieces without a face are not used.
    EXPECT_EQ(facesOfPathPoints({c}, captured, {40, 5}, holds), std::vector<int>{-1});
}
