#pragma once
// Skin and texture analysis (QML singleton "SkinAnalysis").
//
// The analysis views of the current model's texture: pigment patches, pimples, wrinkle
// edges, the saturation channel and the blue channel, and putting the texture back. Every
// view computes on a deep copy of the texture as it was before the first view (kept in
// backupImg, which belongs to one model) and hands its picture to the render thread as a
// texture upload that carries its model: an upload whose model is no longer current is
// skipped. The spot counts reach QML through UIBackend's mesureValueChanged(count, false).
//
// The vertical measure: the distance from the measured landmark to the line through two
// others on the current model, shown in the 3D view while the point-to-line switch of the
// "Length" panel is on. Window coordinates of spPtSelect are device pixels of the view.
#include <QImage>
#include <QObject>
#include <QVariantList>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "render/scene/rendersingletons.h"
#include "core/faceanalysis/eyeareaimages.h"
#include "core/skin/teachinglinestore.h"
#include "core/measure/txtlabelfreelist.h"
#include "core/jobs/jobowner.h"

class ClipMorphCommand;
struct TeachingLineLinks;
struct ScoreBeautyCapture;
struct ScoreBeautyResult;
class DistancePt2LineTool;
class MeshOperationCls;
struct TeachingLine;
struct TxtLabelFree;

class SkinAnalysisBackendsCls : public QObject {
    Q_OBJECT
public:
    explicit SkinAnalysisBackendsCls(QObject* parent = nullptr) : QObject(parent) {}
    ~SkinAnalysisBackendsCls() override;

    // ---------------------------------------------------------------- analysis views
    // GUI thread. Without a current model or without a texture: nothing (logged).
    // Pimples: spots of 21..149 pixels in the pimple region (circles), count emitted.
    Q_INVOKABLE void detectPimples();
    // Patches: spots of 152..799 pixels in the patch region (outlines), the region's
    // outline in green, count emitted.
    Q_INVOKABLE void detectPatches();
    // The saturation channel as grey; 0 emitted.
    Q_INVOKABLE void hsv_VImg();
    // The blue channel in blue and red (green cleared); nothing emitted.
    Q_INVOKABLE void test();
    // Edges (Canny 5 / 150 of the 3 x 3 box-blurred grey) brightened by their own colour;
    // 0 emitted.
    Q_INVOKABLE void detectWrinkle();
    // Uploads the texture kept before the first view and forgets it, so that the next view
    // keeps the texture afresh. Nothing kept: the log line "restoreTexture backupImg.empty()".
    Q_INVOKABLE void restoreTexture();

    // ---------------------------------------------------------------- queries
    // True when the current model's texture is not wider than high (false without one).
    Q_INVOKABLE bool isEnable();
    // The scan record's parent is not "0" (the negation of the hub's isMeshOriginal).
    Q_INVOKABLE bool isMeshOriginals();
    // The current scan has a doctor id.
    Q_INVOKABLE bool isDoctorConfirmedMesh();
    // Forgets the pending command (without deleting it).
    Q_INVOKABLE void clear();

    // ---------------------------------------------------------------- vertical measure
    // Creates the point-to-line tool for the current model and shows it. An earlier tool is
    // replaced (and deleted on the render thread once the new overlay is installed).
    Q_INVOKABLE void showVerticalMeasure();
    // Clears the tool pointer, then posts the task that empties the mark renderer's overlay
    // and deletes the tool. Without a tool: nothing.
    Q_INVOKABLE void unShowVerticalMeasure();
    // Press (changed false) or drag (changed true) at (x, y); false without a tool.
    Q_INVOKABLE bool spPtSelect(uint x, uint y, bool changed = false);
    // Ends the selection; false without a tool.
    Q_INVOKABLE bool releaseActivePt();
    // The shown distance (mm for scans), -1 without a tool.
    double verticalMeasureDistance() const;

    DistancePt2LineTool* verticalMeasureTool() const { return verticalMeasureTool_; }
    // Render thread, inside a task while the GUI thread waits (the tool-panel tear-down):
    // empties the mark renderer's overlay, deletes the tool at once and nulls the pointer.
    // Without a tool: nothing.
    void deleteVerticalMeasureTool();

