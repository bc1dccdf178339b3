// The undo stack and the command hand-off to the render scene, with commands that only
// record what ran (state, frame) and renderers that only record that they were called. The
// test thread plays the GUI thread; a render thread runs the program's render scene.
#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/clipmorphcommand.h"
#include "app/commands/undobackends.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/renderhubs.h"
#include "tests/render/renderscene/fakerenderers.h"
#include "renderthread.h"

using namespace std::chrono_literals;

namespace {

struct Ran {
    std::string name;
    int state;
    std::uint64_t frame;  // frames drawn before the one that ran it
};

class Journal {
public:
    void add(Ran r) {
        std::lock_guard<std::mutex> lock(mutex_);
        runs_.push_back(std::move(r));
    }
    std::vector<Ran> runs() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return runs_;
    }
    std::string text() const {
        std::string s;
        for (const Ran& r : runs()) s += r.name + ":" + std::to_string(r.state) + " ";
        return s;
    }
    size_t size() const { return runs().size(); }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        runs_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Ran> runs_;
};

std::atomic<int> gAlive{0};

class RecordingCommand : public ClipMorphCommand {
public:
    RecordingCommand(Journal& journal, std::string name, std::vector<std::string>* deleted = nullptr)
        : journal_(journal), name_(std::move(name)), deleted_(deleted) {
        ++gAlive;
    }
    ~RecordingCommand() override {
        --gAlive;
        if (deleted_) deleted_->push_back(name_);
    }
    void execute() override { journal_.add({name_, state.load(), getRenderHubs()->framesDrawn()}); }
    void setClipUniforms(QOpenGLShaderProgram&) override {}
    void postReshow() override { journal_.add({name_ + ".postReshow", -1, 0}); }
    void redo() override {
        redoThread = QThread::currentThread();
        ClipMorphCommand::redo();
    }
    QThread* redoThread = nullptr;

private:
    Journal& journal_;
    std::string name_;
    std::vector<std::string>* deleted_;
};

class UndoStack : public ::testing::Test {
protected:
    void SetUp() override {
        scene = getRenderHubs();
        scene->setWaitLimits({std::chrono::milliseconds(20000), std::chrono::milliseconds(20000)});
        scene->setModelSource({[this]() -> MeshOperationCls* {
                                   // A countdown of the GUI thread's calls (the render thread's
                                   // frames ask too): at 0 the GUI thread finds no model once.
                                   if (std::this_thread::get_id() == guiThread && guiModelCalls.load() >= 0 &&
                                       guiModelCalls.fetch_sub(1) == 0)
                                       return nullptr;
                                   return shown.load() ? &model : nullptr;
                               },
                               [] { return nullptr; }, {}});
        render = std::make_unique<TestRenderThread>([this] { return makeFakeRenderers(calls); });
        ASSERT_TRUE(render->ready()) << "no 4.5 core context (run under Xvfb with QT_QPA_PLATFORM=xcb)";
        stack = getUndoBackends();
        stack->clear();
        ASSERT_TRUE(scene->waitIdle(20000ms));
    }
    void TearDown() override {
        shown.store(true);
        stack->clear();
        render.reset();
        ClipMorphCommand::purgeDisposed();
        scene->setModelSource({[] { return nullptr; }, [] { return nullptr; }, {}});
    }
    // Waits until the scene has drawn every post (the journal is then complete).
    void settle() { ASSERT_TRUE(scene->waitIdle(60000ms)); }
    RecordingCommand* make(const std::string& name) { return new RecordingCommand(journal, name, &deleted); }

    renderHubs* scene = nullptr;
    undoBackends* stack = nullptr;
    std::atomic<bool> shown{true};
    const std::thread::id guiThread = std::this_thread::get_id();
    std::atomic<int> guiModelCalls{-1};  // -1: no countdown
    MeshOperationCls model;
    CallLog calls;
    Journal journal;
    std::vector<std::string> deleted;
    std::unique_ptr<TestRenderThread> render;
};

TEST_F(UndoStack, ClearSetsTheLimitAndTheOldestCommandFallsOut) {
    stack->clear();
    EXPECT_EQ(stack->undoStack.undoLimit(), 30);
    stack->clear(7);
    EXPECT_EQ(stack->undoStack.undoLimit(), 7);
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(stack->push(make("c" + std::to_string(i))));
    settle();
    EXPECT_EQ(stack->undoStack.count(), 7);
    EXPECT_EQ(deleted, (std::vector<std::string>{"c0"}));
    EXPECT_EQ(journal.size(), 8u) << journal.text();
    stack->clear();
    EXPECT_EQ(deleted.size(), 8u);
    EXPECT_EQ(stack->undoStack.undoLimit(), 30);
}

