// The chest tools' core: the synthetic chest scan, the prominent landmark, the placement
// prompts and its write into the model, the presets' tool plans, the lift, the measures.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>

#include "core/mesh/meshoperationcls.h"
#include "support/chestfixture.h"
#include "support/meshfixtures.h"
#include "support/scopedbodytype.h"
#include "support/testsupport.h"
#include "core/chest/chestdeform.h"
#include "core/chest/chestlandmarks.h"
#include "core/chest/chestmeasures.h"

namespace {

std::string str(const QString& s) { return QFile::encodeName(s).toStdString(); }

}  // namespace

// ---------------------------------------------------------------- the synthetic scan

TEST(ChestFixture, LandmarksSitOnTheCapApexesAndTheTorso) {
    const chestfix::ChestFixture f = chestfix::makeChestFixture();
    const MeshOperationCls& m = *f.mesh;
    EXPECT_EQ(m.verts.size(), 1u + 181u * 151u);
    EXPECT_EQ(m.faces.size(), 1u + 2u * 180u * 150u);
    // Scan axes: x forward, y down, z to the subject's left. The torso's front line lies on
    // x = 0 at 30 mm below the apexes and falls back by 250 - sqrt(250^2 - (h + 30)^2) at
    // the height h; across, it is the cylinder of radius 160 with its axis at x = -160. An
    // apex is 35 mm out along the cylinder normal at an arc length of 90 mm, the right
    // breast (L1) on the -z side.
    auto fallBack = [](double h) { return 250.0 - std::sqrt(250.0 * 250.0 - (h + 30.0) * (h + 30.0)); };
    const double a = 90.0 / 160.0;
    const glm::dvec3 apexRight((160.0 + 35.0) * std::cos(a) - 160.0 - fallBack(0.0), 0.0, -(160.0 + 35.0) * std::sin(a));
    EXPECT_NEAR(f.landmarks[1].x, apexRight.x, 1e-3);
    EXPECT_NEAR(f.landmarks[1].y, 0.0, 1e-6);
    EXPECT_NEAR(f.landmarks[1].z, apexRight.z, 1e-3);
    EXPECT_NEAR(f.landmarks[2].x, apexRight.x, 1e-3);
    EXPECT_NEAR(f.landmarks[2].z, -apexRight.z, 1e-3);
    // L0 on the midline, 110 mm above the apexes (y points down).
    EXPECT_NEAR(f.landmarks[0].x, -fallBack(110.0), 1e-3);
    EXPECT_NEAR(f.landmarks[0].y, -110.0, 1e-6);
    EXPECT_NEAR(f.landmarks[0].z, 0.0, 1e-6);
    // L3 and L4 lie on the bare torso 70 mm below the apexes, L3 on the right (-z).
    for (int k : {3, 4}) {
        EXPECT_NEAR(f.landmarks[k].y, 70.0, 1e-6) << k;
        EXPECT_NEAR(f.landmarks[k].x, 160.0 * std::cos(a) - 160.0 - fallBack(-70.0), 1e-3) << k;
        EXPECT_NEAR(f.landmarks[k].z, (k == 3 ? -160.0 : 160.0) * std::sin(a), 1e-3) << k;
    }
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(m.fmi[k], f.landmarkVerts[k]);
        const FaceItem& face = m.faces[m.fmiFace[k]];
        EXPECT_EQ(face.a, f.landmarkVerts[k]) << k;
    }
    // The apexes are the front-most vertices (x) of the scan, and the breasts are round:
    // 10 mm from an apex across the grid the surface lies 60 - sqrt(60^2 - d^2) behind it
    // (d the distance from the apex in the y-z plane), here on the apex's own row and column.
    for (size_t v = 1; v < m.verts.size(); ++v)
        if (int(v) != f.landmarkVerts[1] && int(v) != f.landmarkVerts[2])
            ASSERT_LT(m.verts[v].vert.x, f.landmarks[1].x) << "vertex " << v;
    for (const glm::ivec2 step : {glm::ivec2(0, 5), glm::ivec2(0, -5), glm::ivec2(5, 0), glm::ivec2(-5, 0)}) {
        const glm::vec3 p = m.verts[size_t(chestfix::gridVertex(45 + step.x, 75 + step.y))].vert;
        const double d = std::hypot(p.y - f.landmarks[1].y, p.z - f.landmarks[1].z);
        EXPECT_NEAR(f.landmarks[1].x - p.x, 60.0 - std::sqrt(3600.0 - d * d), 1e-3) << step.x << "," << step.y;
    }
    // Vertex normals point out of the body: forward on the front line of the midline, to
    // the subject's left at L4 and to the right at L3 (the cylinder normal there has
    // |z| = sin(90/160) = 0.53).
    EXPECT_GT(m.verts[chestfix::gridVertex(90, 60)].norm.x, 0.999f);
    EXPECT_GT(m.verts[size_t(f.landmarkVerts[4])].norm.z, 0.5f);
    EXPECT_LT(m.verts[size_t(f.landmarkVerts[3])].norm.z, -0.5f);
}

