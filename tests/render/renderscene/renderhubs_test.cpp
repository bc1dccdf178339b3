// The render scene driven frame by frame on a 4.5 core offscreen context: the test thread
// plays the render thread; other threads post.
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <QStringList>
#include <gtest/gtest.h>

#include "fakerenderers.h"
#include "glharness.h"
#include "core/records/jsonhubs.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/renderhubs.h"
#include "support/testsupport.h"

using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

namespace {

class RenderScene : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(glharness::makeCurrent()) << "no 4.5 core context (run under xvfb-run with QT_QPA_PLATFORM=xcb)";
        target = std::make_unique<glharness::Target>(32, 24);
        scene.setModelSource({[] { return nullptr; }, [] { return nullptr; }, {}});  // no model open
        scene.setRendererFactory([this] { return makeFakeRenderers(log); });
        scene.initRenders();
        ASSERT_TRUE(scene.rendersReady());
    }
    void TearDown() override {
        glharness::makeCurrent();
        scene.releaseRenders();
    }
    void openModel() { scene.setModelSource({[this] { return &model; }, {}, {}}); }
    Calls frame() {
        target->bind();
        scene.renderFrame();
        return log.take();
    }
    // Clears the target to a colour that no frame draws.
    void paintTargetRed() {
        target->bind();
        auto* f = glharness::gl();
        f->glClearColor(1.f, 0.f, 0.f, 1.f);
        f->glClear(GL_COLOR_BUFFER_BIT);
    }

    CallLog log;
    renderHubs scene;
    MeshOperationCls model;
    std::unique_ptr<glharness::Target> target;
};

std::function<void()> logs(CallLog& log, const std::string& what) {
    return [&log, what] { log.add(what); };
}

}  // namespace

TEST_F(RenderScene, TasksRunOnceInPostingOrderBeforeTheDraw) {
    openModel();
    FakeCommand command(log);
    ASSERT_TRUE(scene.setOverlayRender("showBBox", logs(log, "overlay showBBox")));
    ASSERT_TRUE(scene.setOverlayRender({"AutoVolumeEdge", logs(log, "overlay AutoVolumeEdge")}));
    frame();  // draws the posts above; the scene is idle again
    ASSERT_TRUE(scene.isIdle());

    ASSERT_TRUE(scene.setPendingCommand(&command, 1000ms));
    scene.addTask(logs(log, "task 1"));
    scene.addTask(logs(log, "task 2"));
    scene.queueTask(logs(log, "task 3")).queueTask(logs(log, "task 4"));
    EXPECT_FALSE(scene.isIdle());
    EXPECT_TRUE(scene.redraw.load());

    EXPECT_EQ(frame(), (Calls{"task 1", "task 2", "task 3", "task 4", "pick", "command", "mesh", "mark",
                              "overlay AutoVolumeEdge", "overlay showBBox"}));
    EXPECT_TRUE(scene.isIdle());
    EXPECT_FALSE(scene.redraw.load());
    EXPECT_EQ(scene.pendingTaskCount(), 0u);
    EXPECT_EQ(scene.pendingCommand(), nullptr);

    // Without a redraw request a frame serves picks only and draws nothing.
    EXPECT_EQ(frame(), (Calls{"pick"}));
    EXPECT_TRUE(scene.isIdle());
    scene.redraw = true;
    EXPECT_EQ(frame(), (Calls{"pick", "mesh", "mark", "overlay AutoVolumeEdge", "overlay showBBox"}));
}

struct ViewCase {
    std::vector<std::pair<std::string, bool>> views;  // name, whether it reports drawing the model
    Calls drawn;                                      // what the frame draws, in order
};