    // ---------------------------------------------------------------- cheek mask
    // GUI thread (never the render thread): turns the current model to the -45 degree view
    // (side true) or the +45 degree view (side false), waits until the turn has been drawn
    // (the facade's view-change limit), and returns the cheek mask of the view (viewport
    // size, row 0 the bottom row; ImgProcessCls::getFaceSkinMask). Empty (logged) without
    // a model or landmarks, on the render thread, or when the turn did not end in time.
    cv::Mat faceSkinMask(bool side);

    // ---------------------------------------------------------------- beauty score
    // The face picture for the outside scoring service: the current model in front view,
    // drawn at half the view size with the light on, cropped to its bounding box and padded
    // to a square (opaque black margins). The picture goes into a private temporary folder
    // (owner-only) and is removed after the run; the view's viewport, layout and light
    // switch are put back and the view ends in front view.
    // Only the file name of `path` is used (its extension chooses the format). Posts the
    // capture task of the current scan; a capture task that runs after another scan was
    // opened captures nothing.
    Q_INVOKABLE void scoreBeautyImagePrepare(QString path);
    // Starts the scoring job on the prepared picture when it is of the current scan, else
    // on a picture of the current scan taken now (the view asks for the agreement first and
    // prepares nothing before: the picture is of the scan current at the agreement).
    // Refused (logged, nothing captured or sent) without the user's agreement for the open
    // scan. The job belongs to the backend's score owner (scoreBeautyJobs). The results
    // arrive through showScoreBeautyInfoinRenderer and showScoreBeautyScoreinRenderer, on
    // the GUI thread and only while the scan the picture is of is open (a result of another
    // scan is dropped, logged); a run already going ignores the call, a cancelled one does
    // not count.
    Q_INVOKABLE void scoreBeauty();
    // Drops a picture that was not sent and cancels a running score (the view closes): the
    // picture's folder is removed once the capture task is done with it.
    Q_INVOKABLE void scoreBeautyDiscard();
    // Another scan is about to open: the running score is cancelled and waited for
    // (kScoreCancelWaitMs; its result is dropped either way).
    void cancelScoreBeauty(const char* why);
    static constexpr int kScoreCancelWaitMs = 3000;
    // True while a score runs that was not cancelled.
    bool scoreBeautyRunning() const;
    // The owner of the score job (tests).
    JobOwner& scoreBeautyJobs() { return scoreJobs_; }
    // True when a scoring service is configured (https, cookie values of their forms).
    Q_INVOKABLE bool scoreBeautyConfigured() const;
    // Why nothing would be sent: the Chinese source text of the reason ("beautyScore"
    // language zone; e.g. an http address "must be https"), empty when configured.
    // The log names the reason.
    Q_INVOKABLE QString scoreBeautyConfigurationProblem() const;
    // The cookie settings that reason lists, ", "-separated ("Cpid, Salt"); empty when
    // configured or for a reason about the address (its text names it). The view shows
    // them after the reason's text.
    Q_INVOKABLE QString scoreBeautyConfigurationSettings() const;
    // The client's face leaves the clinic: true until the user has agreed for the open scan
    // (jsonHubs::scanKey: each scan, an imported mesh by its file) in this session.
    Q_INVOKABLE bool scoreBeautyNeedsConsent() const;
    // Records the user's agreement for the open scan.
    Q_INVOKABLE void scoreBeautyConsent();

    // Render thread (inside the capture task): draws, crops and writes the picture of the
    // current model to `path`. False (logged) without a model, on a GL failure or when
    // nothing of the model is in view.
    static bool captureScoreBeautyImage(const QString& path);

    // ---------------------------------------------------------------- stroke measures
    // GUI thread. Each picks the stroke list's points (entries from 6 on, view pixels) and
    // previews the measure (never on the undo stack); the value reaches QML through
    // UIBackend's mesureValueChanged(value, true) (projected line: (length, false)). A
    // point off the model, or a list the measure does not take: nothing.
    // Distance between the last two points (at least two points); true when it ran.
    Q_INVOKABLE bool drawEuclideanLine(QVariantList pts);
    // The angle at the second of exactly three points (degrees).
    Q_INVOKABLE void drawAngle(QVariantList pts);
    // The same with the points first projected onto the view plane through the second.
    Q_INVOKABLE void drawPlaneAngle(QVariantList pts);
    // The surface line between the first two points cut in the view plane, added to the
    // "lines" with its length.
    Q_INVOKABLE void drawProjectLine(QVariantList pts);

