// The real view item in a window, drawn by Qt Quick's threaded render loop under Xvfb.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include "fakerenderers.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/fborenderer.h"
#include "render/scene/modelfborender.h"
#include "render/scene/renderhubs.h"
#include "support/testsupport.h"
#include "support/viewwindow.h"

using namespace std::chrono_literals;

namespace {

// The render loop is chosen when the application starts: ask for the threaded one before
// the test main creates it.
const bool kThreadedLoop = [] {
    if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP")) qputenv("QSG_RENDER_LOOP", "threaded");
    return true;
}();

const char* kQml = R"(
import QtQuick 2.15
import SceneGraphRendering 1.0
Rectangle {
    width: 640; height: 480
    color: "#808080"
    Rectangle { x: 0; y: 0; width: parent.width; height: 60; color: "#3060c0" }
    Renderer {
        objectName: "view"
        x: 0; y: 60; width: parent.width; height: parent.height - 60
        Text { x: 4; y: 4; color: "white"; text: "fps: " + parent.fps }
    }
}
)";

// Runs the GUI event loop until `done` holds or `limit` passes (generous: a loaded machine
// with software rendering may take seconds per frame).
template <class Pred>
bool pumpUntil(Pred done, std::chrono::milliseconds limit = 60000ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(2ms);
    }
    return true;
}
// Runs the GUI event loop until the view item has rendered `count` more frames (asking for
// them: the view draws only on request).
bool pumpFrames(int count) {
    ModelFboRender* renderer = viewRenderer.load();
    if (!renderer) return false;
    const std::uint64_t target = renderer->frameCount() + std::uint64_t(count);
    return pumpUntil([&] {
        ModelFboRender* now = viewRenderer.load();
        if (now == renderer) getRenderHubs()->requestFrame();
        return now != renderer || renderer->frameCount() >= target;
    });
}

class CountingRecorder : public ViewFrameRecorder {
public:
    void writeFrame(QImage& frame) override {
        std::lock_guard<std::mutex> lock(mutex);
        sizes.push_back(frame.size());
    }
    std::mutex mutex;
    std::vector<QSize> sizes;
};

bool sameColour(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
}

}  // namespace

