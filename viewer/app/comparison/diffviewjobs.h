#pragma once
// The depth-difference views of a scan pair and their jobs (the comparison jobs' pattern,
// app/comparison/comparisonjobs.h):
//   colorContrastThread  the split view whose left (earlier) scan is coloured by the depth
//                        difference to the right (later) one; registers "splitView".
//   meshDiffViewThread   the difference view: the earlier scan coloured by how far the later
//                        one lies in front of or behind it; registers "diffView" (not in its
//                        no-view form) and writes the automatic mask "freemaskAuto.bmp".
// Signals, in this order ("status" is ContrastAnalysis::multiModelOneScreenViewThreadFinishedStatus):
//   colorContrastThread  status(false), contrastModelsNameRenderinQml(names, false),
//                        status(true), drawLinesAndLebels(1) when no "splitView" was shown
//   meshDiffViewThread   status(false), crossModelsNameRenderinQml(names, false), status(true)
// A job whose pair cannot be bound emits status(true) after its alert and registers nothing.
// A wait of a job for the render thread that runs out emits status(true) and an alert.
#include <QString>
#include <QThread>

#include <functional>
#include <vector>

#include "comparisonjobs.h"

// Steps of the difference view that other features provide.
struct DiffViewHooks {
    // The manual volume selection's step on the difference map (render thread, each draw):
    // every pixel outside the active selection's mask becomes -2.88. map: w × h values,
    // framebuffer rows. Empty: no selection limits the map.
    std::function<void(std::vector<float>& map, int w, int h)> limitToManualSelection;
    // Replaces the manual volume records by new, empty ones (render thread, as a task,
    // when a difference view opens).
    std::function<void()> resetManualVolume;
};
DiffViewHooks& diffViewHooks();

// Limits of the difference jobs' waits for the render thread (tests shorten them).
struct DiffViewWaitLimits {
    int pollMs = 60;
    int renderStepMs = 30000;
};
DiffViewWaitLimits& diffViewWaitLimits();

// Where the automatic mask is written: "freemaskAuto.bmp" in the working folder.
QString autoFreeMaskPath();

// The automatic mask of one difference map (render thread): written atomically to
// autoFreeMaskPath(); true when written. A failed write is logged and alerted, and the file
// of before (if any) stays as it was.
bool writeAutoFreeMask(const std::vector<float>& map, int w, int h, bool faceType);

// The draws (render thread; the pair taken from the render scene at every frame, ordered by
// age). False without both models (the scene then draws its plain pass).
bool drawColorContrastInScene();
bool drawDiffViewInScene();

class colorContrastThread : public ComparisonJob {
    Q_OBJECT
public:
    explicit colorContrastThread(int meshId) : mesh_id(meshId) {}
    int mesh_id;

protected:
    void run() override;
};

class meshDiffViewThread : public ComparisonJob {
    Q_OBJECT
public:
    meshDiffViewThread(int meshId, bool noView, bool intraoperative)
        : mesh_id(meshId), isNoView(noView), isIntraoperative(intraoperative) {}
    int mesh_id;
    bool isNoView;
    bool isIntraoperative;

protected:
    void run() override;
};

// Ends the colour contrast: as deleteMeshDiffinSplitViewThread, then, once no frame can
// call the draw any more, the kept depth read-back is released.
class deleteColorContrastThread : public deleteMeshDiffinSplitViewThread {
    Q_OBJECT
protected:
    void run() override;
};

// Ends the difference view: "diffView" removed, the second model unloaded (its texture
// released on the render thread first).
class deleteMeshDiffViewThread : public ComparisonJob {
    Q_OBJECT
protected:
    void run() override;
};
