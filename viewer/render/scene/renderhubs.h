#pragma once
// The render scene: the only place where OpenGL work runs.
//
// The view item's render thread calls `renderFrame` once per frame. Other threads hand
// work to that thread through the scene:
//   - one-shot GL tasks (`addTask` / `queueTask`), run once, in posting order, at the start
//     of the next frame that has a current model;
//   - named per-frame view renders (`setViewRender`): a view render that returns true has
//     drawn the model itself, so the mesh renderer is skipped for that frame;
//   - named per-frame overlay renders (`setOverlayRender`), drawn after the marks;
//   - at most one pending undo command (`setPendingCommand`), whose render-thread step runs
//     once before the next frame draws.
//
// A frame, on the render thread with the view's framebuffer bound:
//   no current model -> clear to black, nothing else (tasks stay queued, no flag changes);
//   otherwise        -> tasks -> pick requests -> pending command -> (when a redraw was
//                       requested) clear, view renders in name order (the mesh renderer
//                       only when none of them drew), mark renderer, overlay renders.
// The first frame that finds nothing left to draw after one or more drawn frames logs
// "view settled: frame N" (N: frames drawn so far), once per change however many frames
// the change took (a drag, an animation, a model swap): the view then shows every change
// made before it. End-to-end tests wait for this line instead of sleeping.
//
// Frames on request. The view draws a frame only when something asks for one: setting
// `redraw` (every post does) calls the frame requester the view installs
// (setFrameRequester), and after each frame the view asks for the next one only while
// `wantsFrame` holds (a redraw still requested, an animation running, or the frame that
// logs "view settled" still to come). An idle view costs nothing.
//
// Threads. The flags are atomics. Every wait of a calling thread has a time limit and ends
// with `false` and an error in the log when the limit runs out, never with a frozen
// program (no current model means no frame serves anything). Posting never waits for the
// task phase: a task posted while tasks run, also one posted by a task on the render
// thread, runs in the next frame. Changes of the view and overlay renders wait while a
// frame draws, so that a removed render is never called after the change returns; a change
// made on the render thread while it draws (from inside a view render) takes effect when
// the drawing ends.
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "glcontextfunctions.h"
#include "renderscenehooks.h"
#include "rendersingletons.h"

class QOpenGLFunctions_4_5_Core;

class renderHubs {
public:
    using Task = std::function<void()>;
    using ViewRender = std::function<bool()>;
    using OverlayRender = std::function<void()>;
    using Millis = std::chrono::milliseconds;

    // Time limits of the waits of calling threads.
    struct WaitLimits {
        Millis drawPhase{20000};  // view/overlay changes wait at most this long for a frame's drawing
        Millis idle{20000};       // default limit of `waitIdle` and of `setPendingCommand`
    };

    renderHubs();
    ~renderHubs();
    renderHubs(const renderHubs&) = delete;
    renderHubs& operator=(const renderHubs&) = delete;

    // A redraw request; any thread may set it. Setting it also asks the view for a frame.
    class RedrawFlag {
    public:
        explicit RedrawFlag(renderHubs& scene) : scene_(scene) {}
        void store(bool on) {
            flag_.store(on);
            if (on) scene_.requestFrame();
        }
        bool load() const { return flag_.load(); }
        RedrawFlag& operator=(bool on) {
            store(on);
            return *this;
        }
        operator bool() const { return load(); }

    private:
        renderHubs& scene_;
        std::atomic<bool> flag_{true};
    };

    // ---- flags shared with other threads
    std::atomic<bool> drawing{false};       // true while a frame draws
    RedrawFlag redraw{*this};               // a redraw is requested; any thread may set it
    std::atomic<bool> tasksRunning{false};  // true while the render thread runs the task phase

    // True when every post made so far has been drawn by a frame (set by the end of a drawn
    // frame, cleared by every post).
    bool isIdle() const;
    // Records a post: clears idle and requests a redraw.
    void markPosted();
    // Waits until the scene is idle. False (logged with `what`) when `limit` runs out,
    // e.g. because no model is open and so no frame draws.
    bool waitIdle(Millis limit, const char* what = "waitIdle") const;
    bool waitIdle() const { return waitIdle(limits_.idle); }

    void setWaitLimits(const WaitLimits& limits) { limits_ = limits; }
    const WaitLimits& waitLimits() const { return limits_; }

    // ---- models and renderers
    // Where the models come from. An empty member falls back to the model hub (its
    // current model and its second model), which is what the program uses.
    void setModelSource(SceneModelSource source);
    SceneModelSource modelSource() const;
    MeshOperationCls* currentModel() const;
    MeshOperationCls* secondModel() const;

