#pragma once
// Chest landmarks, deformation presets, prostheses, contour and depth analysis.
//
// The chest tools of a chest scan (body code 2). The five chest landmarks live in slots 0..4
// of the current model's `fmi` (0 = not set); `cFmi` is the working copy, `cFmiBackup` the
// confirmed one. A placement is five clicks (addKeyPoint), each an undoable chestCommand
// whose execute (render thread) appends to `markPts`; the fifth writes the model.
//
// Threads: the invokables run on the GUI thread; chestCommand::execute on the render thread.
// `markPts` is shared by both and only touched under `markMutex` (use the accessors).
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <glm/glm.hpp>

#include "core/jobs/jobowner.h"
#include "render/scene/rendersingletons.h"

class ChestProsthesisMesh;
struct ProsthesisFootprintState;
class ClipMorphCommand;
class MeshOperationCls;

// What the chest tools need of the render layer and the rest of the program. Installed at
// start-up (viewer/app/main) with the program's services; tests install their own. An empty
// member means that part is absent (logged where the user would miss something).
struct ChestServices {
    // The hub's current and second model (null when none).
    std::function<MeshOperationCls*()> currentModel;
    std::function<MeshOperationCls*()> secondModel;
    // GPU pick of one view point (device pixels, y down): the face id hit, negative off the
    // model; waits for the render thread with a time limit (negative when it ran out).
    std::function<float(unsigned x, unsigned y)> pickFace;
    // Push a command on the undo stack (its redo posts it); false when it was refused.
    std::function<bool(ClipMorphCommand*)> pushCommand;
    // The landmark overlay: draw exactly these points (model space) in that colour, replacing
    // what it drew before (render thread callers: direct; any thread: posted).
    std::function<void(const std::vector<glm::vec3>& points, MeshOperationCls* model, const glm::vec4& colour)>
        drawPoints;
    // Empty the landmark overlay's current drawing.
    std::function<void()> clearOverlay;
    // Show the chest landmarks (colour ranges, active index -1).
    std::function<void(const std::vector<glm::ivec2>& ranges, int active)> showChestMarks;
    // Re-bind the model to the renderers (render thread) and request a redraw.
    std::function<void(MeshOperationCls*)> bindModel;
    // Post a task to the render thread.
    std::function<void(std::function<void()>)> addRenderTask;
    // Run the clip pass with no command and mode 0 on the current model (render thread).
    std::function<void()> refreshClipPass;
    // Request a redraw.
    std::function<void()> requestRedraw;
    // Tool panel of the main view on / off.
    std::function<void(bool)> enableToolPanel;
    // Screen labels: one label (x, y, text), and the multi-label text ("x;y;text;" ...).
    std::function<void(unsigned x, unsigned y, const QString& text)> labelConstruction;
    std::function<void(const QString& text)> multiLabelConstruction;
    // The chest analysis display (render layer): option 0..4, -100 or other; twoMesh the
    // two-model form. False when it could not be shown (logged there).
    std::function<bool(int option, bool twoMesh)> showAnalysis;
};
ChestServices& chestServices();
// Start-up (GUI thread): the program's services where not set already.
void installChestServices();

class ChestCommonBackends : public QObject {
    Q_OBJECT
public:
    explicit ChestCommonBackends(QObject* parent = nullptr) : QObject(parent) {}

    // ---- data (GUI and render thread; see the header comment)
    std::vector<uint32_t> markPts;          // clicked landmark vertices, in click order (<= 5)
    ChestProsthesisMesh* leftProsMesh = nullptr;   // owned; null without a prosthesis
    ChestProsthesisMesh* rightProsMesh = nullptr;  // owned; null by default
    ClipMorphCommand* command = nullptr;    // the command being built, between new and push
    mutable std::mutex markMutex;           // guards markPts

    // markPts under the lock: its size, a copy, and one step of a command (0 append the
    // vertex, 1 remove the last, 2 nothing); the step returns the list after it.
    int markCount() const;
    std::vector<uint32_t> markPtsCopy() const;
    std::vector<uint32_t> applyMarkStep(int state, uint32_t vertex);

    // The landmark slot (0..5) whose vertex lies furthest along the current model's depth
    // axis (strictly above 0; 0 when none is in front of the origin).
    int chestSelectProminentMark() const;

    // ---- one placement step (render thread; chestCommand::execute): state 0 appends the
    // vertex, 1 removes the last landmark, 2 keeps the list; then the listed landmarks are
    // drawn (vertices outside the current model are left out) and the next prompt is sent.
    // With five landmarks the placement completes: the completion prompt, the mouse mode
    // back, the tool panel on, the model written (chestWritePlacement), the points drawn in
    // the completion colour and the model bound again.
    void runPlacementStep(int state, uint32_t vertex);

    // How long chestAnalysis waits for the render scene at most, and its poll step.
    std::chrono::milliseconds waitLimit{20000};
    std::chrono::milliseconds poll{60};

    // ---- QML interface: landmarks
    Q_INVOKABLE bool addKeyPoint(uint x, uint y);
    Q_INVOKABLE void clearMarkPts();
    Q_INVOKABLE bool confirmCCFmiStatus();
    Q_INVOKABLE void activeMark(int option);
    Q_INVOKABLE void restoreChestMarkPts();
    Q_INVOKABLE void getSerialFrames() {}

