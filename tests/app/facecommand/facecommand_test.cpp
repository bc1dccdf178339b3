// The face morph command through the undo stack and the program's render scene, on a grid
// model whose vertex storage buffer the test makes and reads back: what is shown (the
// buffer), what the model holds, the edited-face list, the reported volume, and the mended
// undo/redo/sync behaviour of the free-hand and injection styles.
#include <QCoreApplication>
#include <QOpenGLFunctions_4_5_Core>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <set>

#include "app/simulation/analogueplastic.h"
#include "support/scenemodeltest.h"

using namespace std::chrono_literals;
using glm::vec3;
using glm::vec4;

namespace {

constexpr int kN = 10;  // grid cells per side
int gridIndex(int i, int j) { return 1 + j * (kN + 1) + i; }

// A (kN + 1)^2 grid of unit cells in the x-y plane, normals +z, plus one vertex on no face
// (the last one); vertex 0 and face 0 are the placeholders.
void buildGrid(MeshOperationCls& m) {
    m.verts.assign(1, VertItem{});
    for (int j = 0; j <= kN; ++j)
        for (int i = 0; i <= kN; ++i) {
            VertItem v;
            v.vert = vec3(float(i), float(j), 0.0f);
            m.verts.push_back(v);
        }
    VertItem lonely;
    lonely.vert = vec3(50, 50, 0);
    lonely.norm = vec3(0, 0, 1);
    m.verts.push_back(lonely);
    m.faces.assign(1, FaceItem{});
    for (int j = 0; j < kN; ++j)
        for (int i = 0; i < kN; ++i) {
            const int a = gridIndex(i, j), b = a + 1, c = a + kN + 1, d = c + 1;
            m.faces.push_back(FaceItem{a, b, d, int(m.faces.size())});
            m.faces.push_back(FaceItem{a, d, c, int(m.faces.size())});
        }
    m.buildVertFaces();
    m.buildVertNeighbors();
    m.updateVertNormals();
}

// The faces of the cells [i0, i1) x [j0, j1) and the vertices they use.
struct Patch {
    std::vector<int> faces;
    std::set<int> verts;
    double area = 0.0;
};
Patch patch(const MeshOperationCls& m, int i0, int i1, int j0, int j1) {
    Patch p;
    for (int j = j0; j < j1; ++j)
        for (int i = i0; i < i1; ++i) {
            const int cell = j * kN + i;
            for (int f : {1 + 2 * cell, 2 + 2 * cell}) {
                p.faces.push_back(f);
                for (int k = 0; k < 3; ++k) p.verts.insert(m.faces[size_t(f)][k]);
                p.area += 0.5;
            }
        }
    return p;
}
std::vector<vec4> movesOf(const std::set<int>& verts, const vec3& d) {
    std::vector<vec4> out;
    for (int v : verts) out.emplace_back(float(v), d.x, d.y, d.z);
    return out;
}

void expectVecNear(const vec3& a, const vec3& b, const char* what, float tol = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

class FaceCommandTest : public SceneModelTest {
protected:
    void SetUp() override {
        buildGrid(model);
        ASSERT_TRUE(startScene());
    }
    void TearDown() override {
        if (stack) stack->clear();
        model.textureUpload = nullptr;
        SceneModelTest::TearDown();
    }
    std::vector<float> takeVolumes() { return panelVolumes.take(); }

    PanelVolumes panelVolumes;
};

TEST_F(FaceCommandTest, FacePartMovesOnlyTheShownList) {
    const int v = gridIndex(4, 4);
    model.regionVerts = {7, 8, 9};
    auto* c = AnaloguePlastic::newFaceCommand({vec4(float(v), 0, 2, 0)}, {11, 12, 13, 14}, 0.5f, faceCommand::FacePart);
    c->reshow();
    settle();
    expectVecNear(shown()[size_t(v)].vert, original[size_t(v)].vert + vec3(0, 1, 0), "preview");
    ASSERT_TRUE(stack->push(c));
    settle();
    expectVecNear(shown()[size_t(v)].vert, original[size_t(v)].vert + vec3(0, 1, 0), "applied, shown");
    expectVecNear(model.verts[size_t(v)].vert, original[size_t(v)].vert, "applied, model");
    EXPECT_EQ(model.regionVerts, (std::vector<int>{7, 8, 9, 11, 12, 13, 14}));
    // The procedure backend's commit makes it the model's.
    EXPECT_TRUE(syncCommandVertices(dynamic_cast<faceCommand*>(stack->lastCommand())));
    expectVecNear(model.verts[size_t(v)].vert, original[size_t(v)].vert + vec3(0, 1, 0), "synchronised");
}

TEST_F(FaceCommandTest, DirectionStyleMovesAFixedDistance) {
    const int v = gridIndex(2, 7), w = gridIndex(3, 7);
    ASSERT_TRUE(stack->push(AnaloguePlastic::newFaceCommand({vec4(float(v), 0, 0, 5), vec4(float(w), 0, 0, 0)}, {}, 10.0f,
                                            faceCommand::Direction)));
    settle();
    const auto s = shown();
    expectVecNear(s[size_t(v)].vert, original[size_t(v)].vert + vec3(0, 0, 0.5f), "moved");
    expectVecNear(s[size_t(w)].vert, original[size_t(w)].vert, "D = 0 stays");
}

TEST_F(FaceCommandTest, UndoShortensTheEditedFaceListByTheFaceCount) {
    model.regionVerts = {3, 4};
    const Patch p = patch(model, 2, 5, 2, 4);
    ASSERT_TRUE(stack->push(AnaloguePlastic::newFaceCommand(movesOf(p.verts, vec3(0, 0, 1)), p.faces, 1.0f, faceCommand::FacePart)));
    ASSERT_TRUE(stack->push(AnaloguePlastic::newFaceCommand(movesOf(p.verts, vec3(0, 0, 1)), {40, 41, 42}, 1.0f, faceCommand::FacePart)));
    settle();
    ASSERT_EQ(model.regionVerts.size(), 2 + p.faces.size() + 3);
    stack->undo();
    settle();
    EXPECT_EQ(model.regionVerts.size(), 2 + p.faces.size());
    stack->undo();
    settle();
    EXPECT_EQ(model.regionVerts, (std::vector<int>{3, 4}));
    // Shown again: the model's own (unchanged) surface.
    const auto s = shown();
    for (int v : p.verts) expectVecNear(s[size_t(v)].vert, original[size_t(v)].vert, "after undo");
}

TEST_F(FaceCommandTest, PreVolumeOfALiftedPatch) {
    const Patch p = patch(model, 3, 7, 2, 5);
    struct Case {
        int style;
        float value;
        vec3 d;
        double expected;  // ml
    };
    const Case cases[] = {
        {faceCommand::FacePart, 0.5f, vec3(0, 0, 2), 0.5 * 2 * p.area / 1000},
        {faceCommand::FacePart, 3.0f, vec3(0, 0, -0.7f), 3 * 0.7 * p.area / 1000},
        {faceCommand::Direction, 20.0f, vec3(0, 0, 9), 20 * 0.05 * p.area / 1000},
        // The injection reports the volume between the surface before and after it.
        {faceCommand::InjectTexture, 0.5f, vec3(0, 0, 2), 0.5 * 2 * p.area / 1000},
    };
    for (const Case& c : cases) {
        stack->clear();
        takeVolumes();
        ASSERT_TRUE(stack->push(AnaloguePlastic::newFaceCommand(movesOf(p.verts, c.d), p.faces, c.value, c.style)));
        settle();
        const auto got = takeVolumes();
        ASSERT_EQ(got.size(), 1u) << "style " << c.style;
        EXPECT_NEAR(got[0], c.expected, 1e-4 * c.expected) << "style " << c.style;
        stack->undo();
        settle();
    }
}

TEST_F(FaceCommandTest, InjectionMovesTheModelAndUndoRestoresSurfaceAndTexture) {
    model.texture = QImage(8, 8, QImage::Format_RGB32);
    model.texture.fill(Qt::red);
    std::vector<QImage> uploads;
    model.textureUpload = [&](QImage img) { uploads.push_back(img); };
    const int v = gridIndex(5, 5);
    ASSERT_TRUE(stack->push(AnaloguePlastic::newFaceCommand({vec4(float(v), 0, 0, 4)}, {1, 2}, 0.25f, faceCommand::InjectTexture)));
    settle();
    // No injection record: no texture upload on apply. The model itself moved.
    EXPECT_TRUE(uploads.empty());
    expectVecNear(model.verts[size_t(v)].vert, original[size_t(v)].vert + vec3(0, 0, 1), "model");
    expectVecNear(shown()[size_t(v)].vert, original[size_t(v)].vert + vec3(0, 0, 1), "shown");
    model.texture.fill(Qt::blue);  // as a texture upload would
    stack->undo();
    settle();
    expectVecNear(model.verts[size_t(v)].vert, original[size_t(v)].vert, "model after undo");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].pixelColor(3, 3), QColor(Qt::red));
    // Syncing keeps the model's own (current) list.
    stack->redo();
    settle();
    EXPECT_TRUE(syncCommandVertices(dynamic_cast<faceCommand*>(stack->lastCommand())));
    expectVecNear(model.verts[size_t(v)].vert, original[size_t(v)].vert + vec3(0, 0, 1), "synchronised");
    model.textureUpload = nullptr;
}