    // ---------------------------------------------------------------- teaching lines
    // Polylines drawn on the scan ("lines"), borders of double eyelids ("eyelidBorder") and
    // signature strokes ("signName"), kept in lineStore() and in the scan's side file under
    // the type name. Screen points are device pixels of the view (y down). GUI thread unless
    // said otherwise; the command steps run on the render thread.
    //
    // A surface line from screen points (at least two): the polyline is densified (gaps of
    // more than 4 pixels filled), every point picked, the points off the model dropped; with
    // two or more left, the line (colour name as QColor reads it, width in pixels) becomes
    // an undoable command: "lines" and "eyelidBorder" are pushed, "crosssection_measuring"
    // and "free_area" previewed, other types only built.
    void drawLine(std::vector<cv::Point>& points, QString colour, int width, QString type = QStringLiteral("lines"));
    // The same from a stroke list: entries 0..5 the canvas's stroke parameters (not read),
    // then QPoint screen points.
    Q_INVOKABLE void drawLine(QVariantList stroke, QString colour, int width, QString type = QStringLiteral("lines"));
    // A signature stroke: the points of a stroke list (from entry 6) kept as screen points,
    // white, width 4, pushed as a "signName" line.
    Q_INVOKABLE void drawLine(QVariantList stroke);
    // Writes the type's list into the side file ("lines", "eyelidBorder" when it holds lines
    // or an erase has run since the last save, "signName" when it holds strokes); isUVType keeps the stored
    // barycentric pairs. Waits (bounded) for an erase whose step has not run yet, never on
    // the render thread. Clears eraseDone. Any thread.
    Q_INVOKABLE void saveTeachingLines(QString type = QStringLiteral("lines"), bool isUVType = false);
    // Empties the type's list (optionally reloads it from the side file) and draws "lines" or
    // (every other name) the eyelid borders as the overlay "showTeachingLines", the chosen
    // line as separate segments. One overlay of that name: a second type replaces the first.
    Q_INVOKABLE void showTeachingLines(bool isLoadLocal = false, QString type = QStringLiteral("lines"));
    // Removes the overlay, then empties the type's list.
    Q_INVOKABLE void unShowTeachingLines(QString type = QStringLiteral("lines"));
    // The signature strokes: one list of QPoint per stroke.
    Q_INVOKABLE QVariantList getSignNameData();
    // Appends the lines stored under the type ("lines", "eyelidBorder", any other name into
    // the signature strokes).
    Q_INVOKABLE void loadTeachingLines(QString type = QStringLiteral("lines"));
    // Empties the type's list ("lines", "signName", "eyelidBorder"; other names nothing).
    Q_INVOKABLE void deleteTeachingLines(QString type = QStringLiteral("lines"));
    // Reloads the signature strokes from the side file.
    Q_INVOKABLE void resetsignNameTeachingLines();
    // Stores an empty array under the type; true.
    Q_INVOKABLE bool deleteTeachingLinesInJson(QString type);
    // Chooses the line ("lines", else the eyelid borders) with the point nearest to the
    // surface point under (x, y) among points closer than 5 model units; -1 when none.
    Q_INVOKABLE void erasingTheTeachingLineByMousePt(int x, int y, QString type = QStringLiteral("lines"));
    // Erases the chosen line (undoable); nothing when no line is chosen.
    Q_INVOKABLE void eraseTheTeachingLineChoosed(QString type = QStringLiteral("lines"));
    // The index of the chosen line, -1 when none.
    Q_INVOKABLE int choosedLineIndex() const { return lineStore_.chosen(); }
    // The faces of the surface lines carried over a renumbering (removal of clipped parts).
    void remapTeachingLineFaces(const std::function<int(int oldFace, const glm::vec3& point)>& newFace);
    // Whether the lines of `type` ("lines", "eyelidBorder") of the open scan are held here:
    // shown by the teaching-line panel, or any held. Lines only on disk are not (their
    // panel was never opened or has closed): saving the empty list would drop them.
    bool holdsTeachingLines(const QString& type) const;
    TeachingLineStore& lineStore() { return lineStore_; }
    // The program's links for the teaching-line commands: this program's store
    // (getSkinAnalysis), saveTeachingLines(type, false), UIBackend's
    // mesureValueChanged(length, false).
    static TeachingLineLinks teachingLineLinks();
    // How long a save waits for a pending erase.
    std::chrono::milliseconds eraseWaitLimit{10000};

