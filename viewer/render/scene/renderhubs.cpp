/*
 * Collects work from other threads and runs it in frames on one render thread. Posting methods
 * store their work first and then count it through markPosted, which clears the idle bit and asks
 * for a redraw. renderFrame empties the task queue, serves picks, runs the pending command and
 * draws through drawFrame; that ends in markDrawn, which sets idle again if nothing new was
 * posted. Waiting threads see progress only through this idle word and the running command
 * pointer. drawMutex_ keeps changes out of a drawing frame, and where both are held it is locked
 * before mapMutex_.
 */
#include "renderhubs.h"
#include "core/system/waituntil.h"

#include <exception>

#include <QOpenGLFunctions_4_5_Core>

#include <easylogging++.h>

#include "core/records/jsonhubs.h"
#include "core/mesh/meshoperationcls.h"

namespace {

// Logs and swallows whatever fn throws, so one failing callable does not stop the ones after it in
// the same frame. The work fn had done before the throw stays done.
template <class Fn>
void runGuarded(const char* what, const std::string& name, Fn&& fn) {
    // The render thread must survive a throwing callable; the code base does not use
    // exceptions for control flow, so one reaching here is a fault worth a log line.
    try {
        fn();
    } catch (const std::exception& e) {
        LOG(ERROR) << what << " \"" << name << "\" threw: " << e.what();
    } catch (...) {
        LOG(ERROR) << what << " \"" << name << "\" threw an unknown exception";
    }
}

}  // namespace

renderHubs::renderHubs() = default;

renderHubs::~renderHubs() {
    // Renderers hold GL names of a context that may be gone; they are released only by
    // releaseRenders with their context current. Dropping them here would issue GL calls
    // without a context, so they are intentionally leaked when still present.
    if (renderers_.pickBuffer || renderers_.meshRenderer || renderers_.markRenderer ||
        renderers_.clipRenderer || renderers_.morphRenderer) {
        (void)renderers_.pickBuffer.release();
        (void)renderers_.meshRenderer.release();
        (void)renderers_.markRenderer.release();
        (void)renderers_.clipRenderer.release();
        (void)renderers_.morphRenderer.release();
    }
}

// ------------------------------------------------------------------ flags

bool renderHubs::isIdle() const { return (idleState_.load() & 1u) != 0; }

// Adds one to the post count and clears the idle bit in a single exchange. From the initial value
// 1 (count 0, idle), the first post gives ((1 >> 1) + 1) << 1 = 2: count 1, not idle.
void renderHubs::markPosted() {
    std::uint64_t s = idleState_.load();
    while (!idleState_.compare_exchange_weak(s, ((s >> 1) + 1) << 1)) {
    }
    // The redraw request comes after the count. In the other order a frame could use up the
    // request, compare the still unchanged count and turn idle, and the post would then be counted
    // with no redraw left to serve it.
    redraw.store(true);
}

// Sets the idle bit only while the count still equals the one read at the start of the frame. With
// count 1 the word goes from 2 to 3; if a second post has made it 4, then 4 >> 1 is 2, the loop
// ends and the scene stays busy.
void renderHubs::markDrawn(std::uint64_t postsAtFrameStart) {
    std::uint64_t s = idleState_.load();
    while ((s >> 1) == postsAtFrameStart && (s & 1u) == 0) {
        if (idleState_.compare_exchange_weak(s, s | 1u)) break;
    }
}

// Must not be called on the render thread while the scene is busy: the frame that would set idle
// runs on that same thread, so the wait could only end at its limit.
bool renderHubs::waitIdle(Millis limit, const char* what) const {
    return waitUntil([this] { return isIdle(); }, limit, Millis(1),
                     std::string(what) + ": the render scene did not become idle", " (no current model, or no frames)");
}

// ------------------------------------------------------------------ models and renderers

SceneModelSource renderHubs::modelSource() const {
    std::lock_guard<std::mutex> lock(modelMutex_);
    return models_;
}

void renderHubs::setModelSource(SceneModelSource source) {
    {
        std::lock_guard<std::mutex> lock(modelMutex_);
        models_ = std::move(source);
    }
    // Called after modelMutex_ is released, because a requester that asks for currentModel or
    // wantsFrame would lock that non-recursive mutex again. The post count is left alone, so a new
    // source does not clear idle.
    requestFrame();  // a new source may bring a model to draw
}

// Copies the callback under the lock and calls it outside, so the callback may itself use
// modelSource or setModelSource without locking modelMutex_ twice.
MeshOperationCls* renderHubs::currentModel() const {
    std::function<MeshOperationCls*()> current;
    {
        std::lock_guard<std::mutex> lock(modelMutex_);
        current = models_.current;
    }
    return current ? current() : jsonHubs::getInstance()->JSM.load();
}

