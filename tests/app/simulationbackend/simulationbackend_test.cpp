// The procedure simulation backend on a flat grid through the program's undo stack and render
// scene: the selection it uploads, the slider drag (previews, release, undo), the commit of
// the last edit into the model and a builder whose seed is missing.
#include <QCoreApplication>
#include <QOpenGLFunctions_4_5_Core>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <future>
#include <memory>

#include "core/io/modelstream.h"
#include "support/meshfixtures.h"
#include "support/scenemodeltest.h"
#include "core/simulation/deformtool.h"

using namespace std::chrono_literals;
using glm::vec3;

namespace {

constexpr int kN = 40;  // grid cells per side, x and y from -20 to 20
int gridIndex(int i, int j) { return 1 + (j + kN / 2) * (kN + 1) + (i + kN / 2); }

void buildGrid(MeshOperationCls& m) { meshfix::fillGrid(m, kN, kN, -kN / 2, -kN / 2); }

// The Gaussian of the selection at normalised distance c, value 1.
double gauss(double c) { return std::exp(-c * c / 0.08) / (0.2 * std::sqrt(2.0 * 3.14159265358979)) / 20.0; }

class SimulationBackendTest : public SceneModelTest {
protected:
    void SetUp() override {
        buildGrid(model);
        ASSERT_TRUE(startScene());
        plastic = getAnaloguePlastic();
        plastic->clear();
    }
    void TearDown() override {
        if (plastic) {
            if (plastic->currentCommand) plastic->deformateAction(0.0f, true, 0);
            plastic->clear();
            plastic->moves.clear();
            plastic->faces.clear();
        }
        SceneModelTest::TearDown();
    }
    // One tool of value 1 pushing along +z with radius 10 at the grid centre.
    void selectCentre() {
        plastic->clear();
        plastic->tools.push_back(
            new DeformTool(uint32_t(gridIndex(0, 0)), 10, 1.0f, vec3(0, 0, 1), DeformTool::kPickRegion, &model));
        plastic->prepareToolsSelection(5);
        settle();
    }
    // Shown positions equal original + value x Gaussian(distance / 10) along z.
    void expectLifted(const std::vector<VertItem>& s, double value, const char* what) {
        for (int j = -15; j <= 15; ++j)
            for (int i = -15; i <= 15; ++i) {
                const double r = std::hypot(double(i), double(j));
                const double dz = r < 10.0 ? value * gauss(r / 10.0) : 0.0;
                const size_t v = size_t(gridIndex(i, j));
                ASSERT_NEAR(s[v].vert.z, dz, 1e-6) << what << " at " << i << "," << j;
                ASSERT_EQ(s[v].vert.x, original[v].vert.x) << what;
                ASSERT_EQ(s[v].vert.y, original[v].vert.y) << what;
            }
    }

