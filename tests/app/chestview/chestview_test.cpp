// The chest tools' backend through the undo stack and the program's render scene (a test
// render thread with stand-in renderers) on the synthetic chest scan: the five-click
// landmark placement (prompts, undo and redo, the completion's writes, refused clicks), a
// scan without landmarks, the prominent landmark, the presets' tools, the lift and the
// guarded faults. The view pick is a CPU stand-in: a click hits the face whose first corner
// projects nearest to it in a front projection along the torso's axes (1.5 px per mm).
#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <future>
#include <mutex>

#include "app/undostack/renderthread.h"
#include "command/clipmorphcommand.h"
#include "command/undobackends.h"
#include "handler/analogueplastic.h"
#include "handler/chestcommonbackends.h"
#include "meshes/meshoperationcls.h"
#include "render/renderhubs.h"
#include "render/renderscene/fakerenderers.h"
#include "support/chestfixture.h"
#include "support/testsupport.h"
#include "tools/deformtool.h"

using namespace std::chrono_literals;

namespace {

const QString kPrompt2 = QString::fromUtf8("            请按照指示\n用鼠标左键选取第二个关键点...");
const QString kPrompt3 = QString::fromUtf8("            请按照指示\n用鼠标左键选取第三个关键点...");
const QString kPrompt4 = QString::fromUtf8("            请按照指示\n用鼠标左键选取第四个关键点...");
const QString kPrompt5 = QString::fromUtf8("            请按照指示\n用鼠标左键选取第五个关键点...");
const QString kDone = QString::fromUtf8("    关键点选取完毕\n         如需重选\n请点击开始定点按钮");

class ChestView : public ::testing::Test {
protected:
    void SetUp() override {
        meshHooks().bodyType = [] { return 2; };
        scene = getRenderHubs();
        scene->setWaitLimits({std::chrono::milliseconds(20000), std::chrono::milliseconds(20000)});
        ASSERT_TRUE(chestfix::writeChestFixture(dir.filePath("chest")));
        ASSERT_TRUE(chestfix::writeChestFixture(dir.filePath("bare"), {false}));
        load("chest");
        scene->setModelSource({[this] { return model.get(); }, [] { return nullptr; }, {}});
        render = std::make_unique<TestRenderThread>([this] { return makeFakeRenderers(calls); });
        ASSERT_TRUE(render->ready()) << "no 4.5 core context (run under Xvfb with QT_QPA_PLATFORM=xcb)";
        getUndoBackends()->clear();
        chest = getChestCommon();
        chest->clearMarkPts();

        ChestServices& s = chestServices();
        saved = s;
        s = ChestServices{};
        s.currentModel = [this] { return model.get(); };
        s.secondModel = [] { return nullptr; };
        s.pickFace = [this](unsigned x, unsigned y) { return cpuPick(x, y); };
        s.pushCommand = [](ClipMorphCommand* c) { return getUndoBackends()->push(c); };
        s.drawPoints = [this](const std::vector<glm::vec3>& p, MeshOperationCls*, const glm::vec4& colour) {
            std::lock_guard<std::mutex> lock(mutex);
            drawn.push_back({p, colour});
        };
        s.clearOverlay = [] {};
        s.bindModel = [this](MeshOperationCls*) {
            std::lock_guard<std::mutex> lock(mutex);
            ++binds;
        };
        s.addRenderTask = [this](std::function<void()> task) { scene->addTask(std::move(task)); };
        s.requestRedraw = [] {};
        s.enableToolPanel = [this](bool on) {
            std::lock_guard<std::mutex> lock(mutex);
            toolPanel.push_back(on);
        };
        tips = QObject::connect(chest, &ChestCommonBackends::sendString2Tips, chest, [this](const QString& t) {
            std::lock_guard<std::mutex> lock(mutex);
            prompts.push_back(t);
        }, Qt::DirectConnection);
        restored = QObject::connect(chest, &ChestCommonBackends::gMouseModeRestored, chest, [this] {
            std::lock_guard<std::mutex> lock(mutex);
            ++mouseRestored;
        }, Qt::DirectConnection);
    }
    void TearDown() override {
        QObject::disconnect(tips);
        QObject::disconnect(restored);
        getUndoBackends()->clear();
        getAnaloguePlastic()->clear();
        render.reset();
        ClipMorphCommand::purgeDisposed();
        chest->clearMarkPts();
        chestServices() = saved;
        scene->setModelSource({[] { return nullptr; }, [] { return nullptr; }, {}});
        meshHooks() = MeshHooks{};
    }
    void load(const char* name) {
        auto m = std::make_unique<MeshOperationCls>();
        ASSERT_TRUE(m->loadDtStream(QFile::encodeName(dir.filePath(QString(name) + ".kiq")).toStdString()));
        m->setViewMode(1);
        if (render) render->pause(true);
        model = std::move(m);
        if (render) render->pause(false);
    }
    // Front projection of a model point (device pixels, y down) along the torso's own axes
    // (from grid vertices: across at mid height, up the midline), which a scan without
    // landmarks has in whatever pose its reading gave it.
    glm::vec2 screenOf(const glm::vec3& p) const {
        auto at = [this](int c, int r) { return model->verts[size_t(chestfix::gridVertex(c, r))].vert; };
        const glm::vec3 across = glm::normalize(at(180, 75) - at(0, 75));
        const glm::vec3 up = glm::normalize(at(90, 150) - at(90, 0));
        return {400.0f + 1.5f * glm::dot(across, p), 300.0f - 1.5f * glm::dot(up, p)};
    }
    float cpuPick(unsigned x, unsigned y) const {
        float best = 2.0f;
        int face = -1;
        for (size_t f = 1; f < model->faces.size(); ++f) {
            const glm::vec2 s = screenOf(model->verts[size_t(model->faces[f].a)].vert);
            const float d = glm::distance(s, glm::vec2(float(x), float(y)));
            if (d < best) best = d, face = int(f);
        }
        return float(face);
    }
    bool click(int vertex) {
        const glm::vec2 s = screenOf(model->verts[size_t(vertex)].vert);
        const bool ok = chest->addKeyPoint(uint(std::lround(s.x)), uint(std::lround(s.y)));
        settle();
        return ok;
    }
    void settle() { ASSERT_TRUE(scene->waitIdle(60000ms)); }
    QString lastPrompt() {
        std::lock_guard<std::mutex> lock(mutex);
        return prompts.empty() ? QString() : prompts.back();
    }
    size_t lastDrawnCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return drawn.empty() ? 0 : drawn.back().first.size();
    }

