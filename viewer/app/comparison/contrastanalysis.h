#pragma once
// The comparison backend, QML singleton "ContrastAnalysis" of module "UIBackend" 1.0: the
// facade through which the comparison, report and settings panels reach the comparison of
// two scans of one client, and the state that the comparison jobs, their render-thread
// draws and several morph-backend tools share.
//
// What it does:
//   - lists the client's scans and doctor notes for the QML tables (XML, one <item> per
//     scan), tells which of two scans is the earlier one, checks that a scan's files are on
//     this computer, binds the client's original scan for the real-time comparison;
//   - selects the facial-analysis overlay of the pair and draws the kept cross-section
//     distance lines ("showClipLineforCrossMesh");
//   - keeps the one-screen views' settings (the several-models switching and the split
//     column of the one-screen contrast view) and moves that column by mouse drags.
//
// Pair order: the earlier scan of a pair (jsonHubs::isJSMEarlierThanDiffMesh) is "1", drawn
// on the left and called "before"; the later one is "2", right, "after".
//
// Threads: the invokables run on the GUI thread. The flags and counters below are atomics
// written by one thread and polled by another; the cross-section lines are guarded by
// clipLineMutex (written on the render thread by the cross-view distance command and on the
// GUI thread by the tools, read by the overlay on the render thread).
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include <glm/glm.hpp>

#include "app/scan/cliplinerecord.h"
#include "render/scene/rendersingletons.h"

class MeshOperationCls;
class AutoVolume;
class ManualVolume;

namespace cv {
class Mat;
template <typename T>
class Rect_;
typedef Rect_<int> Rect2i;
typedef Rect2i Rect;
}  // namespace cv

class ContrastAnalysis : public QObject {
    Q_OBJECT
public:
    explicit ContrastAnalysis(QObject* parent = nullptr);
    ~ContrastAnalysis() override;

    // One per-vertex shift: position (model space) and signed distance to the other scan (mm).
    struct VertexShift {
        glm::vec3 position{0.0f};
        float distance = 0.0f;
    };

    // ---- shared state (see the header comment for the threads)
    std::vector<VertexShift> vertexShiftRecords;  // emptied by clear()
    // Depth read-back of the colour-contrast view's last completed draw: 2w × h window
    // depths (left scan in columns 0..w-1, right scan in w..2w-1), rows as read back, with
    // w, h and camera × current model's matrix of that draw. Guarded by splitDepthMutex: the
    // draw swaps a finished read-back in, getDepthInScreen reads under the lock.
    std::mutex splitDepthMutex;
    std::vector<float> splitDepthBuffer;
    int splitDepthWidth = 0;
    int splitDepthHeight = 0;
    glm::mat4 splitDepthMatrix{1.0f};
    std::atomic<bool> showCrossClipLine{false};   // the "showClipLineforCrossMesh" overlay draws
    // The automatic volume labels as last sent (render thread), under autoVolumeLabelMutex.
    std::mutex autoVolumeLabelMutex;
    QString autoVolumeLabels;                     // "x;y;volume;" per automatic volume set
    QString autoVolumeLabelPositions;             // "x;y;" per automatic volume set
    // The face region of the automatic volume (vertex indices of the current model): written
    // by the region task on the render thread, read by the job once autoVolumeRegionReady.
    void setAutoVolumeRegion(std::set<int> region);
    std::set<int> autoVolumeRegionCopy() const;
    std::atomic<bool> autoVolumeRegionReady{false};

    // Cross-line distances between the two scans: the kept ones and the one previewed now.
    std::mutex clipLineMutex;
    std::vector<ClipLineRecord> clipLineRecords;
    ClipLineRecord currentClipLine;

    // A render-side step a waiting thread polls for: the poster clears it, the step sets it
    // (the region registration command, the split draw).
    std::atomic<bool> renderStepDone{false};
    std::atomic<bool> autoFreeMaskPending{false};
    std::unique_ptr<cv::Mat> waterMarkImage;  // the prepared watermark picture (empty: none)

