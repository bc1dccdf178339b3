// Simulation edits through a model file: a face-part edit (style 0) at the chin and a magic-hand
// drag on the cheek of the example head, each made part of the model when its simulation ends,
// then the model saved as ".kiq" and read back as a new mesh. The reloaded surface is the one
// the view showed (the render thread's vertex buffer), up to the rigid motion of the rebuild
// that puts a loaded head into its body frame.
#include <QCoreApplication>
#include <QOpenGLFunctions_4_5_Core>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <memory>

#include "core/io/examplemodel.h"
#include "support/scenemodeltest.h"
#include "core/simulation/deformtool.h"
#include "support/scopedbodytype.h"

using namespace std::chrono_literals;
using glm::vec3;

namespace {

class ReloadSyncTest : public SceneModelTest {
protected:
    void SetUp() override {
        // The example head, once through a model file: a head of the program's own in its
        // body frame, as the program holds it after opening.
        ExampleHeadParams params;
        params.latitudeRings = 120;
        params.longitudeSegments = 160;
        params.textureWidth = 64;
        params.textureHeight = 32;
        ExampleHead head = makeExampleHead(params);
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(head.mesh->saveDtStream(dir.filePath("start.kiq").toStdString()));
        ASSERT_TRUE(model.loadDtStream(dir.filePath("start.kiq").toStdString()));
        ASSERT_TRUE(startScene());
        plastic = getAnaloguePlastic();
        plastic->clear();
    }
    void TearDown() override {
        if (plastic) {
            if (plastic->currentCommand) plastic->deformateAction(0.0f, true, 0);
            settle();
            plastic->clear();
            plastic->moves.clear();
            plastic->faces.clear();
        }
        SceneModelTest::TearDown();
    }
    // One tool of `value` along the region's mean normal, radius 25, at `seed`.
    void selectAround(int seed, float value) {
        plastic->clear();
        plastic->tools.push_back(
            new DeformTool(uint32_t(seed), 25, value, vec3(1.0f), DeformTool::kPickRegion, &model));
        plastic->prepareToolsSelection(5);
        settle();
    }

    QTemporaryDir dir;
    AnaloguePlastic* plastic = nullptr;
    ScopedBodyType faceScan{1};
};

// Vertices moved by more than `by` between `a` and `b`.
std::vector<size_t> movedBetween(const std::vector<VertItem>& a, const std::vector<VertItem>& b, float by) {
    std::vector<size_t> out;
    for (size_t v = 1; v < a.size() && v < b.size(); ++v)
        if (glm::distance(a[v].vert, b[v].vert) > by) out.push_back(v);
    return out;
}

}  // namespace

TEST_F(ReloadSyncTest, FacePartAndMagicHandEditsComeBackFromTheModelFile) {
    ASSERT_GE(model.fmi.size(), size_t(kFmiCount));
    const int chin = model.fmi[8];
    const int cheek = model.fmi[2];
    ASSERT_GT(chin, 0);
    ASSERT_GT(cheek, 0);

    // The chin out (style 0, as the Face panel's slider), kept when its panel closes.
    selectAround(chin, 20.0f);
    plastic->deformateAction(1.0f, true, 0);
    settle();
    plastic->vertsSynchronization();
    // The magic hand on the cheek: a drag of 50 pixels to the screen's right, in steps (about
    // 1 mm at the cheek).
    selectAround(cheek, 20.0f);
    for (int k = 0; k < 5; ++k) plastic->magicHandAction(10, 0);
    plastic->magicHandAction(0, 0, true);
    settle();
    plastic->vertsSynchronization();

    const std::vector<VertItem> seen = shown();
    ASSERT_EQ(seen.size(), model.verts.size());
    const std::vector<size_t> chinMoved = movedBetween(original, seen, 0.05f);
    ASSERT_FALSE(chinMoved.empty()) << "the edits show";
    EXPECT_GT(glm::distance(original[size_t(chin)].vert, seen[size_t(chin)].vert), 0.5f) << "the chin moved";
    EXPECT_GT(glm::distance(original[size_t(cheek)].vert, seen[size_t(cheek)].vert), 0.5f) << "the cheek moved";

    const std::string path = dir.filePath("edited.kiq").toStdString();
    ASSERT_TRUE(model.saveDtStream(path));
    MeshOperationCls reloaded;
    ASSERT_TRUE(reloaded.loadDtStream(path));
    ASSERT_EQ(reloaded.verts.size(), seen.size());

    // Anchors away from both edits (extreme vertices along the axes that neither edit
    // moved): their distances to a vertex fix its place whatever rigid motion the rebuild made.
    std::vector<size_t> anchors;
    for (int axis = 0; axis < 3; ++axis) {
        size_t lo = 1, hi = 1;
        for (size_t v = 1; v < seen.size(); ++v) {
            if (seen[v].vert[axis] < seen[lo].vert[axis]) lo = v;
            if (seen[v].vert[axis] > seen[hi].vert[axis]) hi = v;
        }
        for (size_t a : {lo, hi})
            if (glm::distance(original[a].vert, seen[a].vert) < 1e-6f &&
                std::find(anchors.begin(), anchors.end(), a) == anchors.end())
                anchors.push_back(a);
    }
    ASSERT_GE(anchors.size(), size_t(4)) << "too few unedited extreme vertices";
    float worst = 0.0f, edit = 0.0f;
    for (size_t v = 1; v < seen.size(); ++v)
        for (size_t a : anchors) {
            const float shownDistance = glm::distance(seen[v].vert, seen[a].vert);
            worst = std::max(worst, std::abs(glm::distance(reloaded.verts[v].vert, reloaded.verts[a].vert) - shownDistance));
            edit = std::max(edit, std::abs(glm::distance(original[v].vert, original[a].vert) - shownDistance));
        }
    EXPECT_LT(worst, 2e-3f) << "the reloaded surface is the one shown";
    EXPECT_GT(edit, 0.5f) << "and the one shown is not the surface before the edits";
}