// The body frame of the fixture as written, without the rebuild: its lateral axis is +z,
// its vertical axis points down along y and its depth axis forward along x (within half a
// degree), as on the program's own scans.
TEST(ChestFixture, DepthAxisIsXAsOnTheScans) {
    const chestfix::ChestFixture f = chestfix::makeChestFixture();
    ScopedBodyType chest(2);
    glm::mat3 frame(0.0f);
    f.mesh->calBodyCsys(frame);
    EXPECT_GT(frame[0].z, 0.99999f) << "lateral";
    EXPECT_GT(frame[1].y, 0.99996f) << "vertical";
    EXPECT_GT(frame[2].x, 0.99996f) << "depth";
}

TEST(ChestFixture, ModelFileCarriesTheChestLandmarks) {
    QTemporaryDir dir;
    ASSERT_TRUE(chestfix::writeChestFixture(dir.filePath("chest")));
    for (const char* suffix : {".kiq", ".jpg", ".obj", ".mtl", ".json"})
        EXPECT_TRUE(QFileInfo(dir.filePath(QString("chest") + suffix)).size() > 0) << suffix;
    const chestfix::ChestFixture f = chestfix::makeChestFixture();
    ScopedBodyType chest(2);
    MeshOperationCls loaded;
    ASSERT_TRUE(loaded.loadDtStream(str(dir.filePath("chest.kiq"))));
    EXPECT_EQ(loaded.cFmi, (std::vector<int>(f.landmarkVerts.begin(), f.landmarkVerts.end())));
    for (int slot = 5; slot <= 10; ++slot) EXPECT_GT(loaded.fmi[slot], 0) << slot;
    // The body frame: x from L3 to L4 (towards the subject's left), z to the front, and the
    // breasts are the most prominent landmarks along z.
    const glm::vec3 L3 = loaded.verts[loaded.fmi[3]].vert, L4 = loaded.verts[loaded.fmi[4]].vert;
    EXPECT_GT(glm::dot(glm::normalize(L4 - L3), loaded.getCsysX()), 0.99f);
    const int prominent = chestProminentIndex(chestProminentCandidates(loaded), loaded.getCsysZ());
    EXPECT_TRUE(prominent == 1 || prominent == 2) << prominent;

    ASSERT_TRUE(chestfix::writeChestFixture(dir.filePath("bare"), {false}));
    MeshOperationCls bare;
    ASSERT_TRUE(bare.loadDtStream(str(dir.filePath("bare.kiq"))));
    EXPECT_TRUE(bare.cFmi.empty());
}

// ---------------------------------------------------------------- landmarks