MeshOperationCls* renderHubs::secondModel() const {
    std::function<MeshOperationCls*()> second;
    {
        std::lock_guard<std::mutex> lock(modelMutex_);
        second = models_.second;
    }
    return second ? second() : jsonHubs::getInstance()->diffMesh.load();
}

void renderHubs::setRendererFactory(SceneRendererFactory factory) { factory_ = std::move(factory); }

// Three cases: renderers ready on the current context return at once, renderers of another live
// context are kept with an error, and renderers of a dead context are dropped and made again.
// Dropping uses release(), which gives up the pointers without running destructors.
void renderHubs::initRenders() {
    if (rendersReady_.load() && rendersContext_.isCurrent()) return;
    if (rendersReady_.load()) {
        if (rendersContext_.isAlive()) {
            LOG(ERROR) << "initRenders: the renderers belong to another live GL context; "
                          "they are kept and no new ones are made";
            return;
        }
        // Their context is gone, and so are their GL names: drop without GL calls.
        LOG(INFO) << "initRenders: GL context changed, making the renderers again";
        (void)renderers_.pickBuffer.release();
        (void)renderers_.meshRenderer.release();
        (void)renderers_.markRenderer.release();
        (void)renderers_.clipRenderer.release();
        (void)renderers_.morphRenderer.release();
    }
    renderThread_.store(std::this_thread::get_id());
    rendersContext_ = watchCurrentContext();
    if (factory_) renderers_ = factory_();
    // Set last, so a thread that sees rendersReady() finds the set already filled. It is also set
    // when there is no factory; a factory given later is then used only after releaseRenders or a
    // change of context.
    rendersReady_.store(true);
}

void renderHubs::releaseRenders() {
    if (!rendersReady_.load()) return;
    if (!rendersContext_.isCurrent()) {
        LOG(ERROR) << "releaseRenders: the renderers' GL context is not current; not released";
        return;
    }
    // Reverse order of creation.
    renderers_.morphRenderer.reset();
    renderers_.clipRenderer.reset();
    renderers_.markRenderer.reset();
    renderers_.meshRenderer.reset();
    renderers_.pickBuffer.reset();
    // With the flag cleared and the watch emptied, the next initRenders makes the renderers
    // afresh.
    rendersReady_.store(false);
    rendersContext_ = GlContextWatch{};
}

QOpenGLFunctions_4_5_Core* renderHubs::gl() const { return currentGl45(); }

// Before the first initRenders or frame the stored id is the default one, which matches no running
// thread, so the answer is false everywhere.
bool renderHubs::onRenderThread() const {
    return renderThread_.load() == std::this_thread::get_id();
}

void renderHubs::bindModel(MeshOperationCls* model) {
    if (!model) model = currentModel();
    if (!model) {
        LOG(ERROR) << "bindModel: no model to bind";
        return;
    }
    // Each renderer is tested on its own, since without a factory none of them exists.
    if (auto* r = meshRenderer()) r->bindModel(model);
    if (auto* r = clipRenderer()) r->bindModel(model);
    if (auto* r = markRenderer()) r->bindModel(model);
    if (auto* r = morphRenderer()) r->bindModel(model);
}

// ------------------------------------------------------------------ frame

void renderHubs::setFrameRequester(std::function<void()> requester) {
    std::lock_guard<std::mutex> lock(requesterMutex_);
    frameRequester_ = std::move(requester);
}

// The requester runs without requesterMutex_ held, so it may call back into the scene. A thread
// that copied the old requester just before setFrameRequester can still call it once afterwards.
void renderHubs::requestFrame() {
    std::function<void()> requester;
    {
        std::lock_guard<std::mutex> lock(requesterMutex_);
        requester = frameRequester_;
    }
    if (requester) requester();
}

// Reads unsettled_, which is a plain bool, so this belongs on the render thread. After a drawn
// frame unsettled_ alone keeps it true, which brings the extra frame that logs the settling.
bool renderHubs::wantsFrame() const { return currentModel() != nullptr && (redraw.load() || unsettled_); }