    // The several-models one-screen view (app/comparison/multimodeljobs.h): speed in views per
    // second (<= 0 stands still), the pause switch (starts paused) and the model shown.
    std::atomic<int> oneScreenSpeed{0};
    std::atomic<bool> oneScreenSuspend{true};
    std::atomic<int> oneScreenVisibleIndex{0};
    // The split column of the one-screen contrast view, pixels from the left, 0..view width.
    std::atomic<int> oneScreenContrastWidth{0};
    // Scales the one-screen column by `factor` (any thread).
    void rescaleOneScreenColumn(float factor);
    int previewSlotCount = 5;  // extra models the preview list holds
    int previewSlot = -1;      // the preview slot used last (GUI thread)
    int previewShownMs = 1000; // how long a preview's inset stays (GUI thread)
    std::atomic<bool> crossMeshShow{true};

    // ---- scan list and questions about the current client
    // Rebuilds the client's scan list (descending creation date unless isAscending) and
    // emits meshListChanged / noteListChanged with the row of the current scan.
    Q_INVOKABLE void requestMeshList(bool isAscending = false);
    Q_INVOKABLE void requestMeshNotePageList(bool isAscending = false);
    // The collection of the open scan: the positions, in the client's scan list newest
    // first, of the scans taken together with it (3 s to 180 s apart; the open scan first,
    // then the older ones, then the newer ones; the customer database's getCurrentCustomerCollections).
    // Empty when the client has fewer than ten scans or the open scan is not listed.
    Q_INVOKABLE QVariantList getCurrentCollections();
    // on: the client's original scan as the second model; true only when that scan itself
    // was loaded (otherwise the current scan's own file is compared with itself).
    // off: unloads the second model; false.
    Q_INVOKABLE bool bindMeshDiffTargetforRT(bool on);
    Q_INVOKABLE bool isJSMEarlier();
    Q_INVOKABLE bool isJSMEarlier(QString index);
    // True when the model file of the scan at list position `index` (decimal text) and its
    // texture are on this computer; false for a non-number or a position outside the list.
    Q_INVOKABLE bool localFilesDetectedonArchive(QString index);
    Q_INVOKABLE QString getClientName();
    Q_INVOKABLE QString getProjectNum();
    Q_INVOKABLE void sendAlertInformation2Qml(QString qtext, double fadeTime = 800);

    // ---- overlays of the pair
    // Facial-analysis overlay of both scans: 0 three courts, 1 five eyes, 2 face shape,
    // 3 brows and eyes, 4 nose, 5 mouth, 6 angles, 7 aesthetic plane; -100 clears the
    // multi-labels; other values only remove the current overlay.
    Q_INVOKABLE void faceAnalysisTwoMesh(int analysis_option);
    Q_INVOKABLE void clearMarkerRender();
    Q_INVOKABLE void clear();
    Q_INVOKABLE void showClipLineforCrossMesh();

    // ---- one-screen views
    Q_INVOKABLE void changeOneScreenVisiableInd(bool isPrevious);
    // val: fraction of the view width (QML: (slider + 50) / 100).
    Q_INVOKABLE void setOneScreenContrastWidth(float val);
    Q_INVOKABLE int getOneScreenContrastWidth();
    Q_INVOKABLE void setOneScreenViewSpeed(float val);
    Q_INVOKABLE void setoneScreenViewSuspend(bool suspendFlag);
    Q_INVOKABLE bool getoneScreenViewSuspend();
    Q_INVOKABLE void setCrossMeshByLineSplitViewShow(bool val);
    // Starts the several-models one-screen view of the scans at these list positions.
    Q_INVOKABLE void oneScreenView(QVariantList array);
    // Drag of the one-screen split column by (dx, dy) pixels: only mostly horizontal drags
    // move it; it stays within 0..view width. Emits oneScreenContrastWidthChanged(W / w).
    Q_INVOKABLE void moveContrastPlane(int dx, int dy);
    // The real-time frame's split of the current model (left) and the second model (right).
    Q_INVOKABLE void rTTwoModelShowContrast(bool on);

