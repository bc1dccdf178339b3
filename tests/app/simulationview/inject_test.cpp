// The injection and free-hand modes of the procedure simulation on a flat grid, through the
// program's undo stack and render scene: the pick (the view's pick replaced by a table of
// screen points), the radius steps, the view zoom factor, a target volume applied as one
// edit, the magic and personality hands and their undo.
#include <QCoreApplication>
#include <QOpenGLFunctions_4_5_Core>
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <map>
#include <memory>
#include <mutex>

#include "app/wiring/facadeservices.h"
#include "render/scene/camera.h"
#include "support/meshfixtures.h"
#include "support/scenemodeltest.h"
#include "support/scopedtable.h"
#include "support/testsupport.h"
#include "core/simulation/deformtool.h"

using namespace std::chrono_literals;
using glm::vec3;

namespace {

constexpr int kN = 60;  // grid cells per side, x and y from -30 to 30
int gridIndex(int i, int j) { return 1 + (j + kN / 2) * (kN + 1) + (i + kN / 2); }
// The face whose first corner is vertex (i, j): the first triangle of the cell above-right.
int faceAt(int i, int j) { return 1 + 2 * ((j + kN / 2) * kN + (i + kN / 2)); }

void buildGrid(MeshOperationCls& m) { meshfix::fillGrid(m, kN, kN, -kN / 2, -kN / 2); }

// The Gaussian of the selection at normalised distance c for a tool of value 20.
double weight20(double c) { return 20.0 * std::exp(-c * c / 0.08) / (0.2 * std::sqrt(2.0 * 3.14159265358979)) / 20.0; }

class InjectTest : public SceneModelTest {
protected:
    void SetUp() override {
        buildGrid(model);
        ASSERT_TRUE(startScene());
        plastic = getAnaloguePlastic();
        plastic->clear();
        plastic->injectRadius = 20.0f;
        // Screen point (100 + i, 100 + j) hits the face starting at grid vertex (i, j); the rest
        // of the view is background.
        facadeServices().pickPoints = [](const std::vector<glm::ivec2>& points) {
            FacadePickAnswer a;
            a.answered = true;
            for (const glm::ivec2& p : points) {
                const int i = p.x - 100, j = p.y - 100;
                const bool on = std::abs(i) < kN / 2 && std::abs(j) < kN / 2;
                a.ids.push_back(on ? float(faceAt(i, j)) : -1.0f);
                a.points.push_back(on ? vec3(float(i), float(j), 0.0f) : vec3(0.0f));
            }
            return a;
        };
    }
    void TearDown() override {
        if (plastic) {
            if (plastic->currentCommand) plastic->magicHandAction(0, 0, true);
            settle();
            plastic->clear();
            plastic->moves.clear();
            plastic->faces.clear();
            plastic->injectRadius = 20.0f;
            plastic->setSelectionFaces({});
        }
        SceneModelTest::TearDown();
    }
    std::vector<float> takeVolumes() { return panelVolumes.take(); }
    void expectPositionsOriginal(const char* what) {
        for (size_t v = 1; v < model.verts.size(); ++v)
            ASSERT_EQ(model.verts[v].vert, original[v].vert) << what << " at vertex " << v;
    }

    AnaloguePlastic* plastic = nullptr;
    ScopedTable<FacadeServices> savedFacade{facadeServices()};
    PanelVolumes panelVolumes;
};

}  // namespace

TEST_F(InjectTest, RadiusStepsAreClamped) {
    struct Case {
        float radius;
        double scale;
        float expected;
    };
    for (const Case& c : {Case{20, 1, 22}, Case{58, 1, 60}, Case{10.5f, -1, 10}, Case{22, -1, 20}}) {
        plastic->injectRadius = c.radius;
        plastic->setInjectRadius(c.scale);
        EXPECT_NEAR(plastic->getInjectRadius(), c.expected, 1e-4) << c.radius << " scale " << c.scale;
    }
}

TEST_F(InjectTest, ModelScaleFollowsTheZoom) {
    Camera* camera = getCamera();
    ASSERT_NE(camera, nullptr);
    const bool wasOrth = camera->isOrth;
    camera->isOrth = false;
    model.zoomScale = 2.0;
    EXPECT_NEAR(plastic->getModelScale(), 0.9090909, 1e-7);
    model.zoomScale = 0.5;
    EXPECT_NEAR(plastic->getModelScale(), std::sqrt(1.1), 1e-9);
    camera->isOrth = true;
    model.zoomScale = 2.0;
    EXPECT_NEAR(plastic->getModelScale(), 0.5, 1e-12);
    camera->isOrth = wasOrth;
    model.zoomScale = 1.0;
}

