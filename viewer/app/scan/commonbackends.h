#pragma once
// The view facade, QML singleton "UIBackend" of module "UIBackend" 1.0: the QML user
// interface drives the main 3D view through its invokables (view control, picking,
// landmarks, opening scans, cursors), and program code outside QML uses it as the source
// of program-wide signals (cursor requests of worker jobs, measured values, progress).
//
// It keeps almost no state: every operation reads or changes the model hub (jsonHubs), the
// render scene (renderHubs), the camera or the renderers. Everything runs on the GUI
// thread; the render thread picks the changes up in its next frame. Changes of what a
// frame reads (model matrices, camera, the current model) hold the drawing off first, with
// a time limit: when a frame does not end in time the change is dropped and logged.
//
// Implementation files: commonbackends.cpp (object, signals, cursors), commonbackends_view.cpp
// (view control), commonbackends_picking.cpp (picking and landmarks), commonbackends_open.cpp (opening
// a scan, reloading mesh data, the landmark tail).
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QString>
#include <QWindow>
#include <QImage>

#include <atomic>

#include <glm/glm.hpp>

#include <functional>
#include <memory>
#include <string>

#include "render/scene/rendersingletons.h"
#include "render/overlays/displayaids.h"
#include "render/capture/snapshotwriter.h"
#include "core/video/viewframerecorder.h"

class QDateTime;
class MeshOperationCls;
class QQuickItem;
class QUrl;
struct ShownModels;

// What the capture, snapshot and recording invokables need of the world outside the
// facade; empty members use the defaults given (tests replace them).
struct CaptureServices {
    std::function<QDateTime()> now;                          // QDateTime::currentDateTime
    // The view's recorder hand-off (default: the view renderer's installRecorder /
    // takeRecorder, each with a time limit; false / null when there is no view or the
    // limit ran out).
    std::function<bool(std::unique_ptr<ViewFrameRecorder>)> installRecorder;
    std::function<std::unique_ptr<ViewFrameRecorder>()> takeRecorder;
    // The ffmpeg the conversion runs (default: core/video/avi2mp4thread.h ffmpegProgram).
    std::function<QString()> ffmpeg;
    // Free space in GiB of the disk holding a folder (default: the clean-up job's measure).
    std::function<float(const QString& folder)> freeSpaceGB;
    std::function<bool(const QUrl&)> openUrl;                // QDesktopServices::openUrl
};

class backends : public QObject {
    Q_OBJECT
    // True while the view shows two scans side by side (the split, colour-contrast and
    // data-contrast views): the window then lays the view out right of the tool panel, so
    // that the left scan is not under the panel.
    Q_PROPERTY(bool splitLayout READ splitLayout NOTIFY splitLayoutChanged)
public:
    explicit backends(QObject* parent = nullptr);

    // Connects emitOverallCur to setOverallCur (automatic connection) the first time it is
    // called and never again, so that one emission sets the cursor once. getBackends and the
    // QML singleton provider call it on every hand-out.
    void connectCursorOnce();

    // ---------------------------------------------------------------- main window
    // Stores the QML main window; start-up calls it once after loading "qrc:/main.qml".
    Q_INVOKABLE void getMainWindow(QWindow* win);
    QWindow* mainWindow() const { return mainWindow_.data(); }

    // ---------------------------------------------------------------- cursors
    // Emits setGMouseCur(curStr), then sets the cursor the name stands for on obj (see
    // app/wiring/cursorchoice.h); hot spot (-1, -1) is the centre of a cursor picture.
    Q_INVOKABLE void setMyCursor(QQuickItem* obj, QString curStr, int hotX = 0, int hotY = 0);

    // ---------------------------------------------------------------- crash backup
    // Starts the crash-backup job (core/backup/autosavecurrentmeshthread.h) on the crash folder;
    // the main window calls it once it has been created. Nothing when a job runs already or
    // no crash folder is set.
    Q_INVOKABLE void autoSaveCurrentMesh();
    // Normal end of the program: stops the backup job (waiting for its current write, with
    // a time limit), then removes the crash record, so that no later cycle brings it back.
    Q_INVOKABLE void autoDeleteCurrentMesh();
    // The crash-backup folder (data folder + "/crashedModel"), set at start-up.
    void setCrashFolder(const QString& folder);
    QString crashRecordPath() const;