    // ---- depth-difference views (app/comparison/diffviewjobs.h)
    // Not -1: starts the colour contrast of the scan at list position mesh_id and the
    // current scan. -1: ends it when shown. Always true.
    Q_INVOKABLE bool colorContrast(int mesh_id);
    // Arms the automatic mask (every call); not -1: starts the difference view of the scan
    // at mesh_id (isNoView: registration only, then renderStepDone set; isIntraoperative:
    // registration inside the face region); -1: removes the view and unloads the second model.
    Q_INVOKABLE void meshDiffView(int mesh_id, bool isNoView = false, bool isIntraoperative = false);
    // Distance label of the colour-contrast view at (x, y) of its left half (x, y index the
    // kept read-back directly): "x.xxmm" at (x + 30, y + 30), positive where the earlier
    // scan lies farther; cleared for (-1, -1), outside 0 <= x < w, 0 <= y < h, where either
    // scan is missing and for a zero distance. Returns the label's text ("" when cleared).
    Q_INVOKABLE QString getDepthInScreen(int x, int y);
    // The scale of the difference map's colour bar: the distance (mm) between the scans along
    // the line of sight that reaches an end of the bar, at the current model's nose tip
    // (landmark 30; its first vertex without landmarks) in the view as it is now. 0 without
    // a model or a view. The value of the difference view's last frame: the render thread
    // measures it while it draws (`measureDiffMapBarEnd`), so the GUI thread reads neither
    // the camera nor the model.
    Q_INVOKABLE double diffMapBarEndMm() const;
    // Render thread, inside a frame of the difference view: measures the bar's scale in the
    // view as drawn. `clearDiffMapBarEnd` forgets it once the view ends.
    void measureDiffMapBarEnd();
    void clearDiffMapBarEnd() { diffMapBarEnd_.store(0.0); }
    // Distance label of the per-vertex shift records; nothing fills them, so it clears the label.
    Q_INVOKABLE void distChangeforJSM(uint x, uint y);
    // Render thread: keeps a completed colour-contrast read-back (swapped in under the lock).
    void keepSplitDepths(std::vector<float>& depths, int w, int h, const glm::mat4& cameraModel);
    // Frees the kept read-back (once no draw can write it).
    void releaseSplitDepths();
    // ---- cross-section panel (app/comparison/crossviewjobs.h; app/comparison/contrastanalysis_cross.cpp)
    // The cross plane lives on the mark renderer (markRender::crossPlane). The steps that need
    // the pair follow the job that loads it on the GUI thread's event loop (never a blocking
    // wait); without a second scan they alert "请先选择对比的模型。" at once.
    // Point comparison. Not -1: starts bindDiffMeshCrossViewThread; -1: the camera's width
    // doubled when the point comparison halved it; when "crossMeshView" is shown, gradient
    // type 0, the clip cleared, both callbacks removed and the second model unloaded (by a
    // job). Always true.
    Q_INVOKABLE bool bindDiffMeshCrossView(int mesh_id);
    // Registers the point-comparison draw (view code 2) once the pair is bound.
    Q_INVOKABLE void crossMeshByDotView();
    // Registers the pair again inside the painted "freemask.bmp" (a job, busy cursor), then a
    // new all-vertices automatic volume, no clip lines, the point comparison again.
    Q_INVOKABLE void reMatchTwoMesh();
    Q_INVOKABLE void isClipLineforCrossMeshShow(bool isShow = false);
    // Removes the "showClipLineforCrossMesh" overlay, its records and the free measure lines.
    Q_INVOKABLE void clearClipLineforCrossMesh();
    // Line comparison. Not -1: starts bindDiffMeshTripleViewThread, true. -1: true when no
    // "bindDiffMeshTripleView" is shown; else separators off, the width doubled (layout 0),
    // the callback removed, gradient 0, the clip cleared, the second model unloaded (by a
    // job), false.
    Q_INVOKABLE bool bindDiffMeshTripleView(int mesh_id);
    // Once the pair is bound: option 0, 1, 2 sets the plane normal (getCsysX, Y, Z; another
    // option keeps it), the point at the current model's landmark 30, both models to the
    // front, and registers the line-comparison draw (magenta: the earlier scan, green: the later).
    Q_INVOKABLE void crossMeshByLineSplitView(uint option = 0);
    // Options 0, 1, 2: the plane normal and the view (1, 1, 2); the point stays.
    Q_INVOKABLE void setBasePtOfLineInCrossView(uint option);
    // Slides the plane point by a mouse drag of (dx, dy) pixels (multiview::draggedCrossPoint
    // along the current model's screen right and up).
    Q_INVOKABLE void moveBasePtOfLineInCrossView(int dx, int dy);

