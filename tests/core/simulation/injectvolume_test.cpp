// Injection arithmetic: radius steps, view zoom factor, and the strength that sweeps a wanted
// volume, checked on a flat grid (volume of a truncated prism: area x mean height) and on the
// real head (the enclosed volume of the closed scan, divergence theorem, bounds the sweep).
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "support/meshfixtures.h"
#include "core/simulation/deformtool.h"
#include "core/simulation/facemorphsteps.h"
#include "core/volume/injectvolume.h"

using meshfix::gridIndex;
using namespace injectvolume;

namespace {

// Gaussian of standard deviation 0.2 in the normalised distance, 0.0997356 x value at the seed.
double gaussWeight(double c, double value) {
    const double k = 1.0 / (0.2 * std::sqrt(6.28318));
    return std::exp(-c * c / 0.08) * k / 20.0 * value;
}

struct Selection {
    std::vector<glm::vec4> moves;
    std::vector<int> faces;
    std::vector<double> weight;  // per mesh vertex, 0 outside
};

// Every vertex closer than `radius` to the seed, pushed along `dir` by its weight; the faces
// touching one of them.
Selection discSelection(const MeshOperationCls& m, int seed, double radius, double value, glm::dvec3 dir) {
    Selection s;
    s.weight.assign(m.verts.size(), 0.0);
    const glm::dvec3 c(m.verts[size_t(seed)].vert);
    for (size_t v = 1; v < m.verts.size(); ++v) {
        const double d = glm::length(glm::dvec3(m.verts[v].vert) - c);
        if (d >= radius) continue;
        const double w = gaussWeight(d / radius, value);
        s.weight[v] = w;
        s.moves.emplace_back(float(v), float(w * dir.x), float(w * dir.y), float(w * dir.z));
    }
    std::set<int> faces;
    for (size_t f = 1; f < m.faces.size(); ++f) {
        const FaceItem& face = m.faces[f];
        if (s.weight[size_t(face.a)] > 0 || s.weight[size_t(face.b)] > 0 || s.weight[size_t(face.c)] > 0)
            faces.insert(int(f));
    }
    s.faces.assign(faces.begin(), faces.end());
    return s;
}

// Enclosed volume of a closed mesh (faces from 1), mm^3.
double enclosedVolume(const std::vector<VertItem>& v, const std::vector<FaceItem>& faces) {
    double sum = 0.0;
    for (size_t f = 1; f < faces.size(); ++f) {
        const glm::dvec3 a(v[size_t(std::abs(faces[f].a))].vert), b(v[size_t(std::abs(faces[f].b))].vert),
            c(v[size_t(std::abs(faces[f].c))].vert);
        sum += glm::dot(a, glm::cross(b, c)) / 6.0;
    }
    return sum;
}

}  // namespace

