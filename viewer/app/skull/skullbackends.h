#pragma once
// Skull and jaw alignment: the QML facade ("SkullPlugIn") of the skull view. It holds up to
// three skull meshes beside the scan, draws them through the view render "skullRender",
// lets the user turn, move, colour and fade them, shows the active mesh's box with the
// scene axes (overlay "showCBBox") and the scan's lip line.
//
// Slots: 0 the bone (loaded by loadSkull), 1 the upper jaw or template, 2 the lower jaw or
// target. Indices outside 0..2 are refused and logged.
//
// Threads. Invokables run on the GUI thread; the view render, the box overlay and the posted
// tasks (GL set-up after a load, release of replaced and deleted meshes, lip-line release)
// on the render thread. A slot or a mesh matrix changes only while the drawing is held off
// (renderHubs::holdDrawing, at most `holdLimit`): a change that cannot get the hold in time
// is dropped and logged. GL objects of a mesh are freed on the render thread before the
// mesh is deleted there.
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include <glm/glm.hpp>

#include "core/io/skullmeshfile.h"
#include "render/scene/rendersingletons.h"

class ClipMorphCommand;
class LipLinePointsTool;
class MeshOperationCls;
class SkullMesh;
struct SkullSlots;
enum class SkullSplitSide;
struct NicpStepResult;

class SkullBackends : public QObject {
    Q_OBJECT
public:
    explicit SkullBackends(QObject* parent = nullptr);
    ~SkullBackends() override;

    // Pick handshake word: the GUI thread writes 0 to request a pick, the split view's draw
    // writes 2 after the frame that served it (no pick at start).
    std::atomic<int32_t> pickState{2};
    // Sleep between two checks of a click's wait for its frame (ms).
    unsigned long pickPollMs = 60;
    // Mesh slots: 0 the bone, 1 the upper jaw or template, 2 the lower jaw or target; null
    // when empty. The backend owns the meshes.
    std::vector<SkullMesh*> meshSlots = std::vector<SkullMesh*>(3, nullptr);
    std::vector<double> alphas = std::vector<double>(3, 0.5);  // opacity per slot
    std::vector<glm::vec3> colours{glm::vec3(0.8f), glm::vec3(1.0f), glm::vec3(1.0f)};
    double currentModelAlpha = 0.5;                // the scan's opacity in the skull views
    std::vector<glm::vec3> autoMatchingPoints;
    ClipMorphCommand* pendingCommand = nullptr;    // the matching-point command being built
    int32_t activeSlot = 0;                        // rotateMesh, moveMesh and the box act on it
    // The slot under the last accepted click; kSkullScanSlot for the scan.
    int32_t pickSlot = 0;
    // The slot shown right of the rigid split view (spiltViewForSkullPick); 0 puts the bone
    // right of the scan.
    int32_t splitSlot = 1;
    glm::vec3 currentModelPickPoint{0.0f};
    bool currentModelPickHit = false;              // the last scan pick hit the scan
    LipLinePointsTool* lipLineTool = nullptr;
    // The slot registered last with success (registerSkull); -1 before any: the teeth
    // export then writes the jaws with the identity.
    int32_t lastRegisteredSlot = -1;
    // Device pixels of the frame's left part that the tool panel covers: the split views are
    // laid out right of it (setSplitInset; 0 at start: the whole frame).
    float splitInset = 0.0f;
    // Longest wait for a frame's drawing to end (or, for a click, for a frame of the split
    // view) before a change is dropped: as long as the other view changes wait, since a frame
    // of a large scan drawn in software on a busy machine can take several seconds.
    std::chrono::milliseconds holdLimit{20000};