TEST_F(FaceCommandTest, MagicHandDragUndoAndRedo) {
    const int v = gridIndex(6, 3), zero = gridIndex(7, 3);
    // |D| = 5: each step of (10, 0, 0) moves by 0.5.
    auto* c = AnaloguePlastic::newFaceCommand({vec4(float(v), 3, 4, 0), vec4(float(zero), 0, 0, 0)}, {5, 6}, 1.0f,
                              faceCommand::MagicHand);
    for (int step = 0; step < 3; ++step) {
        c->setMoveDirection(10, 0, 0);
        c->reshow();
        settle();
    }
    c->setMoveDirection(0, 0, 0);  // the release
    ASSERT_TRUE(stack->push(c));
    settle();
    const vec3 reached = original[size_t(v)].vert + vec3(1.5f, 0, 0);
    expectVecNear(model.verts[size_t(v)].vert, reached, "after the drag");
    expectVecNear(shown()[size_t(v)].vert, reached, "shown after the drag");
    expectVecNear(model.verts[size_t(zero)].vert, original[size_t(zero)].vert, "D = 0 stays");
    // Undo restores every step of the drag.
    stack->undo();
    settle();
    expectVecNear(model.verts[size_t(v)].vert, original[size_t(v)].vert, "undo");
    expectVecNear(shown()[size_t(v)].vert, original[size_t(v)].vert, "shown after undo");
    // Redo brings the whole drag back.
    stack->redo();
    settle();
    expectVecNear(model.verts[size_t(v)].vert, reached, "redo");
    expectVecNear(shown()[size_t(v)].vert, reached, "shown after redo");
    // The commit keeps the dragged surface in the model.
    EXPECT_TRUE(syncCommandVertices(dynamic_cast<faceCommand*>(stack->lastCommand())));
    expectVecNear(model.verts[size_t(v)].vert, reached, "synchronised");
}

