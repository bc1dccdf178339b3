// The nose measures on analytic sections, the front envelope of closed sections, the
// side-image E-line and chin front point on drawn profiles, and the region-mask polygons.
#include "core/image/imgprocesscls.h"
#include "core/landmarks/landmarkmaskpolygons.h"
#include "core/faceanalysis/profilemeasuregeometry.h"
#include "core/faceanalysis/sideprofileimage.h"

#include "support/testsupport.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

// Segment pairs along a polyline.
std::vector<glm::vec3> pairs(const std::vector<glm::vec3>& line) {
    std::vector<glm::vec3> out;
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        out.push_back(line[i]);
        out.push_back(line[i + 1]);
    }
    return out;
}

// A closed ring in the plane of (x, coordinate `along`) around (cx, c0), radii rx, ra.
std::vector<glm::vec3> ellipse(float cx, float c0, float rx, float ra, int along, float other, int n = 72) {
    std::vector<glm::vec3> ring;
    for (int i = 0; i <= n; ++i) {
        const float t = 6.2831853f * float(i) / float(n);
        glm::vec3 p(cx + rx * std::cos(t), other, other);
        (along == 1 ? p.y : p.z) = c0 + ra * std::sin(t);
        ring.push_back(p);
    }
    return pairs(ring);
}

}  // namespace

TEST(ProfileMeasures, FrontOfAClosedSectionKeepsTheFrontHalfOnly) {
    for (int along : {1, 2}) {
        const std::vector<glm::vec3> ring = ellipse(0, 0, 30, 50, along, 0);
        const std::vector<glm::vec3> front = frontOfSection(ring, along);
        ASSERT_FALSE(front.empty());
        EXPECT_LT(front.size(), ring.size());
        for (const glm::vec3& p : front) EXPECT_GE(p.x, -1.5f) << "a point of the back half";
        // A front-only curve (the front half itself) is kept whole.
        EXPECT_EQ(frontOfSection(front, along), front);
    }
}

// Nose depth on a sagittal profile of straight pieces: the bridge from the root R (27) down
// to the tip, the columella from the tip back to the nose base S (33). The two tangents are
// the bridge and the columella lines; they meet at the tip T = (30, 10).
TEST(ProfileMeasures, NoseDepthOfAStraightNoseIsTheColumellaToTheTip) {
    std::vector<glm::vec3> L(70, glm::vec3(0.0f));
    L[27] = {0, -30, 0};
    L[28] = {7.5f, -20, 0};
    L[29] = {15, -10, 0};
    L[30] = {27, 6, 0};
    L[69] = {26, 14, 0};
    L[33] = {6, 20, 0};
    const glm::vec3 tip(30, 10, 0);
    ProfileMeasureInput in;
    in.landmarks = L;
    in.section = [&](const glm::vec3&, const glm::vec3&) {
        std::vector<glm::vec3> line;
        for (int i = 0; i <= 40; ++i) line.push_back(L[27] + (tip - L[27]) * (float(i) / 40.0f));
        for (int i = 1; i <= 40; ++i) line.push_back(tip + (L[33] - tip) * (float(i) / 40.0f));
        std::vector<glm::vec3> out = pairs(line);
        // The back of the head at the same heights.
        for (const glm::vec3& p : pairs({{-150, -40, 0}, {-150, 40, 0}})) out.push_back(p);
        return out;
    };
    std::vector<glm::vec3> points;
    ProfileMeasureLabel label;
    ASSERT_TRUE(noseDepth(in, points, label));
    ASSERT_EQ(points.size(), 20u);
    EXPECT_NEAR(glm::distance(points[11], tip), 0.0f, 0.05f);
    EXPECT_EQ(points[10], L[27]);
    EXPECT_EQ(points[12], L[33]);
    EXPECT_NEAR(label.value, glm::distance(L[33], tip), 0.05);
    EXPECT_NEAR(glm::distance(label.position, 0.5f * (L[33] + tip)), 0.0f, 0.05f);

    // No point between landmarks 29 and 30: nothing written (no (0, 0, 0) tangent).
    in.section = [](const glm::vec3&, const glm::vec3&) { return pairs({{0, 30, 0}, {1, 40, 0}}); };
    std::vector<glm::vec3> kept(20, glm::vec3(7.0f));
    ProfileMeasureLabel none;
    EXPECT_FALSE(noseDepth(in, kept, none));
    EXPECT_FALSE(none.written);
    EXPECT_EQ(kept, std::vector<glm::vec3>(20, glm::vec3(7.0f)));
}

