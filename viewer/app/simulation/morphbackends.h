#pragma once
// The backend of the measuring, morphing and clipping tools (QML singleton "MorphBackends"
// of module "UIBackend"). This part holds the object's state and the measuring gestures:
// mouse points on the 3D view become surface points by GPU picking, a measurement command
// is built on the first point, re-shown while the user goes on and pushed on the undo
// stack when the user ends the shape (ellipse, polygon, rectangle), or only shown (angle,
// surface line).
//
// Screen points are framebuffer pixels (the QML passes the mouse position times the device
// pixel ratio), x from the left edge, y from the top edge. Picked points are model
// coordinates. A picked face id below 0 means the point missed the model.
//
// Everything runs on the GUI thread; picking blocks it (with the pick buffer's time limit)
// until the render thread has answered.
#include <QObject>
#include <QImage>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "render/scene/rendersingletons.h"
#include "render/views/crosssectiondraws.h"
#include "render/passes/pickfbo.h"

class ArapCls;
class ClipMorphCommand;
class MeshOperationCls;
class faceClipCommand;
class freeInjectMorphCommand;
class meshSmoothMorphCommand;
class OrganMesh;

class morphBackends : public QObject {
    Q_OBJECT
public:
    struct PlaneRecord {
        glm::vec3 vert{0.0f};
        glm::vec3 norm{0.0f};
    };
    struct RayLineRecord {
        glm::vec3 point{0.0f};
        glm::vec3 dir{0.0f};
        bool active = true;
    };

    explicit morphBackends(QObject* parent = nullptr);
    ~morphBackends() override;

    PlaneRecord mirrorPlane;                    // mirror and split-view plane
    ArapCls* arapCls = nullptr;                 // injection morph state (owned)
    std::unique_ptr<OrganMesh> organMesh;       // organ surface of the organ panel
    // Ray of the cross-view line measures. The GUI thread aims it, the render thread reads it
    // (and clears `active` when a measure misses): both under rayLineMutex, through the
    // accessors below or (the facade's drags) the record's pointers with the mutex held.
    RayLineRecord rayLine;
    // The cross-section panel's one lock (the cross plane is read beside the ray).
    std::mutex& rayLineMutex = multiview::crossPlaneLock();
    RayLineRecord rayLineNow() const;
    void setRayLine(const RayLineRecord& ray);
    void setRayLineActive(bool active);
    std::atomic<bool> clipLineDone{false};      // the two-scan clip line has measured (render thread)
    std::vector<glm::vec3> contourPoints;       // region outline of the later scan (model space)
    std::vector<float> crossDistances;          // head-perimeter values
    ClipMorphCommand* currentCommand = nullptr; // the command of the open gesture
    std::vector<float> lastPickIds;             // face ids of the last id-only pick

    // The open gesture's points (shared by every gesture).
    std::vector<PickPoint> screenPoints;
    std::vector<glm::vec3> pickedPoints;

    // Picking services; empty members use the render scene's pick buffer. Tests install
    // their own.
    std::function<PickResult(const std::vector<PickPoint>&)> pickPointsService;
    std::function<std::vector<float>(const std::vector<PickPoint>&)> pickIdsService;

    static constexpr int kPolygonMaxPoints = 15;

    // ---- measuring gestures (QML)
    Q_INVOKABLE void rectangleArea(unsigned x, unsigned y, bool is_end = false);
    Q_INVOKABLE void polygonArea(unsigned x, unsigned y, bool is_end = false);
    Q_INVOKABLE void ellipseArea(unsigned x, unsigned y, float xradius, float yradius, bool is_end = false);
    Q_INVOKABLE void setLineDistanceFlag(bool flag);
    Q_INVOKABLE bool lineArea(unsigned x, unsigned y, bool rightBtnFlag);
    Q_INVOKABLE bool angleArea(unsigned x, unsigned y, bool flag = false);
    Q_INVOKABLE void clearPickxy();
    Q_INVOKABLE int pickxyNum();
    Q_INVOKABLE void clearSurfacelinePtsSet();