    // ---------------------------------------------------------------- view control
    // Drag of (x, y) device pixels: turns the current and second model (0.003 rad/pixel
    // about the vertical axis for horizontal drags, about the horizontal axis for vertical).
    Q_INVOKABLE void rotate(int x, int y);
    // Pans the camera by a drag of (x, y) pixels.
    Q_INVOKABLE void camMove(int x, int y);
    // One wheel step: +1 towards the user (shown smaller), -1 away.
    Q_INVOKABLE void resize(double scale);
    // Animated change to view id 0..12 (1 front; 0, 2 sides; 5, 6 oblique; others front).
    Q_INVOKABLE void setViewMode(uint viewId = 1);
    // The same, returning when the transition has been drawn (or after a time limit).
    Q_INVOKABLE void setViewModeBlock(uint viewId = 1);
    // View id without animation (ids other than 1, 2, 5, 6 give 0).
    Q_INVOKABLE void setViewModeIm(uint viewId = 1);
    // Turns the view by whole degrees about the vertical / horizontal screen axis.
    Q_INVOKABLE void setViewHorizIm(int val);
    Q_INVOKABLE void setViewVertiIm(int val);
    // Projection after the profile analysis has been drawn (waits with a limit; the "Data
    // Display" view's orthographic profile switch posts the analysis first) / at once.
    Q_INVOKABLE void setViewType(bool isOrth = true);
    Q_INVOKABLE void setViewTypeIm(bool isOrth = true);
    // Toggles perspective and orthographic projection and shows the front view at once.
    Q_INVOKABLE void changeViewType();
    // Orthographic front view for landmark placement / the projection saved before it (the
    // "Measuring Point" view's front-view switch); both emit getViewType.
    Q_INVOKABLE void initViewType4Activemark();
    Q_INVOKABLE void restoreViewType();
    // Turntable on or off.
    Q_INVOKABLE void autoRotateView(bool flag = false);
    // True when the turntable swing has come back to the front from the -90 degree side.
    Q_INVOKABLE bool getJSMAutoRotateStaus();
    // Light, texture and grid switches (viewcontrol::applyRenderOption).
    Q_INVOKABLE void reverse_render_option(int option_id);
    // Light on for meshes from another source than the program's own format (opening an
    // imported mesh without texture coordinates calls it).
    Q_INVOKABLE void lightOnforThirdParty();
    // Zoom scale 1.0 on every shown model (no redraw).
    Q_INVOKABLE void setJSMScale();

    // ---------------------------------------------------------------- picking and landmarks
    // Double click: logs the surface data under (x, y) view pixels.
    Q_INVOKABLE void mousePick(int x, int y);
    // The point of the current model under (x, y) view pixels (y down), in the model's own
    // coordinates; (0, 0, 0) outside the view or without an answer. Waits for the render
    // thread (with a time limit).
    glm::vec3 mousePickFor3D(int x, int y);
    // The same; false outside the view, off the model or without an answer (pt unchanged).
    bool mousePickFor3D(int x, int y, glm::vec3& pt);
    Q_INVOKABLE void activeMark(int option);
    Q_INVOKABLE void kWDactiveMark(int option);
    Q_INVOKABLE int faceMarkSelect(uint faceMarkType, uint x, uint y, bool changed = false);
    Q_INVOKABLE int faceMarkSelect1(uint faceMarkType, uint x, uint y, bool changed = false);
    Q_INVOKABLE int faceMarkCoordSelect(uint x, uint y, bool changed = false);
    Q_INVOKABLE int faceMarkCoordSetSelect(uint x, uint y, bool changed = false);
    // The active landmark (the one a press picked) gets colour code 3 (pink).
    Q_INVOKABLE void setActiveIDforMark();
    Q_INVOKABLE void releaseActiveId();
    // The current model's landmarks back as the scan was opened (its backup), then a redraw.
    Q_INVOKABLE void restoreFaceMarkPts();
    // The active landmark's index, -1 when none.
    Q_INVOKABLE int chestMarkIdx();
    Q_INVOKABLE bool isJSMHasInitKpts();
    Q_INVOKABLE bool isJSMKeyPtsLocated();
    Q_INVOKABLE bool isJSMThirdParty();