    // ---- volume sets of the volume panel (app/comparison/contrastanalysis_volumes.cpp)
    // The automatic volume sets and the manual volume records. The objects are swapped and
    // dropped under volumeMutex; a user takes a reference, so that a draw on the render
    // thread keeps the object it reads alive until it ends.
    std::shared_ptr<AutoVolume> getAutoVolume() const;
    void setAutoVolume(std::shared_ptr<AutoVolume> volume);
    std::shared_ptr<ManualVolume> getManualVolume() const;
    void setManualVolume(std::shared_ptr<ManualVolume> volume);
    // Manual records: the state of the last stroke (the current model's turn against its
    // front view, the camera eye, the mask file "meshdesk/freemask.bmp" of the program's
    // folder); creates the records when there are none.
    Q_INVOKABLE void getCurrentSelectStatus();
    // Adds the last stroke's state with the mask file as it is now.
    Q_INVOKABLE void addLastSelectStatus();
    // Restores the view of record `index` (both models against their own front views, the
    // camera eye) and limits the difference map to its mask; nothing for no record.
    Q_INVOKABLE void activeCurrentManualVolumeSet(int index);
    // Removes record `index` (ending any activation); clears all records.
    Q_INVOKABLE void deleteCurrentManualVolumeSet(int index);
    Q_INVOKABLE void clearSelection();
    // Automatic volume sets (app/comparison/autovolumejobs.h): starts the job that selects the
    // face region, builds the sets and shows and measures each of them.
    Q_INVOKABLE void autoVolume();
    // Activates set `index` (its view, contour lines and a new measurement); nothing
    // without sets or for no set.
    Q_INVOKABLE void activeCurrentAutoVolumeSet(int index);
    // Activates the set under the window point (x, y) (one pick); nothing outside the view,
    // off the model or where no set lies.
    Q_INVOKABLE void activeAutoVolumeSetByMouse(int x, int y);
    Q_INVOKABLE void deleteCurrentAutoVolumeSet(int index);
    // Stores a measured volume (ml) in set `index` for its label; asks for a redraw.
    Q_INVOKABLE void getAutoVolumeLabelInfo(int index, float volume);
    // The signed distance (mm) stored in the vertex under (x, y): positive where the later
    // scan lies outside the earlier one; 0 outside the view or off the model.
    Q_INVOKABLE float showShiftValueInAutoVolume(int x, int y);
    // The first vertex of the face under the window point (x, y) of the current model; -1
    // outside the view, off the model or when the pick was not answered.
    int pickedVertex(int x, int y) const;

    // The difference draw's step (render thread): map values outside the active record's
    // mask become the no-value marker.
    void limitDiffMapToManualSelection(std::vector<float>& map, int w, int h) const;

    // ---- comparison captures (Pictures folder + "/orvex/"): the pair side by side at
    // 4096 × 2160, earlier scan left, a blue separator, the marks the settings switch on.
    // The panels are disabled (enableToolPanelInMainQML / isThreadFinished false) while the
    // request is posted and again until the render task has written the files; "the
    // picture has been saved" is alerted only after every file was written (else "截图失败"),
    // and only for the languages zh-CN, zh-HK and en-US.
    // One picture "Image_" + yyyyMMddhhmmss + ".png" of the views shown now.
    Q_INVOKABLE void getSplitViewSingleCapture();
    // Six pictures "Image_" + n + ".png" (view codes 1, 11, 2, 0, 6, 5) in a folder named by
    // the request time (stepped on to a free name); the view goes back to code 1 after.
    Q_INVOKABLE void getSplitViewMultiCapture();
    // The view codes of the six-view capture, in file order.
    static const int kSixViewCodes[6];