void renderHubs::renderFrame() {
    renderThread_.store(std::this_thread::get_id());
    QOpenGLFunctions_4_5_Core* f = gl();
    if (!f) return;

    MeshOperationCls* model = currentModel();
    if (!model) {
        f->glClearColor(0.f, 0.f, 0.f, 1.f);
        f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        return;
    }
    // Posts made before this point are served by this frame; later ones keep idle false.
    const std::uint64_t postsAtStart = postCount();

    // The flag covers tasks, picks and the pending command, not only runTasks.
    tasksRunning.store(true);
    runTasks();
    if (auto* pick = pickBuffer()) pick->servePick();
    {
        // Taken and marked running in one step, so that a thread releasing the command sees
        // it either pending (and withdraws it) or running (and waits).
        PendingRenderStep* command = pendingCommand_.load();
        // A failed exchange reloads command. If the poster has withdrawn it in the meantime,
        // command becomes null, the loop ends and nothing is executed.
        while (command && !pendingCommand_.compare_exchange_weak(command, nullptr)) {
        }
        if (command) {
            runningCommand_.store(command);
            runGuarded("pending command", "execute", [command] { command->execute(); });
            runningCommand_.store(nullptr);
        }
    }
    tasksRunning.store(false);

    std::function<bool(MeshOperationCls*)> animating;
    {
        std::lock_guard<std::mutex> lock(modelMutex_);
        animating = models_.animating;
    }
    model = currentModel();  // a task may have replaced or removed it
    if (!model) return;
    // The hook, when set, decides alone; the model's own two fields count only without it.
    const bool animated = animating ? animating(model) : (model->transitionPending != 0 || model->autoRotate != 0);
    // drawFrame clears redraw, but unsettled_ keeps wantsFrame true, so the next frame gets here
    // and asks again for as long as the animation lasts.
    if (animated) redraw.store(true);
    if (redraw.load()) {
        // When the drawing was held off, neither the frame number nor unsettled_ changes, and
        // redraw is still set, so the next frame tries again.
        if (drawFrame(postsAtStart)) {
            framesDrawn_.fetch_add(1);
            unsettled_ = true;
        }
    } else if (unsettled_ && isIdle()) {
        // The frame before this one drew the last change: the view shows it now.
        unsettled_ = false;
        LOG(INFO) << "view settled: frame " << framesDrawn_.load();
    }
}

void renderHubs::runTasks() {
    std::deque<Task> batch;
    {
        std::lock_guard<std::mutex> lock(taskMutex_);
        // Swapping the queue out lets the tasks run with taskMutex_ free. A task that calls
        // addTask would otherwise lock it twice; this way its new task lands in tasks_ and waits
        // for the next frame.
        batch.swap(tasks_);
    }
    for (Task& task : batch) runGuarded("render task", "", task);
    // Each task is destroyed after all have run.
    batch.clear();
}

bool renderHubs::drawFrame(std::uint64_t postsAtStart) {
    QOpenGLFunctions_4_5_Core* f = gl();
    // Another thread holding off the drawing (holdDrawing) delays the frame, within limits.
    std::unique_lock<std::recursive_timed_mutex> lock(drawMutex_, std::defer_lock);
    // Returns before redraw is cleared, so a frame that gives up here does not lose the request.
    if (!lock.try_lock_for(limits_.drawPhase)) {
        LOG(ERROR) << "renderFrame: the drawing was held off for more than " << limits_.drawPhase.count()
                   << " ms; frame not drawn";
        return false;
    }
    drawing.store(true);
    // Cleared before drawing, so that a request made while this frame draws is kept.
    redraw.store(false);

    f->glClearColor(0.f, 0.f, 0.f, 1.f);
    f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    f->glDisable(GL_DITHER);

    bool modelDrawn = false;
    // Walks the map without mapMutex_, so a render may call hasViewRender, which locks it. That
    // works because changes are made under drawMutex_ or on this thread outside the walk.
    for (auto& entry : viewRenders_) {
        bool drew = false;
        // If the render throws, the assignment never happens and drew stays false, so the mesh
        // renderer still draws unless another view render returned true. The remaining view
        // renders run even after one has drawn.
        runGuarded("view render", entry.first, [&] { drew = entry.second(); });
        modelDrawn = modelDrawn || drew;
    }
    if (!modelDrawn) {
        if (auto* mesh = meshRenderer()) mesh->render();
    }
    if (auto* marks = markRenderer()) marks->render();
    for (auto& entry : overlayRenders_) runGuarded("overlay render", entry.first, entry.second);

    // Runs while drawMutex_ is still held and both walks are over, so no iterator into the maps is
    // in use.
    applyDeferredChanges();
    drawing.store(false);
    // Posts made since the frame started (tasks posted during the task phase, changes from
    // inside a render) still need a frame.
    if (postCount() != postsAtStart) redraw.store(true);
    // Example: the frame started at count 5 and one of its tasks posted another, making 6. The
    // redraw request that drawFrame had cleared was just set again, and markDrawn(5) leaves the
    // scene busy until the next frame.
    markDrawn(postsAtStart);
    return true;
}