TEST_F(InjectTest, PickOnTheBackgroundChangesNothing) {
    plastic->oneKeyDeformationToolReady();
    ASSERT_EQ(plastic->tools.size(), 1u);
    const uint32_t seedBefore = plastic->tools[0]->seedVertex;
    EXPECT_FALSE(plastic->upDateInjectDeformateMode(10, 10, 30));
    EXPECT_FALSE(plastic->upDateMagicDeformateMode(10, 10, 30));
    EXPECT_EQ(plastic->tools[0]->seedVertex, seedBefore);
    EXPECT_EQ(plastic->getInjectRadius(), 20.0);
}

TEST_F(InjectTest, PickAfterClearSeedsTheToolAndTheFirstMark) {
    plastic->oneKeyDeformationToolReady();
    plastic->clear();  // the marks are empty now; the pick still records its seed
    ASSERT_TRUE(plastic->upDateInjectDeformateMode(103, 98, 12));
    const int seed = gridIndex(3, -2);
    ASSERT_EQ(plastic->tools.size(), 1u);
    EXPECT_EQ(int(plastic->tools[0]->seedVertex), seed);
    EXPECT_EQ(plastic->tools[0]->radius, 12);
    ASSERT_FALSE(model.simFmi.empty());
    EXPECT_EQ(model.simFmi[0], seed);
    // The selection: every vertex closer than 12 to the seed, pushed along the grid normal.
    int inside = 0;
    for (int j = -kN / 2; j <= kN / 2; ++j)
        for (int i = -kN / 2; i <= kN / 2; ++i) inside += std::hypot(i - 3.0, j + 2.0) < 12.0;
    EXPECT_EQ(int(plastic->moves.size()), inside);
    // Large values keep a larger radius.
    plastic->injectRadius = 20000.0f;
    ASSERT_TRUE(plastic->upDateMagicDeformateMode(100, 100, 10000));
    EXPECT_EQ(plastic->getInjectRadius(), 20000.0);
    plastic->injectRadius = 20.0f;
}

TEST_F(InjectTest, TargetVolumeIsSweptByOneEdit) {
    plastic->oneKeyDeformationToolReady();
    ASSERT_TRUE(plastic->upDateInjectDeformateMode(100, 100, 20));
    const int seed = gridIndex(0, 0);
    // V1: the region's faces as truncated prisms, area x mean height per unit of strength.
    std::vector<double> w(model.verts.size(), 0.0);
    for (int j = -kN / 2; j <= kN / 2; ++j)
        for (int i = -kN / 2; i <= kN / 2; ++i) {
            const double r = std::hypot(double(i), double(j));
            if (r < 20.0) w[size_t(gridIndex(i, j))] = weight20(r / 20.0);
        }
    double v1 = 0.0;
    for (size_t f = 1; f < model.faces.size(); ++f) {
        const FaceItem& face = model.faces[f];
        v1 += 0.5 * (w[size_t(face.a)] + w[size_t(face.b)] + w[size_t(face.c)]) / 3.0;
    }
    const double e = plastic->volumeDichotomies(0.5);
    EXPECT_LE(std::abs(e * v1 - 500.0), 0.005) << "strength " << e << ", V1 " << v1;
    EXPECT_DOUBLE_EQ(plastic->volumeDichotomies(-0.5), -e);

    takeVolumes();
    plastic->deformateAction(float(e), true, 0);
    settle();
    const std::vector<float> shownVolumes = takeVolumes();
    ASSERT_FALSE(shownVolumes.empty());
    EXPECT_NEAR(shownVolumes.back(), 0.5, 1e-4);
    EXPECT_NEAR(shown()[size_t(seed)].vert.z, e * weight20(0.0), 1e-4);
    EXPECT_EQ(stack->lastCommand() != nullptr, true);
}

// The render thread measures an injection after the GUI has pushed it. An undo that comes
// first leaves a measure of an undone edit on its way to the panel (which drops it): the
// measure names its injection, and the stack knows that one as undone until it is redone.
TEST_F(InjectTest, AMeasureArrivingAfterItsUndoNamesAnUndoneEdit) {
    plastic->oneKeyDeformationToolReady();
    ASSERT_TRUE(plastic->upDateInjectDeformateMode(100, 100, 20));
    std::mutex mutex;
    std::vector<qulonglong> measured;
    const QMetaObject::Connection link = QObject::connect(
        plastic, &AnaloguePlastic::calculatePreVolumeforUI, plastic,
        [&](float, qulonglong edit) {
            std::lock_guard<std::mutex> lock(mutex);
            measured.push_back(edit);
        },
        Qt::DirectConnection);
    plastic->deformateAction(float(plastic->volumeDichotomies(0.5)), true, 0);
    QUndoCommand* injection = stack->lastCommand();
    ASSERT_NE(injection, nullptr);
    const qulonglong tag = undoBackends::editTag(injection);
    EXPECT_FALSE(stack->isUndone(tag)) << "applied";
    stack->undo();
    settle();
    QObject::disconnect(link);
    {
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_FALSE(measured.empty());
        EXPECT_EQ(measured.front(), tag) << "the measure names another edit";
    }
    EXPECT_TRUE(stack->isUndone(tag)) << "undone";
    stack->redo();
    settle();
    EXPECT_FALSE(stack->isUndone(tag)) << "redone";
    // Tags the stack does not hold: nothing, or a gesture not pushed yet.
    EXPECT_FALSE(stack->isUndone(undoBackends::editTag(nullptr)));
    EXPECT_FALSE(stack->isUndone(tag + 8));
}