    Q_INVOKABLE void clear();
    // Loads a jaw (slot 1 or 2) from a local file URL (OBJ, STL, PLY); the slot's previous
    // mesh is replaced (and freed on the render thread). False, the slot unchanged, for an
    // empty or non-local URL, slot 0 or one outside 0..2, or a file that cannot be read.
    Q_INVOKABLE bool loadMesh(int index, const QUrl& url);
    // Loads the bone (skull) into slot 0 from a local file URL, with the jaws' readers and
    // refusals (OBJ, STL, PLY); drawn, picked, registered and exported like the jaws. False,
    // slot 0 unchanged, for an empty or non-local URL or a file that cannot be read.
    Q_INVOKABLE bool loadSkull(const QUrl& url);
    // Why loadMesh refused the file of `url`, in the user's language (meshFileProblemText).
    Q_INVOKABLE QString loadProblem(const QUrl& url) const;
    // Drags in screen pixels (see core/chest/chestprosthesisgestures.h for the arithmetic):
    // rotate turns every mesh about the scene axes, rotateMesh turns the active mesh about
    // its own origin, moveMesh moves it in the scene. False when the active slot is empty
    // (rotateMesh, moveMesh) or the drawing could not be held off.
    Q_INVOKABLE bool rotate(int difx, int dify);
    Q_INVOKABLE bool rotateMesh(int difx, int dify);
    Q_INVOKABLE bool moveMesh(int difx, int dify);
    // Shows (overlay "showCBBox") or hides the active mesh's box with the scene axes. False
    // when the active slot is empty.
    Q_INVOKABLE bool showBBox(bool isShow = false);
    Q_INVOKABLE bool setTransparent(int index, float val);
    Q_INVOKABLE void setTransparentJSM(float val);
    Q_INVOKABLE void setCurrentActiveMeshIndex(int index);
    // The next slot holding a mesh (wrapping); unchanged when no mesh is loaded.
    Q_INVOKABLE void changeCurrentActiveMeshIndex();
    Q_INVOKABLE int currentActiveMeshIndex() const { return activeSlot; }
    // Slot `index` holds a mesh (false for an index outside 0..2).
    Q_INVOKABLE bool hasMesh(int index) const { return meshAt(index) != nullptr; }
    // The bone (slot 0) from a zip file of CT slices (core/skull/dicomzip.h): its surface at the
    // bone level, built by a job of the skull panel (app/skull/dicombonethread.h), which ends
    // with dicomLoadFinished. `zipFile` a path or a file URL. True when the job started; false
    // (logged) when there is no such file.
    Q_INVOKABLE bool loadDicomForZip(const QString& zipFile);
    // GUI thread, from the job: the bone surface into slot 0 when `ok`; then
    // dicomLoadFinished(placed, refusalKey, refusalCount) (refusalKey: a "msg" key saying why,
    // when not placed; refusalCount: the number its text's "%1" stands for).
    void finishDicomLoad(bool ok, const QString& path, SkullMeshLists bone, const QString& refusalKey = QString(),
                         int refusalCount = 0);
    // Installs the combined view "skullRender" (removing the split pick view): the meshes
    // when skullRender is true, then the scan at currentModelAlpha (the NICP variant draws
    // no scan).
    Q_INVOKABLE void startSkullRender(bool skullRender = false);
    Q_INVOKABLE void startSkullRender_NICP(bool skullRender = false);
    // The scan's lip line (render/objects/liplinepointstool.h).
    Q_INVOKABLE void doExtractLipLine();
    Q_INVOKABLE bool spPtSelect(uint x, uint y, bool changed = false);
    Q_INVOKABLE bool releaseActivePt();
    // One stroke of the mask canvas: [0, 1, true, true, 0, "white", the 16 points on the
    // screen (QPoint, y from the bottom), the first point again]; empty without a lip line.
    Q_INVOKABLE QVariantList get2DPtsfromLipLine();
    Q_INVOKABLE void finishExtractLipLine();
    Q_INVOKABLE void setMeshColors();