    // ---- QML interface: presets and lift
    Q_INVOKABLE void nippleCorrectionDeformationReady();
    Q_INVOKABLE void chestUpDeformationReady();
    Q_INVOKABLE void chestMidDeformationReady();
    Q_INVOKABLE void applyarap();

    // ---- QML interface: analysis
    Q_INVOKABLE void chestAnalysis(uint analysis_option);
    Q_INVOKABLE void chestAnalysisTwoMesh(uint analysis_option);
    // Whether a second scan is open (the data view shows its two-model buttons then).
    Q_INVOKABLE bool hasSecondModel() const;

    // ---- prosthesis members (chestcommonbackends_prosthesis.cpp)
    // The half ball (":/mesh/halfBall300cc.obj") placed on landmark 2 of the current model.
    // Every change of a slot or of a prosthesis matrix holds the drawing off first (at most
    // `prosthesisHoldLimit`; when that runs out the change is dropped and logged), and the
    // render-thread readers (overlays, footprint task) read under the same hold.
    Q_INVOKABLE void loadLeftChestProsMesh();   // left slot: loaded, uploaded, drawn ("showLCP")
    Q_INVOKABLE void loadRightChestProsMesh();  // right slot: loaded only
    Q_INVOKABLE void deleteChestProsMesh();     // overlays off, both slots emptied, jobs cancelled
    // Drags in screen pixels (core/chest/chestprosthesisgestures.h): rotate and move turn and move
    // both prostheses about / along world axes; rotateMesh turns the left one about its cap
    // centre; moveMesh is move.
    Q_INVOKABLE void rotate(int difx, int dify);
    Q_INVOKABLE void move(int difx, int dify);
    // Orthographic camera: both prostheses scale by 1.1 through their homogeneous component
    // (scale > 0 draws them smaller); perspective: the camera zooms by +-0.5 degrees instead.
    // Nothing without a prosthesis.
    Q_INVOKABLE void resize(double scale);
    Q_INVOKABLE void rotateMesh(int difx, int dify);
    Q_INVOKABLE void moveMesh(int difx, int dify);
    // Starts the application job (app/chest/applychestprothsisthread.h) through the
    // prosthesis owner, for the scan open now, and returns; without a left prosthesis nothing
    // starts (logged).
    Q_INVOKABLE void applyChestProthsis();
    // The job's last step (job thread): on the GUI thread, makes and pushes the command
    // (freeFaceClip) when the job was not cancelled and `scan` (jsonHubs::scanGeneration())
    // is still the open scan; otherwise drops the application (logged, nothing pushed,
    // ischestProsImageDone(true)). The job waits for the GUI thread at most
    // `guiHandoffLimit`, and gives up at once when it is cancelled meanwhile (the GUI thread
    // then drops the application when it comes to it). Called on the GUI thread, it runs
    // there directly.
    enum class FootprintApplied { Pushed, Refused, Dropped };
    FootprintApplied applyFootprintFor(const QString& maskFile, std::uint64_t scan);
    std::chrono::milliseconds guiHandoffLimit{20000};
    // Another scan is about to open: the application jobs are cancelled and waited for
    // (kProsthesisCancelWaitMs). Closing the view (deleteChestProsMesh) cancels them too.
    void cancelProsthesisJobs(const char* why);
    static constexpr int kProsthesisCancelWaitMs = 5000;
    // The owner of the application jobs (tests).
    JobOwner& prosthesisJobs() { return prosthesisJobs_; }
    // Makes chestProsthesisCommand from the footprint file and the left prosthesis and pushes
    // it (any thread; the undo stack pushes on the GUI thread). False when the push was
    // refused; ischestProsImageDone(true) is then emitted here.
    Q_INVOKABLE bool freeFaceClip(QString maskFile);
    // Shows ("showCBBox", magenta edges over everything) or hides the left prosthesis's box.
    Q_INVOKABLE void showCBBox(bool isShow);

    // The footprint task of an application job (posted to the render thread): draws the left
    // prosthesis into `path` and clears state->busy.
    void postProsthesisFootprint(std::shared_ptr<ProsthesisFootprintState> state, const QString& path);
    static QString footprintPath();  // "chest.bmp" in the working folder
    // The loaded prostheses (left first), for the view facade.
    std::vector<ChestProsthesisMesh*> prosthesesPresent() const;
    std::chrono::milliseconds prosthesisHoldLimit{20000};
    std::chrono::milliseconds footprintLimit{20000};

private:
    JobOwner prosthesisJobs_{"chestProsthesis"};  // the application jobs of the open scan
    std::unique_lock<std::recursive_timed_mutex> holdProsthesisDrawing(const char* what) const;
    void transformProstheses(const char* what, bool leftOnly,
                             const std::function<glm::mat4(const glm::mat4&)>& change);

public:

signals:
    void sendString2Tips(QString str);
    void gMouseModeRestored();
    void chestProsImageDone();
    void ischestProsImageDone(bool flag);
};

// Start-up (GUI thread): the view facade's `prostheses` hook reads the chest backend's slots.
void installChestProsthesisServices();

// The program's one instance (app/main/singletons.cpp).
ChestCommonBackends* getChestCommon();