    QTemporaryDir dir;
    renderHubs* scene = nullptr;
    ChestCommonBackends* chest = nullptr;
    std::unique_ptr<MeshOperationCls> model;
    CallLog calls;
    std::unique_ptr<TestRenderThread> render;
    ChestServices saved;
    QMetaObject::Connection tips, restored;
    std::mutex mutex;
    std::vector<QString> prompts;
    std::vector<std::pair<std::vector<glm::vec3>, glm::vec4>> drawn;
    std::vector<bool> toolPanel;
    int binds = 0;
    int mouseRestored = 0;
};

}  // namespace

TEST_F(ChestView, FiveClicksPromptUndoRedoAndComplete) {
    const chestfix::ChestFixture f = chestfix::makeChestFixture();
    const std::array<int, 5>& L = f.landmarkVerts;
    ASSERT_TRUE(click(L[0]));
    EXPECT_EQ(lastPrompt(), kPrompt2);
    ASSERT_TRUE(click(L[1]));
    EXPECT_EQ(lastPrompt(), kPrompt3);
    ASSERT_TRUE(click(L[2]));
    EXPECT_EQ(lastPrompt(), kPrompt4);
    EXPECT_EQ(chest->markPtsCopy(), (std::vector<uint32_t>{uint32_t(L[0]), uint32_t(L[1]), uint32_t(L[2])}));
    EXPECT_EQ(lastDrawnCount(), 3u);

    // Undo after the third click: two points drawn, the third landmark asked for again.
    getUndoBackends()->undo();
    settle();
    EXPECT_EQ(chest->markCount(), 2);
    EXPECT_EQ(lastDrawnCount(), 2u);
    EXPECT_EQ(lastPrompt(), kPrompt3);
    getUndoBackends()->redo();
    settle();
    EXPECT_EQ(chest->markCount(), 3);
    EXPECT_EQ(lastPrompt(), kPrompt4);

    ASSERT_TRUE(click(L[3]));
    EXPECT_EQ(lastPrompt(), kPrompt5);
    ASSERT_TRUE(click(L[4]));
    {
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_GE(prompts.size(), 2u);
        EXPECT_EQ(prompts.back(), kDone);
        EXPECT_EQ(mouseRestored, 1);
        EXPECT_EQ(toolPanel, std::vector<bool>{true});
        EXPECT_GE(binds, 1);
        // The completion draws the five landmarks again in the completion colour.
        EXPECT_EQ(drawn.back().first.size(), 5u);
        EXPECT_NEAR(drawn.back().second.b, 195.0f / 255.0f, 1e-6f);
    }
    const std::vector<int> expected(L.begin(), L.end());
    EXPECT_EQ(std::vector<int>(model->fmi.begin(), model->fmi.begin() + 5), expected);
    EXPECT_EQ(model->cFmi, expected);
    EXPECT_EQ(model->cFmiBackup, expected);
    for (int slot = 5; slot <= 10; ++slot) EXPECT_GT(model->fmi[size_t(slot)], 0) << slot;
    EXPECT_EQ(model->modelMatrix, model->baseMatrix) << "front view";
    EXPECT_TRUE(chest->confirmCCFmiStatus());

    // A sixth click and a click on the background are refused.
    EXPECT_FALSE(click(L[0]));
    chest->clearMarkPts();
    EXPECT_FALSE(chest->addKeyPoint(5, 5));
    EXPECT_EQ(chest->markCount(), 0);
}

