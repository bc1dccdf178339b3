// The profile sampler on an extruded synthetic profile closed at the back of the head:
// E-line through the chosen nose and chin apexes, profile points and distances by hand.
#include "core/geometry/meshplanesection.h"
#include "core/faceanalysis/profilesampler.h"

#include "support/testsupport.h"

#include <cmath>

namespace {
using Pt2 = ProfileSampler::Pt2;

// Front profile, top to bottom (x forward, y towards the chin), then round the back.
const std::vector<glm::vec2> kProfile = {
    {10, -100}, {15, -60}, {12, -30},
    {40, 10},                // nose apex N
    {18, 22},                // subnasal point Q0
    {24, 35},                // upper-lip apex Q1
    {16, 45}, {22, 52},      // lower-lip apex Q2
    {12, 65},                // mentolabial point Q3
    {26, 90},                // chin apex K
    {10, 110}, {5, 130},
    {-60, 150}, {-150, 60}, {-160, -40}, {-100, -130}, {-20, -140}};  // back of the head

const glm::vec2 N(40, 10), K(26, 90), Q[4] = {{18, 22}, {24, 35}, {22, 52}, {12, 65}};

std::vector<glm::vec3> landmarkHeights() {
    std::vector<glm::vec3> L(70, glm::vec3(0.0f));
    L[30].y = 5;   // above the nose apex: the open band keeps it
    L[33].y = 22;
    L[51].y = 30;
    L[62].y = 44;
    L[57].y = 58;
    L[8].y = 110;
    return L;
}

// The profile densified to 1-unit pieces and extruded from z = -50 to 50 as quads; the
// section at z = 0 lies on the profile and has every chosen point as a segment end.
std::vector<glm::vec3> extrudedSection(bool closed) {
    std::vector<glm::vec2> ring;
    const size_t n = closed ? kProfile.size() : 12;
    for (size_t i = 0; i < n; ++i) {
        const glm::vec2 a = kProfile[i];
        const glm::vec2 b = kProfile[(i + 1) % kProfile.size()];
        if (!closed && i + 1 == n) {
            ring.push_back(a);
            break;
        }
        const int steps = std::max(1, int(std::ceil(glm::distance(a, b))));
        for (int s = 0; s < steps; ++s) ring.push_back(a + (b - a) * (float(s) / float(steps)));
    }
    std::vector<float> pos(3, 0.0f);  // vertex 0 placeholder
    for (const glm::vec2& p : ring)
        for (float z : {-50.0f, 50.0f}) pos.insert(pos.end(), {p.x, p.y, z});
    std::vector<int32_t> faces(4, 0);  // face 0 placeholder
    const size_t m = ring.size();
    const size_t quads = closed ? m : m - 1;
    for (size_t i = 0; i < quads; ++i) {
        const int a0 = int(1 + 2 * i), a1 = a0 + 1;
        const int b0 = int(1 + 2 * ((i + 1) % m)), b1 = b0 + 1;
        faces.insert(faces.end(), {a0, b0, b1, 1, a0, b1, a1, 1});
    }
    return sliceMeshByPlane(pos.data(), pos.size() / 3, 3, faces.data(), faces.size() / 4, 4, {0, 0, 0},
                            {0, 0, 1});
}

double distToLine(glm::vec2 p) {
    const glm::dvec2 d = glm::dvec2(K) - glm::dvec2(N), v = glm::dvec2(p) - glm::dvec2(N);
    return std::fabs(d.x * v.y - d.y * v.x) / glm::length(d);
}
}  // namespace