// Widths on horizontal sections: a trapezoid nose (ridge x = 25 for |z| < 6, sides down to
// the face x = 0 at |z| = 12) on a flat face, closed by the back of the head at x = -100.
TEST(ProfileMeasures, WidthsOfATrapezoidNose) {
    std::vector<glm::vec3> L(70, glm::vec3(0.0f));
    L[27] = {20, -20, 0};
    L[28] = {22, -15, 0};
    L[29] = {24, -10, 0};
    L[30] = {30, 0, 0};
    L[38] = {0, -30, -20};
    L[39] = {0, -25, -15};
    L[40] = {0, -26, -20};
    L[42] = {0, -25, 15};
    L[47] = {0, -26, 20};
    L[31] = {10, 5, -10};
    L[35] = {10, 5, 10};
    ProfileMeasureInput in;
    in.landmarks = L;
    auto sideX = [](float z) { return std::clamp(25.0f * (12.0f - std::fabs(z)) / 6.0f, 0.0f, 25.0f); };
    in.section = [&](const glm::vec3& normal, const glm::vec3& point) {
        std::vector<glm::vec3> out;
        if (std::fabs(normal.z) > 0.5f) {  // sagittal: the bridge descending forward
            out = pairs({{0, -60, 0}, {10, -27.5f, 0}, {20, -20, 0}, {30, 0, 0}, {0, 10, 0}, {0, 60, 0}});
        } else {
            std::vector<glm::vec3> line;
            for (float z = -40.0f; z <= 40.0f; z += 0.5f) line.push_back({sideX(z), point.y, z});
            out = pairs(line);
        }
        // The back of the head.
        const std::vector<glm::vec3> back = std::fabs(normal.z) > 0.5f
                                                ? pairs({{-100, -60, 0}, {-100, 60, 0}})
                                                : pairs({{-100, point.y, 40}, {-100, point.y, -40}});
        out.insert(out.end(), back.begin(), back.end());
        return out;
    };
    std::vector<glm::vec3> points;
    ProfileMeasureLabel root, mid, tip;
    ASSERT_TRUE(noseRootWidth(in, points, root));
    ASSERT_TRUE(noseMidWidth(in, points, mid));
    ASSERT_TRUE(noseTipWidth(in, points, tip));
    struct Check {
        int k;
        float lo, hi;  // z band
    };
    for (const Check c : {Check{14, -15, 0}, Check{15, 0, 15}, Check{16, -20, 0}, Check{17, 0, 20}, Check{18, -10, 0},
                          Check{19, 0, 10}}) {
        const glm::vec3 p = points[size_t(c.k)];
        EXPECT_GT(p.z, c.lo) << c.k;
        EXPECT_LT(p.z, c.hi) << c.k;
        EXPECT_NEAR(p.x, sideX(p.z), 1e-3) << c.k << ": on the face or the nose, never the back of the head";
    }
    // The root: the deepest front points of the bands lie on the face plane.
    EXPECT_NEAR(points[14].x, 0.0f, 1e-4);
    EXPECT_NEAR(points[15].x, 0.0f, 1e-4);
    // Mid nose: the steepest pieces are the sides; their lower ends.
    EXPECT_GE(std::fabs(points[16].z), 6.0f);
    EXPECT_LE(std::fabs(points[16].z), 12.0f);
    for (const auto& [l, a, b] : {std::tuple{&root, 14, 15}, std::tuple{&mid, 16, 17}, std::tuple{&tip, 18, 19}}) {
        EXPECT_NEAR(l->value, glm::distance(points[size_t(a)], points[size_t(b)]), 1e-4);
        EXPECT_NEAR(glm::distance(l->position, 0.5f * (points[size_t(a)] + points[size_t(b)]) - 5.0f * in.vertical), 0.0f,
                    1e-5f);
    }

    // An empty section: every width writes nothing.
    in.section = [](const glm::vec3&, const glm::vec3&) { return std::vector<glm::vec3>(); };
    std::vector<glm::vec3> kept(20, glm::vec3(3.0f));
    ProfileMeasureLabel a, b, c;
    EXPECT_FALSE(noseRootWidth(in, kept, a));
    EXPECT_FALSE(noseMidWidth(in, kept, b));
    EXPECT_FALSE(noseTipWidth(in, kept, c));
    EXPECT_FALSE(a.written || b.written || c.written);
    EXPECT_EQ(kept, std::vector<glm::vec3>(20, glm::vec3(3.0f)));
}