TEST_F(ChestView, AScanWithoutChestLandmarksGetsThem) {
    load("bare");
    ASSERT_TRUE(model->cFmi.empty());
    EXPECT_FALSE(chest->confirmCCFmiStatus());
    const chestfix::ChestFixture f = chestfix::makeChestFixture();
    // The bare scan keeps the generator's vertex numbering.
    for (int v : f.landmarkVerts) ASSERT_TRUE(click(v));
    EXPECT_EQ(lastPrompt(), kDone);
    const std::vector<int> expected(f.landmarkVerts.begin(), f.landmarkVerts.end());
    EXPECT_EQ(std::vector<int>(model->fmi.begin(), model->fmi.begin() + 5), expected);
    EXPECT_EQ(model->cFmi, expected);
    EXPECT_EQ(model->cFmiBackup, expected);
    EXPECT_TRUE(chest->confirmCCFmiStatus());
    // The body frame now follows the landmarks: x from landmark 3 to 4.
    const glm::vec3 d = glm::normalize(model->verts[size_t(model->fmi[4])].vert - model->verts[size_t(model->fmi[3])].vert);
    EXPECT_GT(glm::dot(d, model->getCsysX()), 0.99f);
}

TEST_F(ChestView, ProminentMarkIsABreastApexAndZeroWhenAllLieBehind) {
    const int i = chest->chestSelectProminentMark();
    EXPECT_TRUE(i == 1 || i == 2) << i;
    // Every landmark slot behind the origin along the depth axis: 0.
    const glm::vec3 z = model->getCsysZ();
    for (VertItem& v : model->verts) v.vert -= (glm::dot(z, v.vert) + 500.0f) * z;
    EXPECT_EQ(chest->chestSelectProminentMark(), 0);
}