    // ---- morph tools (morphbackends_morphs.cpp). A first sphere point or a tube point off
    // the model is dropped; a tool that finds another tool's gesture open ends that gesture.
    Q_INVOKABLE void sphereMorph(unsigned x, unsigned y, float radius, bool is_end = false, float morphs = 0.0f);
    Q_INVOKABLE void tubeMorph(unsigned x, unsigned y, bool is_end = false, float radius = 0.0f);
    // Smooths the region the morph panel selected (morphRegion, made by pickInjectPoint):
    // previewed with `times` passes, pushed with is_end. False (logged, nothing made or
    // pushed) when no region is selected.
    Q_INVOKABLE bool meshSmooth(int times, bool is_end = false);
    Q_INVOKABLE void laplacianTest(int value);
    // One injection of amount k (mm along the region's mean normal) at the picked point:
    // the command rebuilds arapCls around it before it applies. False (logged, nothing
    // pushed) when no point is picked.
    Q_INVOKABLE bool freeInjectMorph(float k);
    // The morph panel's point: picks the face under (x, y) (framebuffer pixels); its first
    // vertex becomes the injection point and the vertices within injectRings rings of it the
    // panel's region (morphRegion). A miss keeps the earlier point and returns false.
    Q_INVOKABLE bool pickInjectPoint(unsigned x, unsigned y);
    // Forgets the point and the region (the panel's tear-down, another scan).
    Q_INVOKABLE void clearInjectPoint();
    // The picked vertex (-1: none) and the model it belongs to (GUI thread).
    int injectSeed = -1;
    const MeshOperationCls* injectSeedModel = nullptr;
    std::vector<int> morphRegion;  // model vertex ids, sorted
    int injectRings = 6;           // rings of the injection region (at least 4; rings 0..3 move)
    // The smoothing and injection commands as these tools make them (the caller owns them):
    // smoothing smooths `region` (the procedure backend's selectionVertexIds when null) and,
    // applied, emits meshSmoothFinished; the injection runs on arapCls (unless `arap` is
    // given) and hands its volume to the procedure backend's calculatePreVolumeforUI.
    static meshSmoothMorphCommand* newMeshSmooth(std::shared_ptr<const std::vector<int>> region = nullptr);
    static freeInjectMorphCommand* newFreeInject(float k, ArapCls* arap = nullptr);
    // The injection state: made when absent; freed (after the scene ran what was posted).
    Q_INVOKABLE void newArapCls();
    Q_INVOKABLE void deleteArapCls();

    // ---- mirrors, mirror plane and model settings (morphbackends_mirror.cpp)
    Q_INVOKABLE void leftMirrors();
    Q_INVOKABLE void rightMirrors();
    Q_INVOKABLE void noMirrors();
    Q_INVOKABLE void loadMirrorPlane();
    Q_INVOKABLE void saveMirrorPlane();
    Q_INVOKABLE void reSettingMirrorPlane();
    Q_INVOKABLE void adjustPlaineSplitView(bool flag = true);
    Q_INVOKABLE QString modelGender();
    // "male" for the stored gender "男", else "female".
    static QString genderKey(const QString& stored);
    Q_INVOKABLE float getXAxisValue();
    Q_INVOKABLE void setXAxisValue(float val);
    static constexpr const char* kPlaneViewName = "adjustPlaineSplitView";

    // ---- trimming with a painted mask (morphbackends_faceclip.cpp)
    // Previews the trim of the mask file (is_end false: the open trim re-reads the file and
    // the current view and is shown again; a new one is made when none is open) or applies
    // the open trim (is_end true: pushed on the undo stack; nothing without an open trim).
    Q_INVOKABLE void freeFaceClip(const QString& maskFile, bool is_end = false);
    // Makes a trim of the mask file whose selections go to the procedure backend's
    // selection list (AnaloguePlastic::setSelectionFaces). The caller owns it.
    static faceClipCommand* newFaceClip(const QString& maskFile);
    // Posts a render task that selects the faces inside the mask file (free-mask pass) and
    // hands their vertex ids (sorted, distinct) to the procedure backend; emits its
    // isSliderVisiable (whether a face was selected).
    Q_INVOKABLE void selectVertByMouse(const QString& fileName);

