// The selection of the procedure simulation on a flat 1 mm grid: displacements of one tool
// against the Gaussian written out here, overlapping tools, colour weights, affected faces,
// and the side choice on the tool sets of real builders.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>

#include "core/io/examplemodel.h"
#include "support/meshfixtures.h"
#include "core/simulation/deformtool.h"
#include "core/simulation/simulationselection.h"
#include "core/simulation/simulationtooltable.h"

using glm::vec3;
using glm::vec4;

namespace {

constexpr int kN = 60;  // grid cells per side, x and y from -30 to 30
int at(int i, int j) { return meshfix::gridIndex(kN, i + kN / 2, j + kN / 2); }

// The Gaussian of the selection, in double precision: sigma 0.2 in c, peak 1 / (0.2 sqrt(2 pi)) / 20.
double gauss(double c, double value) {
    return std::exp(-c * c / 0.08) / (0.2 * std::sqrt(2.0 * 3.14159265358979)) / 20.0 * value;
}

std::map<int, vec3> byVertex(const std::vector<vec4>& moves) {
    std::map<int, vec3> out;
    for (const vec4& e : moves) {
        EXPECT_EQ(out.count(int(e.x)), 0u) << "one entry per vertex";
        out[int(e.x)] = vec3(e.y, e.z, e.w);
    }
    return out;
}

struct Owned {
    std::vector<DeformTool*> tools;
    ~Owned() {
        for (DeformTool* t : tools) delete t;
    }
};

}  // namespace

TEST(SimulationSelection, OneToolOnAFlatGrid) {
    auto m = meshfix::grid(kN, kN, -kN / 2.0f, -kN / 2.0f);
    Owned o;
    o.tools.push_back(new DeformTool(uint32_t(at(0, 0)), 20, 1.0f, vec3(0, 1, 0), DeformTool::kPickRegion, m.get()));
    const auto moves = buildSimulationMoves(*m, o.tools, SimulationWeighting::Distance);
    const auto d = byVertex(moves);
    ASSERT_TRUE(d.count(at(0, 0)));
    EXPECT_NEAR(d.at(at(0, 0)).x, 0.0f, 1e-6);
    EXPECT_NEAR(d.at(at(0, 0)).y, 0.0997356f, 1e-6);
    EXPECT_NEAR(d.at(at(0, 0)).z, 0.0f, 1e-6);
    // Half the radius away: exp(-0.25 / 0.08) = exp(-3.125) of the seed's.
    ASSERT_TRUE(d.count(at(10, 0)));
    EXPECT_NEAR(d.at(at(10, 0)).y, 0.0997356 * std::exp(-3.125), 1e-7);
    // Every vertex within the radius, and only those, moves by the Gaussian of its distance.
    size_t inside = 0;
    for (int j = -30; j <= 30; ++j)
        for (int i = -30; i <= 30; ++i) {
            const double r = std::sqrt(double(i * i + j * j));
            if (r >= 20.0) {
                EXPECT_EQ(d.count(at(i, j)), 0u) << i << "," << j;
                continue;
            }
            ++inside;
            ASSERT_TRUE(d.count(at(i, j))) << i << "," << j;
            EXPECT_NEAR(d.at(at(i, j)).y, gauss(r / 20.0, 1.0), 1e-6) << i << "," << j;
        }
    EXPECT_EQ(moves.size(), inside);
    // Band weighting (the personality hand): c = band / band count.
    const auto bands = byVertex(buildSimulationMoves(*m, o.tools, SimulationWeighting::Band));
    EXPECT_NEAR(bands.at(at(10, 0)).y, gauss(10.0 / 20.0, 1.0), 1e-6);
    EXPECT_NEAR(bands.at(at(3, 4)).y, gauss(5.0 / 20.0, 1.0), 1e-6);
}

