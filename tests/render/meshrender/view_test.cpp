// The render layer in the real view item, drawn by Qt Quick's threaded render loop under
// Xvfb: a model loaded through the model hub's GPU steps shows its texture the right way
// up, a pick at a view position from the GUI thread returns the face under it, and a
// snapshot file holds what the view shows.
#include <QFile>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/records/modelgpusteps.h"
#include "core/io/examplemodel.h"
#include "core/mesh/meshoperationcls.h"
#include "meshfixtures.h"
#include "render/scene/camera.h"
#include "render/scene/fborenderer.h"
#include "render/passes/meshrender.h"
#include "render/scene/modelfborender.h"
#include "render/passes/pickfbo.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/scene/shaderhubs.h"
#include "render/capture/snapshotwriter.h"
#include "renderfixture.h"
#include "support/testsupport.h"
#include "support/viewwindow.h"

using namespace std::chrono_literals;

namespace {

const bool kThreadedLoop = [] {
    if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP")) qputenv("QSG_RENDER_LOOP", "threaded");
    return true;
}();

// The view fills the window below a 60-pixel bar.
constexpr int kBar = 60;
const char* kQml = R"(
import QtQuick 2.15
import SceneGraphRendering 1.0
Rectangle {
    width: 640; height: 480
    color: "#808080"
    Renderer { objectName: "view"; x: 0; y: 60; width: parent.width; height: parent.height - 60 }
}
)";

// Runs `task` on the render thread through the hub's GPU steps and waits for it.
bool runOnRenderThread(std::function<void(ModelGpuSteps&)> task) {
    std::shared_ptr<ModelGpuSteps> steps = modelGpuSteps();
    if (!steps) return false;
    auto done = std::make_shared<std::atomic<bool>>(false);
    if (!steps->postTask([steps, task, done] {
            task(*steps);
            done->store(true);
        }))
        return false;
    return testsupport::pumpEventsUntil([done] { return done->load(); }, 60000);
}

// Requests a frame and runs the GUI event loop until a frame that started after the
// request has drawn (the scene is idle again).
bool drawAFrame(renderHubs* scene) {
    scene->markPosted();
    return testsupport::pumpEventsUntil([scene] { return scene->isIdle(); }, 60000);
}

// The view position (item pixels, y down) of a world point; `mirrored`: the item shows
// framebuffer row 0 at its bottom edge.
QPoint viewPositionOf(const glm::vec3& world, int w, int h, bool mirrored) {
    const QPoint p = framebufferPixelOf(glm::mat4(1.0f), world, w, h);
    return QPoint(p.x(), mirrored ? h - 1 - p.y() : p.y());
}

}  // namespace

