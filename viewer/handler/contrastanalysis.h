#pragma once
// Comparison of two scans: alignment, difference, split and cross views, report data.
#include <QObject>

#include <atomic>
#include <mutex>
#include <vector>

#include "handler/cliplinerecord.h"

class ContrastAnalysis : public QObject {
    Q_OBJECT
public:
    explicit ContrastAnalysis(QObject* parent = nullptr) : QObject(parent) {}

    int previewSlotCount = 5;  // extra models the preview list holds

    // The one-screen view's state, read and advanced by its job (handler/multimodeljobs.h):
    // the model shown now, the speed in changes per second (<= 0: the view stands still)
    // and the pause switch.
    std::atomic<int> oneScreenVisibleIndex{0};
    std::atomic<int> oneScreenSpeed{0};
    std::atomic<bool> oneScreenSuspend{true};

    // Cross-line distances between the two scans: the one previewed now and the kept ones.
    // Written by the cross-view distance command on the render thread; hold the mutex.
    std::mutex clipLineMutex;
    ClipLineRecord currentClipLine;
    std::vector<ClipLineRecord> clipLineRecords;

    // A render-side step a waiting thread polls for (the region registration sets it on the
    // render thread; morphBackends::freeAreaRegisterMesh clears it before pushing).
    std::atomic<bool> renderStepDone{false};

Q_SIGNALS:
    // A several-models view starts loading (false) / is ready (true).
    void multiModelOneScreenViewThreadFinishedStatus(bool threadStatus);
    // The volume of automatic volume set `index` has been measured.
    void autoVolumeStep(int index);
};

// The program-wide instance (never freed).
ContrastAnalysis* getContrastAnalysis();