TEST(ProfileMeasures, MissingLandmarksMeasureNothing) {
    ProfileMeasureInput in;
    in.landmarks.assign(30, glm::vec3(0.0f));
    in.section = [](const glm::vec3&, const glm::vec3&) { return std::vector<glm::vec3>(); };
    std::vector<glm::vec3> points;
    std::array<ProfileMeasureLabel, kProfileMeasureLabelCount> labels;
    EXPECT_FALSE(measureNoseProfile(in, points, labels));
    in.landmarks.assign(70, glm::vec3(0.0f));
    in.landmarks[12].x = NAN;
    EXPECT_FALSE(measureNoseProfile(in, points, labels));
    for (const auto& l : labels) EXPECT_FALSE(l.written);
}

TEST(SideProfileImage, MaskRowsStayInsideTheImage) {
    cv::Mat m(10, 8, CV_8UC1, cv::Scalar(0));
    m.at<uchar>(2, 5) = 1;
    m.at<uchar>(2, 6) = 1;
    m.at<uchar>(9, 0) = 7;
    const auto rows = ImgProcessCls::getPtsOfMaskRows(m, 20, -5);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], cv::Point(5, 2));
    EXPECT_EQ(rows[1], cv::Point(0, 9));
    EXPECT_TRUE(ImgProcessCls::getPtsOfMaskRows(m, 3, 9).empty()) << "row 9 is the end, not included";
}