    // ---- the split views where matching points are clicked (GUI thread)
    // The frame's columns, from the left edge, that the tool panel covers (device pixels):
    // the next split view puts its two picking views and the overlay right of them.
    Q_INVOKABLE void setSplitInset(float devicePixels);
    // Removes the split view and gives the camera its single full view again; false when no
    // split view was shown.
    bool leaveSplitView();
    // The frame's columns left of the installed split view (0 when it fills the frame).
    float splitLeft() const;
    // The rigid split view: slot 0 (the bone) or the scan on the left, slot `index` (centred
    // on its own centre again) on the right, both overlaid below; the camera's sub-view
    // becomes half the frame right of the inset in width and half its height. Index 0 matches the bone to the scan: the scan on the left,
    // the bone on the right. Nothing for an empty slot.
    Q_INVOKABLE void spiltViewForSkullPick(int index);
    // The non-rigid split view: template (slot 1) left, target (slot 2) right; with
    // updateVert both are centred on their own centres again first.
    Q_INVOKABLE void spiltViewForSkullPick_NICP(bool updateVert);
    // A click at frame pixel (x, y) (device pixels): left viewport the bone or the scan,
    // right viewport slot `index`; below the viewports or left of them nothing. Waits (at most holdLimit)
    // for the frame that reads the depth under the click, then pushes the point command.
    // True when a point command was pushed.
    Q_INVOKABLE bool pick3DPtByMouse(uint x, uint y, int index);
    // The same in the non-rigid split view: left the template, right the target;
    // isNonStatic true adds a fixed (static) handle, false a moving one.
    Q_INVOKABLE bool pick3DPtByMouse_NICP(uint x, uint y, bool isNonStatic);
    // Empties the match points, static handles and labels of every mesh and of the scan
    // (the labels are deleted on the render thread). The undo stack is not touched.
    Q_INVOKABLE void clearMatchingPts();
    // At least three points on the reference (the bone, else, and for the bone itself, the
    // scan) and as many on slot `index`.
    Q_INVOKABLE bool isSkullReadForMatch(int index);
    // Template and target with equally many moving handles, more than two.
    Q_INVOKABLE bool isSkullReadForMatch_NICP();
    // Render thread: the split views' draw passes (a pick pass on the clicked side when
    // doPick is set).
    void pickRender(int index, bool doPick);
    void pickRender_NICP(bool doPick);
    // The picked point of `slot` in its model space as a point command; false when nothing
    // lies under the click (background, empty slot, a scan pick that missed the scan).
    bool pushPickedPoint(int slot);
    bool pushPickedPoint_NICP(int slot, bool isNonStatic);
    // The slots the point commands work on (this program's meshSlots) and what they emit
    // after each run: checkMatchingPtsNum (rigid) or checkMatchingPtsNum_NICP.
    static SkullSlots matchPointSlots();
    static SkullSlots nicpPointSlots();

    // ---- registration, transform texts and exports (GUI thread)
    // Slot `index` by its match points onto the bone's (slot 0 loaded) or else the scan's
    // skull match points, no ICP; the bone itself (index 0) onto the scan's, and the jaws
    // registered to the bone then move with it. True: the mesh registered, the last
    // registered slot.
    // False (logged), nothing changed: empty slot, no scan, counts unequal or below 3.
    Q_INVOKABLE bool registerSkull(int index);
    // The other jaw (3 - srcIndex) takes the registered source jaw's pose: its vertices
    // re-centred on the source's centre, the source's three matrices. True also when the
    // source was never registered (nothing changed); false for a source other than 1 or 2 or
    // an empty jaw slot.
    Q_INVOKABLE bool rigidOneByOther(int srcIndex);
    // Bakes the template's non-rigid pre-alignment (kind 3) into its vertices and uploads
    // them; false when a jaw slot is empty.
    Q_INVOKABLE bool rigidOneByOther_NICP();
    // Places the bone on the scan by surface refinement (icpToCurrentModel, refined) of the
    // auto-matching points, which it fills with the bone's surface (at most 4000 of its
    // vertices, evenly spread), starting from the bone's pose on the scan as drawn (the
    // shared transform is set to the identity first, so that the pose does not depend on the
    // registration made last); jaws registered to the bone move with it; the transform is
    // shown (exportVecRT(0)). False, logged, nothing moved, without a bone or a scan, and
    // when the refinement was not applied: the ICP failed, stopped at its iteration limit
    // without converging, or ended with an error of 1.5 mm or more (autoMatchProblem says
    // which, the bone stays where it was).
    Q_INVOKABLE bool autoMatchingDicom2JSM();
    // Why the last autoMatchingDicom2JSM placed nothing, in the user's language; empty after
    // one that placed the bone.
    Q_INVOKABLE QString autoMatchProblem() const { return autoMatchProblem_; }
    // Emits displayVecRT with the slot's transform in its file's coordinates: the rotation
    // vector and translation of (bone registration x, for a jaw registered to the bone)
    // registration x T(-centre). Nothing for an empty slot.
    Q_INVOKABLE void exportVecRT(int index);
    void exportVecRT(int index, const SkullMesh* mesh);
    // Exports by the URL's local file and its extension (".stl" binary STL, ".obj" OBJ + MTL;
    // any case). False (logged) when nothing or not everything was written: no mesh, a URL
    // that is not a local file, another extension, a write failure.
    //   exportBone   the bone with its registration matrix, to the path itself;
    //   exportTeeth  both jaws with the last registration (bone x jaw when the jaw was
    //                registered to the bone): <base>_UpperJaw and <base>_LowerJaw.
    Q_INVOKABLE bool exportBone(const QUrl& url);
    Q_INVOKABLE bool exportTeeth(const QUrl& url);
    // The template (slot 1) plus the target's centre, as OBJ, ASCII STL or binary PLY.
    Q_INVOKABLE bool saveNicpMesh(const QUrl& url);
    // The three handle files (skullHandleFileNames) with the target's centre added: the
    // template's static handles, its moving handles, the target's moving handles.
    Q_INVOKABLE bool saveHandles(const QUrl& url);