TEST_F(RenderScene, MeshRendererDrawsOnlyWhenNoViewRenderDrewTheModel) {
    const ViewCase cases[] = {
        {{}, {"mesh", "mark"}},
        {{{"Empty", true}}, {"view Empty", "mark"}},
        {{{"splitView", true}, {"bindDiffMeshTripleView", false}}, {"view bindDiffMeshTripleView", "view splitView", "mark"}},
        {{{"b", false}, {"a", false}}, {"view a", "view b", "mesh", "mark"}},
        {{{"a", true}, {"b", false}}, {"view a", "view b", "mark"}},
    };
    openModel();
    for (const ViewCase& c : cases) {
        for (const std::string& name : scene.viewRenderNames()) scene.setViewRender(name, {});
        for (const auto& v : c.views) {
            const std::string name = v.first;
            const bool drew = v.second;
            ASSERT_TRUE(scene.setViewRender(name, [this, name, drew] {
                log.add("view " + name);
                return drew;
            }));
        }
        Calls expected{"pick"};
        expected.insert(expected.end(), c.drawn.begin(), c.drawn.end());
        EXPECT_EQ(frame(), expected) << "with " << c.views.size() << " view renders";
    }
}

TEST_F(RenderScene, EmptyCallbackRemovesTheName) {
    openModel();
    ASSERT_TRUE(scene.setViewRender("splitView", [this] {
        log.add("first");
        return true;
    }));
    ASSERT_TRUE(scene.setViewRender("splitView", [this] {
        log.add("second");
        return true;
    }));
    EXPECT_EQ(scene.viewRenderNames(), (std::vector<std::string>{"splitView"}));
    EXPECT_EQ(frame(), (Calls{"pick", "second", "mark"}));

    ASSERT_TRUE(scene.setViewRender("splitView", {}));
    EXPECT_FALSE(scene.hasViewRender("splitView"));
    EXPECT_EQ(frame(), (Calls{"pick", "mesh", "mark"}));

    // Removing an absent name changes nothing but still asks for a frame.
    ASSERT_TRUE(scene.isIdle());
    scene.redraw = false;
    ASSERT_TRUE(scene.setViewRender("splitView", {}));
    EXPECT_FALSE(scene.isIdle());
    EXPECT_TRUE(scene.redraw.load());

    // Overlays: an empty callable removes too; erase reports what it removed.
    ASSERT_TRUE(scene.setOverlayRender("showLCP", logs(log, "overlay")));
    ASSERT_TRUE(scene.setOverlayRender("showLCP", {}));
    EXPECT_FALSE(scene.hasOverlayRender("showLCP"));
    ASSERT_TRUE(scene.setOverlayRender("showLCP", logs(log, "overlay")));
    EXPECT_TRUE(scene.eraseOverlayRender("showLCP"));
    frame();
    scene.redraw = false;
    EXPECT_FALSE(scene.eraseOverlayRender("showLCP"));
    EXPECT_TRUE(scene.redraw.load());
    EXPECT_FALSE(scene.isIdle());
    EXPECT_TRUE(scene.removeOverlayRender("showLCP"));
}

TEST_F(RenderScene, WithoutModelTheFrameIsBlackAndEverythingStaysQueued) {
    FakeCommand command(log);
    ASSERT_TRUE(scene.setPendingCommand(&command, 1000ms));  // idle at start
    scene.addTask(logs(log, "task"));
    ASSERT_TRUE(scene.setViewRender("splitView", [this] {
        log.add("view");
        return false;
    }));
    paintTargetRed();

    EXPECT_EQ(frame(), Calls{});
    const QColor pixel = target->pixel(5, 5);
    EXPECT_EQ(pixel, QColor(0, 0, 0)) << pixel.name().toStdString();
    EXPECT_EQ(scene.pendingTaskCount(), 1u);
    EXPECT_EQ(scene.pendingCommand(), &command);
    EXPECT_FALSE(scene.isIdle());
    EXPECT_TRUE(scene.redraw.load());

    openModel();
    EXPECT_EQ(frame(), (Calls{"task", "pick", "command", "view", "mesh", "mark"}));
    EXPECT_EQ(target->pixel(5, 5), QColor(0, 255, 0)) << "the mesh renderer's green";
    EXPECT_TRUE(scene.isIdle());
}