TEST(SimulationSelection, OverlappingToolsAdd) {
    auto m = meshfix::grid(kN, kN, -kN / 2.0f, -kN / 2.0f);
    Owned o;
    o.tools.push_back(new DeformTool(uint32_t(at(-5, 0)), 15, 1.0f, vec3(0, 0, 1), DeformTool::kPickRegion, m.get()));
    o.tools.push_back(new DeformTool(uint32_t(at(5, 0)), 10, 0.5f, vec3(1, 0, 0), DeformTool::kPickRegion, m.get()));
    const auto moves = buildSimulationMoves(*m, o.tools, SimulationWeighting::Distance);
    const auto d = byVertex(moves);
    // The first tool's region comes first, in its own order.
    EXPECT_EQ(int(moves[0].x), at(-5, 0));
    for (int j = -15; j <= 15; ++j)
        for (int i = -20; i <= 15; ++i) {
            const double r1 = std::hypot(i + 5.0, double(j)), r2 = std::hypot(i - 5.0, double(j));
            vec3 want(0.0f);
            if (r1 < 15.0) want.z += float(gauss(r1 / 15.0, 1.0));
            if (r2 < 10.0) want.x += float(gauss(r2 / 10.0, 0.5));
            if (r1 >= 15.0 && r2 >= 10.0) {
                EXPECT_EQ(d.count(at(i, j)), 0u);
                continue;
            }
            ASSERT_TRUE(d.count(at(i, j)));
            EXPECT_NEAR(d.at(at(i, j)).x, want.x, 1e-6);
            EXPECT_NEAR(d.at(at(i, j)).z, want.z, 1e-6);
        }
    // The colour weight follows the summed length: largest where both peaks add up.
    ASSERT_TRUE(applySimulationColourWeights(m->verts, moves));
    float best = -1.0f;
    int bestVertex = -1;
    for (size_t v = 0; v < m->verts.size(); ++v)
        if (m->verts[v].color_weight > best) best = m->verts[v].color_weight, bestVertex = int(v);
    EXPECT_FLOAT_EQ(best, 1.0f);
    const double atSeed2 = std::hypot(gauss(10.0 / 15.0, 1.0), gauss(0.0, 0.5));
    const double atSeed1 = gauss(0.0, 1.0);
    EXPECT_EQ(bestVertex, atSeed1 > atSeed2 ? at(-5, 0) : at(5, 0));
    const double lengthAt = std::hypot(gauss(5.0 / 15.0, 1.0), gauss(5.0 / 10.0, 0.5));  // vertex (0, 0)
    EXPECT_NEAR(m->verts[size_t(at(0, 0))].color_weight, lengthAt / std::max(atSeed1, atSeed2), 1e-5);
}

TEST(SimulationSelection, ColourWeights) {
    auto m = meshfix::grid(4, 4);
    for (VertItem& v : m->verts) v.color_weight = 0.7f;
    // Equal lengths: the moved vertices get 1, because the unmoved ones count as 0.
    std::vector<vec4> equal{{3, 0, 2, 0}, {7, 2, 0, 0}, {8, 0, 0, -2}};
    ASSERT_TRUE(applySimulationColourWeights(m->verts, equal));
    for (size_t v = 0; v < m->verts.size(); ++v)
        EXPECT_FLOAT_EQ(m->verts[v].color_weight, (v == 3 || v == 7 || v == 8) ? 1.0f : 0.0f) << v;
    // Lengths 1, 3 over a zero background: 1/3 and 1.
    ASSERT_TRUE(applySimulationColourWeights(m->verts, {{5, 0, 1, 0}, {6, 3, 0, 0}}));
    EXPECT_NEAR(m->verts[5].color_weight, 1.0f / 3.0f, 1e-6);
    EXPECT_FLOAT_EQ(m->verts[6].color_weight, 1.0f);
    EXPECT_FLOAT_EQ(m->verts[4].color_weight, 0.0f);
    // Nothing moves (all values 0): every weight 0, no tint.
    for (VertItem& v : m->verts) v.color_weight = 0.7f;
    EXPECT_FALSE(applySimulationColourWeights(m->verts, {{5, 0, 0, 0}, {6, 0, 0, 0}}));
    for (const VertItem& v : m->verts) EXPECT_EQ(v.color_weight, 0.0f);
    // An entry naming no vertex is ignored.
    EXPECT_TRUE(applySimulationColourWeights(m->verts, {{5, 0, 1, 0}, {9999, 5, 0, 0}}));
    EXPECT_FLOAT_EQ(m->verts[5].color_weight, 1.0f);
}