// A face profile drawn white on black, looking left: x_image = 400 - 4 x, y_image = 4 y + 100
// of the profile of the render tests (nose tip (24, 3), chin (14, 58), ...).
TEST(SideProfileImage, ELineAndChinOfADrawnProfile) {
    const std::vector<glm::vec2> profile = {{0, -80}, {0, -25}, {24, 3}, {14, 10}, {6, 16}, {12, 24}, {8, 29},
                                            {20, 34}, {4, 44},  {14, 58}, {0, 72}, {-10, 90}, {-100, 90}, {-100, -80}};
    auto toImage = [](const glm::vec2& p) { return glm::vec2(400.0f - 4.0f * p.x, 4.0f * p.y + 100.0f); };
    cv::Mat grey(600, 800, CV_8UC1, cv::Scalar(0));
    std::vector<cv::Point> poly;
    for (const glm::vec2& p : profile) {
        const glm::vec2 q = toImage(p);
        poly.emplace_back(int(std::lround(q.x)), int(std::lround(q.y)));
    }
    cv::fillPoly(grey, std::vector<std::vector<cv::Point>>{poly}, cv::Scalar(200));
    std::vector<glm::vec2> P(70, glm::vec2(400, 100));
    P[30] = toImage({21.4f, 0});
    P[33] = toImage({11.3f, 12});
    P[51] = toImage({9, 20});
    P[62] = toImage({10.4f, 26});
    P[57] = toImage({20, 34});
    P[8] = toImage({2, 70});
    const SideProfileELine e = sideProfileELine(grey, P);
    ASSERT_TRUE(e.ok) << e.failure.toStdString();
    EXPECT_LT(glm::distance(e.points[0], toImage({24, 3})), 2.0f);
    EXPECT_LT(glm::distance(e.points[1], toImage({14, 58})), 2.0f);
    const glm::vec2 Q[4] = {{6, 16}, {12, 24}, {20, 34}, {4, 44}};
    const bool behind[4] = {true, true, false, true};
    for (int k = 0; k < 4; ++k) {
        EXPECT_LT(glm::distance(e.points[size_t(2 + k)], toImage(Q[k])), 2.5f) << k;
        EXPECT_EQ(e.sides[size_t(k)], behind[k]) << k;
    }
    // Chin front point: rows from a third of the way from the lower lip to the chin.
    const std::optional<glm::ivec2> chin = sideProfileChinFront(grey, P);
    ASSERT_TRUE(chin);
    EXPECT_LT(glm::distance(glm::vec2(*chin), toImage({14, 58})), 2.0f);

    // A landmark outside the image: nothing.
    std::vector<glm::vec2> out = P;
    out[8] = {400, 5000};
    EXPECT_FALSE(sideProfileELine(grey, out).ok);
    EXPECT_FALSE(sideProfileChinFront(grey, out).has_value());
    // A black image: no curves, nothing.
    EXPECT_FALSE(sideProfileELine(cv::Mat(600, 800, CV_8UC1, cv::Scalar(0)), P).ok);
    // Too few chin rows: the landmarks join the candidates.
    std::vector<glm::vec2> flat = P;
    flat[57] = toImage({2, 69.5f});
    const std::optional<glm::ivec2> fallback = sideProfileChinFront(grey, flat);
    ASSERT_TRUE(fallback);
    EXPECT_LE(fallback->x, int(flat[8].x));
}

TEST(LandmarkMasks, FaceQuadIsCutOutAndPolygonsFilled) {
    std::vector<glm::vec2> L(69, glm::vec2(50, 50));
    // Eyes: two hexagons; face: landmarks of a plain face.
    for (int k = 36; k <= 41; ++k) {
        const float t = 6.2831853f * float(k - 36) / 6.0f;
        L[size_t(k)] = {30 + 8 * std::cos(t), 40 + 5 * std::sin(t)};
        L[size_t(k + 6)] = {70 + 8 * std::cos(t), 40 + 5 * std::sin(t)};
    }
    const cv::Mat eyes = fillLandmarkMask(LandmarkMask::Eyes, L, 100, 80);
    ASSERT_EQ(eyes.type(), CV_8UC3);
    EXPECT_EQ(eyes.at<cv::Vec3b>(40, 30), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(eyes.at<cv::Vec3b>(40, 70), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(eyes.at<cv::Vec3b>(40, 50), cv::Vec3b(0, 0, 0));
    L[0] = {10, 40};
    L[16] = {90, 40};
    L[17] = {14, 30};
    L[26] = {86, 30};
    L[18] = {20, 28};
    L[25] = {80, 28};
    L[68] = {50, 5};
    L[30] = {50, 60};
    L[40] = {30, 44};
    const cv::Mat face = fillLandmarkMask(LandmarkMask::FaceDiff, L, 100, 80);
    EXPECT_EQ(face.at<cv::Vec3b>(55, 50), cv::Vec3b(255, 255, 255)) << "between the eyes and the nose tip";
    EXPECT_EQ(face.at<cv::Vec3b>(36, 50), cv::Vec3b(0, 0, 0)) << "the brow-to-eyelid band is cut out";
    EXPECT_EQ(face.at<cv::Vec3b>(70, 50), cv::Vec3b(0, 0, 0)) << "below the nose tip";
    EXPECT_TRUE(fillLandmarkMask(LandmarkMask::Nose, std::vector<glm::vec2>(10), 100, 80).empty());
}