TEST_F(RenderScene, WaitsWithoutModelEndInAReportedFailure) {
    testsupport::LogCapture capture;
    FakeCommand command(log);
    scene.addTask(logs(log, "task"));  // idle is now false, and no frame will draw it
    frame();

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(scene.waitIdle(60ms));
    EXPECT_FALSE(scene.setPendingCommand(&command, 60ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 9s) << "the given limits, not the default 10 s";
    EXPECT_EQ(scene.pendingCommand(), nullptr);
    EXPECT_TRUE(capture.contains("did not become idle"));
}

TEST_F(RenderScene, PostsDuringTheTaskPhaseRunInTheNextFrame) {
    openModel();
    std::promise<void> phaseEntered;
    std::promise<bool> posted;
    std::future<bool> postedResult = posted.get_future();
    std::atomic<bool> firstTaskDone{false};

    std::thread poster([&] {
        phaseEntered.get_future().wait();
        const bool ok = scene.addTask(logs(log, "from worker"));
        posted.set_value(ok && !firstTaskDone.load());  // returned while the phase still ran
    });
    scene.addTask([&] {
        log.add("first");
        EXPECT_TRUE(scene.tasksRunning.load());
        scene.addTask(logs(log, "from render thread"));
        phaseEntered.set_value();
        EXPECT_EQ(postedResult.wait_for(60s), std::future_status::ready) << "the worker's post waited for the phase";
        firstTaskDone = true;
    });
    EXPECT_EQ(frame(), (Calls{"first", "pick", "mesh", "mark"}));
    poster.join();
    EXPECT_TRUE(postedResult.get());
    EXPECT_FALSE(scene.isIdle()) << "posts made during the frame keep idle false";
    EXPECT_EQ(frame(), (Calls{"from render thread", "from worker", "pick", "mesh", "mark"}));
    EXPECT_TRUE(scene.isIdle());
}

TEST_F(RenderScene, RenderChangesWaitForTheDrawingAndGiveUpAtTheLimit) {
    openModel();
    std::promise<void> drawingStarted;
    std::shared_future<void> started = drawingStarted.get_future().share();
    std::atomic<bool> drawingOver{false};
    ASSERT_TRUE(scene.setViewRender("slow", [&] {
        drawingStarted.set_value();
        std::this_thread::sleep_for(150ms);
        drawingOver = true;
        return false;
    }));
    std::atomic<bool> changedAfterDrawing{false};
    std::thread changer([&] {
        started.wait();
        scene.setViewRender("other", [] { return false; });
        changedAfterDrawing = drawingOver.load();
    });
    frame();
    changer.join();
    EXPECT_TRUE(changedAfterDrawing.load());
    ASSERT_TRUE(scene.setViewRender("slow", {}));

    // A frame that keeps drawing past the limit: the change fails and says so. The frame
    // draws until the change has given up (or a minute has passed), however slowly the
    // threads are scheduled.
    testsupport::LogCapture capture;
    scene.setWaitLimits({30ms, 1000ms});
    std::promise<void> stuckStarted, lateDone;
    std::shared_future<void> stuck = stuckStarted.get_future().share();
    std::shared_future<void> gaveUp = lateDone.get_future().share();
    ASSERT_TRUE(scene.setViewRender("stuck", [&] {
        stuckStarted.set_value();
        gaveUp.wait_for(60s);
        return false;
    }));
    std::atomic<bool> result{true};
    std::chrono::steady_clock::duration waited{};
    std::thread late([&] {
        stuck.wait();
        const auto t0 = std::chrono::steady_clock::now();
        result = scene.setOverlayRender("showBBox", [] {});
        waited = std::chrono::steady_clock::now() - t0;
        lateDone.set_value();
    });
    frame();
    late.join();
    EXPECT_FALSE(result.load());
    EXPECT_LT(waited, 30s) << "gave up at the limit, not when the frame ended";
    EXPECT_FALSE(scene.hasOverlayRender("showBBox"));
    EXPECT_TRUE(capture.contains("kept drawing"));

    // The change is made at the start of the next frame (a close that timed out does not
    // leave its view drawn for good).
    ASSERT_TRUE(scene.setViewRender("stuck", {}));
    frame();
    EXPECT_TRUE(scene.hasOverlayRender("showBBox")) << "made at the next frame";

    // A later change of the same name wins over one that timed out.
    std::promise<void> stuck2Started, late2Done;
    std::shared_future<void> stuck2 = stuck2Started.get_future().share();
    std::shared_future<void> gaveUp2 = late2Done.get_future().share();
    ASSERT_TRUE(scene.setViewRender("stuck2", [&] {
        stuck2Started.set_value();
        gaveUp2.wait_for(60s);
        return false;
    }));
    std::atomic<bool> removed{true};
    std::thread late2([&] {
        stuck2.wait();
        removed = scene.setOverlayRender("showBBox", {});
        late2Done.set_value();
    });
    frame();
    late2.join();
    EXPECT_FALSE(removed.load());
    ASSERT_TRUE(scene.setViewRender("stuck2", {}));
    ASSERT_TRUE(scene.setOverlayRender("showBBox", [] {}));
    frame();
    EXPECT_TRUE(scene.hasOverlayRender("showBBox")) << "the late removal undid the later change";
}

TEST_F(RenderScene, ChangesFromInsideARenderApplyAfterTheFrame) {
    openModel();
    ASSERT_TRUE(scene.setOverlayRender("displayOutline", logs(log, "overlay")));
    ASSERT_TRUE(scene.setViewRender("a", [this] {
        log.add("view a");
        scene.setViewRender("b", [this] {
            log.add("view b");
            return true;
        });
        scene.setViewRender("a", {});
        EXPECT_TRUE(scene.eraseOverlayRender("displayOutline"));
        return false;
    }));
    EXPECT_EQ(frame(), (Calls{"pick", "view a", "mesh", "mark", "overlay"}));
    EXPECT_EQ(scene.viewRenderNames(), (std::vector<std::string>{"b"}));
    EXPECT_EQ(frame(), (Calls{"pick", "view b", "mark"}));
}

// The line end-to-end tests wait for: once per change, in the first frame that finds
// nothing left to draw, with the number of frames drawn so far.
TEST_F(RenderScene, TheFirstFrameWithNothingToDrawSaysTheViewSettled) {
    testsupport::LogCapture capture;
    auto settledLines = [&capture] {
        QStringList found;
        for (const QString& line : capture.lines())
            if (line.startsWith("view settled: frame ")) found << line;
        return found;
    };
    frame();  // no model: nothing drawn, nothing to report
    EXPECT_EQ(scene.framesDrawn(), 0u);
    openModel();
    frame();
    EXPECT_EQ(scene.framesDrawn(), 1u);
    EXPECT_TRUE(settledLines().isEmpty()) << "the frame that draws does not report";
    frame();
    EXPECT_EQ(settledLines(), QStringList{"view settled: frame 1"});
    frame();
    EXPECT_EQ(settledLines().size(), 1) << "once per change";

    // A change that takes several frames (an animation): one line after its last frame.
    model.transitionPending = 1;
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(settledLines().size(), 1) << "not while it runs";
    model.transitionPending = 0;  // the animation's last step was drawn by frame 4
    frame();
    EXPECT_EQ(scene.framesDrawn(), 4u);
    EXPECT_EQ(settledLines(), (QStringList{"view settled: frame 1", "view settled: frame 4"}));

    // A post: drawn, then reported.
    scene.addTask([] {});
    frame();
    EXPECT_EQ(settledLines().size(), 2);
    frame();
    EXPECT_EQ(settledLines().size(), 3);
    EXPECT_EQ(settledLines().last(), "view settled: frame 5");
}

TEST_F(RenderScene, AnimatedModelRedrawsEveryFrame) {
    openModel();
    frame();
    model.transitionPending = 1;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(frame(), (Calls{"pick", "mesh", "mark"}));
    model.transitionPending = 0;
    EXPECT_EQ(frame(), (Calls{"pick"}));
    model.autoRotate = 1;
    EXPECT_EQ(frame(), (Calls{"pick", "mesh", "mark"}));
    model.autoRotate = 0;
}

// The view draws on request only: every kind of change asks for a frame through the frame
// requester, and after a frame the scene wants the next one only while there is something
// to draw (a redraw, an animation, the "view settled" frame). A turning model wants every
// frame; an idle one none.
TEST_F(RenderScene, FramesAreAskedForOnlyWhenSomethingChanged) {
    std::atomic<int> requests{0};
    scene.setFrameRequester([&requests] { ++requests; });
    frame();  // no model: nothing wanted, whatever is queued
    EXPECT_FALSE(scene.wantsFrame());

    const struct {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"a model", [&] { openModel(); }},
        {"a task", [&] { scene.addTask([] {}); }},
        {"a redraw", [&] { scene.redraw = true; }},
        {"a view render", [&] { scene.setViewRender("v", [] { return false; }); }},
        {"an overlay", [&] { scene.setOverlayRender("o", [] {}); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        requests = 0;
        c.change();
        EXPECT_GE(requests.load(), 1) << "the change asked for no frame";
        frame();                          // draws the change
        EXPECT_TRUE(scene.wantsFrame());  // the frame that says the view settled
        frame();
        EXPECT_FALSE(scene.wantsFrame()) << "an idle view asks for more frames";
    }
    // Turning: every frame is wanted and drawn while it runs.
    model.autoRotate = 1;
    scene.redraw = true;
    const std::uint64_t drawn = scene.framesDrawn();
    for (int i = 0; i < 5; ++i) {
        frame();
        EXPECT_TRUE(scene.wantsFrame());
    }
    EXPECT_EQ(scene.framesDrawn(), drawn + 5);
    model.autoRotate = 0;
    frame();
    frame();
    EXPECT_FALSE(scene.wantsFrame());
    scene.setFrameRequester({});
}

TEST_F(RenderScene, BindModelReachesTheRenderersInOrder) {
    scene.bindModel(nullptr);  // no model: nothing to bind
    EXPECT_EQ(log.take(), Calls{});
    openModel();
    scene.bindModel(nullptr);
    EXPECT_EQ(log.take(), (Calls{"mesh.bind", "clip.bind", "mark.bind", "morph.bind"}));
}

TEST_F(RenderScene, HoldingOffTheDrawingDelaysTheFrameOnly) {
    openModel();
    frame();
    std::promise<void> held;
    std::atomic<bool> released{false};
    std::thread holder([&] {
        auto lock = scene.holdDrawing(1000ms);
        ASSERT_TRUE(lock.owns_lock());
        // Changes made while holding it off do not wait for themselves.
        EXPECT_TRUE(scene.setViewRender("Empty", [] { return true; }));
        held.set_value();
        std::this_thread::sleep_for(100ms);
        released = true;
    });
    held.get_future().wait();
    const Calls calls = frame();  // the task phase runs, the drawing waits for the holder
    EXPECT_TRUE(released.load());
    EXPECT_EQ(calls, (Calls{"pick", "mark"}));
    holder.join();
}

TEST(RenderSceneModels, WithoutASourceTheModelHubsModelsAreDrawn) {
    renderHubs scene;
    MeshOperationCls current, second;
    jsonHubs* hub = jsonHubs::getInstance();
    ASSERT_EQ(hub->JSM.load(), nullptr);
    hub->JSM.store(&current);
    hub->diffMesh.store(&second);
    EXPECT_EQ(scene.currentModel(), &current);
    EXPECT_EQ(scene.secondModel(), &second);
    hub->JSM.store(nullptr);  // the hub must not delete objects of this test
    hub->diffMesh.store(nullptr);
    EXPECT_EQ(scene.currentModel(), nullptr);
}
