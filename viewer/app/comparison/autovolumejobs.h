#pragma once
// The automatic volume tool of the volume panel: the job that selects the face region and
// builds the volume sets of the compared pair (autoVolumeThread), the job that shows every
// set and has its volume measured (AutoVolumeFrontShowThread), and the set operations the
// panel's invokables and the jobs share.
//
// The sets live in ContrastAnalysis (getAutoVolume / setAutoVolume). The overlay
// "AutoVolumeEdge" (render thread, after the marks) draws one of three steps: every set's
// contour lines and the labels, one set's contour lines, or the outlines (the chosen set in
// cyan, the others in olive) and the labels. The labels reach QML through
// labelDelegate::multiLableConstruction / multiLableMove ("x;y;volume;" / "x;y;" per set).
//
// Threads: the jobs are workers; the set operations run on the calling thread (GUI or
// worker) and change the model matrices and the camera under the render scene's drawing
// hold. Every wait polls every AutoVolumeLimits::pollMs and gives up after its limit.
#include <QImage>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "core/volume/autovolume.h"

class MeshOperationCls;

struct AutoVolumeLimits {
    int pollMs = 60;
    int modelsMs = 30000;     // for the comparison's render step, the second model and its texture
    int regionMs = 30000;     // for the region task
    int busyMs = 10000;       // for the current model's view transition
    int idleMs = 20000;       // for the render scene to go idle (stop path)
    int pauseMs = 200;        // between two measured sets
    int organFileMs = 60000;  // for the organ export's volume command to write its file
    int measureMs = 30000;    // for one set's measurement before the show turns to the next
};
AutoVolumeLimits& autoVolumeLimits();

// Polls `done` every pollMs until it holds; false (logged with `what`) after limitMs.
bool autoVolumeWaitFor(const std::function<bool()>& done, int limitMs, const char* what);

// Whether `second` is a scan of the current scan's client: one of the client's scans
// (its record id in jsonHubs::getModelIdList()) or the current scan read again (no record
// id). A second model left from another client's scan is not.
bool secondModelOfCurrentClient(const MeshOperationCls& second);

// The comparison pair still shown: a current model and a second one of the same client
// (secondModelOfCurrentClient) with its texture uploaded (under the drawing hold).
bool autoVolumePairReady();

// Copies of the comparison pair's arrays and registration (second -> current), taken under
// the drawing hold, so that a model replaced meanwhile is not read. Logs "autoVolume  begin"
// and drops the sets of before ("avolume!=nullptr"). False (logged with `who`, `out`
// unchanged) when the comparison was closed.
struct AutoVolumePairCopy {
    std::vector<VertItem> currentVerts, secondVerts;
    std::vector<FaceItem> currentFaces, secondFaces;
    std::vector<std::vector<int>> currentVertFaces, secondVertFaces;
    glm::mat4 registration{1.0f};
    AutoVolumeSurface current() const { return {currentVerts, currentFaces, currentVertFaces}; }
    AutoVolumeSurface second() const { return {secondVerts, secondFaces, secondVertFaces}; }
};
bool copyAutoVolumePair(const char* who, AutoVolumePairCopy& out);

// The region form of the sets for the comparison backend's selected region
// (ContrastAnalysis::autoVolumeRegionCopy): logs "autoVolume  begin", drops the sets of
// before ("avolume!=nullptr"), builds the new ones from copies of the pair taken under the
// drawing hold and stores them in the comparison backend. Null (logged, nothing stored)
// when the comparison was closed.
std::shared_ptr<AutoVolume> buildRegionAutoVolume();
// Writes the sets' distances into the current model's vertex records (word 28..31) and
// posts their upload.
void applyAutoVolumeDistances(const AutoVolume& volume);
// Writes set i's mask as "freemask.bmp" in the working folder, projected with the view of
// the moment; false (logged) when i is no set or the file could not be written (the file
// of before stays). `mask`, when given, receives the image written: the measurement of the
// set takes it from memory, so that no other job's file is measured in its place.
bool saveAutoVolumeSetMask(const AutoVolume& volume, int i, QImage* mask = nullptr);

// The three overlay steps.
enum class AutoVolumeOverlay { AllContours, SetContours, Outlines };
// Installs "AutoVolumeEdge" with one step (replacing the one before). The step reads the
// sets that are current when it draws.
void installAutoVolumeOverlay(AutoVolumeOverlay step, int index);

// Turns the view towards set i (nothing when i is no set): keepBackup installs the matrix
// with the model's transition (the old one kept), otherwise overwrites it. The second model
// keeps its placement relative to the current one: it is placed at once, and a transition it
// still had from an earlier view change ends (its last frame would put that change's target
// back, and the set would be measured on a part of the second scan it does not face).
void turnViewToSet(const std::shared_ptr<AutoVolume>& volume, int i, bool keepBackup);
// i < 0: nothing. Turns to set i, waits for the view, shows every set's contour lines,
// writes the set's mask "freemask.bmp" (working folder) and has its volume measured from
// that mask in memory (isAddList: the panel adds it to its list through
// ContrastAnalysis::autoVolumeStep). An index past the sets changes nothing either (no stale
// mask is measured). `measured` (render thread) is called once the measurement has been
// reported. Returns whether a measurement was posted (false: `measured` is not called). On
// a job's thread a cancelled job turns, shows and measures nothing.
bool activateAutoVolumeSet(const std::shared_ptr<AutoVolume>& volume, int i, bool isAddList,
                           std::function<void()> measured = {});
// i < 0: nothing. Turns to set i, projects its vertices, builds its contour lines and shows
// them.
void buildAutoVolumeSetView(const std::shared_ptr<AutoVolume>& volume, int i);
// Removes set i, renumbers, turns to the set now at i and shows the outlines.
void deleteAutoVolumeSet(const std::shared_ptr<AutoVolume>& volume, int i);
// The labels of every set for the current view, sent to QML (render thread, in the steps).
void updateAutoVolumeLabels(const AutoVolume& volume);

// Region selection and set construction; starts the show job. Emits
// multiModelOneScreenViewThreadFinishedStatus(false), then (true) once the show job started
// or the job gave up (a comparison that closed, a wait that ran out, a cancel: nothing
// measured). Both jobs belong to the volume panel's owner (getPanelJobs()->autoVolume()):
// a second press cancels them and starts again; the panel's tear-down cancels and waits.
// A cancelled job stores no sets, writes no distances and measures nothing more.
class autoVolumeThread : public QThread {
    Q_OBJECT
protected:
    void run() override;
};

// Shows every set's contour lines, then activates and measures every set, one at a time:
// set j's measurement is reported before the view turns to set j + 1 (then a pause of
// pauseMs). A stop request (AutoVolume::frontShowStop) or a cancel takes the stop path at the
// next set: the overlay removed, the render scene idle and the model still, then the job ends.
class AutoVolumeFrontShowThread : public QThread {
    Q_OBJECT
public:
    explicit AutoVolumeFrontShowThread(std::shared_ptr<AutoVolume> volume) : volume_(std::move(volume)) {}
    // Number of sets measured (activated with the list flag) by the last run.
    int measuredSets() const { return measured_; }

protected:
    void run() override;

private:
    void stopPath();
    std::shared_ptr<AutoVolume> volume_;
    int measured_ = 0;
};