TEST(InjectRadius, WheelStepsAreClampedToTenAndSixty) {
    struct Case {
        float radius;
        double scale;
        float expected;
    };
    const Case cases[] = {
        {20.0f, 1.0, 22.0f}, {58.0f, 1.0, 60.0f}, {10.5f, -1.0, 10.0f}, {60.0f, 1.0, 60.0f},
        {60.0f, -1.0, 60.0f / 1.1f}, {22.0f, -1.0, 20.0f}, {10.0f, 0.0, 10.0f}, {5.0f, 1.0, 10.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(nextInjectRadius(c.radius, c.scale), c.expected, 1e-4) << c.radius << " scale " << c.scale;
}

TEST(InjectRadius, PickValueReplacesTheRadiusUnlessLargeAndNotAbove) {
    EXPECT_EQ(pickedInjectRadius(20.0f, 40u), 40.0f);
    EXPECT_EQ(pickedInjectRadius(60.0f, 40u), 40.0f);
    EXPECT_EQ(pickedInjectRadius(20.0f, 10000u), 10000.0f);
    EXPECT_EQ(pickedInjectRadius(20000.0f, 10000u), 20000.0f);
    EXPECT_EQ(pickedInjectRadius(10000.0f, 10000u), 10000.0f);
}

TEST(InjectModelScale, PerspectiveAndOrthographicZoom) {
    EXPECT_NEAR(modelScale(false, 2.0), 1.0 / 1.1, 1e-7);
    EXPECT_NEAR(modelScale(false, 2.0), 0.9090909, 1e-7);
    EXPECT_NEAR(modelScale(false, 0.5), std::sqrt(1.1), 1e-12);
    EXPECT_DOUBLE_EQ(modelScale(false, 1.0), 1.0);
    EXPECT_DOUBLE_EQ(modelScale(true, 2.0), 0.5);
    EXPECT_DOUBLE_EQ(modelScale(true, 1.0), 1.0);
    EXPECT_DOUBLE_EQ(modelScale(true, 0.0), 1.0);
}

TEST(InjectVolume, FlatGridVolumeIsLinearInTheStrength) {
    auto m = meshfix::grid(40, 40, -20.0f, -20.0f);
    const int seed = gridIndex(40, 20, 20);
    const Selection s = discSelection(*m, seed, 10.0, 20.0, {0, 0, 1});
    // V1: each face is a truncated prism, area x mean height per unit of strength.
    double v1 = 0.0;
    for (int f : s.faces) {
        const FaceItem& face = m->faces[size_t(f)];
        v1 += 0.5 * (s.weight[size_t(face.a)] + s.weight[size_t(face.b)] + s.weight[size_t(face.c)]) / 3.0;
    }
    ASSERT_GT(v1, 10.0);
    std::vector<VertItem> work = m->verts;
    for (double e : {0.5, 3.0, 17.0})
        EXPECT_NEAR(sweptVolume(m->verts, m->faces, s.moves, s.faces, e, work), e * v1, 1e-4 * e * v1) << e;

    struct Case {
        double targetMl;
    };
    for (const Case c : {Case{0.5}, Case{-0.5}, Case{0.1}, Case{2.0}, Case{-1.25}}) {
        const StrengthSearchResult r = strengthForVolume(m->verts, m->faces, s.moves, s.faces, c.targetMl);
        EXPECT_EQ(r.status, StrengthSearchResult::Reached) << c.targetMl;
        EXPECT_LE(r.rounds, 50);
        EXPECT_LE(std::abs(std::abs(r.strength) * v1 - std::abs(c.targetMl) * 1000.0), 0.005) << c.targetMl;
        EXPECT_EQ(r.strength > 0, c.targetMl > 0) << c.targetMl;
    }
    const double up = strengthForVolume(m->verts, m->faces, s.moves, s.faces, 0.5).strength;
    const double down = strengthForVolume(m->verts, m->faces, s.moves, s.faces, -0.5).strength;
    EXPECT_DOUBLE_EQ(down, -up);
}

TEST(InjectVolume, NothingToReachGivesStrengthZero) {
    auto m = meshfix::grid(40, 40, -20.0f, -20.0f);
    const Selection s = discSelection(*m, gridIndex(40, 20, 20), 10.0, 20.0, {0, 0, 1});
    struct Case {
        const char* what;
        double targetMl;
        bool emptyMoves;
        bool emptyFaces;
        StrengthSearchResult::Status status;
    };
    const Case cases[] = {
        {"zero target", 0.0, false, false, StrengthSearchResult::TooSmall},
        {"below 0.005 mm3", 0.000004, false, false, StrengthSearchResult::TooSmall},
        {"negative below 0.005 mm3", -0.000004, false, false, StrengthSearchResult::TooSmall},
        {"not a number", std::nan(""), false, false, StrengthSearchResult::TooSmall},
        {"no moved vertex", 0.5, true, false, StrengthSearchResult::EmptySelection},
        {"no face", 0.5, false, true, StrengthSearchResult::EmptySelection},
        // About 50 mm3 per unit of strength: 1000 sweeps some 50 ml.
        {"out of reach", 100.0, false, false, StrengthSearchResult::NotReached},
        {"out of reach, negative", -100.0, false, false, StrengthSearchResult::NotReached},
    };
    for (const Case& c : cases) {
        const StrengthSearchResult r =
            strengthForVolume(m->verts, m->faces, c.emptyMoves ? std::vector<glm::vec4>{} : s.moves,
                              c.emptyFaces ? std::vector<int>{} : s.faces, c.targetMl);
        EXPECT_EQ(r.strength, 0.0) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
    }
}

TEST(InjectVolume, HeadCheekHalfMillilitreIsSweptAndGrowsTheHead) {
    auto m = meshfix::headMm();
    if (!m) GTEST_SKIP() << "real scan not found in ../shared/data; test skipped";
    // A cheek point: a third of the way from the left nose wing (35) to the jaw (13).
    const glm::vec3 target = m->fmiCoords[35] + (m->fmiCoords[13] - m->fmiCoords[35]) / 3.0f;
    int seed = 1;
    for (size_t v = 1; v < m->verts.size(); ++v)
        if (glm::length(m->verts[v].vert - target) < glm::length(m->verts[size_t(seed)].vert - target)) seed = int(v);
    ASSERT_GT(m->verts[size_t(seed)].vert.z, 0.0f) << "the cheek faces forward";

    DeformTool tool(uint32_t(seed), 20, 20.0f, glm::vec3(1.0f), DeformTool::kPickRegion, m.get());
    const Selection s = discSelection(*m, seed, 20.0, 20.0, glm::dvec3(tool.direction));
    const StrengthSearchResult r = strengthForVolume(m->verts, m->faces, s.moves, s.faces, 0.5);
    ASSERT_EQ(r.status, StrengthSearchResult::Reached);
    EXPECT_GT(r.strength, 0.0);

    std::vector<VertItem> after = m->verts;
    regionDeformation(m->verts, after, s.moves, float(r.strength));
    EXPECT_NEAR(faceMorphPreVolume(m->verts, after, m->faces, s.faces), 0.5, 1e-4);
    // The swept volume adds up every prism unsigned, the enclosed volume only the part of the
    // push along the local normals: on the curved cheek it grows by somewhat less, never more.
    const double grown = enclosedVolume(after, m->faces) - enclosedVolume(m->verts, m->faces);
    EXPECT_LE(grown, 500.0 + 0.01);
    EXPECT_GE(grown, 400.0);
}