    // Makes the renderers in `initRenders`. Until the real renderers exist, none is made.
    void setRendererFactory(SceneRendererFactory factory);

    // Render thread, GL context current. First call per context: creates the renderers.
    // Later calls on the same context do nothing. On a new context (the old one was
    // destroyed) the renderers are made again; the old ones are dropped without GL calls.
    void initRenders();
    bool rendersReady() const { return rendersReady_.load(); }
    // Render thread, with the context of the renderers current: deletes the renderers.
    void releaseRenders();

    ScenePickServer* pickBuffer() const { return renderers_.pickBuffer.get(); }
    SceneMeshRenderer* meshRenderer() const { return renderers_.meshRenderer.get(); }
    SceneRenderer* markRenderer() const { return renderers_.markRenderer.get(); }
    SceneRenderer* clipRenderer() const { return renderers_.clipRenderer.get(); }
    SceneRenderer* morphRenderer() const { return renderers_.morphRenderer.get(); }

    // The 4.5 core functions of the current context (render thread), or nullptr.
    QOpenGLFunctions_4_5_Core* gl() const;

    // ---- frame
    // The view's way to be asked for a frame (any thread; it must not wait for the render
    // thread). Empty: none (frames then come only as the view draws them by itself).
    void setFrameRequester(std::function<void()> requester);
    // Asks the view for a frame (any thread). Setting `redraw` does this too.
    void requestFrame();
    // Render thread, after a frame: whether another frame is needed by itself (a current
    // model and a redraw still requested, e.g. by an animation, or "view settled" not yet
    // logged since the last drawn frame).
    bool wantsFrame() const;

    // One frame (render thread, the target framebuffer bound).
    void renderFrame();
    // True on the thread that runs the frames (known after the first frame).
    bool onRenderThread() const;
    // Number of frames drawn so far (cleared and drawn, not the frames that found nothing to
    // draw); any thread. Tests wait for it to pass a value instead of sleeping.
    std::uint64_t framesDrawn() const { return framesDrawn_.load(); }

    // ---- tasks
    // Appends a one-shot task (empty ones are ignored and logged); clears idle, requests a
    // redraw. Never waits for the task phase. Returns false only for an empty task.
    bool addTask(Task task);
    // The same, returning the scene for chained posts.
    renderHubs& queueTask(Task task);
    // Number of tasks waiting for a frame.
    std::size_t pendingTaskCount() const;

    // ---- view and overlay renders
    // Stores `render` under `name` (replacing), or removes the name when `render` is empty
    // (absent name: no change). Waits while a frame draws (limit: WaitLimits::drawPhase);
    // clears idle and requests a redraw. False (logged) when the wait ran out; the change is
    // then made at the start of the next frame (unless a later change of the name came first).
    bool setViewRender(std::string name, ViewRender render);
    // True when a view render of that name is stored. No waiting, no flag change.
    bool hasViewRender(std::string name) const;
    std::vector<std::string> viewRenderNames() const;
    // Told on the thread of setViewRender, after each call: the name and whether a render is
    // stored under it now (false for a removal). Set once by the program's wiring before the
    // first change (empty: nobody is told).
    using ViewRenderListener = std::function<void(const std::string& name, bool stored)>;
    void setViewRenderListener(ViewRenderListener listener) { viewRenderListener_ = std::move(listener); }
    // Told on the render thread when the view's frame changes its width (pixels; old 0 for
    // the first frame). Set once by the program's wiring (empty: nobody is told).
    using FrameWidthListener = std::function<void(int oldWidth, int newWidth)>;
    void setFrameWidthListener(FrameWidthListener listener) { frameWidthListener_ = std::move(listener); }
    void frameWidthChanged(int oldWidth, int newWidth) const {
        if (frameWidthListener_ && oldWidth != newWidth) frameWidthListener_(oldWidth, newWidth);
    }

    // Stores `render` under `name` (replacing); an empty `render` removes the name.
    // Waits as setViewRender does; requests a redraw and clears idle.
    bool setOverlayRender(std::string name, OverlayRender render);
    bool setOverlayRender(std::pair<std::string, OverlayRender> entry);
    // Removes the name when present; requests a redraw and clears idle either way.
    // False only when the wait ran out.
    bool removeOverlayRender(const std::string& name);
    // The same; returns whether an entry was removed (false also when the wait ran out).
    bool eraseOverlayRender(std::string name);
    bool hasOverlayRender(const std::string& name) const;

