// The mirrors of "Measuring Point" on the real head imported from head_scan.obj with its
// landmark file, through the morph backend's mirror path (plane from landmark 30, lists
// replaced while frames are held, GL task after it) with a render thread whose renderers
// only record: the left mirror makes the two halves mirror images in the frame the import
// shows, and "no mirror" gives back the imported lists and frame exactly.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <mutex>
#include <thread>

#include "app/undostack/renderthread.h"
#include "app/commands/undobackends.h"
#include "core/records/jsonhubs.h"
#include "app/simulation/morphbackends.h"
#include "app/wiring/viewwiring.h"
#include "core/mesh/meshoperationcls.h"
#include "tests/render/renderscene/fakerenderers.h"
#include "support/headscan.h"

using namespace std::chrono_literals;

namespace {

class MirrorOnTheHead : public ::testing::Test {
protected:
    void SetUp() override {
        ORVEX_REQUIRE_SHARED_DATA();
        ASSERT_TRUE(dir.isValid());
        const QString scan = headscan::stageForImport(dir.path());
        ASSERT_FALSE(scan.isEmpty());
        model = std::make_unique<MeshOperationCls>();
        ASSERT_TRUE(model->loadMeshFromDisc(scan));
        ASSERT_EQ(model->thirdParty, 1);
        ASSERT_GE(model->fmiCoords.size(), 31u);
        installMorphRecordServices();
        hub()->JSM.store(model.get());
        hub()->pointRecordAtModelFile(dir.path() + "/head_scan.kiq");  // no plane stored
        scene = getRenderHubs();
        scene->setWaitLimits({20000ms, 20000ms});
        scene->setModelSource({[this] { return model.get(); }, [] { return nullptr; }, {}});
        render = std::make_unique<TestRenderThread>([this] { return makeFakeRenderers(calls); });
        ASSERT_TRUE(render->ready());
        getUndoBackends()->clear();
        saved = program()->mirrorPlane;
        program()->mirrorPlane = {};
        link = QObject::connect(program(), &morphBackends::mirrorFinish, [this](bool done) {
            std::lock_guard<std::mutex> hold(lock);
            finished.push_back(done);
        });
    }
    void TearDown() override {
        if (!render) return;
        QObject::disconnect(link);
        program()->mirrorPlane = saved;
        getUndoBackends()->clear();
        ASSERT_TRUE(scene->waitIdle(60000ms));
        render.reset();
        scene->setModelSource({[] { return nullptr; }, [] { return nullptr; }, {}});
        hub()->JSM.store(nullptr);
    }
    static jsonHubs* hub() { return jsonHubs::getInstance(); }
    static morphBackends* program() { return getMorphBackends(); }
    size_t finishedCount() {
        std::lock_guard<std::mutex> hold(lock);
        return finished.size();
    }

    QTemporaryDir dir;
    std::unique_ptr<MeshOperationCls> model;
    renderHubs* scene = nullptr;
    CallLog calls;
    std::unique_ptr<TestRenderThread> render;
    morphBackends::PlaneRecord saved;
    std::mutex lock;
    std::vector<bool> finished;  // mirrorFinish, in order (sent from the render thread too)
    QMetaObject::Connection link;
};

}  // namespace

TEST_F(MirrorOnTheHead, LeftMirrorIsSymmetricAndNoneGivesTheImportBack) {
    const std::vector<VertItem> verts = model->verts;
    const std::vector<FaceItem> faces = model->faces;
    const std::vector<UVSelector> uvs = model->uvSelectors;
    const std::vector<int> fmi = model->fmi;
    const std::vector<glm::vec3> coords = model->fmiCoords;
    const glm::mat4 modelMatrix = model->modelMatrix, baseMatrix = model->baseMatrix;
    const glm::mat3 frame = model->model_csys;
    const glm::vec3 tip = model->fmiCoords[30];

    program()->leftMirrors();
    ASSERT_TRUE(waitFor([&] { return finishedCount() >= 2; }));
    // The plane through the nose tip across the lateral axis of the scan (file z, the
    // subject's left; the import keeps the file axes and only moves the vertex mean to 0).
    const glm::vec3 lateral(0.0f, 0.0f, 1.0f);
    EXPECT_LT(glm::distance(program()->mirrorPlane.vert, tip), 1e-3f);
    EXPECT_NEAR(std::abs(glm::dot(program()->mirrorPlane.norm, lateral)), 1.0f, 1e-5f);
    EXPECT_NE(model->faces.size(), faces.size());
    EXPECT_EQ(model->modelMatrix, modelMatrix) << "the view frame of the import stays";
    EXPECT_EQ(model->baseMatrix, baseMatrix);
    // The halves are mirror images: every vertex off the plane has its reflection across it
    // among the vertices of the other side (the seam vertices lie on the plane). Only
    // vertices of true triangles count: the placeholder face and vertex carry no surface.
    std::vector<char> used(model->verts.size(), 0);
    for (const FaceItem& f : model->faces)
        if (f.a != f.b && f.b != f.c && f.a != f.c)
            for (int k = 0; k < 3; ++k) used[size_t(f[k])] = 1;
    std::vector<glm::vec3> left, right;
    for (size_t v = 0; v < model->verts.size(); ++v) {
        if (!used[v]) continue;
        const glm::vec3 p = model->verts[v].vert;
        const float s = glm::dot(p - program()->mirrorPlane.vert, lateral);
        if (s > 1e-3f) left.push_back(p);
        if (s < -1e-3f) right.push_back(p);
    }
    EXPECT_GT(left.size(), 1000u);
    EXPECT_EQ(left.size(), right.size());
    float worst = 0.0f;
    for (const glm::vec3& p : right) {
        const glm::vec3 image = p - 2.0f * glm::dot(p - program()->mirrorPlane.vert, lateral) * lateral;
        float best = 1e30f;
        for (const glm::vec3& q : left) best = std::min(best, glm::distance(image, q));
        worst = std::max(worst, best);
    }
    EXPECT_LT(worst, 1e-3f) << "a vertex without its mirror image (mm)";

    program()->noMirrors();
    ASSERT_TRUE(waitFor([&] { return finishedCount() >= 4; }));
    {
        std::lock_guard<std::mutex> hold(lock);
        EXPECT_EQ(finished, (std::vector<bool>{false, true, false, true}));
    }
    ASSERT_EQ(model->verts.size(), verts.size());
    size_t moved = 0, turned = 0;
    for (size_t v = 0; v < verts.size(); ++v) {
        moved += model->verts[v].vert != verts[v].vert;
        turned += glm::distance(model->verts[v].norm, verts[v].norm) > 1e-6f;
    }
    EXPECT_EQ(moved, 0u) << "vertices not where the import put them";
    EXPECT_EQ(turned, 0u) << "normals differ from the import's";
    EXPECT_TRUE(model->faces == faces);
    EXPECT_TRUE(model->uvSelectors == uvs);
    EXPECT_EQ(model->fmi, fmi);
    ASSERT_EQ(model->fmiCoords.size(), coords.size());
    for (size_t i = 0; i < coords.size(); ++i) EXPECT_LT(glm::distance(model->fmiCoords[i], coords[i]), 1e-5f) << i;
    EXPECT_EQ(model->modelMatrix, modelMatrix);
    EXPECT_EQ(model->baseMatrix, baseMatrix);
    EXPECT_EQ(model->model_csys, frame);
    EXPECT_EQ(model->vertFaces.size(), verts.size());
}