    AnaloguePlastic* plastic = nullptr;
};

TEST_F(SimulationBackendTest, SelectionMarksSeedsAndUploadsTheTint) {
    selectCentre();
    EXPECT_EQ(model.simFmi, (std::vector<int>{gridIndex(0, 0)}));
    const auto s = shown();
    EXPECT_FLOAT_EQ(s[size_t(gridIndex(0, 0))].color_weight, 1.0f);
    EXPECT_NEAR(s[size_t(gridIndex(5, 0))].color_weight, gauss(0.5) / gauss(0.0), 1e-5);
    EXPECT_EQ(s[size_t(gridIndex(12, 0))].color_weight, 0.0f);
    // Faces: every face with a corner within the radius.
    EXPECT_FALSE(plastic->faces.empty());
    for (int f : plastic->faces) {
        bool touches = false;
        for (int k = 0; k < 3; ++k) touches |= glm::length(model.verts[size_t(model.faces[size_t(f)][k])].vert) < 10.0f;
        EXPECT_TRUE(touches) << f;
    }
}

TEST_F(SimulationBackendTest, DragPreviewsThenOneCommandAndUndoBitForBit) {
    selectCentre();
    // Another style without a command does nothing.
    plastic->deformateAction(30.0f, false, 2);
    EXPECT_EQ(plastic->currentCommand, nullptr);
    EXPECT_EQ(stack->undoStack.count(), 0);
    const std::vector<VertItem> before = shown();
    for (float v : {0.2f, 0.5f, 1.0f}) {
        plastic->deformateAction(v, false, 0);
        settle();
        expectLifted(shown(), v, "preview");
        EXPECT_NE(plastic->currentCommand, nullptr);
        EXPECT_EQ(stack->undoStack.count(), 0) << "previews push nothing";
    }
    plastic->deformateAction(1.0f, true, 0);
    settle();
    EXPECT_EQ(plastic->currentCommand, nullptr);
    EXPECT_EQ(stack->undoStack.count(), 1);
    expectLifted(shown(), 1.0, "released");
    // The model's own records are untouched until the commit.
    for (size_t v = 0; v < model.verts.size(); ++v) ASSERT_EQ(model.verts[v].vert, original[v].vert);
    stack->undo();
    settle();
    const std::vector<VertItem> after = shown();
    ASSERT_EQ(after.size(), before.size());
    for (size_t v = 0; v < after.size(); ++v)
        ASSERT_EQ(std::memcmp(&after[v].vert, &before[v].vert, sizeof(vec3)), 0) << "vertex " << v;
}

TEST_F(SimulationBackendTest, ReleaseWithoutPreviewIsOneCommand) {
    selectCentre();
    plastic->deformateAction(-2.0f, true, 0);
    settle();
    EXPECT_EQ(plastic->currentCommand, nullptr);
    EXPECT_EQ(stack->undoStack.count(), 1);
    expectLifted(shown(), -2.0, "released");
    // A second drag starts from the model's unchanged records: absolute, not added.
    plastic->deformateAction(3.0f, true, 3);
    settle();
    EXPECT_EQ(stack->undoStack.count(), 2);
    const auto s = shown();
    EXPECT_NEAR(s[size_t(gridIndex(0, 0))].vert.z, 3.0f * 0.05f, 1e-6) << "direction style";
    EXPECT_NEAR(s[size_t(gridIndex(4, 3))].vert.z, 3.0f * 0.05f, 1e-6);
}

TEST_F(SimulationBackendTest, CommitKeepsFacePartAndFreeHandEditsThroughSaveAndReload) {
    selectCentre();
    plastic->deformateAction(1.0f, true, 0);
    settle();
    plastic->vertsSynchronization();
    expectLifted(model.verts, 1.0, "committed face part");
    // A free-hand edit moves the model itself; the commit must not put the surface before it back.
    const std::vector<VertItem> committed = model.verts;
    auto* hand = AnaloguePlastic::newFaceCommand(plastic->moves, plastic->faces, 0.0f, faceCommand::MagicHand);
    hand->setMoveDirection(100.0f, 0.0f, 0.0f);
    ASSERT_TRUE(stack->push(hand));
    settle();
    plastic->vertsSynchronization();
    const size_t c = size_t(gridIndex(0, 0));
    EXPECT_NEAR(model.verts[c].vert.x, committed[c].vert.x + gauss(0.0), 1e-6) << "magic hand kept";
    EXPECT_NEAR(model.verts[c].vert.z, committed[c].vert.z, 1e-6);
    // Saved and read back, both edits are there.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("grid.kiq").toStdString();
    // The model file needs landmark slots and one UV-slot selector per face.
    model.fmi.assign(kFmiCount, 1);
    model.fmiFace.assign(kFmiCount, 1);
    model.fmiUV.assign(kFmiCount, glm::vec2(0.0f));
    model.uvSelectors.resize(model.faces.size());
    ASSERT_TRUE(model.saveDtStream(path));
    // The vertex records as the file holds them (a load re-centres the mesh afterwards).
    ModelStreamContent back;
    std::string error;
    ASSERT_TRUE(readModelStream(path, back, error)) << error;
    ASSERT_EQ(back.verts.size(), model.verts.size());
    EXPECT_NEAR(back.verts[c].vert.x, committed[c].vert.x + gauss(0.0), 1e-5);
    EXPECT_NEAR(back.verts[c].vert.z, gauss(0.0), 1e-5);
    // After undoing everything there is no applied command: nothing is copied.
    stack->undo();
    stack->undo();
    settle();
    const std::vector<VertItem> now = model.verts;
    plastic->vertsSynchronization();
    for (size_t v = 0; v < now.size(); ++v) ASSERT_EQ(model.verts[v].vert, now[v].vert);
}

TEST_F(SimulationBackendTest, SideChoiceRebuildsTheMoves) {
    plastic->clear();
    plastic->tools.push_back(new DeformTool(uint32_t(gridIndex(-10, 0)), 5, 0.5f, vec3(0, 0, 1), 5, &model));
    plastic->tools.push_back(new DeformTool(uint32_t(gridIndex(10, 0)), 5, 0.5f, vec3(0, 0, 1), 5, &model));
    plastic->toolValues = {0.5f, 0.5f};
    plastic->prepareToolsSelection(5);
    settle();
    auto zAt = [&](int i) {
        for (const glm::vec4& e : plastic->moves)
            if (int(e.x) == gridIndex(i, 0)) return double(e.w);
        return 0.0;
    };
    plastic->isLeftOrRightOperate(1);
    EXPECT_NEAR(zAt(-10), 0.5 * gauss(0.0), 1e-7);
    EXPECT_EQ(zAt(10), 0.0);
    EXPECT_EQ(model.verts[size_t(gridIndex(10, 0))].color_weight, 0.0f);
    plastic->isLeftOrRightOperate(2);
    EXPECT_EQ(zAt(-10), 0.0);
    EXPECT_NEAR(zAt(10), 0.5 * gauss(0.0), 1e-7);
    plastic->isLeftOrRightOperate(0);
    EXPECT_NEAR(zAt(-10), 0.5 * gauss(0.0), 1e-7);
    EXPECT_NEAR(zAt(10), 0.5 * gauss(0.0), 1e-7);
}

TEST_F(SimulationBackendTest, AMissingSeedBuildsNothingAndClearsTheMarks) {
    selectCentre();
    ASSERT_FALSE(model.simFmi.empty());
    // The grid has no landmarks: the chin's seed search has nothing to start from.
    model.fmi.assign(kFmiCount, 0);
    EXPECT_FALSE(plastic->runFaceBuilder("chinDeformateReady"));
    EXPECT_TRUE(plastic->tools.empty());
    EXPECT_TRUE(plastic->moves.empty());
    EXPECT_TRUE(model.simFmi.empty());
    settle();
    for (const VertItem& v : shown()) ASSERT_EQ(v.color_weight, 0.0f);
    // With no tools a drag moves nothing.
    plastic->deformateAction(5.0f, true, 0);
    settle();
    const auto s = shown();
    for (size_t v = 0; v < model.verts.size(); ++v) ASSERT_EQ(s[v].vert, original[v].vert);
}

}  // namespace