// ------------------------------------------------------------------ tasks

bool renderHubs::addTask(Task task) {
    if (!task) {
        LOG(ERROR) << "addTask: empty task ignored";
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(taskMutex_);
        tasks_.push_back(std::move(task));
    }
    // Counted only after the task is in the queue. Otherwise a frame could include the post in its
    // starting count, find no task and report idle with the task still waiting.
    markPosted();
    return true;
}

renderHubs& renderHubs::queueTask(Task task) {
    addTask(std::move(task));
    return *this;
}

// Tasks already swapped out by runTasks are not counted, even if they have not run yet.
std::size_t renderHubs::pendingTaskCount() const {
    std::lock_guard<std::mutex> lock(taskMutex_);
    return tasks_.size();
}

// ------------------------------------------------------------------ view and overlay renders

bool renderHubs::changeRenders(const char* what, const std::string& name, MapChange change) {
    const std::string key = std::string(what) + '\n' + name;
    std::uint64_t serial = 0;
    {
        // Released before the wait for drawMutex_ below. A drawing frame locks mapMutex_ in
        // applyDeferredChanges while it holds drawMutex_, so keeping it here would make the two
        // threads wait for each other.
        std::lock_guard<std::mutex> maps(mapMutex_);
        serial = ++changeSerials_[key];
    }
    // The flag is needed because drawMutex_ is recursive: on the render thread the lock below
    // would succeed at once, and the change could erase the very entry being called.
    if (onRenderThread() && drawing.load()) {
        // Called from inside a view or overlay render: the maps are being walked.
        deferredChanges_.push_back(std::move(change));
        markPosted();
        return true;
    }
    std::unique_lock<std::recursive_timed_mutex> lock(drawMutex_, std::defer_lock);
    if (!lock.try_lock_for(limits_.drawPhase)) {
        LOG(ERROR) << what << " \"" << name << "\": a frame kept drawing for more than "
                   << limits_.drawPhase.count() << " ms; the change is made at the start of the next frame";
        // Tasks run on the render thread before the frame walks the maps.
        addTask([this, key, serial, change = std::move(change)]() mutable {
            std::lock_guard<std::mutex> maps(mapMutex_);
            // A late change is made only if it is still the newest for its key. If it took serial
            // 1 and a second call has since raised the counter to 2, this task does nothing and
            // cannot overwrite the newer change.
            if (changeSerials_[key] == serial) change();
        });
        return false;
    }
    {
        std::lock_guard<std::mutex> maps(mapMutex_);
        change();
    }
    markPosted();
    return true;
}

// deferredChanges_ has no mutex of its own, since only the render thread touches it. Changes are
// made in the order they were asked for, so a set followed by a removal of the same name leaves it
// absent.
void renderHubs::applyDeferredChanges() {
    if (deferredChanges_.empty()) return;
    std::vector<MapChange> changes;
    changes.swap(deferredChanges_);
    std::lock_guard<std::mutex> maps(mapMutex_);
    for (MapChange& change : changes) change();
}

bool renderHubs::setViewRender(std::string name, ViewRender render) {
    const std::string key = name;
    // Read before render is moved into the change, because a moved-from std::function has an
    // unspecified state.
    const bool stored = static_cast<bool>(render);
    const bool inTime =
        changeRenders("setViewRender", key, [this, name = std::move(name), render = std::move(render)]() mutable {
            if (render)
                viewRenders_[name] = std::move(render);
            else
                viewRenders_.erase(name);
        });
    // The listener hears what was asked for, not what the map holds: it is also called when the
    // change was deferred or timed out. No scene lock taken in this call is held by then, so it
    // may query the maps.
    if (viewRenderListener_) viewRenderListener_(key, stored);
    return inTime;
}

bool renderHubs::hasViewRender(std::string name) const {
    std::lock_guard<std::mutex> maps(mapMutex_);
    return viewRenders_.count(name) != 0;
}

std::vector<std::string> renderHubs::viewRenderNames() const {
    std::lock_guard<std::mutex> maps(mapMutex_);
    std::vector<std::string> names;
    for (const auto& entry : viewRenders_) names.push_back(entry.first);
    return names;
}

bool renderHubs::setOverlayRender(std::string name, OverlayRender render) {
    const std::string key = name;
    return changeRenders("setOverlayRender", key, [this, name = std::move(name), render = std::move(render)]() mutable {
        if (render)
            overlayRenders_[name] = std::move(render);
        else
            overlayRenders_.erase(name);
    });
}