TEST_F(InjectTest, TargetsThatCannotBeMetGiveZero) {
    plastic->oneKeyDeformationToolReady();
    ASSERT_TRUE(plastic->upDateInjectDeformateMode(100, 100, 20));
    EXPECT_EQ(plastic->volumeDichotomies(0.0), 0.0);
    EXPECT_EQ(plastic->volumeDichotomies(0.000004), 0.0);
    EXPECT_EQ(plastic->volumeDichotomies(1000.0), 0.0);  // about 200 ml at strength 1000
    plastic->moves.clear();
    plastic->faces.clear();
    EXPECT_EQ(plastic->volumeDichotomies(0.5), 0.0);
}

TEST_F(InjectTest, MagicHandStepsAddUpAndUndoRestores) {
    plastic->oneKeyDeformationToolReady();
    ASSERT_TRUE(plastic->upDateMagicDeformateMode(100, 100, 40));
    EXPECT_EQ(plastic->getInjectRadius(), 40.0);
    const int seed = gridIndex(0, 0);
    const vec3 viewX = model.getViewXDir();
    ASSERT_NEAR(glm::length(viewX), 1.0f, 1e-5f);
    const int before = stack->undoStack.count();
    for (int k = 0; k < 5; ++k) plastic->magicHandAction(10, 0);
    plastic->magicHandAction(0, 0, true);
    settle();
    EXPECT_EQ(stack->undoStack.count(), before + 1);
    // Each step moves a vertex by |D| x 10 / 100 along the screen's right direction.
    for (const auto& [i, j] : std::vector<std::pair<int, int>>{{0, 0}, {5, 0}, {3, -4}, {-10, 7}, {25, 25}}) {
        const double r = std::hypot(double(i), double(j));
        const double d = r < 40.0 ? weight20(r / 40.0) : 0.0;
        const size_t v = size_t(gridIndex(i, j));
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(model.verts[v].vert[k], original[v].vert[k] + 0.5 * d * viewX[k], 1e-5) << i << "," << j;
    }
    EXPECT_NEAR(model.verts[size_t(seed)].vert.x - original[size_t(seed)].vert.x, 0.5 * weight20(0.0), 1e-5);
    ASSERT_TRUE(stack->canUndo());
    stack->undo();
    settle();
    expectPositionsOriginal("after undo");
}

TEST_F(InjectTest, ReleaseWithoutDragPushesAnEditThatMovesNothing) {
    plastic->oneKeyDeformationToolReady();
    ASSERT_TRUE(plastic->upDateMagicDeformateMode(100, 100, 40));
    const int before = stack->undoStack.count();
    plastic->magicHandAction(0, 0, true);
    settle();
    EXPECT_EQ(stack->undoStack.count(), before + 1);
    EXPECT_EQ(plastic->currentCommand, nullptr);
    expectPositionsOriginal("zero move");
}

TEST_F(InjectTest, PersonalityHandMovesThePaintedRegionAndFadesOut) {
    // Painted: the four cells around the centre.
    std::vector<glm::ivec4> painted;
    for (int j = -1; j <= 0; ++j)
        for (int i = -1; i <= 0; ++i)
            for (int f : {faceAt(i, j), faceAt(i, j) + 1}) {
                const FaceItem& face = model.faces[size_t(f)];
                painted.emplace_back(face.a, face.b, face.c, f);
            }
    plastic->setSelectionFaces(painted);
    plastic->personalityHandInit();
    ASSERT_EQ(plastic->tools.size(), 1u);
    ASSERT_FALSE(plastic->moves.empty());
    for (int k = 0; k < 4; ++k) plastic->personalityHandAction(0, 5);
    plastic->personalityHandAction(0, 0, true);
    settle();
    const vec3 viewY = model.getViewYDir();
    auto moved = [&](int i, int j) {
        const size_t v = size_t(gridIndex(i, j));
        return glm::dot(model.verts[v].vert - original[v].vert, viewY);
    };
    // The centre (innermost band, full weight) moves by 4 steps x 5 px x |D| / 100; the 15th
    // ring around the painted square still a little, beyond it nothing.
    EXPECT_NEAR(moved(0, 0), 0.2 * weight20(0.0), 1e-5);
    EXPECT_GE(moved(0, 0), moved(1, 0));
    EXPECT_GT(moved(1 + 15, 0), 0.0f);
    EXPECT_EQ(moved(1 + 17, 0), 0.0f);
    EXPECT_EQ(moved(0, -1 - 17), 0.0f);
    ASSERT_TRUE(stack->canUndo());
    stack->undo();
    settle();
    expectPositionsOriginal("after undo");
}