    // ---- the comparison view (worker job app/skull/contrastviewforskullsthread.h)
    // isLoad: the scan read again as the second model, registered to the scan, shown right
    // of the split with the scan and the skulls left of it; false: the view, the second
    // model's texture (on the render thread) and the second model are taken away.
    Q_INVOKABLE void contrastViewForSkulls(bool isLoad = false);
    // The job's two halves (any thread but the render thread). Enter: false when the scan
    // could not be read again. Leave: false when the view was not shown or a wait ran out.
    bool enterSkullContrast();
    bool leaveSkullContrast();
    // Enter's last steps once the second model is registered: the split column
    // (ContrastAnalysis::oneScreenContrastWidth) := half the camera's viewport width,
    // truncated, and the comparison draw registered under "contrastViewForSkulls".
    // False when the wait for the frame being drawn ran out.
    bool showSkullContrast();
    // Render thread: the comparison draw; the split column is the comparison backend's
    // (skullContrastSplit).
    bool drawSkullContrast();

    // ---- non-rigid jobs
    // Start the handle deformation / the rigid pre-alignment of the template (slot 1) on
    // the target (slot 2) as worker jobs (app/simulation/morphtestthread.h, app/skull/nicpicpthread.h).
    Q_INVOKABLE void morphTest();
    Q_INVOKABLE void registerSkull_NICP();
    // One optimal-step non-rigid ICP step of the template towards the target as a worker
    // job (app/skull/nicptestthread.h): stiffness alpha and translation weight gamma, both
    // above 0.
    Q_INVOKABLE void nicpTest(float alpha, float gamma);
    // The step itself (any thread): the template's vertices moved, normals and buffers
    // renewed. False (logged), nothing moved, without both meshes, with alpha or gamma not
    // above 0, or when the solver fails. `result` (optional) gets the step's numbers.
    bool nicpStep(float alpha, float gamma, NicpStepResult* result = nullptr);
    // The jobs' work (any thread): the template's moving handles carried onto the target's
    // (core/deformation/skulltemplatemorph.h); on success the template takes the deformed
    // vertices and its moving handles the target's, its buffers are re-uploaded and
    // morphTest_NICPSuccess is emitted. False (logged), the template unchanged, without both
    // meshes, with unpaired handles or when the deformation fails.
    bool morphTemplate();
    // registerToTarget (refined); on success clearMatchingPts, startSkullRender_NICP(true),
    // rigidOneByOther_NICP and registerSkull_NICPSuccess. False when it failed.
    bool preAlignTemplate();