TEST(ViewWithRenderLayer, TexturedModelPickAndSnapshotThroughTheViewItem) {
    ASSERT_TRUE(kThreadedLoop);
    // The shader library follows one context at a time: give up the programs the other
    // tests built in the offscreen context, so that the view's context builds its own.
    if (getShaderHubs()->isBuilt() && glharness::makeCurrent()) getShaderHubs()->releaseShaders();
    registerRendererType();
    installRenderLayer();
    renderHubs* scene = getRenderHubs();
    std::unique_ptr<MeshOperationCls> quad = fixtures::makeQuad(0.8f);
    MeshOperationCls* model = quad.get();
    scene->setModelSource({[model] { return model; }, [] { return nullptr; }, {}});

    QTemporaryDir dir;
    {
        QQuickView window;
        ASSERT_TRUE(viewwindow::show(window, kQml, QSize(640, 480)));
        const int w = 640, h = 420;
        auto* item = window.rootObject()->findChild<FboRenderer*>("view");
        ASSERT_NE(item, nullptr);
        const bool mirrored = item->mirrorVertically();

        const QImage texture = model->texture;
        ASSERT_TRUE(runOnRenderThread([model, texture](ModelGpuSteps& steps) {
            steps.genModelBuffers(*model);
            steps.textureUpload(*model, texture);
            steps.bindModel(model);
            steps.clipPass(model);
        }));
        ASSERT_NE(getPickFbo(), nullptr);
        ASSERT_NE(getMeshRender(), nullptr);
        getMeshRender()->viewOptions = MeshViewOptions{};
        ASSERT_TRUE(drawAFrame(scene)) << "no frame drawn";

        // Each quadrant shows its texture colour where the view item puts it.
        const QImage shot = window.grabWindow();
        shot.save(testsupport::artifactsDir() + "/meshrender_view_quad.png");
        const glm::vec3 inside[4] = {{-0.4f, -0.4f, 0}, {0.4f, -0.4f, 0}, {-0.4f, 0.4f, 0}, {0.4f, 0.4f, 0}};
        for (int q = 0; q < 4; ++q) {
            const QPoint p = viewPositionOf(inside[q] + glm::vec3(-0.15f, 0.15f, 0.0f), w, h, mirrored);
            EXPECT_TRUE(colourNear(shot.pixelColor(p.x(), p.y() + kBar), fixtures::kQuadColours[q], 3)) << "quadrant " << q;
        }

        // A pick at a view position, from this (GUI) thread: the pick reads the framebuffer
        // row the item shows there.
        getPickFbo()->setFlipY(mirrored);
        const QPoint topLeft = viewPositionOf({-0.55f, 0.55f, 0.0f}, w, h, mirrored);  // face 5
        const PickResult r = getPickFbo()->pickPoints({{topLeft.x(), topLeft.y(), 1}, {3, 3, 1}});
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.ids[0], 5.0f);
        EXPECT_NEAR(r.points[0].x, -0.55f, 0.01f);
        EXPECT_NEAR(r.points[0].y, 0.55f, 0.01f);
        EXPECT_EQ(r.ids[1], -1.0f);

        // The snapshot file is the view as shown.
        snapshotWriter writer;
        const QString folder = dir.filePath("Snapshot");
        writer.sources.folder = [folder] { return folder; };
        writer.sources.watermarkOn = [] { return false; };
        QString path;
        ASSERT_TRUE(writer.saveSnapshot(&path));
        const QImage file(path);
        ASSERT_FALSE(file.isNull());
        EXPECT_EQ(file.size(), QSize(w, h));
        const QImage shown = window.grabWindow().copy(0, kBar, w, h);
        for (int q = 0; q < 4; ++q) {
            const QPoint p = viewPositionOf(inside[q] + glm::vec3(-0.15f, 0.15f, 0.0f), w, h, mirrored);
            EXPECT_TRUE(colourNear(file.pixelColor(p), shown.pixelColor(p), 3)) << "quadrant " << q;
        }
        EXPECT_TRUE(colourNear(file.pixelColor(2, 2), shown.pixelColor(2, 2), 3));

        // A write that cannot happen is reported, and leaves no file.
        QFile blocker(dir.filePath("blocker"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        writer.sources.folder = [&] { return blocker.fileName() + "/Snapshot"; };
        EXPECT_FALSE(writer.saveSnapshot());

        // The example head in the view, for a person to look at.
        QTemporaryDir exampleDir;
        QString error;
        ASSERT_TRUE(writeExampleModel(exampleDir.path(), &error)) << error.toStdString();
        auto head = std::make_unique<MeshOperationCls>();
        ASSERT_TRUE(head->loadDtStream(exampleDir.filePath("example.kiq").toLocal8Bit().toStdString()));
        const QImage headTexture(exampleDir.filePath("example.jpg"));
        head->setViewMode(1);
        MeshOperationCls* headModel = head.get();
        ASSERT_TRUE(runOnRenderThread([headModel, headTexture](ModelGpuSteps& steps) {
            steps.genModelBuffers(*headModel);
            steps.textureUpload(*headModel, headTexture);
            steps.bindModel(headModel);
            steps.clipPass(headModel);
        }));
        scene->setModelSource({[headModel] { return headModel; }, [] { return nullptr; }, {}});
        ASSERT_TRUE(drawAFrame(scene)) << "no frame drawn";
        window.grabWindow().save(testsupport::artifactsDir() + "/meshrender_view_example_head.png");

        ASSERT_TRUE(runOnRenderThread([model, headModel](ModelGpuSteps& steps) {
            steps.releaseModelBuffers(*model);
            steps.releaseModelBuffers(*headModel);
        }));
        scene->setModelSource({[] { return nullptr; }, [] { return nullptr; }, {}});
    }
    EXPECT_EQ(viewRenderer.load(), nullptr);
}

TEST(ViewWithRenderLayer, SnapshotWithoutAFrameIsAFailureAndWritesNothing) {
    QTemporaryDir dir;
    snapshotWriter writer;
    writer.sources.folder = [&] { return dir.path(); };
    writer.sources.grabFrame = [] { return QImage(); };
    testsupport::LogCapture log;
    EXPECT_FALSE(writer.saveSnapshot());
    EXPECT_TRUE(log.contains("no frame"));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST(ViewWithRenderLayer, GuideLinesFallOnThePaneBorderAndTheRightPaneCentre) {
    QImage picture(400, 100, QImage::Format_ARGB32);
    picture.fill(Qt::black);
    cv::Mat mat(picture.height(), picture.width(), CV_8UC4, picture.bits(), static_cast<size_t>(picture.bytesPerLine()));
    snapshotWriter::drawGuideLines(mat, 2, 200.0f, 100.0f);
    EXPECT_EQ(picture.pixelColor(200, 50), QColor(0, 0, 255));
    EXPECT_EQ(picture.pixelColor(300, 50), QColor(0, 0, 80));
    EXPECT_EQ(picture.pixelColor(250, 50), QColor(0, 0, 0));
    EXPECT_EQ(qAlpha(picture.pixel(200, 50)), 255) << "lines are opaque";
}
