// The soft-tissue points found on plane sections, on a synthetic face closed at the back: a
// front surface whose profile is a polyline with one corner per point (x = profile(y) minus
// a lateral rounding) and a flat back surface behind it. The sections are cut on the CPU.
#include "core/simulation/softtissueplacement.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The face's profile: (y, x) corners, y towards the chin, x forward (mm).
const std::vector<std::pair<float, float>> kProfile = {
    {-110, 40}, {-90, 55}, {-60, 68}, {-45, 60}, {-15, 90}, {0, 72},  {3, 73},  {8, 80},
    {12, 74},   {16, 79},  {22, 70},  {32, 76},  {40, 70},  {44, 60}, {50, 20}, {60, 15}};
constexpr float kRounding = 0.01f;  // x falls by this times z^2 away from the midline

float profileX(float y) {
    for (size_t i = 1; i < kProfile.size(); ++i)
        if (y <= kProfile[i].first) {
            const auto a = kProfile[i - 1], b = kProfile[i];
            return a.second + (y - a.first) / (b.first - a.first) * (b.second - a.second);
        }
    return kProfile.back().second;
}

struct Mesh {
    std::vector<glm::vec3> verts;
    std::vector<glm::ivec3> faces;
    int frontFaces = 0;
};

// A grid over y (rows) and z (columns); x from `surface`.
template <class F>
void addGrid(Mesh& m, float y0, float y1, float dy, float z0, float z1, float dz, F surface) {
    const int rows = int(std::lround((y1 - y0) / dy)) + 1, cols = int(std::lround((z1 - z0) / dz)) + 1;
    const int base = int(m.verts.size());
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const float y = y0 + dy * float(r), z = z0 + dz * float(c);
            m.verts.emplace_back(surface(y, z), y, z);
        }
    for (int r = 0; r + 1 < rows; ++r)
        for (int c = 0; c + 1 < cols; ++c) {
            const int a = base + r * cols + c, b = a + 1, d = a + cols, e = d + 1;
            m.faces.emplace_back(a, e, b);
            m.faces.emplace_back(a, d, e);
        }
}

Mesh syntheticFace(bool closed) {
    Mesh m;
    addGrid(m, -110, 60, 0.5f, -60.25f, 60.25f, 0.5f,
            [](float y, float z) { return profileX(y) - kRounding * z * z; });
    m.frontFaces = int(m.faces.size());
    if (closed) addGrid(m, -110, 60, 2.5f, -60.25f, 60.25f, 2.5f, [](float, float) { return -120.0f; });
    return m;
}

// The plane's crossings of every triangle, in face order (a vertex on the plane counts as
// in front of it).
SectionCutter cpuCutter(const Mesh& m) {
    return [&m](const glm::vec3& n, const glm::vec3& p, PlaneSection& out) {
        out = {};
        for (size_t f = 0; f < m.faces.size(); ++f) {
            const glm::vec3 v[3] = {m.verts[size_t(m.faces[f].x)], m.verts[size_t(m.faces[f].y)],
                                    m.verts[size_t(m.faces[f].z)]};
            float d[3];
            for (int i = 0; i < 3; ++i) d[i] = glm::dot(n, v[i] - p);
            std::vector<glm::vec3> cross;
            for (int i = 0; i < 3; ++i) {
                const int j = (i + 1) % 3;
                if ((d[i] >= 0) != (d[j] >= 0)) cross.push_back(v[i] + (d[i] / (d[i] - d[j])) * (v[j] - v[i]));
            }
            if (cross.size() != 2) continue;
            out.points.push_back(cross[0]);
            out.points.push_back(cross[1]);
            out.faces.push_back(int(f));
        }
        return true;
    };
}

SoftTissuePlacementInput landmarksOfTheFace() {
    SoftTissuePlacementInput in;
    in.landmarks.assign(70, glm::vec3(0.0f));
    auto at = [&](int k, float y, float z) { in.landmarks[size_t(k)] = glm::vec3(profileX(y) - kRounding * z * z, y, z); };
    at(0, -20, -55);
    at(16, -20, 55);
    at(8, 50, 0);
    at(21, -60, -10);
    at(22, -60, 10);
    at(27, -45, 0);
    at(29, -30, 0);
    at(30, -15, 0);
    at(31, -2, -12);
    at(33, 0, 0);
    at(35, -2, 12);
    at(37, -40, -30);
    at(51, 8, 0);
    at(55, 14, 0);
    at(57, 20, 0);
    at(62, 12, 0);
    at(66, 14, 0);
    at(68, -90, 0);
    in.csysX = {0, 0, 1};  // the screen's right: the lateral axis, so the profile cut
    in.csysY = {0, 1, 0};
    in.orbitaleRight = glm::vec3(profileX(-35) - kRounding * 900, -35, -30);
    in.orbitaleLeft = glm::vec3(profileX(-35) - kRounding * 900, -35, 30);
    return in;
}