    // ---------------------------------------------------------------- ruler lines
    // The setting "Ruler Lines" as integers (orientation, position pairs); empty when it is
    // malformed.
    Q_INVOKABLE QVariantList readRulerLines();
    // Stores the list joined by ";".
    Q_INVOKABLE void writeRulerLines(QVariantList list);
    // The index of the orientation entry of the line nearest to x or y (closer than d), -1
    // when none.
    Q_INVOKABLE int findnearestRulerLine(int x, int y, int d);

    // ---------------------------------------------------------------- free masks
    // Adds (isAdd) or cuts "secondFreemask.bmp" into "freemask.bmp" of the working folder;
    // false when the masks are missing, undecodable or of different sizes (the mask is then
    // left as it is).
    Q_INVOKABLE bool mixFreemaskImg(bool isAdd);
    // Removes "freemask.bmp" from the working folder when it is a file; the outline shown
    // goes with it.
    Q_INVOKABLE void deleteFreemaskImg();
    // Previews the outline of the region of "freemask.bmp" (its red channel) on the surface
    // (white, width 1, never on the undo stack) in place of the last outline: only the mask
    // as it is now is outlined, and outlines are not teaching lines (never saved). False when
    // the mask is missing, unreadable or empty (no outline is shown then).
    Q_INVOKABLE bool displayEdgeLineByFreeMaskImg();

    // ---------------------------------------------------------------- free text labels
    // A label is a text box (QML scaled screen units, which also identify it) tied to a
    // surface point. GUI thread; the anchor updates run on the render thread.
    // Adds a label anchored at the surface point under pt1 (view pixels) with its box at pt2.
    Q_INVOKABLE void createTxtLabelFreePos(QPoint pt1, QPoint pt2);
    // Sets the text of the label whose box is at ptPre and moves the box to ptSuffix.
    Q_INVOKABLE void saveTxtinTxtLabelFrees(QPoint ptPre, QPoint ptSuffix, QString text);
    // Deletes the label whose box is at pt.
    Q_INVOKABLE void deleteTxtinTxtLabelFrees(QPoint pt);
    // Deletes every label.
    Q_INVOKABLE void deleteTxtLabelFrees();
    // Stores the labels in the side file under "txtlabelfree".
    Q_INVOKABLE void saveTxtLabelFrees();
    // Reloads the labels from the side file, sends multiTxtLabelFreereConstruction and
    // installs the mark renderer's overlay that sends multiTxtLabelFreeMove at every frame.
    Q_INVOKABLE void showTxtLabelFrees();
    // Empties the mark renderer's overlay (ends the anchor updates).
    Q_INVOKABLE void unShowMarkRender();
    // Another scan was opened: the labels of the previous scan go (the list, the anchor
    // overlay when it is the labels' own, the labels shown: an empty
    // multiTxtLabelFreereConstruction). The next label placed reads the new scan's stored
    // labels first, so that saving it keeps them.
    void dropTxtLabelsOfScan();
    // The anchors' window positions for the current model and camera (render thread).
    static std::vector<glm::vec2> labelWindowPositions(const std::vector<TxtLabelFree>& labels);

    // ---------------------------------------------------------------- double-eyelid view
    // The two eye crops of the current model's texture (core/faceanalysis/eyeareaimages.h), replacing
    // earlier ones; none (logged) without a model or texture. GUI thread, as all below.
    Q_INVOKABLE void actionDoubleEdgedEyelid();
    // Publishes crop 0 or 1 as the key-point picture (an empty crop as an empty picture);
    // other indices, or no crops: nothing.
    Q_INVOKABLE void setEyeAreaImage(int index);
    // Deletes the crops (eyeAreaImages becomes null) and drops a stroke in progress.
    Q_INVOKABLE void deleteDoubleEdgedEyelid();
    // One brush event at (x, y) of the shown crop: the first move of a stroke makes its
    // command, later moves re-show it, the release (is_end) pushes it: one undo entry per
    // stroke. A release without a stroke does nothing.
    Q_INVOKABLE void textureDoubleEyelidRemoveAction(int x, int y, int radius, bool is_end = false);
    std::unique_ptr<EyeAreaImages> eyeAreaImages;  // null while the view is closed