    // Render thread: draws every loaded mesh at its slot's alpha and colour, with its match
    // points and labels when the alpha is above 0.5. Returns the number of point lists drawn.
    int renderSkulls();
    static bool showsMatchPoints(double alpha) { return alpha > 0.5; }

    // ---- the main view's hooks (GUI thread)
    // The scan went to view `viewId` from the model matrix `scanBefore`: every mesh keeps its
    // pose relative to the scan and follows the animation when `animated`.
    void viewChange(int viewId, bool animated, const MeshOperationCls& scan, const glm::mat4& scanBefore);
    void setTurntable(bool on);
    // Empties the three slots; the meshes are freed on the render thread.
    void deleteMeshes();

signals:
    // After every run of the matching-point commands: the panel re-counts the points.
    void checkMatchingPtsNum();
    void checkMatchingPtsNum_NICP();
    void morphTest_NICPSuccess();
    void registerSkull_NICPSuccess();
    // The end of loadDicomForZip's job: true when the bone is in slot 0; otherwise
    // `refusal`, a key of the "msg" language table, says why (a text holding "%1" takes
    // `count`: the damaged slices or failing entries).
    void dicomLoadFinished(bool ok, const QString& refusal, int count);
    // The transform of slot `index` as texts with three decimals (see exportVecRT).
    void displayVecRT(int index, QString r0, QString r1, QString r2, QString t0, QString t1, QString t2);

private:
    QString autoMatchProblem_;
    static QString localMeshPath(const QUrl& url, const char* what);
    bool loadIntoSlot(int index, const QString& path, const char* what);
    // Puts a loaded mesh into slot `index` (owned from here; deleted when refused).
    bool placeInSlot(int index, SkullMesh* mesh, const char* what);
    // The rigid split view of slot `index` shows the scan on the left: the bone is matched to
    // the scan (index 0) or there is no bone.
    bool scanOnLeft(int index) const { return index == 0 || !meshAt(0); }
    // Jaws registered to the bone (kind 1) placed by the bone's matrices again.
    void followBone();
    // The transform that carries slot `index`'s file coordinates into its reference frame
    // (the scan's model space, or the bone's for a jaw not registered through it): (bone
    // registration x, for a jaw registered to the bone) registration x T(-centre).
    glm::mat4 fileToReference(int index, const SkullMesh& mesh) const;
    SkullMesh* meshAt(int index) const;
    bool validSlot(int index, const char* what) const;
    // Frees the mesh's GL objects and the mesh itself on the render thread.
    // Frees a mesh that left its slot (on the render thread, once no skull job runs).
    void retire(SkullMesh* mesh);
    // Cancels the jobs that use the mesh slots and waits for them (with a limit) before a
    // slot changes.
    void cancelMeshJobs(const char* why);
    // Before a job writes the template: false (logged) when the job was cancelled or another
    // template took slot 1 (call under holdMeshes).
    bool stillOwnsTemplate(const char* job, const SkullMesh* templ) const;
    std::unique_lock<std::recursive_timed_mutex> holdMeshes(const char* what) const;
    void installCombinedView(bool drawMeshes, bool drawScan);
    bool installSplitView(const std::function<void(bool)>& pass, const char* what);
    void drawPickable(SkullMesh& mesh, int slot, bool pickHere, const glm::vec4& viewport);
    bool waitForPickFrame(const char* what);
    bool pickedPointOf(int slot, SkullSplitSide side, glm::vec3& out) const;
    // The active mesh's model matrix through `change`, under the drawing hold; false when
    // the active slot is empty or the hold ran out.
    bool changeActiveMesh(const char* what, const std::function<glm::mat4(const glm::mat4&)>& change);
};

// The comparison view's split column in pixels from the left: the comparison backend's
// stored column when one was set (above 0), else half the view width (truncated).
int skullContrastSplit(int storedSplit, float viewWidth);

// The program's one instance (app/main/singletons.cpp); made on first use.
SkullBackends* getSkullBackends();