    // ---- head perimeter (morphbackends_headperimeter.cpp)
    // One surface line between two framebuffer points (the line gesture's two calls).
    Q_INVOKABLE void kWDCaculateCrossDistance(unsigned x1, unsigned y1, unsigned x2, unsigned y2);
    // The twelve head items in order, each reported through mesureValueChanged: a path
    // length in millimetres, or NaN (logged) when the item could not be measured. Nothing
    // with fewer than eight head landmarks.
    Q_INVOKABLE void kWDDataAna();
    // -10000 empties crossDistances; any other value is appended.
    Q_INVOKABLE void kWDGetCrossDistance(double s);
    // The twelve item names in item order (a string list, so that QML can show it).
    Q_INVOKABLE QStringList toXmlModel();
    // Appends the stored values to kWD_Data.txt in the data folder.
    Q_INVOKABLE void exportData2TXTFile();
    // Time limit of kWDDataAna's waits for the render thread.
    int headWaitLimitMs = 60000;

    // ---- nose key points and the two-scan line (morphbackends_noseline.cpp)
    // The current model's nose key points: landmarks 27, 28, 29, 30, the front vertex
    // between 30 and 69, 69 and 33 (vertex indices), shown as key points.
    // Starts the soft-tissue job in its landmark-adjustment mode (the current model's 68-point
    // landmarks from a face detection of the view); refused (logged) while a soft-tissue job runs.
    Q_INVOKABLE void activeAutoFaceMarkPtsAdjust();
    Q_INVOKABLE void initNoseKeyPtsinCrossView();
    // Aims rayLine at the picked point (along the face's normal) and previews (moving) or
    // keeps (is_end) the distance between the two scans along it.
    Q_INVOKABLE void prepareCrosslineParam(unsigned x, unsigned y, bool is_end = false);
    // Empties the undo stack and the kept lines; with isAction measures every key point
    // along its normal and appends the values to the nose-line text file.
    Q_INVOKABLE void doCommandNoseLineParams(bool isAction = false);
    // Installs the overlay that measures and draws, each frame, the distance between the
    // two scans along the depth axis through landmark 29; waits for its first result.
    Q_INVOKABLE void showClipLineforTwoMesh();
    // Time limit of the nose commands' and the clip line's waits for the render thread.
    int noseWaitLimitMs = 60000;

    // ---- free-area measures, region registration, mask backup and pose cache
    // (morphbackends_freearea.cpp). The mask file names a painted mask ("freemask.bmp": the
    // working folder). Each pushes its command at once. isHalf: the mask was painted on one
    // half of a split view.
    Q_INVOKABLE void freeArea(const QString& maskFile, bool isHalf = false);
    Q_INVOKABLE void freeAreaVolume(const QString& maskFile, bool isHalf = false);
    Q_INVOKABLE void freeVolume(const QString& maskFile, bool selectedArea = false);
    // Also called by worker jobs: from a thread other than the GUI thread the command is
    // pushed on its own and the open gesture is left alone.
    void freeAreaRegisterMesh(QImage& img, bool isSaveImgtoDisk, bool isBlock);
    Q_INVOKABLE void freeAreaRegisterMesh(const QString& imgPath, bool isSaveImgtoDisk, bool isBlock);
    void freeVolumeAutoIndex(const QString& maskFile, int index, bool isAddList = false,
                             const std::string& objFilePath = std::string());
    // The same with the set's mask in memory; `measured` (may be empty) is called on the
    // render thread once the measurement has been reported (after autoVolumeStep), or when
    // the command is dropped unmeasured: the starter's own completion.
    void freeVolumeAutoMask(const QImage& mask, int index, bool isAddList, const std::string& objFilePath,
                            std::function<void()> measured);
    // The real-time pose cache (core/comparison/realtimeposecache.h) of the current model and camera.
    Q_INVOKABLE void setRTCurrentModel2CachModel();
    Q_INVOKABLE void getRTCurrentModel2CachModel();
    // The painted mask of the working folder copied to / measured again from the data folder.
    Q_INVOKABLE void backupfreemaskbmp();
    Q_INVOKABLE void applyfreemaskbmp();
    Q_INVOKABLE void applyAreafreemaskbmp(bool isHalf);
    // Where the mask backup lives (data folder + "/freemask.bmp") and the working copy.
    static QString freeMaskBackupPath();
    static QString freeMaskWorkingPath();
    // The backup's path for QML (the volume panel measures it again with its last measure).
    Q_INVOKABLE QString freeMaskBackupFile() const { return freeMaskBackupPath(); }

