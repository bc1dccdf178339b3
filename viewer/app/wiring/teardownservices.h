#pragma once
// What the tool-panel tear-downs (app/wiring/lefttoolpluginbackends.h) need of the parts of the
// program that are built beside them: the mark renderer and the screen labels, the facade
// invokables of measurements, clipping and analysis display, and the feature backends
// (editing and undo, procedure simulation, comparison and volumes, facial analysis, skin
// analysis, skull alignment).
//
// How to fill a hook: the owner of the part assigns its member once at start-up, e.g.
//     tearDownServices().clearPickxy = [] { getMorphBackends()->clearPickxy(); };
// (app/wiring/viewwiring.cpp installs the members whose owners exist already). An empty
// member means that the part is absent: the tear-down skips that step and logs
// "tear-down step <name> skipped: no hook installed" once per step name per process.
//
// Threads. Members marked [render] are called inside a render-scene task on the render
// thread (with the view's GL context current) and must not post and wait; all others are
// called on the GUI thread. The tear-downs call the members in the order of their
// sequences; `trace`, when set, hears the name of every step (hooked or built in, on the
// thread that runs it) just before it runs, which is how the tests check the sequences.
#include <QImage>
#include <QRectF>
#include <QString>

#include <functional>
#include <string>
#include <vector>

// What the procedure-simulation backend keeps for restoring the texture when the eye and
// nose tools close: the texture saved when the tool opened, and per region (texture
// pixels, origin top-left) the patch cut before the change (A) and the patch after the
// width/height adjustment (B). A patch is copied into its region's rounded rectangle.
struct TearDownTextureRestore {
    QImage savedTexture;            // the texture image as the tool found it
    std::vector<QRectF> regions;    // x, y, width, height in texture pixels
    std::vector<QImage> patchesA;   // one per region (may be shorter: extra regions skipped)
    std::vector<QImage> patchesB;
};

struct TearDownServices {
    // ---- observation (tests): every step's name before it runs; any thread.
    std::function<void(const std::string& step)> trace;

    // ---- mark renderer and screen labels
    std::function<void()> clearOverlay;               // empty the current overlay (under its lock)
    std::function<void()> clearDrawLinesFreeData;     // the free-line measurement drawings
    std::function<void(int type)> drawLinesAndLebels; // split-view separators: 0 none
    std::function<void(const QString& text)> multiLableConstruction;  // " " or "" clears them

    // ---- facade invokables (measurements, clipping, analysis display)
    std::function<void(bool keepBackup)> applyRemovement;   // delete the faces marked by the clip tool
    std::function<void()> resetLabels;
    std::function<void(const QString& family, int size)> setFontFamily;
    std::function<void(int r, int g, int b)> setFontColor;
    std::function<void()> clearDrawLinesData;
    std::function<void(bool)> isClearAnalysisData;
    std::function<void(int option)> faceAnalysis;            // -100 removes the analysis display
    std::function<void(bool)> setFaceAnalysisFlag;

    // ---- editing commands and morph backend
    std::function<void()> clearPickxy;                       // [render] picked points of the tools
    std::function<void(int limit)> undoClear;                // empty the undo stack, new limit
    std::function<void()> deleteArapCls;
    std::function<void()> clearInjectPoint;                  // the morph panel's point and region
    std::function<void()> clearFreeAreaRecords;              // two-model free-area read-backs
    std::function<void()> clearNoseLineFlag;                 // the nose-line record's flag

    // ---- procedure simulation
    std::function<void(bool)> setMultiViewSwitchStatus;      // signal to the simulation panels
    std::function<void()> vertsSynchronization;              // keep the morphed vertices
    std::function<void()> simulationClear;                   // AnaloguePlastic::clear
    std::function<void()> clearEyelidOrEyebrowPoint;
    std::function<void()> clearEditPointFlag;                // the flag the line above also clears
    std::function<void()> restetCnt;
    std::function<void()> deleteTextureImgOriInject;
    std::function<void(int)> setSelectedColor;
    std::function<void(bool)> setImageFinish;                // [render] signal around the restore
    // A copy of the restore data; false when the backend holds none (restore skipped).
    std::function<bool(TearDownTextureRestore& out)> textureRestoreData;    // [render]
    // Writes the regions back (their sizes become those of the patches B).
    std::function<void(const std::vector<QRectF>& regions)> setRestoreRegions;  // [render]

    // ---- comparison, volumes
    std::function<void()> autoVolumeStop;                    // ask the automatic volume to stop
    std::function<bool()> autoVolumeRunning;                 // polled (with a limit) after the stop
    std::function<void()> deleteAutoVolume;                  // delete and null the pointer
    std::function<void()> deleteManualVolume;
    std::function<void()> clearCrossMeshClipLines;
    std::function<void()> startDeleteSplitViewThread;        // removes "splitView" on its own
    std::function<void()> startDeleteOneScreenViewThread;    // removes "oneScreenContrastView"
    std::function<void()> deleteTextureFeatureMatch;

    // ---- facial analysis, skin analysis, skull alignment
    std::function<void(bool)> saveSoftTissueKpt;
    std::function<void(const QString& name, bool save)> saveTeachingLines;
    std::function<void(const QString& name)> unShowTeachingLines;
    std::function<void(const QString& name)> deleteTeachingLines;
    std::function<void()> deleteFreemaskImg;
    std::function<void()> deleteDistanceTool;                // [render] point-to-line tool, null after
    std::function<void(bool)> contrastViewForSkulls;
    std::function<void()> leaveSkullSplitView;               // split view removed, full camera view
    std::function<void()> clearMatchingPts;
    std::function<void()> deleteSkullMeshes;                 // entries nulled, list keeps its length
};

// The program's table (one instance, never freed).
TearDownServices& tearDownServices();