TEST_F(FaceCommandTest, PersonalityHandLeavesVerticesWithoutNeighbours) {
    const int v = gridIndex(1, 1);
    const int lonely = int(model.verts.size()) - 1;
    auto* c = AnaloguePlastic::newFaceCommand({vec4(float(v), 0, 0, 2), vec4(float(lonely), 0, 0, 2)}, {}, 1.0f,
                              faceCommand::PersonalityHand);
    c->setMoveDirection(0, 0, 50);
    c->reshow();
    settle();
    c->setMoveDirection(0, 0, 0);
    ASSERT_TRUE(stack->push(c));
    settle();
    expectVecNear(model.verts[size_t(v)].vert, original[size_t(v)].vert + vec3(0, 0, 1), "moved");
    expectVecNear(model.verts[size_t(lonely)].vert, original[size_t(lonely)].vert, "no neighbours");
    stack->undo();
    stack->redo();
    settle();
    expectVecNear(model.verts[size_t(v)].vert, original[size_t(v)].vert + vec3(0, 0, 1), "redo");
}

TEST_F(FaceCommandTest, NormalsOfTheShownListFollowTheMove) {
    // Every vertex lifted by z = y / 2: the shown normals are those of that plane.
    std::vector<vec4> moves;
    for (int j = 0; j <= kN; ++j)
        for (int i = 0; i <= kN; ++i) moves.emplace_back(float(gridIndex(i, j)), 0, 0, 0.5f * float(j));
    ASSERT_TRUE(stack->push(AnaloguePlastic::newFaceCommand(moves, {}, 1.0f, faceCommand::FacePart)));
    settle();
    const vec3 expected = glm::normalize(vec3(0, -0.5f, 1));
    const auto s = shown();
    for (int v : {gridIndex(0, 0), gridIndex(5, 5), gridIndex(10, 10)}) expectVecNear(s[size_t(v)].norm, expected, "normal");
    expectVecNear(model.verts[size_t(gridIndex(5, 5))].norm, vec3(0, 0, 1), "model normal");
}

}  // namespace