TEST(SimulationSelection, FacesAroundTheMovedVertices) {
    auto m = meshfix::grid(4, 4);
    // Vertex (1, 1) is a corner of the six faces around it; (4, 4), on the cells' diagonal,
    // of both faces of the last cell.
    const auto faces = simulationFaces(*m, {{float(meshfix::gridIndex(4, 1, 1)), 0, 0, 1},
                                            {float(meshfix::gridIndex(4, 4, 4)), 0, 0, 1},
                                            {float(meshfix::gridIndex(4, 1, 1)), 0, 0, 1}});
    std::set<int> want;
    for (int f = 1; f < int(m->faces.size()); ++f)
        for (int k = 0; k < 3; ++k)
            if (m->faces[size_t(f)][k] == meshfix::gridIndex(4, 1, 1) || m->faces[size_t(f)][k] == meshfix::gridIndex(4, 4, 4))
                want.insert(f);
    EXPECT_EQ(std::set<int>(faces.begin(), faces.end()), want);
    EXPECT_EQ(faces.size(), want.size()) << "each face once";
    EXPECT_EQ(want.size(), 8u);
}

// The side choice on the tools of real builders (values per tool, in list order).
TEST(SimulationSelection, SideChoice) {
    const ExampleHead head = makeExampleHead({60, 80, 64, 32});
    struct Case {
        const char* builder;
        int side;
        std::vector<float> values;
    };
    const Case cases[] = {
        {"liftCornersofMouth", 1, {0.3f, 0.1f, 0, 0, 0}},
        {"liftCornersofMouth", 2, {0, 0, 0.1f, 0.1f, 0.3f}},
        {"liftCornersofMouth", 0, {0.3f, 0.1f, 0.1f, 0.1f, 0.3f}},
        {"externalCanthusDeformateReady", 1, {0.4f, 0}},
        {"externalCanthusDeformateReady", 2, {0, 0.4f}},
        {"leanFullFaceDeformateReady", 0, {0.1f, 0.1f, 0.6f, 0.6f, 0.1f, 0.1f}},
        {"leanFullFaceDeformateReady", 1, {0.1f, 0.1f, 0.6f, 0, 0, 0}},
        // No stored values: the side choice changes nothing.
        {"chinDeformateReady", 1, {1.0f}},
        {"pullLips", 2, {0.6f, 0.6f, 0.6f}},
    };
    for (const Case& c : cases) {
        const SimulationBuilderSpec* spec = findSimulationBuilder(c.builder);
        ASSERT_TRUE(spec) << c.builder;
        SimulationBuildResult r = buildSimulationTools(*spec, *head.mesh);
        ASSERT_TRUE(r.ok) << c.builder;
        Owned o{r.tools};
        // Another choice first, so that 0 has something to restore.
        applySideChoice(o.tools, r.toolValues, c.side == 1 ? 2 : 1);
        applySideChoice(o.tools, r.toolValues, c.side);
        ASSERT_EQ(o.tools.size(), c.values.size()) << c.builder;
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_FLOAT_EQ(o.tools[i]->value, c.values[i]) << c.builder << " side " << c.side << " tool " << i;
    }
    // The value lists themselves (odd counts put the middle tool in the second half).
    EXPECT_EQ(sideChoiceValues({1, 2, 3}, 1), (std::vector<float>{1, 0, 0}));
    EXPECT_EQ(sideChoiceValues({1, 2, 3}, 2), (std::vector<float>{0, 2, 3}));
    EXPECT_EQ(sideChoiceValues({}, 1), (std::vector<float>{}));
    EXPECT_EQ(sideChoiceValues({1, 2}, 7), (std::vector<float>{1, 2}));
}