    // ---------------------------------------------------------------- measurements and labels
    // Point pn (0, 1, 2; taken modulo 3, negative: nothing) of an angle picked at (x, y) view
    // pixels; after the third point emits mesureValueChanged(E - 180) for the angle E (in
    // degrees) at the second point (E itself when E >= 180). A point off the model adds
    // nothing. Returns whether the point was taken (on the model); the "Length" view's
    // surface angle counts its clicks by it.
    Q_INVOKABLE bool angleSelect(int x, int y, int pn);
    // Extends the surface line by the point picked at (x, y).
    Q_INVOKABLE void lineSelect(int x, int y);
    // True when (x, y) lies inside the view and on the model (QML then shows a label).
    Q_INVOKABLE bool addLabel(int x, int y);
    // One green point in front of the face of the current model.
    // ---- facial-analysis display (commonbackends_analysis.cpp)
    // Clears the earlier analysis display and shows option 0..10 (render/overlays/faceanalysisdisplay.h);
    // false when nothing could be shown (no scan open, a wait ran out; logged).
    // Display aids: the bounding box with axes (toggle; a shortcut of the main window) and
    // the outline of the scan's open border (export panel switch).
    Q_INVOKABLE void showBBox();
    Q_INVOKABLE void closeBBox();
    Q_INVOKABLE void displayOutline(bool showFlag);
    Q_INVOKABLE bool faceAnalysis(uint analysis_option);
    // Posts the profile measurement task (nose measures and E-line of the current and the
    // second model) and returns at once; the task sets profileAnalysisShown at its end.
    Q_INVOKABLE void initAnaRickettsOffScreen();
    Q_INVOKABLE void setFaceAnalysisFlag(bool faceAnalysisFlag = false);  // mark renderer's profileAnalysisShown
    Q_INVOKABLE void isClearAnalysisData(bool flag);                      // mark renderer's clearAnalysisData
    Q_INVOKABLE QString getModelGender();  // the open scan's client gender ("女" when none is stored)
    Q_INVOKABLE void draw3DPoint();
    Q_INVOKABLE void clearDrawLinesData();
    Q_INVOKABLE void clearDrawLinesFreeData();
    // Empties the current model's value labels and the measurement drawings and clears the
    // screen labels.
    Q_INVOKABLE void resetLabels();
    Q_INVOKABLE void setFontColor(int r = 255, int g = 255, int b = 255);
    Q_INVOKABLE void setFontFamily(QString family = "Microsoft YaHei", int fontSize = 25);

    // ---------------------------------------------------------------- opening and reloading
    // Opens a model file (".kiq") or an OBJ, STL or PLY mesh (imported as the command line's
    // one-file form does, landmarks from its ".txt" beside it; one without texture coordinates is shown
    // with the light on) named by a local path or a
    // "file:" URL and makes it the current model; its GPU objects are made by a
    // render-thread task. A file that cannot be read, or of another type, is logged and
    // reported to the user; the current model stays shown. Returns whether the model was
    // opened (QML ignores it).
    Q_INVOKABLE bool openFile(QString path);
    // Front view for the current and second model, then re-binds them to the renderers.
    Q_INVOKABLE void updatMeshData();
    // The same in a worker job, once a second model with its texture exists (gives up after
    // a time limit).
    Q_INVOKABLE void updatMeshDataThr();
    // Rewrites the landmark tail of the current model's file.
    Q_INVOKABLE void updateKIQtoDisk();
    // Every opening route ends here once the scan is current and its record complete
    // (jsonHubs' scanOpened hook): emits modelOpened (path), so that the title, the status
    // path, the tool categories and every view that follows the scan update alike. A call
    // while openFile holds the drawing is left out: openFile announces its scan itself once
    // it let go.
    void announceScanOpened(const QString& path);