TEST(ChestLandmarks, ProminentIndexStartsAtZeroAndKeepsTies) {
    struct Case {
        std::vector<glm::vec3> points;
        int expected;
    };
    const glm::vec3 d(0.0f, 0.0f, 1.0f);
    const Case cases[] = {
        {{{0, 0, -1}, {0, 0, -2}, {0, 0, -0.5f}, {0, 0, -3}, {0, 0, -1}, {0, 0, -9}}, 0},  // all behind
        {{{0, 0, -1}, {0, 0, 5}, {0, 0, 7}, {0, 0, 1}, {0, 0, 1}, {0, 0, 2}}, 2},
        {{{0, 0, 3}, {0, 0, 3}, {0, 0, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 0},          // tie keeps 0
        {{{0, 0, 0}, {0, 0, 4}, {0, 0, 4}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 1},          // tie keeps 1
        {{{9, 9, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0.5f}}, 5},       // slot 5 counts
    };
    for (const Case& c : cases) EXPECT_EQ(chestProminentIndex(c.points, d), c.expected);
}

TEST(ChestLandmarks, Prompts) {
    EXPECT_EQ(chestPlacementPrompt(0), QString());
    EXPECT_EQ(chestPlacementPrompt(1), QString::fromUtf8("            请按照指示\n用鼠标左键选取第二个关键点..."));
    EXPECT_EQ(chestPlacementPrompt(2), QString::fromUtf8("            请按照指示\n用鼠标左键选取第三个关键点..."));
    EXPECT_EQ(chestPlacementPrompt(3), QString::fromUtf8("            请按照指示\n用鼠标左键选取第四个关键点..."));
    EXPECT_EQ(chestPlacementPrompt(4), QString::fromUtf8("            请按照指示\n用鼠标左键选取第五个关键点..."));
    EXPECT_EQ(chestPlacementPrompt(5), QString::fromUtf8("    关键点选取完毕\n         如需重选\n请点击开始定点按钮"));
    EXPECT_EQ(chestPlacementPrompt(6), QString());
}

// A scan without chest landmarks gets the five clicked vertices in fmi 0..4, cFmi and
// cFmiBackup (sized to five), its bounding-box extremes and the body frame of them.
TEST(ChestLandmarks, PlacementWritesAScanWithoutLandmarks) {
    ScopedBodyType chest(2);
    QTemporaryDir dir;
    ASSERT_TRUE(chestfix::writeChestFixture(dir.filePath("bare"), {false}));
    MeshOperationCls m;
    ASSERT_TRUE(m.loadDtStream(str(dir.filePath("bare.kiq"))));
    ASSERT_TRUE(m.cFmi.empty());
    const chestfix::ChestFixture f = chestfix::makeChestFixture();
    const std::vector<unsigned> marks(f.landmarkVerts.begin(), f.landmarkVerts.end());
    ASSERT_TRUE(chestWritePlacement(m, marks));
    const std::vector<int> expected(f.landmarkVerts.begin(), f.landmarkVerts.end());
    EXPECT_EQ(std::vector<int>(m.fmi.begin(), m.fmi.begin() + 5), expected);
    EXPECT_EQ(m.cFmi, expected);
    EXPECT_EQ(m.cFmiBackup, expected);
    for (int slot = 5; slot <= 10; ++slot) EXPECT_GT(m.fmi[slot], 0) << slot;
    // Slot 7 is the lowest vertex along model y after the turn into the body frame.
    float minY = 1e9f;
    for (size_t v = 1; v < m.verts.size(); ++v) minY = std::min(minY, m.verts[v].vert.y);
    EXPECT_FLOAT_EQ(m.verts[m.fmi[7]].vert.y, minY);
    const glm::vec3 L3 = m.verts[m.fmi[3]].vert, L4 = m.verts[m.fmi[4]].vert;
    EXPECT_GT(glm::dot(glm::normalize(L4 - L3), m.getCsysX()), 0.99f);
    // Bad lists change nothing.
    const std::vector<int> before(m.fmi.begin(), m.fmi.end());
    EXPECT_FALSE(chestWritePlacement(m, {1, 2, 3, 4}));
    EXPECT_FALSE(chestWritePlacement(m, {1, 2, 3, 4, static_cast<unsigned>(m.verts.size())}));
    EXPECT_FALSE(chestWritePlacement(m, {0, 2, 3, 4, 5}));
    EXPECT_EQ(m.fmi, before);
}

// ---------------------------------------------------------------- presets

TEST(ChestPresets, PlansFollowTheModelFrame) {
    const glm::mat3 frame(glm::vec3(0, 0, 1), glm::vec3(0, 1, 0), glm::vec3(-1, 0, 0));
    const ChestPresetPlan up = chestPresetPlan(ChestPreset::Up, frame);
    EXPECT_EQ(up.radius, 180);
    EXPECT_FALSE(up.meanNormal);
    EXPECT_EQ(up.direction0, glm::vec3(0, -1, 0));
    EXPECT_EQ(up.direction1, glm::vec3(0, -1, 0));
    const ChestPresetPlan mid = chestPresetPlan(ChestPreset::Mid, frame);
    EXPECT_EQ(mid.radius, 180);
    EXPECT_EQ(mid.direction0, glm::vec3(0, 0, 1));
    EXPECT_EQ(mid.direction1, glm::vec3(0, 0, -1));
    const ChestPresetPlan nipple = chestPresetPlan(ChestPreset::NippleCorrection, frame);
    EXPECT_EQ(nipple.radius, 6);
    EXPECT_TRUE(nipple.meanNormal);
}

// ---------------------------------------------------------------- lift

namespace {
// 81 x 81 vertices 2 mm apart in the x-y plane, centre vertex at the origin.
std::unique_ptr<MeshOperationCls> liftGrid() {
    auto m = meshfix::grid(80, 80, -40.0f, -40.0f);
    for (size_t v = 1; v < m->verts.size(); ++v) m->verts[v].vert *= 2.0f;
    return m;
}
// Ring distance on the grid with the split diagonal (a, b, d), (a, d, c): cells are cut from
// (i, j) to (i + 1, j + 1), so a step (+1, +1) or (-1, -1) is one edge.
int ringDistance(int di, int dj) {
    if ((di >= 0) == (dj >= 0)) return std::max(std::abs(di), std::abs(dj));
    return std::abs(di) + std::abs(dj);
}
}  // namespace

TEST(ChestLift, RingFiveRisesTenAndTheFarSurfaceStays) {
    auto m = liftGrid();
    const int centre = meshfix::gridIndex(80, 40, 40);
    const std::vector<VertItem> before = m->verts;
    const glm::vec3 z(0.0f, 0.0f, 1.0f);
    const ChestLiftResult r = chestLift(*m, centre, z);
    ASSERT_TRUE(r.applied);
    ASSERT_FALSE(r.handles.empty());
    for (int j = 0; j <= 80; ++j)
        for (int i = 0; i <= 80; ++i) {
            const int v = meshfix::gridIndex(80, i, j);
            const int ring = ringDistance(i - 40, j - 40);
            const glm::vec3 moved = m->verts[v].vert - before[v].vert;
            if (ring == 5) {
                EXPECT_NEAR(moved.x, 0.0f, 1e-4) << i << "," << j;
                EXPECT_NEAR(moved.y, 0.0f, 1e-4) << i << "," << j;
                EXPECT_NEAR(moved.z, 10.0f, 1e-4) << i << "," << j;
            } else if (ring > 40) {
                EXPECT_EQ(m->verts[v].vert, before[v].vert) << i << "," << j;
            }
        }
    EXPECT_NEAR(m->verts[centre].vert.z - before[centre].vert.z, 10.0f, 0.5f);
    // Twice lifts twice.
    ASSERT_TRUE(chestLift(*m, centre, z).applied);
    EXPECT_NEAR(m->verts[meshfix::gridIndex(80, 45, 40)].vert.z, 20.0f, 1e-3);
    EXPECT_NEAR(m->verts[centre].vert.z, 20.0f, 1.0f);
}

TEST(ChestLift, UnsetLandmarkLeavesTheSurface) {
    auto m = liftGrid();
    const std::vector<VertItem> before = m->verts;
    testsupport::LogCapture log;
    EXPECT_FALSE(chestLift(*m, 0, glm::vec3(0, 0, 1)).applied);
    EXPECT_TRUE(log.contains("not set"));
    EXPECT_FALSE(chestLift(*m, static_cast<int>(m->verts.size()), glm::vec3(0, 0, 1)).applied);
    for (size_t v = 0; v < before.size(); ++v) EXPECT_EQ(m->verts[v].vert, before[v].vert);
}

// ---------------------------------------------------------------- measures

TEST(ChestMeasures, FrontSetValues) {
    const std::array<glm::vec3, 5> L = {glm::vec3(0, 0, 0), glm::vec3(3, 4, 0), glm::vec3(6, 0, 0),
                                        glm::vec3(1, -5, 2), glm::vec3(7, -6, 3)};
    const ChestMeasureList list = buildChestMeasures(L, glm::mat3(1.0f), L[0]);
    ASSERT_EQ(list.labels.size(), 9u);
    ASSERT_EQ(list.lines.size(), 27u);
    EXPECT_EQ(list.labels[0].text, "5.00");
    EXPECT_EQ(list.labels[1].text, "6.00");
    EXPECT_EQ(list.labels[2].text, "5.00");
    // Straight measures: offset direction (0.1, 0.1, 0.1) with zero offsets.
    EXPECT_EQ(list.lines[2], glm::vec4(0.1f, 0.1f, 0.1f, 1.0f));
    EXPECT_EQ(list.lines[0], glm::vec4(0, 0, 0, 0));
    EXPECT_EQ(list.labels[1].position, glm::vec3(3, 0, 0));
}

TEST(ChestMeasures, SideSetsAreComponentsAcrossTheLateralAxis) {
    struct Case {
        glm::vec3 a, b;  // L2 and L4 (L1 and L3 get the same pair shifted)
    };
    const Case cases[] = {{{10, 20, 30}, {40, -50, 70}}, {{-5, 0, 0}, {5, 3, 4}}, {{0, 0, 0}, {0, -12, 0}}};
    for (const Case& c : cases) {
        const glm::vec3 shift(-90, 0, 0), p0(1, 110, 5);
        const std::array<glm::vec3, 5> L = {p0, c.a + shift, c.a, c.b + shift, c.b};
        const ChestMeasureList list = buildChestMeasures(L, glm::mat3(1.0f), p0);
        const double dy = c.b.y - c.a.y, dz = c.b.z - c.a.z;
        for (int base : {3, 6}) {
            EXPECT_NEAR(list.values[base], std::hypot(dy, dz), 1e-4) << base;
            EXPECT_NEAR(list.values[base + 1], std::abs(dy), 1e-4) << base;
            EXPECT_NEAR(list.values[base + 2], std::abs(dz), 1e-4) << base;
            // Measure 4 lies where z = p0.z - 10, measure 5 where y = p0.y + 100.
            const glm::vec4 a4 = list.lines[3 * (base + 1)], d4 = list.lines[3 * (base + 1) + 2];
            EXPECT_NEAR((glm::vec3(a4) + a4.w * glm::vec3(d4)).z, p0.z - 10.0f, 1e-4);
            const glm::vec4 a5 = list.lines[3 * (base + 2)], d5 = list.lines[3 * (base + 2) + 2];
            EXPECT_NEAR((glm::vec3(a5) + a5.w * glm::vec3(d5)).y, p0.y + 100.0f, 1e-4);
        }
    }
}

TEST(ChestMeasures, LabelTextPositions) {
    std::vector<ChestMeasureLabel> labels = {{{0, 0, 0}, "1.00"}, {{0.5f, -0.5f, 0}, "2.50"}};
    const glm::mat4 I(1.0f);
    EXPECT_EQ(chestLabelText(labels, 0, 2, I, I, 200, 100, 0.0f, true), "100;50;1.00;150;25;2.50;");
    EXPECT_EQ(chestLabelText(labels, 1, 2, I, I, 200, 100, 200.0f, false), "350;25;");
    EXPECT_EQ(chestLabelText(labels, 0, 9, I, I, 200, 100, 0.0f, false), "100;50;150;25;");
}
