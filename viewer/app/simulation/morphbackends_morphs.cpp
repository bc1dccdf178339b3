// The morph tools of morphBackends: sphere drag, tube clicks, smoothing preview, the
// nose-tip bump and the injection, and the injection state's lifetime.
#include <easylogging++.h>

#include <algorithm>
#include <memory>

#include "app/commands/freeinjectmorphcommand.h"
#include "app/commands/laplacianmorphcommand.h"
#include "app/commands/meshsmoothmorphcommand.h"
#include "app/commands/spheremorphcommand.h"
#include "app/commands/tubemorphcommand.h"
#include "app/commands/undobackends.h"
#include "core/deformation/arapcls.h"
#include "analogueplastic.h"
#include "morphbackends.h"
#include "render/scene/renderhubs.h"

// Turns clicks and drags into deformation commands that share one gesture, held in screenPoints
// and currentCommand. Sphere and smoothing preview with reshow and push on the closing call; the
// tube gathers clicks and builds its command on the last one; bump and injection push at once. The
// injection also needs the seed, model and region set by pickInjectPoint, and the state in
// arapCls, which its command looks up through a callback.
void morphBackends::sphereMorph(unsigned x, unsigned y, float radius, bool is_end, float morphs) {
    if (screenPoints.empty()) {
        if (currentCommand) resetGesture();
        screenPoints.push_back({int(x), int(y), 1});
        const std::vector<float> ids = pickAllIds();
        const int centre = ids.empty() ? -1 : firstVertexOf(ids[0]);
        if (centre < 0) {
            LOG(INFO) << "sphereMorph: (" << x << ", " << y << ") misses the model; dropped";
            resetGesture();
            return;
        }
        replaceCommand(new sphereMorphCommand(unsigned(centre)), true);
        LOG(INFO) << "sphereMorph: centre vertex " << centre;
    }
    auto* command = dynamic_cast<sphereMorphCommand*>(currentCommand);
    if (!command) {
        LOG(ERROR) << "sphereMorph: the open gesture is not a sphere morph; ended";
        resetGesture();
        return;
    }
    // Set on the closing call too, so the pushed morph has the radius and strength passed at
    // release, not those of the last preview.
    command->setRadius(radius, morphs);
    if (!is_end)
        command->reshow();
    else
        pushAndReset();
}

void morphBackends::tubeMorph(unsigned x, unsigned y, bool is_end, float radius) {
    // The tube's own command is made and pushed within the closing call, so a command found open
    // here belongs to another tool.
    if (currentCommand) {
        LOG(ERROR) << "tubeMorph: another tool's gesture was open; ended";
        resetGesture();
    }
    screenPoints.push_back({int(x), int(y), 1});
    // Until the closing call the clicks are only collected; all of them are picked together below,
    // and only the radius of the last call counts.
    if (!is_end) return;
    const std::vector<float> ids = pickAllIds();
    std::vector<int> chain;
    for (size_t i = 0; i < screenPoints.size(); ++i) {
        // The id list may be shorter than the list of clicks; a click without an id is treated as
        // a miss.
        const int v = i < ids.size() ? firstVertexOf(ids[i]) : -1;
        if (v < 0) {
            LOG(INFO) << "tubeMorph: point (" << screenPoints[i].x << ", " << screenPoints[i].y
                      << ") misses the model; dropped";
            continue;
        }
        chain.push_back(v);
    }
    if (chain.empty()) {
        LOG(INFO) << "tubeMorph: no point on the model; nothing done";
        resetGesture();
        return;
    }
    auto* command = new tubeMorphCommand(chain[0], radius);
    // The first hit starts the tube and the others follow in click order. With four clicks of
    // which the third misses, chain holds three vertices: one start and two added here.
    for (size_t i = 1; i < chain.size(); ++i) command->addControlVertex(chain[i]);
    LOG(INFO) << "tubeMorph: " << command->controlCount << " control vertices";
    replaceCommand(command, true);
    pushAndReset();
}

meshSmoothMorphCommand* morphBackends::newMeshSmooth(std::shared_ptr<const std::vector<int>> region) {
    auto* command = new meshSmoothMorphCommand();
    // A given region is captured by shared pointer, which keeps the list alive for the reference
    // the callback returns. Without one, the callback reads the plastic object's current selection
    // each time it is called.
    if (region)
        command->region = [region]() -> const std::vector<int>& { return *region; };
    else
        command->region = []() -> const std::vector<int>& { return getAnaloguePlastic()->selectionVertexIds; };
    command->onApplied = [] { emit getMorphBackends()->meshSmoothFinished(); };
    return command;
}

freeInjectMorphCommand* morphBackends::newFreeInject(float k, ArapCls* arap) {
    auto* command = new freeInjectMorphCommand(k, arap);
    // The state is looked up when the command asks for it, not when it is built, so after
    // deleteArapCls the command gets null instead of a dangling pointer.
    command->arapSource = [] { return getMorphBackends()->arapCls; };
    // The tag is taken once, while the command is being set up, and travels with each volume
    // value, so the receiver can tell which edit it belongs to.
    command->onVolume = [edit = undoBackends::editTag(command)](float ml) {
        emit getAnaloguePlastic()->calculatePreVolumeforUI(ml, edit);
    };
    return command;
}