    // ---------------------------------------------------------------- companion programs, main page
    // Hands the desk back to the client-management program (see viewer/core/system/companionprogram.h
    // for its path): asks the application to quit when one already runs, starts it with
    // the variant's argument ("ScanType", "RT", "XAV"); after a start the scan and
    // real-time variants end the process at once (the crash-backup record removed first),
    // the others quit normally. A program that cannot be started is logged and shown; the
    // viewer then keeps running unless a quit was asked already.
    Q_INVOKABLE void returnToCMS();
    // Starts the client-management program without arguments, then quits (also when the
    // start failed, which is logged and shown).
    Q_INVOKABLE void reStartmeshdesk();
    // Adds a tool item {name, icon, view} to / removes the item named `nameStr` from
    // "ToolPanelModelMain.xml" of the working folder (core/toolpanel/xmleditfortoolpanelmodel.h).
    Q_INVOKABLE void addItem2MainPage(QString nameStr, QString iconStr, QString viewStr);
    Q_INVOKABLE void deleteItem2MainPage(QString nameStr);
    // The current customer's name and id (phone number); empty without a customer.
    Q_INVOKABLE QString getCustomerName();
    Q_INVOKABLE QString getPhoneNum();
    // True when the signed-in user's duty string is exactly "1" (a doctor).
    Q_INVOKABLE bool isDoctorDuty();
    // True when the data folder holds "AgencyLogo.png".
    Q_INVOKABLE bool isAgencyLogoExsits();

    // ---------------------------------------------------------------- captures, snapshots, films
    // (app/scan/commonbackends_capture.cpp)
    // A 4096 x 2160 picture of the view (split view: both scans, the earlier on the left)
    // as a numbered PNG in Pictures/orvex (render/capture/viewcapture.h); captureFinished reports
    // the outcome. Without a current model or a view: captureFinished(false) at once.
    Q_INVOKABLE void getRenderImageCapture();
    // The view's snapshot into Desktop/Snapshot; snapshotfinished when it was written.
    Q_INVOKABLE void saveSnapshot();
    // Guide-line mode of the snapshot: 0 none, 1 separator, 2 separator and centre line.
    Q_INVOKABLE void setSnapshotImageLine(uint lineMode);
    // cur_time >= 0.01 starts a recording of the view into Movies/orvex (a running one is
    // stopped and converted first); cur_time <= 0 stops the running one and starts its
    // conversion (nothing without one); in between nothing. Returns the time of the last
    // start or stop that took effect.
    Q_INVOKABLE double videoRecorde(double cur_time);
    // true: front view for everything shown, tool panel off, recording started, one
    // turntable cycle; false: recording stopped and converted, panel on, turntable off.
    Q_INVOKABLE void autoVideo(bool flag);
    // Share of the running turntable film done (0..1; 0 without a current model).
    Q_INVOKABLE double autoVideoProgress();
    // Ends the running turntable film without keeping it: turntable off, the recording closed
    // and its file removed (no conversion), tool panel on. Nothing without a recording.
    Q_INVOKABLE void cancelAutoVideo();
    // The program ends while a recording (the turntable film or a plain one) runs: the film
    // is ended as cancelAutoVideo ends it and its file removed, so that no raw, unconverted
    // film is left behind (the exit question says so). When the view cannot give the
    // recorder back in time, the file is removed all the same. Nothing without a recording.
    // Connected to the application's aboutToQuit when the main window is handed over.
    void discardRecordingAtExit();
    // For Movies/orvex and Pictures/orvex: when the disk has less than 10 GiB free, starts
    // a job that removes the entries 30 or more days old. Returns the number started.
    Q_INVOKABLE int deleteOldMoviesandPic();
    // Open Pictures/orvex and Movies/orvex in the file browser (created when missing).
    Q_INVOKABLE void openPicturesLocationFolder();
    Q_INVOKABLE void openMoviesLocationFolder();
    // True while a recording runs.
    Q_INVOKABLE bool isVideoRecording() const { return !recordingPath_.empty(); }
    // The recording running now (local 8-bit path; empty when none).
    const std::string& recordingPath() const { return recordingPath_; }