bool renderHubs::setOverlayRender(std::pair<std::string, OverlayRender> entry) {
    return setOverlayRender(std::move(entry.first), std::move(entry.second));
}

bool renderHubs::removeOverlayRender(const std::string& name) {
    return changeRenders("removeOverlayRender", name, [this, name] { overlayRenders_.erase(name); });
}

bool renderHubs::eraseOverlayRender(std::string name) {
    if (onRenderThread() && drawing.load()) {
        // From inside a render: the removal is deferred; report what the map holds now.
        const bool present = hasOverlayRender(name);
        changeRenders("eraseOverlayRender", name, [this, name] { overlayRenders_.erase(name); });
        return present;
    }
    bool removed = false;
    const bool done = changeRenders("eraseOverlayRender", name,
                                    [this, name, &removed] { removed = overlayRenders_.erase(name) != 0; });
    return done && removed;
}

bool renderHubs::hasOverlayRender(const std::string& name) const {
    std::lock_guard<std::mutex> maps(mapMutex_);
    return overlayRenders_.count(name) != 0;
}

std::unique_lock<std::recursive_timed_mutex> renderHubs::holdDrawing(Millis limit) const {
    std::unique_lock<std::recursive_timed_mutex> lock(drawMutex_, std::defer_lock);
    // The recursive mutex would grant the lock at once here and hold nothing off, so the call is
    // refused with an unowned lock. Callers have to test the lock before changing what a frame
    // reads.
    if (onRenderThread() && drawing.load()) {
        LOG(ERROR) << "holdDrawing called from inside a frame's drawing";
        return lock;
    }
    if (!lock.try_lock_for(limit))
        LOG(ERROR) << "holdDrawing: a frame kept drawing for more than " << limit.count() << " ms";
    return lock;
}

// ------------------------------------------------------------------ pending command

bool renderHubs::setPendingCommand(PendingRenderStep* command, Millis limit) {
    return setPendingCommand(command, limit, {});
}

bool renderHubs::setPendingCommand(PendingRenderStep* command, Millis limit,
                                   const std::function<void()>& beforeStore) {
    if (!command) {
        LOG(ERROR) << "setPendingCommand: null command";
        return false;
    }
    // One deadline covers both waits. With a limit of 20000 ms, 15000 ms spent waiting for another
    // poster leaves 5000 ms for the scene to become idle.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock<std::recursive_timed_mutex> poster(pendingPostMutex_, std::defer_lock);
    // Held until return, so two posters cannot both see an idle scene and overwrite each other's
    // command. The second one gets the mutex after the first has cleared idle, and then waits for
    // that frame to be drawn.
    if (!poster.try_lock_until(deadline)) {
        LOG(ERROR) << "setPendingCommand: another command is being posted for more than " << limit.count()
                   << " ms";
        return false;
    }
    const auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
    // The time left can be slightly negative when the mutex was obtained right at the deadline, so
    // it is raised to zero.
    if (!waitIdle(std::max(left, Millis(0)), "setPendingCommand")) return false;
    if (beforeStore) beforeStore();
    // Stored before markPosted for the same reason as in addTask: a frame that counts the post
    // must find the command.
    pendingCommand_.store(command);
    markPosted();
    return true;
}

// Clears the slot only if it holds this very command; a different one stays pending. The post
// remains counted, so a frame is still drawn for it.
bool renderHubs::withdrawPendingCommand(PendingRenderStep* command) {
    if (!command) return false;
    PendingRenderStep* expected = command;
    return pendingCommand_.compare_exchange_strong(expected, nullptr);
}

bool renderHubs::commandInFlight(const PendingRenderStep* command) const {
    return command && (pendingCommand_.load() == command || runningCommand_.load() == command);
}

bool renderHubs::releaseCommand(PendingRenderStep* command, Millis limit) {
    if (!command) return true;
    withdrawPendingCommand(command);
    if (onRenderThread()) return true;  // its execute is not running below us on this thread
    // Waits only for this command; another one running at the moment does not delay the release.
    if (waitUntil([&] { return runningCommand_.load() != command; }, limit, Millis(1), std::string())) return true;
    LOG(ERROR) << "releaseCommand: a command's render step kept running for more than " << limit.count() << " ms";
    return false;
}

// ------------------------------------------------------------------ instance

renderHubs* getRenderHubs() {
    // The static is initialised once even if several threads make the first call together. It is
    // never deleted, so the destructor does not run for this instance.
    static renderHubs* instance = new renderHubs();  // lives until the process ends
    return instance;
}