TEST(ViewItem, RendererItemInAThreadedWindow) {
    ASSERT_TRUE(kThreadedLoop);
    registerRendererType();
    renderHubs* scene = getRenderHubs();
    CallLog log;  // outlives the window: the renderers write into it on the render thread
    scene->setRendererFactory([&log] { return makeFakeRenderers(log); });
    scene->setModelSource({[] { return nullptr; }, [] { return nullptr; }, {}});

    MeshOperationCls model;
    {
        QQuickView window;
        ASSERT_TRUE(viewwindow::show(window, kQml, QSize(640, 480)));
        auto* item = window.rootObject()->findChild<FboRenderer*>("view");
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(pumpFrames(3)) << "the view stopped rendering";

        // No model: the view area is black, the window around it is drawn.
        QImage shot = window.grabWindow();
        shot.save(testsupport::artifactsDir() + "/renderscene_view_no_model.png");
        EXPECT_TRUE(sameColour(shot.pixelColor(320, 300), Qt::black)) << shot.pixelColor(320, 300).name().toStdString();
        EXPECT_TRUE(sameColour(shot.pixelColor(600, 470), Qt::black));
        EXPECT_TRUE(sameColour(shot.pixelColor(320, 30), QColor("#3060c0")));
        for (const std::string& call : log.take())
            EXPECT_EQ(call.rfind("pick.resize", 0), 0u) << call << " without a model";

        // Tasks run once each, in posting order, on the render thread.
        std::mutex m;
        std::vector<std::pair<int, std::thread::id>> ran;
        for (int i = 1; i <= 3; ++i)
            scene->addTask([&, i] {
                std::lock_guard<std::mutex> lock(m);
                ran.emplace_back(i, std::this_thread::get_id());
            });
        ASSERT_TRUE(pumpFrames(3)) << "the view stopped rendering";
        {
            std::lock_guard<std::mutex> lock(m);
            EXPECT_TRUE(ran.empty()) << "tasks ran without a current model";
        }
        scene->setModelSource({[&model] { return &model; }, {}, {}});
        ASSERT_TRUE(pumpUntil([&] {
            std::lock_guard<std::mutex> lock(m);
            return ran.size() >= 3;
        }));
        ASSERT_TRUE(pumpFrames(3)) << "the view stopped rendering";  // frames in which a task could run again
        {
            std::lock_guard<std::mutex> lock(m);
            ASSERT_EQ(ran.size(), 3u) << "a task ran more than once";
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(ran[i].first, i + 1);
                EXPECT_NE(ran[i].second, std::this_thread::get_id()) << "task ran on the GUI thread";
            }
        }

        // A view render that draws the model replaces the mesh renderer; an empty one
        // removes it again.
        model.transitionPending = 1;  // every frame draws
        scene->redraw = true;         // as the facade does after starting an animation
        auto meshDraws = [&log] {
            int n = 0;
            for (const std::string& c : log.take()) n += c == "mesh";
            return n;
        };
        EXPECT_TRUE(pumpUntil([&] { return meshDraws() > 0; }));
        std::atomic<int> viewCalls{0};
        ASSERT_TRUE(scene->setViewRender("Empty", [&viewCalls] {
            ++viewCalls;
            return true;
        }));
        log.take();  // setViewRender returned after any frame that was drawing
        EXPECT_TRUE(pumpUntil([&] { return viewCalls.load() >= 5; }));
        EXPECT_EQ(meshDraws(), 0);
        ASSERT_TRUE(scene->setViewRender("Empty", {}));
        EXPECT_TRUE(pumpUntil([&] { return meshDraws() > 0; }));

        // Orientation: framebuffer rows 0..H/2 painted red show in the upper half of the
        // item (model y runs downwards on screen), and a snapshot is the picture as shown.
        ASSERT_TRUE(scene->setViewRender("orientation", [] {
            QOpenGLFunctions_4_5_Core* f = currentGl45();
            GLint viewport[4];
            f->glGetIntegerv(GL_VIEWPORT, viewport);
            f->glClearColor(0.f, 0.f, 1.f, 1.f);
            f->glClear(GL_COLOR_BUFFER_BIT);
            f->glEnable(GL_SCISSOR_TEST);
            f->glScissor(0, 0, viewport[2], viewport[3] / 2);
            f->glClearColor(1.f, 0.f, 0.f, 1.f);
            f->glClear(GL_COLOR_BUFFER_BIT);
            f->glDisable(GL_SCISSOR_TEST);
            return true;
        }));
        shot = window.grabWindow();  // renders a frame with the view render installed
        shot.save(testsupport::artifactsDir() + "/renderscene_view_orientation.png");
        EXPECT_TRUE(sameColour(shot.pixelColor(320, 100), Qt::red)) << shot.pixelColor(320, 100).name().toStdString();
        EXPECT_TRUE(sameColour(shot.pixelColor(320, 440), Qt::blue)) << shot.pixelColor(320, 440).name().toStdString();

        ModelFboRender* renderer = viewRenderer.load();
        ASSERT_NE(renderer, nullptr);
        const QImage snapshot = renderer->getSnapshot(60000ms);
        ASSERT_FALSE(snapshot.isNull());
        EXPECT_EQ(snapshot.size(), QSize(640, 420));
        EXPECT_TRUE(sameColour(snapshot.pixelColor(320, 5), Qt::red));
        EXPECT_TRUE(sameColour(snapshot.pixelColor(320, 415), Qt::blue));

        // Recording: every frame hands over one 1540 × 960 copy.
        auto recorder = std::make_unique<CountingRecorder>();
        CountingRecorder* rec = recorder.get();
        ASSERT_TRUE(renderer->installRecorder(std::move(recorder)));
        EXPECT_TRUE(pumpUntil([rec] {
            std::lock_guard<std::mutex> lock(rec->mutex);
            return rec->sizes.size() >= 3;
        }));
        std::unique_ptr<ViewFrameRecorder> back = renderer->takeRecorder();
        ASSERT_EQ(back.get(), rec);
        ASSERT_FALSE(rec->sizes.empty());
        for (const QSize& s : rec->sizes) EXPECT_EQ(s, QSize(1540, 960));

        // A resize with "splitView" installed gives the camera half-width sub-views.
        ASSERT_TRUE(scene->setViewRender("splitView", [] { return false; }));
        window.resize(800, 500);
        struct CameraState {
            std::atomic<bool> read{false};
            int layout = -1;
            float width = 0.f, height = 0.f;
        };
        ASSERT_TRUE(pumpUntil([&] {
            auto state = std::make_shared<CameraState>();
            scene->addTask([state] {
                state->layout = getCamera()->layout;
                state->width = getCamera()->width;
                state->height = getCamera()->height;
                state->read = true;
            });
            pumpUntil([&] { return state->read.load(); }, 10000ms);
            return state->read && state->layout == 1 && state->width == 400.f && state->height == 440.f;
        }));

        // The fps label counts frames per wall-clock second.
        ASSERT_TRUE(pumpUntil([item] { return item->fps() > 0.0; }));

        for (const std::string& name : scene->viewRenderNames()) scene->setViewRender(name, {});
        model.transitionPending = 0;
        scene->setModelSource({[] { return nullptr; }, [] { return nullptr; }, {}});
    }
    EXPECT_EQ(viewRenderer.load(), nullptr);
    EXPECT_FALSE(scene->rendersReady()) << "renderers released with the window's context";
}