TEST_F(UndoStack, PushReturnsBeforeTheRenderStepRuns) {
    render->pause(true);
    RecordingCommand* a = make("a");
    EXPECT_EQ(a->state.load(), CommandPreview);  // a command not yet pushed is a preview
    ASSERT_TRUE(stack->push(a));
    EXPECT_EQ(journal.size(), 0u);
    EXPECT_EQ(scene->pendingCommand(), static_cast<PendingRenderStep*>(a));
    render->pause(false);
    settle();
    EXPECT_EQ(journal.text(), "a:0 ");
}

TEST_F(UndoStack, UndoOfTheOnlyCommandReshowsNothing) {
    ASSERT_TRUE(stack->push(make("a")));
    settle();
    journal.clear();
    stack->undo();
    settle();
    EXPECT_EQ(journal.text(), "a:1 ");
    EXPECT_EQ(stack->undoStack.index(), 0);
    // Nothing left to undo: nothing is posted.
    stack->undo();
    settle();
    EXPECT_EQ(journal.text(), "a:1 ");
}

TEST_F(UndoStack, UndoReshowsTheCommandBelowOrItself) {
    struct Case {
        int reshowPrevious;
        const char* expected;
    };
    for (const Case& c : {Case{1, "b:1 a:2 a.postReshow:-1 "}, Case{0, "b:1 b:2 b.postReshow:-1 "}}) {
        stack->clear();
        ASSERT_TRUE(stack->push(make("a")));
        RecordingCommand* b = make("b");
        b->reshowPrevious = c.reshowPrevious;
        ASSERT_TRUE(stack->push(b));
        settle();
        journal.clear();
        stack->undo();
        settle();
        // postReshow runs on the GUI thread right after the post, so it may come before the
        // render step in the journal; compare as sets of runs in their threads' order.
        std::vector<Ran> runs = journal.runs();
        std::string renderSide, guiSide;
        for (const Ran& r : runs) (r.state < 0 ? guiSide : renderSide) += r.name + ":" + std::to_string(r.state) + " ";
        EXPECT_EQ(renderSide + guiSide, c.expected) << "reshowPrevious " << c.reshowPrevious;
        stack->redo();
        settle();
        EXPECT_EQ(journal.runs().back().name, "b");
        EXPECT_EQ(journal.runs().back().state, CommandApply);
    }
}

// Quick posts run in posting order, one post a frame, none in a frame drawn before its post.
// How many frames lie between two posts depends on how soon the poster gets its next turn
// (a loaded or instrumented run draws slow frames), so the frames are not required to be
// adjacent.
TEST_F(UndoStack, TwoQuickPostsRunInConsecutiveFramesInOrder) {
    RecordingCommand* a = make("a");
    RecordingCommand* b = make("b");
    std::vector<std::uint64_t> drawnBeforePost;
    for (RecordingCommand* c : {a, b, a}) {
        drawnBeforePost.push_back(scene->framesDrawn());
        c->reshow();
    }
    settle();
    std::vector<Ran> runs = journal.runs();
    ASSERT_EQ(runs.size(), 3u) << journal.text();
    EXPECT_EQ(journal.text(), "a:2 b:2 a:2 ");
    for (size_t i = 0; i < runs.size(); ++i) {
        // Not before its post: no frame drawn before the post ran it.
        EXPECT_GE(runs[i].frame, drawnBeforePost[i]) << "post " << i;
        // One post a frame: each in a later frame than the post before it.
        if (i > 0) EXPECT_GT(runs[i].frame, runs[i - 1].frame) << "post " << i;
    }
    delete a;
    delete b;
}