TEST(ProfileSampler, ELineAndProfilePointsOfAClosedProfile) {
    for (bool closed : {false, true}) {
        const std::vector<glm::vec3> section = extrudedSection(closed);
        ASSERT_FALSE(section.empty());
        const ProfileSampler s(section, landmarkHeights());
        ASSERT_TRUE(s.valid()) << s.failure().toStdString();
        EXPECT_NEAR(s.eLine[0][0], N.x, 1e-3);
        EXPECT_NEAR(s.eLine[0][1], N.y, 1e-3);
        EXPECT_NEAR(s.eLine[1][0], K.x, 1e-3);
        EXPECT_NEAR(s.eLine[1][1], K.y, 1e-3);
        ASSERT_EQ(s.samplePoints.size(), 10u);
        for (int i = 0; i < 4; ++i) {
            const Pt2 q = s.samplePoints[size_t(2 + i)], f = s.samplePoints[size_t(6 + i)];
            EXPECT_NEAR(q[0], Q[i].x, 1e-3) << closed << " Q" << i;
            EXPECT_NEAR(q[1], Q[i].y, 1e-3) << closed << " Q" << i;
            EXPECT_NEAR(std::hypot(q[0] - f[0], q[1] - f[1]), distToLine(Q[i]), 1e-3) << "Q" << i;
            EXPECT_TRUE(s.sidesOfELine[size_t(i)]) << "Q" << i << " lies behind the line";
        }
        EXPECT_NEAR(s.meanLateral, 0.0f, 1e-6f);
        ASSERT_EQ(s.drawingPoints.size(), 10u);
        // The first drawing segment: the E-line doubled about its midpoint.
        const glm::vec3 mid = (s.drawingPoints[0] + s.drawingPoints[1]) * 0.5f;
        EXPECT_NEAR(mid.x, (N.x + K.x) / 2, 1e-3);
        EXPECT_NEAR(glm::distance(s.drawingPoints[0], s.drawingPoints[1]), 2 * glm::distance(N, K), 1e-3);
    }
}

TEST(ProfileSampler, FrontEnvelopeDropsTheBackOnly) {
    const std::vector<glm::vec3> open = extrudedSection(false);
    std::vector<Pt2> profile;
    for (const glm::vec3& p : open) profile.push_back({p.x, p.y});
    EXPECT_EQ(ProfileSampler::frontEnvelope(profile).size(), profile.size());
    // A copy moved 100 behind is hidden everywhere.
    std::vector<Pt2> both = profile;
    for (const Pt2& p : profile) both.push_back({p[0] - 100, p[1]});
    EXPECT_EQ(ProfileSampler::frontEnvelope(both), profile);
}

TEST(ProfileSampler, BandsAreOpenAndOrderFree) {
    const std::vector<Pt2> poly = {{{0, 1}}, {{0, 2}}, {{0, 2}}, {{0, 3}}, {{0, 3.5f}}, {{0, 4}}, {{9, 9}}};
    // (1, 2) and (3.5, 4) touch the bounds and are left out; the unpaired last point too.
    EXPECT_EQ(ProfileSampler::segmentsInHeightBand(poly, 1, 4), (std::vector<Pt2>{{{0, 2}}, {{0, 3}}}));
    EXPECT_EQ(ProfileSampler::segmentsInHeightBand(poly, 1, 4), ProfileSampler::segmentsInHeightBand(poly, 4, 1));
    EXPECT_TRUE(ProfileSampler::segmentsInHeightBand({}, 0, 1).empty());
}

TEST(ProfileSampler, NoELineWithoutSegmentsOrTangent) {
    testsupport::LogCapture log;
    const ProfileSampler empty({}, landmarkHeights());
    EXPECT_FALSE(empty.valid());
    EXPECT_TRUE(empty.drawingPoints.empty());
    // Only the forehead: no segment at nose or chin height.
    const std::vector<glm::vec3> forehead = {{10, -100, 0}, {15, -60, 0}};
    const ProfileSampler high(forehead, landmarkHeights());
    EXPECT_FALSE(high.valid());
    EXPECT_TRUE(log.contains("no E-line"));
    // Too few landmarks.
    const ProfileSampler few(extrudedSection(true), std::vector<glm::vec3>(30));
    EXPECT_FALSE(few.valid());
}