    CaptureServices& captureServices() { return captureServices_; }
    snapshotWriter& snapshotWriterRef() { return snapshot_; }

    // ---------------------------------------------------------------- saving and exporting
    // (app/scan/commonbackends_export.cpp)
    // Saves the open scan as a new scan of the same customer (core/records/scansaveas.h) in a
    // render-scene task (needSyn: the GPU vertices are read back first) and waits for it,
    // keeping the window's events running but holding back user input (60 ms polls, limit
    // WaitLimits::saveMs). Emits
    // isSaveThreadFinished(false) at the start; saveAsFinished(ok, new id, model file,
    // problem) and isSaveThreadFinished(true) on the GUI thread when the save ran, whatever
    // happened. A scan inside the installation (ScanSaveAs::installationRefusal: the example
    // models) is refused at once, nothing written, with saveAsFinished(false, "", "", reason);
    // a scan of no customer is saved as a scan of
    // customer "0". A failed save writes nothing; problem tells why in the user's language.
    Q_INVOKABLE void exportFileToDisk(bool haveSign = false, bool needSyn = false);
    // The window's save as: with faces still marked removed by a clip tool the removal runs
    // first (applyRemovement) and the new scan holds only the kept faces; otherwise
    // exportFileToDisk(haveSign, true). A removal that fails saves nothing and reports
    // saveAsFinished(false, "", "", reason).
    Q_INVOKABLE void saveAsNewScan(bool haveSign = false);
    // OBJ + MTL + JPG with a baked texture (core/mesh/texturebake.h) into Desktop/ORVEXFiles,
    // named by the customer (core/io/exportnames.h). isThreadFinished(false), then
    // exportFinished(ok, path) and isThreadFinished(true). A failed export leaves no file
    // behind; its exportFinished carries, in place of the path, the reason in the user's
    // language (empty when there is no model).
    Q_INVOKABLE void saveObjFile();
    // Binary STL of the current mesh into Desktop/ORVEXFiles; signals as saveObjFile.
    Q_INVOKABLE void saveStlFile();
    // Printable shell (core/io/printer3dops.h) with the wall thickness text (mm) into
    // Desktop/3dPrinter; signals as saveObjFile. Text that is not a finite number above 0 is
    // refused (exportFinished(false, reason), nothing written); outside 1..10 "input value
    // maybe invalid" is logged and the value used.
    Q_INVOKABLE void printe3DMesh(QString thickness = "5");
    // The sagittal section print in a worker job (render/jobs/printe3dverticalsectionthread.h);
    // isThreadFinished(false) / exportFinished / isThreadFinished(true) come from the job.
    Q_INVOKABLE void printe3DVerticalSection(QString thickness = "5");
    // Desktop/ORVEXFiles and Desktop/3dPrinter in the file browser (nothing is created).
    Q_INVOKABLE void openExportFilesLocationFolder();
    Q_INVOKABLE void open3DPrintLocationFolder();

    // ---------------------------------------------------------------- texture retouch
    // (app/scan/commonbackends_cosmetology.cpp) The image work runs here on the GUI thread; the new
    // texture reaches the GPU through one render-scene task per call, which is skipped when
    // the model it was made for is no longer current.
    // Smooths the face region of every used texture slot (core/skin/texturecosmetology.h).
    // Degrees below 1 are refused (logged).
    Q_INVOKABLE void skinBuffing(int buffingDegree = 3, int detaiDegree = 1);
    // val != -10000: the spot radius (texture pixels; below 1 refused, the radius stays).
    // val == -10000: removes the spot under framebuffer point (x, y) by inpainting; obj gets
    // the wait cursor, then the spot-removal cursor "祛斑".
    Q_INVOKABLE void textureCosmetologyFreckle(int val = 5, int x = 0, int y = 0, QQuickItem* obj = nullptr);
    // Whitening of strength val (negative darkens, 0 restores) computed from the texture as
    // it was at the first call of the series; -10000 ends the series. The series belongs to
    // one model: another current model starts a new one.
    Q_INVOKABLE void textureCosmetologyWhiteSld(int val);
    // Skin-colour mask, texture copy and skin-region mask of the current model (its skinData).
    Q_INVOKABLE void detectSkinColor();
    // Another scan was opened: the whitening base and the last retouched texture go.
    void dropScanState();
    // Writes the image of a base64 data URL to "k.png" in the working folder (atomically).
    Q_INVOKABLE void imageTest(QString url);
    // Bound to the main window's Alt+T: texture weights are not reassigned in this program;
    // the call only logs.
    Q_INVOKABLE void reassignTextureWeights();
    int spotRadius() const { return spotRadius_; }