    // Holds off the drawing phase while the caller changes what a frame reads (camera,
    // model matrices, meshes being replaced): waits while a frame draws (limit given or
    // WaitLimits::drawPhase). The returned lock owns nothing (and an error is logged) when
    // the wait ran out. Not to be called from a view or overlay render.
    std::unique_lock<std::recursive_timed_mutex> holdDrawing(Millis limit) const;
    std::unique_lock<std::recursive_timed_mutex> holdDrawing() const { return holdDrawing(limits_.drawPhase); }

    // ---- pending command
    // Makes `command` the pending command: waits until the scene is idle (limit given or
    // WaitLimits::idle), then stores it, clears idle and requests a redraw. False (logged)
    // when the wait ran out; the command is then not pending. One command at a time.
    bool setPendingCommand(PendingRenderStep* command, Millis limit);
    bool setPendingCommand(PendingRenderStep* command) { return setPendingCommand(command, limits_.idle); }
    // The same; `beforeStore` runs after the wait and right before the command is stored
    // (the poster writes what `execute` is to read there, so an earlier post of the same
    // command that is still waiting for its frame is not changed under it).
    bool setPendingCommand(PendingRenderStep* command, Millis limit, const std::function<void()>& beforeStore);
    PendingRenderStep* pendingCommand() const { return pendingCommand_.load(); }
    // Takes `command` out of the pending slot when it is still there (it then does not run).
    // True when it was withdrawn.
    bool withdrawPendingCommand(PendingRenderStep* command);
    // True while `command` is pending or its `execute` is running on the render thread.
    bool commandInFlight(const PendingRenderStep* command) const;
    // Makes sure `command` can be deleted: withdraws it when pending, then waits (at most
    // `limit`) while its `execute` runs. False (logged) when it was still running at the limit.
    bool releaseCommand(PendingRenderStep* command, Millis limit);
    bool releaseCommand(PendingRenderStep* command) { return releaseCommand(command, limits_.idle); }

    // Render thread: binds `model` (null: the current model) to the mesh, clip, mark and
    // morph renderers, in this order. Nothing happens without a model.
    void bindModel(MeshOperationCls* model);

private:
    using MapChange = std::function<void()>;
    // Runs `change` under the drawing lock, or defers it to the end of the drawing when the
    // render thread calls it while it draws. False when the wait ran out: the change is then
    // made by a render task at the start of the next frame, unless a later change of the same
    // name came first (a close that timed out must not leave its view drawn for good).
    bool changeRenders(const char* what, const std::string& name, MapChange change);
    void applyDeferredChanges();
    // True when the frame was drawn (false when the drawing stayed held off).
    bool drawFrame(std::uint64_t postsAtFrameStart);
    void runTasks();
    std::uint64_t postCount() const { return idleState_.load() >> 1; }
    void markDrawn(std::uint64_t postsAtFrameStart);

    WaitLimits limits_;

    // Post counter (upper bits) and idle bit (bit 0) in one word, so that the end of a
    // frame can only set idle when no post arrived since the frame started.
    std::atomic<std::uint64_t> idleState_{1};

    mutable std::mutex modelMutex_;
    SceneModelSource models_;

    SceneRendererFactory factory_;
    SceneRendererSet renderers_;
    std::atomic<bool> rendersReady_{false};
    GlContextWatch rendersContext_;          // the context the renderers belong to

    mutable std::mutex taskMutex_;           // guards tasks_ (held only to append or swap)
    std::deque<Task> tasks_;

    mutable std::recursive_timed_mutex drawMutex_;  // held while a frame draws or a thread holds it off
    mutable std::mutex mapMutex_;            // guards the maps against hasViewRender readers
    std::map<std::string, ViewRender> viewRenders_;
    std::map<std::string, OverlayRender> overlayRenders_;
    std::vector<MapChange> deferredChanges_; // render-thread changes made while drawing
    std::map<std::string, std::uint64_t> changeSerials_;  // guarded by mapMutex_: changes asked per name

    std::atomic<PendingRenderStep*> pendingCommand_{nullptr};
    std::atomic<PendingRenderStep*> runningCommand_{nullptr};  // the command whose execute runs
    std::recursive_timed_mutex pendingPostMutex_;      // one command poster at a time

    std::atomic<std::thread::id> renderThread_{};

    mutable std::mutex requesterMutex_;
    std::function<void()> frameRequester_;
    ViewRenderListener viewRenderListener_;
    FrameWidthListener frameWidthListener_;

    std::atomic<std::uint64_t> framesDrawn_{0};
    bool unsettled_ = false;  // render thread only: frames were drawn since the last "view settled"
};
