#pragma once
// Tool-panel tear-downs, QML singleton "LeftToolPlugIn" of module "UIBackend" 1.0.
//
// When a tool panel of the left tool bar closes, the panel frame (resources/ToolFrame.qml)
// calls destructionForQml<group>_<tool>; the tear-down puts the shared scene back into the
// plain one-model state: it removes the tool's view and overlay renders (with the camera
// layout they set), the mark renderer's overlay, vertex flags and face marks, the objects
// the other backends hold for the tool and a second model loaded for a comparison, and most
// of them re-bind the current model and run a fresh clip pass on the render thread.
//
// Steps into parts built elsewhere go through the hook table of app/wiring/teardownservices.h
// (empty hook: step skipped, logged once). Render-scene, camera, clip and model steps are
// done here.
//
// Threads. Every invokable runs on the GUI thread. Render-thread work is posted as one
// render-scene task; the tear-down then polls (60 ms) until that very task has run. Every
// wait has a time limit (WaitLimits) and logs when it runs out; without a current model no
// frame runs tasks, so such a wait ends at its limit and the tear-down returns. Model data
// that frames read (face records, vertex flags, derived data) is changed with the drawing
// held off.
#include <QImage>
#include <QObject>
#include <QRectF>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "render/scene/rendersingletons.h"

class MeshOperationCls;

class LeftToolPlugInBackends : public QObject {
    Q_OBJECT
public:
    explicit LeftToolPlugInBackends(QObject* parent = nullptr) : QObject(parent) {}

    // Set by a posted render task as its last step; read and reset by waitTaskDone.
    std::atomic<bool> taskDone{false};

    struct WaitLimits {
        int taskMs = 20000;     // waitTaskDone: a posted task (a few slow software frames)
        int drawingMs = 20000;  // "wait while drawing"
        int textureMs = 20000;  // discardSecondModel: the second model's release task
        int volumeMs = 20000;   // the automatic volume stopping after its stop request
        int pollMs = 60;
    };
    void setWaitLimits(const WaitLimits& limits) { limits_ = limits; }
    const WaitLimits& waitLimits() const { return limits_; }

    // ---- the panels' tear-downs (bool arguments QML omits are false)
    Q_INVOKABLE void destructionForQml1_1();                    // "Measuring Point"
    Q_INVOKABLE void destructionForQml1_2(bool saveFlag = false);  // "Mesh Clip": true keeps the removal
    Q_INVOKABLE void destructionForQml1_3();                    // "Morph"
    Q_INVOKABLE void destructionForQml1_4(bool cutFlag = false);   // "Skull", "NICP"
    Q_INVOKABLE void destructionForQml1_5();                    // "Cephalometrics"
    Q_INVOKABLE void destructionForQml2_1(bool flag = false);   // "Face": true keeps the reshaping
    Q_INVOKABLE void destructionForQml2_2(bool flag1 = false, bool flag2 = false, bool flag3 = false,
                                          bool flag4 = false);  // "Eye"
    Q_INVOKABLE void destructionForQml2_3(bool flag1 = false, bool flag2 = false);  // "Nose"
    Q_INVOKABLE void destructionForQml2_4(bool flag = false);   // "Mouth"
    Q_INVOKABLE void destructionForQml2_5();                    // "Inject"
    Q_INVOKABLE void destructionForQml3_1();                    // "Length"
    Q_INVOKABLE void destructionForQml3_4();                    // "Volume"
    Q_INVOKABLE void destructionForQml3_5();                    // "Data Display"
    Q_INVOKABLE void destructionForQml4_1();                    // "Split Contrast" (does not wait)
    Q_INVOKABLE void destructionForQml4_2();                    // "Cross Contrast"
    Q_INVOKABLE void destructionForQml4_3();                    // "Data Contrast"
    Q_INVOKABLE void destructionForQml4_7();                    // "Texture Track"

    // ---- shared steps
    // Leaves the triple view of the simulation tools when "bindDiffMeshTripleView" is held:
    // separators off, simulation switch off, sub-view width doubled, view render removed,
    // second model discarded.
    void leaveTripleView();
    // Releases the second model: the model is taken from the hub when the task is posted
    // (the hub's slot is null from then on), a render task releases its GPU objects and runs
    // a plain clip pass, and the model is deleted only after that task ran. When the wait
    // runs out the task deletes the model itself when it runs. Nothing without a second
    // model. True when the model was deleted here.
    bool discardSecondModel();
    // Waits (polling) until the task of post number `post` has run, then clears taskDone.
    // False, logged with `what`, when the limit runs out.
    bool waitTaskDone(std::uint64_t post, const char* what);

private:
    using Work = std::function<void()>;
    // taskDone = false, posts `work` + (taskDone = true), waits for it. False on time-out.
    bool postAndWait(const char* what, Work work);
    // Posts `work` without waiting.
    void post(const char* what, Work work);
    bool waitWhileDrawing(const char* what);
    // Logs "tear-down <name> done; view renders: [<names left>]" (end-to-end tests wait for it).
    void finished(const char* name);

    WaitLimits limits_;
    std::atomic<std::uint64_t> postCount_{0};
    std::atomic<std::uint64_t> donePost_{0};
};

// Copies each patch into its region of `image` (regions in texture pixels, origin
// top-left; x, y, width, height rounded to the nearest int; a rectangle is clipped to the
// image). With `fitRegions`, each region's width and height become its patch's first
// (width, height) before the copy. Regions without a patch are left out. Returns the image.
QImage pasteTexturePatches(QImage image, std::vector<QRectF>& regions, const std::vector<QImage>& patches,
                           bool fitRegions);

// The program's one instance (app/main/singletons.cpp).
LeftToolPlugInBackends* getLeftToolPlugIn();