bool morphBackends::meshSmooth(int times, bool is_end) {
    if (currentCommand && !dynamic_cast<meshSmoothMorphCommand*>(currentCommand)) {
        LOG(ERROR) << "meshSmooth: another tool's gesture was open; ended";
        resetGesture();
    }
    if (!currentCommand) {
        if (morphRegion.empty()) {
            LOG(INFO) << "meshSmooth: no region selected; nothing smoothed";
            return false;
        }
        // The command gets its own copy of the region: a later pick replaces morphRegion without
        // changing what this command smooths.
        replaceCommand(newMeshSmooth(std::make_shared<const std::vector<int>>(morphRegion)), true);
    }
    // The static cast holds because a command of another type was ended above and a missing one
    // has just been created.
    auto* command = static_cast<meshSmoothMorphCommand*>(currentCommand);
    if (!is_end) {
        command->setTimes(times);
        command->reshow();
        return true;
    }
    // The times argument is ignored on the closing call: the count already held by the command is
    // applied, normally that of the last preview.
    LOG(INFO) << "meshSmooth: " << command->times << " passes applied";
    pushAndReset();
    return true;
}

void morphBackends::laplacianTest(int value) {
    if (currentCommand) resetGesture();
    replaceCommand(new laplacianMorphCommand(value), true);
    pushAndReset();
}

bool morphBackends::freeInjectMorph(float k) {
    // An open command of any kind is ended: the injection always runs with this k.
    if (currentCommand) resetGesture();
    // A vertex index means something only in the mesh it was picked in, so a seed from another
    // model is refused, just like a seed of -1.
    if (injectSeed < 0 || injectSeedModel != getRenderHubs()->currentModel()) {
        LOG(INFO) << "freeInjectMorph: no injection point picked; nothing pushed";
        return false;
    }
    freeInjectMorphCommand* command = newFreeInject(k);
    command->seed = injectSeed;
    command->seedModel = injectSeedModel;
    command->ringCount = injectRings;
    replaceCommand(command, true);
    LOG(INFO) << "freeInjectMorph: " << k << " at vertex " << injectSeed;
    pushAndReset();
    return true;
}

bool morphBackends::pickInjectPoint(unsigned x, unsigned y) {
    // The pick borrows the gesture's point list. It is cleared first so that the click is entry 0,
    // and cleared again afterwards so that no tool takes the click for a started gesture.
    resetGesture();
    screenPoints.push_back({int(x), int(y), 1});
    const std::vector<float> ids = pickAllIds();
    const int seed = ids.empty() ? -1 : firstVertexOf(ids[0]);
    resetGesture();
    MeshOperationCls* model = getRenderHubs()->currentModel();
    // Vertex 0 is refused along with a miss. The earlier seed, model and region all stay valid,
    // because they are assigned only after the last check.
    if (seed <= 0 || !model) {
        LOG(INFO) << "pickInjectPoint: (" << x << ", " << y << ") misses the model; the point stays "
                  << injectSeed;
        return false;
    }
    // The ring search walks from vertex to vertex, so it needs one neighbour set for each vertex.
    if (model->vertNeighbors.size() != model->verts.size()) {
        LOG(ERROR) << "pickInjectPoint: the model has no neighbour sets; no point";
        return false;
    }
    std::vector<std::vector<int>> rings;
    std::vector<int> outside;
    model->getRingNeighbors(seed, injectRings, rings, outside);
    std::vector<int> region;
    // The rings are flattened and then sorted by index: rings {5} and {9, 2} become {2, 5, 9}. The
    // distance from the seed is no longer visible in the region.
    for (const std::vector<int>& ring : rings) region.insert(region.end(), ring.begin(), ring.end());
    std::sort(region.begin(), region.end());
    injectSeed = seed;
    injectSeedModel = model;
    morphRegion = std::move(region);
    LOG(INFO) << "pickInjectPoint: vertex " << seed << ", region of " << morphRegion.size() << " vertices";
    return true;
}

// The region goes with the point, so a smoothing gesture started afterwards finds nothing to work
// on and meshSmooth returns false.
void morphBackends::clearInjectPoint() {
    injectSeed = -1;
    injectSeedModel = nullptr;
    morphRegion.clear();
}

void morphBackends::newArapCls() {
    if (arapCls) return;
    arapCls = new ArapCls();
    LOG(INFO) << "newArapCls: the injection state is made";
}

void morphBackends::deleteArapCls() {
    if (!arapCls) return;
    ArapCls* old = arapCls;
    // Cleared before the wait, so a command that asks for the state from now on finds none, while
    // old keeps the object reachable for deletion.
    arapCls = nullptr;
    // A posted injection may still read it on the render thread.
    renderHubs* scene = getRenderHubs();
    if (!scene->waitIdle(scene->waitLimits().idle, "deleteArapCls")) {
        // An injection may still be running: the render thread frees the state after it (its
        // tasks run between two command steps; a later injection finds no state).
        LOG(ERROR) << "deleteArapCls: the scene stayed busy; the state is freed by the render thread";
        // Ownership passes to the task, which is why this branch returns without touching old
        // again; deleting it here as well would free it twice.
        scene->addTask([old] {
            old->clear();
            delete old;
        });
        return;
    }
    old->clear();
    delete old;
}