    // ---------------------------------------------------------------- clip plane, selection, removal
    // (app/scan/commonbackends_clip.cpp)
    // Drags of the morph backend's plane and ray line (core/measure/planedrag.h), after any frame
    // being drawn has ended (with the scene's time limit); then a redraw.
    Q_INVOKABLE void movePlane(int dx, int dy);
    Q_INVOKABLE void rotatePlane(int dx, int dy);
    Q_INVOKABLE void moveRayLine(int dx, int dy);
    Q_INVOKABLE void rotateRayLine(int dx, int dy);
    // Render task: clip mode none and a plain clip pass of the current model.
    Q_INVOKABLE void cleanClip();
    // Shows (true) or hides the faces within 7 vertex rings of the nose tip (landmark 30) as
    // the mark renderer's current overlay.
    Q_INVOKABLE void renderSelection(bool showRenderSelection);
    // Deletes the faces the clip tools marked removed (core/mesh/faceremoval.h): the lists are
    // swapped in a render task that also re-binds the model and runs a clip pass; records on
    // removed faces move to the nearest vertex. A scan of the program's own format is then
    // saved as a new scan (exportFileToDisk(haveSign)); only when that save succeeded are its
    // teaching lines and key points written, into the new scan's side file.
    // Returns whether faces were removed.
    Q_INVOKABLE bool applyRemovement(bool haveSign = false);

    // ---------------------------------------------------------------- no effect
    Q_INVOKABLE void openModelFromQRCode(QString code);
    Q_INVOKABLE void modelChangeMonitor2recon();
    Q_INVOKABLE void doMandibularLine();

    // Time limits of the waits for the render thread (milliseconds). They pass only when
    // something is wrong: a software-rendered frame of the full view on a busy two-core
    // machine can take seconds, and a view transition runs over 20 frames. A wait that
    // runs out drops only its own request and logs it.
    struct WaitLimits {
        int holdDrawingMs = 20000;    // a view change waits this long for a frame to end
        int transitionMs = 30000;     // setViewModeBlock
        int profileFlagMs = 20000;    // setViewType waiting for the profile analysis
        int secondModelMs = 60000;    // updatMeshDataThr waiting for the second model
        int saveMs = 60000;           // exportFileToDisk waiting for its save task
        int pollMs = 60;
        int crashBackupCycleMs = 5000;  // period of the crash-backup job (not a wait limit)
    };
    void setWaitLimits(const WaitLimits& limits) { limits_ = limits; }
    const WaitLimits& waitLimits() const { return limits_; }