    // ---- scan preview and serial frames (app/scan/meshpreviewthread.h)
    // Flashes the scan at list position `index` in the next preview slot (0, 1, ...,
    // previewSlotCount - 1, 0, ...); preivewModelFinishedStatus(false), then (true) once
    // the inset shows or the preview failed.
    Q_INVOKABLE void meshPreview(int index);
    // The offscreen analysis picture and the serial-frame request of face scans.
    Q_INVOKABLE void startSerialFrames();

    // ---- logo files (the watermark's logo, the program's logo) in the data-storage folder.
    // `path` is the file dialog's URL or a plain path; empty: nothing happens. Only a
    // readable picture replaces the file, and a failed copy keeps the old one (an alert in
    // the user's language says so). The program-logo changes emit backends::isRestartmeshdesk.
    Q_INVOKABLE void copyImgFile2LocalForWaterMark(QString path);
    Q_INVOKABLE void deleteImgFile2LocalForWaterMarkLogo();
    Q_INVOKABLE bool isWaterMarkLogoExsits();
    Q_INVOKABLE void copyImgFile2LocalForSoftWareLogo(QString path);
    Q_INVOKABLE void deleteImgFile2LocalForSoftWareLogo();
    // The serial frames' name prefix (real-time image folder + "/RTImage_"), kept in
    // serialFramePrefix; posts a render task for the frames. Returns at once.
    Q_INVOKABLE void getRTImageFrame();
    QString serialFramePrefix;

    // ---- report material (app/comparison/contrastanalysis_reports.cpp; core/report/reportmaterial.h).
    // The report folders lie under the working folder (reportWorkingFolder; empty: the
    // process's working folder, which start-up makes the installation's "meshdesk" folder).
    // The analysis report of the current scan: waits (limit reportLimits.analysisMs) for the
    // face analysis that initAnaRickettsOffScreen starts, posts the report pictures, waits
    // (reportLimits.picturesMs) until they are drawn, then writes "json/data.json". A
    // time-out alerts the user and writes no data file. Busy cursor meanwhile. True when
    // the data file was written.
    Q_INVOKABLE bool anaFaceData();
    // As anaFaceData, then hands the report page of the user's language to the page printer
    // (printReportPage; a page that cannot be printed is told to the user). True when the
    // material was written.
    Q_INVOKABLE bool printReport();
    // The comparison report of the pair: without a second scan, an alert and nothing
    // written; else posts the pictures, waits for them, writes "json/data.json".
    Q_INVOKABLE bool contarastDiffModelsData();
    Q_INVOKABLE bool printDiffModelsReport();
    // The report page the preview and the printer use: application folder +
    // "/../meshdesk/res/Analysis_Data/Anai_Report_CN.html" (HK, US by language; EDU in the
    // education edition) or ".../ContrasModel_Data/ContrasModel_CN.html" ...; empty for
    // another language.
    Q_INVOKABLE QString reportPagePath(bool comparison) const;
    // Title of both reports (at most 6 UTF-16 units, else nothing is written) and its colour
    // ("#RRGGBB"); [title, colour] of the analysis report's title file (default
    // ["颜值规划书", "#24AEAF"]; two empty strings when the file does not parse).
    Q_INVOKABLE void changeTableTitle2Json(QString title, QString titleColor);
    Q_INVOKABLE QStringList readTableTitlefromJson();
    // The user's report logo (file dialog URL or path) for both reports; only a readable
    // picture is taken, a failed copy keeps the old logos (alert). Empty: nothing.
    Q_INVOKABLE void copyImgFile2LocalForAna(QString path);
    // The current scan's doctor note ("DoctorNote" of its side file). An empty note is not
    // saved (so a note cannot be cleared this way). The note text is never logged.
    // Saving refuses a note above kDoctorNoteMaxBytes (core/records/doctornote.h) with the
    // reason (alert and log) and returns false, as when the side file could not be written;
    // true when the note was stored or was empty.
    Q_INVOKABLE bool saveDoctorsNote2Json(QString note);
    // A stored note above the limit is returned cut to it; doctorNoteCutNotice() then gives
    // the notice to show with it (in the user's language), "" after a read that was not cut.
    // The note editor shows a cut note read-only and does not save it back.
    Q_INVOKABLE QString readDoctorsNote2Json();
    Q_INVOKABLE QString doctorNoteCutNotice() const { return doctorNoteCutNotice_; }
    Q_INVOKABLE void saveNote2JsonAndUpdate(QString note);  // no effect
    // The free text labels of the scan at list position `index` (decimal text).
    Q_INVOKABLE QStringList readModelMarkingfromJson(QString index);
    // Emits getSuggestsignal with the current scan's stored suggestion ("" when none).
    Q_INVOKABLE void getSuggestInfofromDB();
    // Stores the current scan's suggestion (database column "suggestion"); alerts when it
    // could not be stored.
    Q_INVOKABLE void setSuggestInfotoDB(QString info);