struct Expected {
    int index;
    const char* name;
    float y, x;
};
// Each point at its corner of the profile (see kProfile), on the midline.
const Expected kMidline[] = {
    {0, "Tri", -90, 55}, {1, "G", -60, 68}, {2, "N'", -45, 60}, {16, "Pn", -15, 90}, {19, "Sn", 0, 72},
    {21, "Ls", 8, 80},   {22, "St", 12, 74}, {25, "Li", 16, 79}, {27, "Pg'", 32, 76}, {29, "Me'", 50, 20},
};

}  // namespace

TEST(SoftTissuePlacement, MidlinePointsAtTheirCornersOnAClosedAndAnOpenFace) {
    for (bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed at the back" : "front only");
        const Mesh m = syntheticFace(closed);
        const auto S = placeSoftTissueOnSections(landmarksOfTheFace(), cpuCutter(m));
        for (const Expected& e : kMidline) {
            const PlacedSoftTissuePoint& p = S[size_t(e.index)];
            ASSERT_TRUE(p.placed) << e.name;
            EXPECT_LE(glm::distance(p.position, glm::vec3(e.x, e.y, 0.0f)), 1.0f)
                << e.name << " at (" << p.position.x << ", " << p.position.y << ", " << p.position.z << ")";
            EXPECT_LT(p.face, m.frontFaces) << e.name << " lies on the front surface";
            // The face is the one the point lies on.
            const glm::ivec3 f = m.faces[size_t(p.face)];
            const glm::vec3 a = m.verts[size_t(f.x)], b = m.verts[size_t(f.y)], c = m.verts[size_t(f.z)];
            EXPECT_NEAR(glm::dot(glm::normalize(glm::cross(b - a, c - a)), p.position - a), 0.0f, 1e-3f) << e.name;
        }
        // The lateral points stay in front and on their side.
        for (int k : {10, 12, 17, 30, 14}) {
            ASSERT_TRUE(S[size_t(k)].placed) << k;
            EXPECT_LT(S[size_t(k)].position.z, 0.0f) << k;
            EXPECT_LT(S[size_t(k)].face, m.frontFaces) << k;
        }
        for (int k : {11, 13, 18, 31, 15}) {
            ASSERT_TRUE(S[size_t(k)].placed) << k;
            EXPECT_GT(S[size_t(k)].position.z, 0.0f) << k;
            EXPECT_LT(S[size_t(k)].face, m.frontFaces) << k;
        }
        for (int k : {4, 5, 6, 7, 8, 9, 23, 24}) EXPECT_FALSE(S[size_t(k)].placed) << "picked, not searched: " << k;
    }
}

TEST(SoftTissuePlacement, SubnasaleOnTheProfileAndNothingWithoutASection) {
    const Mesh m = syntheticFace(true);
    const SoftTissuePlacementInput in = landmarksOfTheFace();
    const PlacedSoftTissuePoint sn = findSubnasaleOnProfile(in.landmarks, in.csysX, cpuCutter(m));
    ASSERT_TRUE(sn.placed);
    EXPECT_LE(glm::distance(sn.position, glm::vec3(72, 0, 0)), 1.0f);

    const SectionCutter none = [](const glm::vec3&, const glm::vec3&, PlaneSection&) { return false; };
    EXPECT_FALSE(findSubnasaleOnProfile(in.landmarks, in.csysX, none).placed);
    for (const PlacedSoftTissuePoint& p : placeSoftTissueOnSections(in, none)) EXPECT_FALSE(p.placed);
    SoftTissuePlacementInput few = in;
    few.landmarks.resize(68);
    for (const PlacedSoftTissuePoint& p : placeSoftTissueOnSections(few, cpuCutter(m))) EXPECT_FALSE(p.placed);
}

TEST(SoftTissuePlacement, FrontEnvelopeDropsTheBackOfTheSection) {
    const Mesh closed = syntheticFace(true);
    PlaneSection profile, horizontal;
    ASSERT_TRUE(cpuCutter(closed)({0, 0, 1}, {0, 0, 0}, profile));
    ASSERT_TRUE(cpuCutter(closed)({0, 1, 0}, {0, -30.1f, 0}, horizontal));
    for (auto [section, isProfile] : {std::pair{profile, true}, std::pair{horizontal, false}}) {
        const PlaneSection front = frontEnvelopeOf(section, isProfile);
        ASSERT_EQ(front.points.size(), 2 * front.faces.size());
        ASSERT_FALSE(front.points.empty());
        for (const glm::vec3& q : front.points) EXPECT_GT(q.x, -100.0f);
        for (int f : front.faces) EXPECT_LT(f, closed.frontFaces);
    }
}