TEST_F(UndoStack, CanUndoAndCanRedoSignalOnlyChanges) {
    std::vector<bool> undoValues, redoValues;
    auto c1 = QObject::connect(stack, &undoBackends::canUndoChanged, [&](bool v) { undoValues.push_back(v); });
    auto c2 = QObject::connect(stack, &undoBackends::canRedoChanged, [&](bool v) { redoValues.push_back(v); });
    ASSERT_TRUE(stack->push(make("a")));
    ASSERT_TRUE(stack->push(make("b")));
    stack->undo();
    stack->undo();
    stack->redo();
    settle();
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    EXPECT_EQ(undoValues, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(redoValues, (std::vector<bool>{true}));
    EXPECT_TRUE(stack->canUndo());
    EXPECT_TRUE(stack->canRedo());
}

TEST_F(UndoStack, WithoutAModelNothingChangesAndPushFails) {
    ASSERT_TRUE(stack->push(make("a")));
    settle();
    journal.clear();
    shown.store(false);
    scene->setWaitLimits({std::chrono::milliseconds(20000), std::chrono::milliseconds(300)});
    const int alive = gAlive.load();
    EXPECT_FALSE(stack->push(make("b")));
    EXPECT_EQ(stack->undoStack.count(), 1);
    EXPECT_EQ(gAlive.load(), alive) << "a refused command is deleted";
    stack->undo();
    EXPECT_EQ(stack->undoStack.index(), 1);
    shown.store(true);
    settle();
    EXPECT_EQ(journal.text(), "");
    // With the model back, the stack works again.
    scene->setWaitLimits({std::chrono::milliseconds(20000), std::chrono::milliseconds(20000)});
    stack->undo();
    settle();
    EXPECT_EQ(journal.text(), "a:1 ");
}

TEST_F(UndoStack, APostThatFailsAfterTheIdleCheckLeavesTheStackAsItWas) {
    ASSERT_TRUE(stack->push(make("a")));
    settle();
    journal.clear();
    const int alive = gAlive.load();
    guiModelCalls.store(1);  // the push's idle check sees the model; its post finds none
    EXPECT_FALSE(stack->push(make("b")));
    guiModelCalls.store(-1);
    EXPECT_EQ(stack->undoStack.count(), 1) << "the command that never ran is not on the stack";
    EXPECT_FALSE(stack->canRedo());
    ClipMorphCommand::purgeDisposed();
    EXPECT_EQ(gAlive.load(), alive) << "the refused command is deleted";
    stack->undo();
    settle();
    EXPECT_EQ(journal.text(), "a:1 ") << "the undo reverts the edit that ran, not the one that never did";
    stack->redo();
    settle();
    EXPECT_EQ(journal.text(), "a:1 a:0 ");
}

TEST_F(UndoStack, AWorkersPushRunsOnTheGuiThread) {
    RecordingCommand* a = make("a");
    std::atomic<int> result{-1};
    std::thread worker([&] { result.store(stack->push(a) ? 1 : 0); });
    // The GUI thread serves its event queue while the worker waits.
    ASSERT_TRUE(waitFor([&] {
        QCoreApplication::processEvents();
        return result.load() >= 0;
    }));
    worker.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(a->redoThread, QCoreApplication::instance()->thread());
    EXPECT_EQ(stack->undoStack.count(), 1);
    settle();
    EXPECT_EQ(journal.text(), "a:0 ");
}

TEST_F(UndoStack, ClearNeverDeletesThePendingCommandUnderTheRenderThread) {
    render->pause(true);
    ASSERT_TRUE(stack->push(make("a")));
    ASSERT_NE(scene->pendingCommand(), nullptr);
    stack->clear();
    EXPECT_EQ(scene->pendingCommand(), nullptr) << "the deleted command is no longer pending";
    EXPECT_EQ(deleted, (std::vector<std::string>{"a"}));
    render->pause(false);
    const auto frames = render->framesRun();
    ASSERT_TRUE(waitFor([&] { return render->framesRun() > frames + 3; }));
    EXPECT_EQ(journal.text(), "");
}

TEST_F(UndoStack, ACommandOnlyReshownIsDeletedOnceItRan) {
    render->pause(true);
    RecordingCommand* c = make("c");
    c->reshow();
    ClipMorphCommand::dispose(c);
    EXPECT_TRUE(deleted.empty()) << "still pending: kept";
    render->pause(false);
    ASSERT_TRUE(waitFor([&] {
        QCoreApplication::processEvents();
        ClipMorphCommand::purgeDisposed();
        return !deleted.empty();
    }));
    EXPECT_EQ(journal.text(), "c:2 ");
    EXPECT_EQ(deleted, (std::vector<std::string>{"c"}));
}

}  // namespace