    // ---- report pictures (render/capture/reportpicturerender.h), under the report folders'
    // "img/capture/" and "img/SixViews/". These post render tasks and return at once.
    // The eight analysis pictures of the current scan (480 × 480).
    void getFaceDataCaptures();
    // The sixteen comparison pictures "before-" / "after-" + name of the pair (squares of
    // side max(view width, view height)); nothing without the pair or the folder.
    void getContrastCaptures();
    // One comparison picture of `model` (the scene's current or second scan when the task
    // runs, else nothing) with overlay `kind` in view `viewCode`, written to path + ".png".
    void diffModelCapture(MeshOperationCls* model, int kind, int viewCode, const QString& path);
    // The twelve six-view pictures "before_" / "after_" + view name (185 × 231) of the pair.
    Q_INVOKABLE void getComparedModeCaptureonSixView();

    // ---- printing of a report page (the page printer is installed at start-up where the
    // program is built with the web engine, viewer/app/program/reportpageprinter.h).
    // The printer loads `page` and sends it to the printer the user picks in the system's
    // print dialog or, where the system has no printer, writes it as a PDF to `pdfPath`; it
    // returns at once and reports through reportPrintDone. Empty: this build cannot print
    // (the user is told).
    std::function<void(const QString& page, const QString& pdfPath)> reportPagePrinter;
    // Hands `page` to the page printer; the PDF goes to reportPdfFolder() (made when
    // missing). False (alert in the user's language) without a page for the language or
    // without a page printer.
    bool printReportPage(const QString& page);
    // Where a report is printed to PDF when the system has no printer: the desktop folder +
    // "/ORVEX" (reportPdfFolderOverride when set).
    QString reportPdfFolder() const;
    QString reportPdfFolderOverride;
    // The printer's outcome: `printed` with the printer's name or the PDF's path in
    // `target`; not printed with the reason in `error` (empty when the user cancelled the
    // print dialog). Logged ("report printed to PDF: <path>", "report sent to the printer
    // <name>", "report printing failed: <why>") and told to the user.
    void reportPrintDone(bool printed, const QString& target, const QString& error);

    struct ReportWaitLimits {
        int analysisMs = 180000;  // the face analysis of initAnaRickettsOffScreen
        int picturesMs = 120000;  // the report pictures' render tasks
        int pollMs = 60;
    };
    ReportWaitLimits reportLimits;
    QString reportWorkingFolder;  // empty: QDir::currentPath()
    QString reportFolderBase() const;

    // ---- without effect in this program
    Q_INVOKABLE void startPrepareNetwork();
    Q_INVOKABLE void openArchiveModelbyQRCode(QString code);
    Q_INVOKABLE void saveObjFileAndDataAnaPDF();

    // The view width and height (the camera's sub-view, pixels).
    static float viewWidth();