namespace {

// The real head opened through the import route: its model matrix carries the normalising
// scale (250 / height x 0.006, about 1/220) and shows the scan's z axis (the subject's left)
// to the screen's right and its y axis along world y. Every pick answers the face whose first
// corner is the nose tip (the vertex farthest forward, largest x).
class ImportedHeadMagicHandTest : public SceneModelTest {
protected:
    void SetUp() override {
        ORVEX_REQUIRE_SHARED_DATA();
        ASSERT_TRUE(model.loadMeshFromDisc(testsupport::sharedDataDir() + "/head/head_scan.obj"));
        for (size_t v = 2; v < model.verts.size(); ++v)
            if (model.verts[v].vert.x > model.verts[size_t(tip)].vert.x) tip = int(v);
        for (size_t f = 1; f < model.faces.size() && tipFace < 0; ++f)
            if (model.faces[f].a == tip) tipFace = int(f);
        ASSERT_GT(tipFace, 0);
        ASSERT_TRUE(startScene());
        plastic = getAnaloguePlastic();
        plastic->clear();
        plastic->injectRadius = 20.0f;
        facadeServices().pickPoints = [face = tipFace](const std::vector<glm::ivec2>& points) {
            FacadePickAnswer a;
            a.answered = true;
            for (size_t k = 0; k < points.size(); ++k) {
                a.ids.push_back(float(face));
                a.points.push_back(vec3(0.0f));
            }
            return a;
        };
    }
    void TearDown() override {
        if (plastic) {
            if (plastic->currentCommand) plastic->magicHandAction(0, 0, true);
            settle();
            plastic->clear();
            plastic->moves.clear();
            plastic->faces.clear();
            plastic->injectRadius = 20.0f;
        }
        SceneModelTest::TearDown();
    }

    AnaloguePlastic* plastic = nullptr;
    ScopedTable<FacadeServices> savedFacade{facadeServices()};
    int tip = 1;
    int tipFace = -1;
};

}  // namespace

// A 40-pixel drag moves the vertex under the pointer by |D| x 40 / 100 mm along the screen's
// right (or up) direction, as on an unscaled surface: under a millimetre, not the length of a
// head; every other vertex moves the same way, by no more.
TEST_F(ImportedHeadMagicHandTest, FortyPixelDragMovesTheSurfaceInMillimetres) {
    struct Case {
        int dx, dy;
        vec3 screenDirection;  // in the scan axes
    };
    for (const Case& c : {Case{10, 0, vec3(0, 0, 1)}, Case{0, 10, vec3(0, 1, 0)}}) {
        SCOPED_TRACE(testing::Message() << "steps (" << c.dx << ", " << c.dy << ")");
        plastic->oneKeyDeformationToolReady();
        ASSERT_TRUE(plastic->upDateMagicDeformateMode(500, 500, 40));
        const std::vector<VertItem> start = model.verts;
        for (int k = 0; k < 4; ++k) plastic->magicHandAction(c.dx, c.dy);
        plastic->magicHandAction(0, 0, true);
        settle();
        const double seedStep = 0.4 * weight20(0.0);  // about 0.8 mm
        const vec3 seedMove = model.verts[size_t(tip)].vert - start[size_t(tip)].vert;
        EXPECT_NEAR(glm::distance(seedMove, float(seedStep) * c.screenDirection), 0.0f, 1e-3f)
            << "moved (" << seedMove.x << ", " << seedMove.y << ", " << seedMove.z << ")";
        int moved = 0;
        for (size_t v = 1; v < model.verts.size(); ++v) {
            const vec3 d = model.verts[v].vert - start[v].vert;
            if (d == vec3(0.0f)) continue;
            ++moved;
            ASSERT_LE(glm::length(d), seedStep + 1e-3) << "vertex " << v;
            ASSERT_LT(glm::length(glm::cross(d, c.screenDirection)), 1e-4f * (1.0f + glm::length(d))) << "vertex " << v;
        }
        EXPECT_GT(moved, 1);
        stack->undo();
        settle();
        for (size_t v = 1; v < model.verts.size(); ++v)
            ASSERT_EQ(model.verts[v].vert, original[v].vert) << "after undo, vertex " << v;
    }
}