    // ---------------------------------------------------------------- view layout
    bool splitLayout() const { return splitLayout_.load(); }
    // Any thread: stores the layout; a change is signalled on the GUI thread (logged).
    void setSplitLayout(bool on);

Q_SIGNALS:
    void splitLayoutChanged();
    void mesureValueChanged(float x, bool is_extra = false);
    void mesureValueChanged2(float x, bool is_extra = false);
    void mesureValueEmitDone();
    void chooseErr();
    void validScale();
    // Cursor request of a worker job or render task: "WaitCursor", "ArrowCursor" or a cursor
    // picture name, with the picture's hot spot. Connected to setOverallCur.
    void emitOverallCur(QString str, int hotX = 0, int hotY = 0);
    void isThreadFinished(bool isFinished);
    void isSaveThreadFinished(bool isFinished);
    // The outcome of a save as (before isSaveThreadFinished(true)): the new scan's id and
    // model file, or ok false (nothing written, the hub still on the old scan) with the
    // reason in the user's language (problem; may be empty).
    void saveAsFinished(bool ok, QString newId, QString path, QString problem);
    // The outcome of an export: the file written, or ok false.
    void exportFinished(bool ok, QString path);
    void isFreeVolumeFinished(bool isFinished);
    void setGMouseCur(QString curStr);
    void getViewType(bool isOrth);
    void getLightType(bool isLight);
    void getTexType(bool isTex);
    void getGirdType(bool isGird);
    void enableToolPanelInMainQML(bool status);
    void isRestartmeshdesk();
    void saveMeshToDisk();
    void synchUploadFinished(bool finished);
    void rTDifMeshRead();
    void lengthValueChanged(float x);
    void snapshotfinished();
    // A view capture ended: written to path, or not (ok false, path empty).
    void captureFinished(bool ok, QString path);
    // A scan was opened, by any route (path of the file opened) / openFile could not open one.
    void modelOpened(QString path);
    void modelOpenFailed(QString path);

public Q_SLOTS:
    // Sets the cursor of the window that has the focus ("ArrowCursor", "WaitCursor" or a
    // cursor picture); nothing when no window has the focus.
    void setOverallCur(QString str, int hotX, int hotY);

private:
    std::atomic<bool> splitLayout_{false};
    // GUI thread: the reason of the last refused save as, in the user's language.
    QString saveAsProblem_;
    // True, with saveAsProblem_ set and a log line, when the open scan lies inside the
    // installation (ScanSaveAs::installationRefusal); false clears saveAsProblem_.
    bool saveAsRefused();
    // exportFileToDisk: true when the save ran and the new scan is stored (the hub describes
    // it); false when refused, failed, or not run within WaitLimits::saveMs.
    bool saveScanAsAndWait(bool haveSign, bool needSyn);
    // GUI thread: saveAsFinished, the arrow cursor and isSaveThreadFinished(true).
    void reportSaveAs(bool ok, const QString& newId, const QString& path, const QString& problem);
    // openFile for an OBJ, STL or PLY mesh.
    bool openMeshFile(const QString& path);
    // openFile's exchange under the drawing hold runs (GUI thread).
    bool inOpeningHold_ = false;
    // The models the view operations change (the hub's models; several-models entries that
    // are not null).
    ShownModels shownModels() const;
    // Applies a view id to every shown model (animated or at once), the skull meshes and
    // the prostheses following the scan; then a redraw.
    void applyViewId(int viewId, bool animated);
    void requestRedraw();

    void setupSnapshotMarks();

    QPointer<QWindow> mainWindow_;
    CaptureServices captureServices_;
    snapshotWriter snapshot_;
    std::string recordingPath_;
    double lastRecordTime_ = 0.0;
    bool savedIsOrth_ = false;
    QString crashFolder_;
    QPointer<QThread> crashBackupJob_;
    // Texture retouch state (GUI thread only).
    int spotRadius_ = 5;
    QPointer<QObject> whiteBaseModel_;   // the model the whitening base was taken from
    QImage whiteBase_;
    QPointer<QObject> retouchedModel_;   // the model of the last retouched texture
    QImage retouchedTexture_;            // what the last upload task carries (may not have run yet)
    bool selectionShown_ = false;
    QImage retouchSource(MeshOperationCls* model) const;
    void dropStaleRetouch(MeshOperationCls* model);
    void postTextureUpload(MeshOperationCls* model, const QImage& image, const char* what);
    // Waits (events running, 60 ms polls) until `done` is set and the scene is idle. User
    // input (mouse, keys) is held back until the wait ends, so nothing re-enters meanwhile.
    bool waitForRenderTask(const std::shared_ptr<std::atomic<bool>>& done, int limitMs, const char* what);
    bool cursorConnected_ = false;
    WaitLimits limits_;
    DisplayAids displayAids_;
};

// Points the commands' reports (app/commands/commandreports.h) at the view facade's signals:
// mesureValueChanged, emitOverallCur and isThreadFinished of getBackends(). The facade's
// constructor calls it.
void installCommandReports();

// The program's one instance (app/main/singletons.cpp); makes the cursor connection on first hand-out.
backends* getBackends();