    // ---- comparison views of two scans (morphbackends_comparison.cpp)
    // mesh_id: list position of the second scan. Not -1: starts the split / one-screen
    // contrast job (one comparison job at a time, app/comparison/comparisonjobs.h); -1: ends the
    // view when it is shown, otherwise nothing.
    Q_INVOKABLE void splitView(int mesh_id);
    Q_INVOKABLE void oneScreenContrastView(int mesh_id);
    // The area comparison over the split view: once the split view shows both scans
    // (polled every 60 ms on the GUI thread, without blocking it, at most areaWaitLimitMs),
    // its "splitView" draw is replaced by one that also draws the earlier scan's clip
    // contour and the later scan's region outline (contourPoints) in white; front view.
    // A time-out is logged and alerted and closes the progress dialog.
    Q_INVOKABLE void areaContrastView();
    int areaWaitLimitMs = 60000;

    // ---- organ export of the comparison (morphbackends_organ.cpp, app/simulation/organexportjob.h)
    // Starts the export job (one per call) and returns at once; the volume command emits
    // getOrganObjStatus(true) once the organ file is written.
    Q_INVOKABLE void getOrganObj();
    // Whether an export job started here has not ended yet (the panel's busy state).
    Q_INVOKABLE bool isOrganJobRunning() const;
    // true: loads the organ file and shows the second scan with the organ over it in the
    // view render "diffView" (in place of the difference view's); when no whole file is
    // ready within organWaitLimitMs the user is told and nothing is shown. false: removes
    // "diffView" (also when it was not shown) and unloads the second scan.
    // Returns whether the organ view is shown.
    Q_INVOKABLE bool organPanelView(bool viewOrgan);
    // Waits (at most organWaitLimitMs, polling every 60 ms) until the organ file is ready,
    // reads it and posts its upload. False (logged) when it was not ready or not readable.
    Q_INVOKABLE bool loadOrganMesh();
    int organWaitLimitMs = 10000;

signals:
    void mirrorFinish(bool isFinish);
    void getOrganObjStatus(bool flag);
    void meshSmoothFinished();

private:
    PickResult pickAll();
    std::vector<float> pickAllIds();
    // The first vertex of face `id` of the current model, or -1 when the id names no face.
    int firstVertexOf(float id) const;
    // Makes `command` the gesture's command; the one it replaces, when the stack does not
    // own it, is deleted once the render thread has run it.
    void replaceCommand(ClipMorphCommand* command, bool pushedLater);
    void resetGesture();
    // Mirror (side 1 left, 0 right) or restore (side -1) the current model.
    void mirrorSide(int side);
    // The landmark plane: the lateral face axis through landmark 30 (0 for chest scans),
    // each coordinate of the point plus `offset`. False without a model or landmark.
    bool landmarkPlane(float offset);
    // Pushes the current command (the stack owns it then) and resets the gesture.
    void pushAndReset();
    // Pushes a free-mask command: on the GUI thread as the gesture's command (ending the
    // gesture), from another thread on its own.
    void pushFreeMaskCommand(ClipMorphCommand* command);
    bool commandOwned_ = false;  // currentCommand is ours (not pushed)
};

// The program's one instance (app/main/singletons.cpp).
morphBackends* getMorphBackends();
