// The skin backend's vertical measure on the offscreen context: showing installs the
// measure as the mark renderer's overlay; hiding clears the backend's pointer at once and
// leaves the overlay and the tool to one render task; a second hide does nothing; showing
// again replaces the tool; the invokables without a tool answer false.
#include <QOpenGLFunctions_4_5_Core>
#include <gtest/gtest.h>

#include <memory>

#include "app/skin/skinanalysisbackendscls.h"
#include "core/mesh/meshoperationcls.h"
#include "render/objects/distancept2linetool.h"
#include "render/objects/sceneobjectgl.h"
#include "render/scene/drawhubs.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"
#include "tests/render/renderscene/glharness.h"
#include "render/scene/shaderhubs.h"
#include "support/testsupport.h"

class VerticalMeasure : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(glharness::makeCurrent()) << "no 4.5 core context (run under Xvfb with QT_QPA_PLATFORM=xcb)";
        ASSERT_TRUE(getShaderHubs()->initShaders().ok());
        model.fmiCoords.assign(70, glm::vec3(0.0f));
        model.fmiCoords[68] = glm::vec3(0, 60, 10);
        model.fmiCoords[8] = glm::vec3(0, -60, 10);
        model.fmiCoords[30] = glm::vec3(0, 0, 35);
        scene.setModelSource({[this] { return &model; }, [] { return nullptr; }, {}});
        marks = std::make_unique<markRender>(scene, programDrawHubs());
        sceneObjectServices().scene = [this] { return &scene; };
        sceneObjectServices().marks = [this] { return marks.get(); };
    }
    void TearDown() override {
        runFrame();
        sceneObjectServices() = SceneObjectServices();
        marks.reset();
    }
    void runFrame() {
        glharness::Target target(64, 64);
        target.bind();
        scene.renderFrame();
    }

    MeshOperationCls model;
    renderHubs scene;
    std::unique_ptr<markRender> marks;
    SkinAnalysisBackendsCls skin;
};

TEST_F(VerticalMeasure, HideClearsThePointerFirstAndOneTaskRemovesOverlayAndTool) {
    skin.showVerticalMeasure();
    DistancePt2LineTool* tool = skin.verticalMeasureTool();
    ASSERT_NE(tool, nullptr);
    EXPECT_TRUE(tool->pointsReady());
    EXPECT_TRUE(marks->hasOverlay());
    EXPECT_NEAR(skin.verticalMeasureDistance(), 25.0, 1e-4);
    runFrame();

    testsupport::LogCapture log;
    skin.unShowVerticalMeasure();
    EXPECT_EQ(skin.verticalMeasureTool(), nullptr) << "cleared before the task runs";
    EXPECT_TRUE(marks->hasOverlay()) << "the overlay goes with the task";
    const size_t pending = scene.pendingTaskCount();
    EXPECT_EQ(pending, 1u);
    skin.unShowVerticalMeasure();
    EXPECT_EQ(scene.pendingTaskCount(), pending) << "a second hide posts nothing";
    EXPECT_FALSE(skin.spPtSelect(10, 10, false));
    EXPECT_FALSE(skin.releaseActivePt());
    EXPECT_EQ(skin.verticalMeasureDistance(), -1.0);
    runFrame();
    EXPECT_FALSE(marks->hasOverlay());
    EXPECT_EQ(log.lines().filter("vertical measure removed").size(), 1);
}

TEST_F(VerticalMeasure, ShowingAgainReplacesTheToolAndKeepsTheNewOverlay) {
    skin.showVerticalMeasure();
    DistancePt2LineTool* first = skin.verticalMeasureTool();
    runFrame();
    skin.showVerticalMeasure();
    DistancePt2LineTool* second = skin.verticalMeasureTool();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    runFrame();  // deletes the first tool
    EXPECT_TRUE(marks->hasOverlay());
    skin.unShowVerticalMeasure();
    runFrame();
    EXPECT_FALSE(marks->hasOverlay());
}

TEST_F(VerticalMeasure, HideBeforeAnyFrameDeletesToolsWhoseGlTasksNeverRan) {
    skin.showVerticalMeasure();
    skin.unShowVerticalMeasure();
    // The tool's own GL tasks come first and are served; the deletion follows in order.
    runFrame();
    EXPECT_FALSE(marks->hasOverlay());
    EXPECT_EQ(scene.pendingTaskCount(), 0u);
}

TEST_F(VerticalMeasure, PanelTearDownDeletesTheToolOnTheRenderThread) {
    skin.showVerticalMeasure();
    runFrame();
    ASSERT_NE(skin.verticalMeasureTool(), nullptr);
    testsupport::LogCapture log;
    skin.deleteVerticalMeasureTool();  // as the Length panel's tear-down task does
    EXPECT_EQ(skin.verticalMeasureTool(), nullptr);
    EXPECT_FALSE(marks->hasOverlay());
    skin.deleteVerticalMeasureTool();
    skin.unShowVerticalMeasure();
    EXPECT_EQ(scene.pendingTaskCount(), 0u) << "nothing left to delete";
    EXPECT_EQ(log.lines().filter("vertical measure removed").size(), 1);
}