TEST_F(ChestView, PresetsBuildTwoToolsAtTheBreasts) {
    AnaloguePlastic* plastic = getAnaloguePlastic();
    const glm::vec3 Y = model->getCsysY(), X = model->getCsysX();
    struct Case {
        void (ChestCommonBackends::*preset)();
        int radius;
        bool meanNormal;
        glm::vec3 d0, d1;
    };
    const Case cases[] = {
        {&ChestCommonBackends::chestUpDeformationReady, 180, false, -Y, -Y},
        {&ChestCommonBackends::chestMidDeformationReady, 180, false, X, -X},
        {&ChestCommonBackends::nippleCorrectionDeformationReady, 6, true, {}, {}},
    };
    for (const Case& c : cases) {
        for (int twice = 0; twice < 2; ++twice) (chest->*c.preset)();
        settle();
        ASSERT_EQ(plastic->tools.size(), 2u);
        EXPECT_EQ(plastic->toolValues, (std::vector<float>{1.0f, 1.0f}));
        for (int k = 0; k < 2; ++k) {
            const DeformTool* t = plastic->tools[size_t(k)];
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(int(t->seedVertex), model->fmi[size_t(k + 1)]);
            EXPECT_EQ(t->radius, c.radius);
            EXPECT_EQ(t->directionSet, !c.meanNormal);
            if (!c.meanNormal) {
                const glm::vec3 d = k == 0 ? c.d0 : c.d1;
                EXPECT_NEAR(glm::dot(t->direction, d), 1.0f, 1e-5f) << k;
            } else {
                // The mean normal of a small region at an apex points out of the breast.
                const glm::vec3 n = model->verts[t->seedVertex].norm;
                EXPECT_GT(glm::dot(t->direction, n), 0.95f) << k;
            }
        }
    }
    // The side choice keeps tool 0 (右) or tool 1 (左).
    plastic->isLeftOrRightOperate(1);
    EXPECT_EQ(plastic->tools[0]->value, 1.0f);
    EXPECT_EQ(plastic->tools[1]->value, 0.0f);
    plastic->isLeftOrRightOperate(2);
    EXPECT_EQ(plastic->tools[0]->value, 0.0f);
    EXPECT_EQ(plastic->tools[1]->value, 1.0f);
}

TEST_F(ChestView, PresetsAndLiftRefuseAnUnsetLandmark) {
    load("bare");
    AnaloguePlastic* plastic = getAnaloguePlastic();
    plastic->clear();
    const std::vector<VertItem> before = model->verts;
    testsupport::LogCapture log;
    chest->chestUpDeformationReady();
    EXPECT_TRUE(plastic->tools.empty());
    EXPECT_TRUE(log.contains("chestUpDeformationReady refused"));
    chest->applyarap();
    settle();
    EXPECT_TRUE(log.contains("chest lift refused"));
    for (size_t v = 0; v < before.size(); ++v) ASSERT_EQ(model->verts[v].vert, before[v].vert) << v;
}

TEST_F(ChestView, LiftRaisesTheSurfaceAroundLandmarkOne) {
    const std::vector<VertItem> before = model->verts;
    const glm::vec3 z = model->getCsysZ();
    const int seed = model->fmi[1];
    const int bindsBefore = binds;
    chest->applyarap();
    settle();
    EXPECT_NEAR(glm::dot(model->verts[size_t(seed)].vert - before[size_t(seed)].vert, z), 10.0f, 0.5f);
    // Landmark 2 lies 90 edges away: untouched.
    const int other = model->fmi[2];
    EXPECT_EQ(model->verts[size_t(other)].vert, before[size_t(other)].vert);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_GT(binds, bindsBefore) << "the lifted model is bound again on the render thread";
}

// markPts entries past the model's vertices are never read: the step draws the valid ones
// and a completion with such an entry leaves the model as it was.
TEST_F(ChestView, LandmarkEntriesOutsideTheModelAreNotRead) {
    const chestfix::ChestFixture f = chestfix::makeChestFixture();
    const std::vector<int> fmiBefore = model->fmi;
    for (int k = 0; k < 4; ++k) ASSERT_TRUE(click(f.landmarkVerts[size_t(k)]));
    testsupport::LogCapture log;
    ASSERT_TRUE(render != nullptr);
    std::promise<void> done;
    scene->addTask([this, &done] {
        chest->runPlacementStep(CommandApply, uint32_t(model->verts.size() + 1000));
        done.set_value();
    });
    ASSERT_EQ(done.get_future().wait_for(60s), std::future_status::ready);
    EXPECT_EQ(chest->markCount(), 5);
    EXPECT_EQ(lastDrawnCount(), 4u);
    EXPECT_TRUE(log.contains("is not a vertex of a face of the model"));
    EXPECT_EQ(model->fmi, fmiBefore);
}