    // ---- image marks of pictures leaving the program (core/image/imagemarks.h does
    // the image work; these gather the settings, the models and the camera). Pictures are
    // BGRA with the view's rows from the top. Any thread that may read the camera and the
    // models (the render thread, or a thread that holds the drawing).
    // out := the watermark of width × height (BGRA) with the labels, the user's logo when
    // its file exists, else the edition's built-in logo.
    void preapareWaterMark(cv::Mat& out, int width, int height, const QString& labels) const;
    static void setWaterMarkWeighted(const cv::Mat& watermark, cv::Mat& picture);
    // Blurs the eye rectangles of `model` as projected with the camera now. The picture is
    // the view's framebuffer, one view or two side by side, possibly scaled (video frames):
    // its rows span the view height; the later scan of a two-view picture lies in the right
    // half.
    void setMosaicOnEyes(cv::Mat& picture, MeshOperationCls* model) const;
    // BGR afterwards; block "1" of the current scan / blocks of the earlier ("1", left) and
    // the later ("2", right) scan; without a second scan only block "1".
    void paintClientInfo(cv::Mat& picture) const;
    void paintTwoClientsInfo(cv::Mat& picture) const;
    // The crop of `model` for a view code (0, 1, 2, 5) in the one-view capture; an empty
    // rectangle for any other option or a model off the view.
    cv::Rect getCaptureRect(MeshOperationCls* model, int option) const;
    static cv::Mat getSquareImage(cv::Mat picture);
    bool educationEdition = false;  // the education logo in the watermark (read at start-up)

    // The one-screen index step over n models of the several-models list: the last index
    // is n - 1 (1 when n < 2); "previous" from 0 wraps to it, "next" from it wraps to 0.
    static int nextOneScreenIndex(int index, int n, bool isPrevious);
    // Label colour (r, g, b) of a cross-line distance: (255, 255, 100) when the value is
    // positive, else (100, 255, 255).
    static glm::ivec3 clipLineLabelColour(double value);
    // The "showClipLineforCrossMesh" overlay (render thread, inside a frame): nothing while
    // showCrossClipLine is false; else the current line (while the morph backend's ray is
    // active) and the kept lines as measure lines of the current model, each labelled in
    // its colour, then drawn.
    void drawCrossClipLines();

Q_SIGNALS:
    void meshListChanged(QString meshXml, QString ori_index);
    void setModelFinish(bool isFinish);
    void getSuggestsignal(QString info);
    void qrScanErr();
    void showOriCurrentJSM();
    // The volume of automatic volume set `index` has been measured.
    void autoVolumeStep(int index);
    void noteListChanged(QString modelXml, QString ori_index);
    void autoFreeMaskDone();
    void oneScreenContrastWidthChanged(float val);
    // A comparison or several-models job starts (false) / has ended (true).
    void multiModelOneScreenViewThreadFinishedStatus(bool threadStatus);
    void preivewModelFinishedStatus(bool threadStatus);

public Q_SLOTS:
    void receiveDownloadArchiveFilesPair(QVector<QPair<QString, QString>> filename_pairlist, QString tel,
                                         QString archiveid);

private:
    // The notice of the last readDoctorsNote2Json (set and cleared by each read).
    QString doctorNoteCutNotice_;
    // Computes the facial analysis of the second model (render task). The flag is set when
    // the task has run (also when it found the second model replaced and did nothing).
    std::shared_ptr<std::atomic<bool>> analyseSecondModel(MeshOperationCls* second);
    // Polls `ready` (events but no user input running) until it holds and the render scene
    // is idle; false, logged with `what`, when `limitMs` runs out.
    bool waitForReport(const std::function<bool()>& ready, int limitMs, const char* what);
    // The report material of one report; `print` also hands the page on.
    bool writeAnalysisReport(bool print);
    bool writeComparisonReport(bool print);
    bool rtContrastShown_ = false;  // last state asked of rTTwoModelShowContrast
    mutable std::mutex volumeMutex;
    mutable std::mutex autoVolumeRegionMutex;
    std::set<int> autoVolumeRegion_;
    std::shared_ptr<AutoVolume> autoVolume_;
    std::shared_ptr<ManualVolume> manualVolume_;
    std::atomic<double> diffMapBarEnd_{0.0};  // mm, of the difference view's last frame
};

// The program's one instance (app/main/singletons.cpp).
ContrastAnalysis* getContrastAnalysis();
