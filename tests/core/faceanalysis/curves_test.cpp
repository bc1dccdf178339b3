// Curve and rotation helpers of ImgProcessCls against hand values.
#include "core/image/imgprocesscls.h"

#include "support/testsupport.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

using Pt2 = ImgProcessCls::Pt2;

TEST(CurveHelpers, FarthestPointBySideMeasure) {
    const std::vector<Pt2> line = {{{0, 0}}, {{10, 10}}};
    const std::vector<Pt2> curve = {{{1, 5}}, {{5, 1}}};  // r = 0.4 and -0.4
    EXPECT_EQ(ImgProcessCls::getFarthestPtFromLine(line, curve, 0), (Pt2{5, 1}));
    EXPECT_EQ(ImgProcessCls::getFarthestPtFromLine(line, curve, 1), (Pt2{1, 5}));
    EXPECT_EQ(ImgProcessCls::getFarthestPtFromLine(line, {}, 0), (Pt2{0, 0}));
    EXPECT_EQ(ImgProcessCls::getFarthestPtFromLine(line, {}, 1), (Pt2{0, 0}));
    EXPECT_EQ(ImgProcessCls::getFarthestPtFromLine(line, curve, 2), (Pt2{0, 0}));
    // Equal values: the first one stays.
    const std::vector<Pt2> twins = {{{2, 6}}, {{1, 5}}};  // r = 0.5 for both (exact)
    EXPECT_EQ(ImgProcessCls::getFarthestPtFromLine({{{0, 0}}, {{8, 8}}}, twins, 1), (Pt2{2, 6}));
}

TEST(CurveHelpers, FootOfPerpendicularAndSide) {
    const auto [side, foot] = ImgProcessCls::getPtMinDistLine2Pt({{{0, 0}}, {{2, 2}}}, {{2, 0}});
    EXPECT_TRUE(side);
    EXPECT_NEAR(foot[0], 1.0f, 1e-6f);
    EXPECT_NEAR(foot[1], 1.0f, 1e-6f);
    testsupport::LogCapture log;
    const auto [flat, first] = ImgProcessCls::getPtMinDistLine2Pt({{{3, 4}}, {{7, 4}}}, {{2, 0}});
    EXPECT_FALSE(flat);
    EXPECT_EQ(first, (Pt2{3, 4}));
    EXPECT_TRUE(log.contains("getPtMinDistLine2Pt Err!"));
}

TEST(CurveHelpers, CommonTangentOfTwoCurves) {
    EXPECT_EQ(ImgProcessCls::getTangentLineOfTwoCurves({{{0, 0}}}, {{{10, 0}}}, false),
              (std::vector<Pt2>{{{0, 0}}, {{10, 0}}}));
    // Two bumps opening downwards (y up is "excluded" for side false): the tangent rests
    // on their highest points... in image rows, their smallest y.
    const std::vector<Pt2> a = {{{0, 2}}, {{1, 0}}, {{2, 2}}};
    const std::vector<Pt2> b = {{{8, 2}}, {{9, 0}}, {{10, 2}}};
    EXPECT_EQ(ImgProcessCls::getTangentLineOfTwoCurves(a, b, true), (std::vector<Pt2>{{{1, 0}}, {{9, 0}}}));
    // No pair keeps every point on one side: the first points, with the log line.
    testsupport::LogCapture log;
    const std::vector<Pt2> zig = {{{0, 0}}, {{1, 5}}, {{2, 0}}};
    const std::vector<Pt2> zag = {{{1, 1}}, {{1.5f, -4}}};
    const auto none = ImgProcessCls::getTangentLineOfTwoCurves(zig, zag, false);
    EXPECT_EQ(none, (std::vector<Pt2>{zig[0], zag[0]}));
    EXPECT_TRUE(log.contains("getTangentLineOfTwoCurves ERR 2!"));
    // An empty curve is reported and never read.
    const auto empty = ImgProcessCls::getTangentLineOfTwoCurves({}, zag, false);
    EXPECT_TRUE(std::isnan(empty[0][0]));
    EXPECT_TRUE(log.contains("pts1.size()==0 || pts2.size()!"));
}

TEST(RotationHelpers, AxisAngleAndRotationVectors) {
    glm::vec3 axis(0, 0, 2);
    const glm::dmat3 r = ImgProcessCls::computeRotationMatrix(M_PI / 2, axis);
    const glm::dvec3 x = r * glm::dvec3(1, 0, 0);
    EXPECT_NEAR(x.x, 0.0, 1e-12);
    EXPECT_NEAR(x.y, 1.0, 1e-12);
    EXPECT_EQ(axis, glm::vec3(0, 0, 1));
    glm::vec3 z(0, 0, 1);
    const glm::vec3 xg = ImgProcessCls::computeRotationMatrixGlm(M_PI / 2, z) * glm::vec3(1, 0, 0);
    EXPECT_NEAR(xg.y, -1.0f, 1e-6f);

    EXPECT_EQ(ImgProcessCls::rodriguesToVector(glm::mat4(1.0f)), glm::vec3(0.0f));
    glm::mat4 rz(1.0f);
    rz[0] = glm::vec4(0, 1, 0, 0);
    rz[1] = glm::vec4(-1, 0, 0, 0);
    const glm::vec3 v = ImgProcessCls::rodriguesToVector(rz);
    EXPECT_NEAR(v.x, 0.0f, 1e-6f);
    EXPECT_NEAR(v.y, 0.0f, 1e-6f);
    EXPECT_NEAR(v.z, -float(M_PI / 2), 1e-5f);
    // (0, 0, t) is read as (t, 0, 0) and transposed: rotation about x by -t.
    const glm::mat3 m = ImgProcessCls::rodriguesToMatrix(glm::vec3(0, 0, 0.5f));
    const glm::mat3 want = glm::mat3(glm::rotate(glm::mat4(1.0f), -0.5f, glm::vec3(1, 0, 0)));
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(m[c][k], want[c][k], 1e-6f);
}
