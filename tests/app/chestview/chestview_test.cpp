// The chest tools' backend through the undo stack and the program's render scene (a test
// render thread with the render layer's renderers) on the synthetic chest scan: the
// five-click landmark placement (prompts, undo and redo, the completion's writes, refused
// clicks), a scan without landmarks, the prominent landmark, the presets' tools, the lift
// and the guarded faults. A click goes through the program's GPU pick (the pick buffer of
// the render thread): it is made at the pixel whose centre lies deepest inside the
// projection of a face whose first corner is the landmark vertex, so the pick must name
// that face for the placement to take the landmark.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "app/undostack/renderthread.h"
#include "app/commands/clipmorphcommand.h"
#include "app/commands/undobackends.h"
#include "app/simulation/analogueplastic.h"
#include "app/chest/chestcommonbackends.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/passes/cliprender.h"
#include "render/scene/drawhubs.h"
#include "render/passes/meshrender.h"
#include "render/passes/pickfbo.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/scene/shaderhubs.h"
#include "support/chestfixture.h"
#include "support/scopedbodytype.h"
#include "support/scopedtable.h"
#include "support/testsupport.h"
#include "core/simulation/deformtool.h"

using namespace std::chrono_literals;

namespace {

const QString kPrompt2 = QString::fromUtf8("            请按照指示\n用鼠标左键选取第二个关键点...");
const QString kPrompt3 = QString::fromUtf8("            请按照指示\n用鼠标左键选取第三个关键点...");
const QString kPrompt4 = QString::fromUtf8("            请按照指示\n用鼠标左键选取第四个关键点...");
const QString kPrompt5 = QString::fromUtf8("            请按照指示\n用鼠标左键选取第五个关键点...");
const QString kDone = QString::fromUtf8("    关键点选取完毕\n         如需重选\n请点击开始定点按钮");

class ChestView : public ::testing::Test {
protected:
    // The two scans are written once for the suite: the tests only read them.
    static void SetUpTestSuite() {
        files = new QTemporaryDir();
        filesWritten = files->isValid() && chestfix::writeChestFixture(files->filePath("chest")) &&
                       chestfix::writeChestFixture(files->filePath("bare"), {false});
    }
    static void TearDownTestSuite() {
        delete files;
        files = nullptr;
    }
    void SetUp() override {
        scene = getRenderHubs();
        scene->setWaitLimits({std::chrono::milliseconds(20000), std::chrono::milliseconds(20000)});
        ASSERT_TRUE(filesWritten) << "the chest scans could not be written";
        scene->setModelSource({[this] { return shown.load(); }, [] { return nullptr; }, {}});
        render = std::make_unique<TestRenderThread>([this] {
            if (!getShaderHubs()->initShaders().ok()) ADD_FAILURE() << "the shader programs did not build";
            return makeSceneRenderers(*scene, programDrawHubs());
        });
        ASSERT_TRUE(render->ready()) << "no 4.5 core context (run under Xvfb with QT_QPA_PLATFORM=xcb)";
        load("chest");
        getUndoBackends()->clear();
        chest = getChestCommon();
        chest->clearMarkPts();

        ChestServices& s = chestServices();
        s = ChestServices{};
        s.currentModel = [this] { return model.get(); };
        s.secondModel = [] { return nullptr; };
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
        // The rest as the program has them: the pick is the render layer's pick buffer.
        installChestServices();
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
        if (render) {
            MeshOperationCls* m = model.get();
            onRenderThread([this, m] {
                shown.store(nullptr);
                if (m) meshRender::releaseModelBuffers(*m);
            });
        }
        render.reset();
        ClipMorphCommand::purgeDisposed();
        chest->clearMarkPts();
        scene->setModelSource({[] { return nullptr; }, [] { return nullptr; }, {}});
    }
    // Runs `work` on the render thread at the start of its next frame (frames run tasks
    // while the scene has a current model) and waits for it.
    bool onRenderThread(std::function<void()> work) {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> ready = done->get_future();
        if (!scene->addTask([work = std::move(work), done] {
                work();
                done->set_value();
            }))
            return false;
        return ready.wait_for(60s) == std::future_status::ready;
    }
    // Reads a scan and shows it: the scan with landmarks in its front view, the one without
    // turned by hand to face the camera (its reading leaves it in whatever pose its default
    // frame gives). The model's GPU objects are made on the render thread.
    void load(const char* name) {
        auto m = std::make_unique<MeshOperationCls>();
        ASSERT_TRUE(m->loadDtStream(QFile::encodeName(files->filePath(QString(name) + ".kiq")).toStdString()));
        m->setViewMode(1);
        if (m->cFmi.empty()) m->modelMatrix = facingMatrix(*m);
        m->transitionPending = 0;  // shown as it is, not turned to over frames
        MeshOperationCls* old = model.get();
        MeshOperationCls* next = m.get();
        // The frame that shows the new model first runs the task that makes its GPU objects.
        render->pause(true);
        shown.store(next);
        loaded.store(false);
        const bool posted = scene->addTask([this, old, next] {
            if (old) meshRender::releaseModelBuffers(*old);
            if (pickFbo* pick = getPickFbo()) pick->resize(kView, kView);
            getMeshRender()->genModelBuffers(*next);
            scene->bindModel(next);
            getClipRender()->clipPass(nullptr, 0, next);
            Camera* c = getCamera();
            c->reset();
            c->setViewport(float(kView), float(kView), 0);
            loaded.store(true);
        });
        render->pause(false);
        ASSERT_TRUE(posted);
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!loaded.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);  // polls; ends once the render thread has run the task
        ASSERT_TRUE(loaded.load()) << "the render thread did not take the model within 60 s";
        render->pause(true);
        model = std::move(m);
        render->pause(false);
    }
    // A model matrix that shows the torso from the front, from its own grid: across at mid
    // height to the right, up the midline, centred on the midline.
    static glm::mat4 facingMatrix(const MeshOperationCls& m) {
        auto at = [&m](int c, int r) { return m.verts[size_t(chestfix::gridVertex(c, r))].vert; };
        const glm::vec3 across = glm::normalize(at(180, 75) - at(0, 75));
        const glm::vec3 up = glm::normalize(at(90, 150) - at(90, 0));
        const glm::vec3 front = glm::normalize(glm::cross(across, up));
        const glm::mat3 toView = glm::transpose(glm::mat3(across, glm::cross(front, across), front));
        glm::mat4 r(toView);
        return glm::scale(glm::mat4(1.0f), glm::vec3(0.004f)) * r * glm::translate(glm::mat4(1.0f), -at(90, 75));
    }
    // The view pixel (column, row as a view position) whose centre lies deepest inside the
    // projection of the first face with `vertex` as its first corner; false when no pixel
    // centre lies well inside it.
    bool pixelOf(int vertex, QPoint& out) {
        size_t face = 0;
        for (size_t f = 1; f < model->faces.size() && face == 0; ++f)
            if (model->faces[f].a == vertex) face = f;
        if (face == 0) return false;
        render->pause(true);
        const glm::mat4 m = getCamera()->getMatrix() * model->modelMatrix;
        render->pause(false);
        glm::vec2 corner[3];
        for (int k = 0; k < 3; ++k) {
            const glm::vec4 clip = m * glm::vec4(model->verts[size_t(model->faces[face][k])].vert, 1.0f);
            corner[k] = (glm::vec2(clip) / clip.w * 0.5f + 0.5f) * float(kView);
        }
        const glm::vec2 centre = (corner[0] + corner[1] + corner[2]) / 3.0f;
        float best = 0.15f;  // smallest barycentric weight of the chosen pixel centre
        bool found = false;
        for (int y = int(centre.y) - 3; y <= int(centre.y) + 3; ++y)
            for (int x = int(centre.x) - 3; x <= int(centre.x) + 3; ++x) {
                const glm::vec2 p(float(x) + 0.5f, float(y) + 0.5f);
                const glm::vec2 e0 = corner[1] - corner[0], e1 = corner[2] - corner[0], q = p - corner[0];
                const float det = e0.x * e1.y - e0.y * e1.x;
                const float u = (q.x * e1.y - q.y * e1.x) / det, v = (e0.x * q.y - e0.y * q.x) / det;
                const float w = std::min({u, v, 1.0f - u - v});
                if (w > best) best = w, found = true, out = QPoint(x, y);
            }
        return found;
    }
    bool click(int vertex) {
        QPoint at;
        EXPECT_TRUE(pixelOf(vertex, at)) << "vertex " << vertex << " has no pixel inside its face";
        const bool ok = chest->addKeyPoint(uint(at.x()), uint(at.y()));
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

    static constexpr int kView = 1000;  // view and pick buffer, pixels (a 2 mm face is 4 px)
    static inline QTemporaryDir* files = nullptr;  // "chest.kiq" with landmarks, "bare.kiq" without
    static inline bool filesWritten = false;
    renderHubs* scene = nullptr;
    ChestCommonBackends* chest = nullptr;
    std::unique_ptr<MeshOperationCls> model;
    std::atomic<MeshOperationCls*> shown{nullptr};  // the scene's current model
    std::atomic<bool> loaded{false};                // its GPU objects are made
    std::unique_ptr<TestRenderThread> render;
    ScopedBodyType chestScan{2};
    ScopedTable<ChestServices> saved{chestServices()};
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