    // ---------------------------------------------------------------- state
    cv::Mat backupImg;                            // the texture before the first view (GUI thread)
    QString scoreImagePath;                       // picture prepared for the beauty score
    ClipMorphCommand* pendingCommand = nullptr;   // not owned; previewed or about to be pushed
    TxtLabelFreeList txtLabelFrees;               // the free text labels
    // The list was emptied by a scan change and not read from the current scan's side file
    // since (createTxtLabelFreePos reads it first).
    bool txtLabelsUnread = false;

    // The model backupImg was taken from (null when nothing is kept).
    MeshOperationCls* backupModel() const;

    // Another scan was opened: the kept texture and its pending restore, the eye crops, a
    // beauty-score picture not yet sent, and the teaching lines, eyelid borders and
    // signature strokes (the next panel reads the new scan's from its side file) go.
    void dropScanState();

signals:
    // Declared for QML; the program does not emit it.
    void beautyScore(QString str);
    // The beauty score's comment and displayed score (worker thread; queued to QML).
    void showScoreBeautyInfoinRenderer(QString str);
    void showScoreBeautyScoreinRenderer(QString score);
    // After those two: why the run gave no score, as the Chinese source text of its entry
    // in the "beautyScore" language zone; empty after a score (worker thread; queued).
    void showScoreBeautyFailure(QString reason);
    // Emitted by the signature dialog (true when a signature was drawn).
    void signNameDisplay(bool isShow);
    // The free text labels (TxtLabelFreeList's rebuild and move strings; the move string is
    // emitted on the render thread).
    void multiTxtLabelFreereConstruction(QString qMyListPosAndQtext);
    void multiTxtLabelFreeMove(QString qMyListPos);

private:
    // The current model and a deep copy of its unprocessed texture (B, G, R[, A]); false
    // (logged with `what`) without a model or texture.
    bool workingCopy(const char* what, MeshOperationCls*& model, cv::Mat& work);
    // Posts the upload of `picture` (3 or 4 channels) as the model's texture.
    void postUpload(MeshOperationCls* model, const cv::Mat& picture, const char* what);
    // detectPatches / detectPimples.
    void detectSpotsView(bool patches);

    // The open scan for the consent (jsonHubs::scanKey).
    QString scoreBeautyClientKey() const;
    // Posts the capture of the current scan's picture (generation `scan`); null (logged)
    // without a private folder.
    std::shared_ptr<ScoreBeautyCapture> captureForScore(std::uint64_t scan);
    // GUI thread: shows a run's result when it is of the open scan and was not cancelled
    // (else logs that it is dropped); turns the tool panel on again.
    void showScoreBeautyResult(const ScoreBeautyResult& result, const JobTicket* ticket);

    // The picked model-space points of a stroke list the measure takes; false (logged)
    // otherwise or when a point is off the model.
    bool pickStroke(const QVariantList& stroke, int kind, std::vector<glm::vec3>& points, const char* what);
    // Previews the command (replacing and disposing the previous preview).
    void preview(ClipMorphCommand* command);

    TeachingLineStore lineStore_;
    ClipMorphCommand* eyelidStroke_ = nullptr;  // the brush stroke in progress (not yet pushed)
    ClipMorphCommand* preview_ = nullptr;  // owned: the last re-shown-only command
    DistancePt2LineTool* verticalMeasureTool_ = nullptr;
    std::shared_ptr<ScoreBeautyCapture> scoreCapture_;  // prepared and not yet sent
    QString scoreImageName_ = QStringLiteral("scoreBeautyImage.png");
    QSet<QString> scoreConsents_;
    JobOwner scoreJobs_{"beautyScore"};  // the score job (cancelled when another scan opens)
    QPointer<MeshOperationCls> backupModel_;
    // The texture a restore task puts back, until that task has run: a view started
    // meanwhile keeps it as the unprocessed texture.
    struct PendingRestore {
        QPointer<MeshOperationCls> model;
        QImage image;
        std::shared_ptr<std::atomic<bool>> done;
    } restore_;
};

// The program's one instance (app/main/singletons.cpp).
SkinAnalysisBackendsCls* getSkinAnalysis();
