#pragma once
// Several scans of the current client at once, QML singleton "MoreOpenBackends" of module
// "UIBackend" 1.0:
//   - the multi-view: up to eight chosen scans side by side in a grid of sub-views (view
//     render "multiModelRender"), started by multiModelDisplay, ended by
//     multiModelunDisplay;
//   - the one-screen view: the chosen scans (or one and the current model) shown one at a
//     time (view render "multiModelOneScreenView"), started by the comparison backend
//     through startOneScreenView, ended by multiModelunOneScreenView;
//   - the name signals the QML overlay writes over the views;
//   - the turn and zoom of the several-models list, which the main view's mouse handling
//     calls beside the main view's own.
// The scans are loaded into the model hub's several-models list (jsonHubs::multiModels)
// by worker jobs (app/comparison/multimodeljobs.h); the draws run on the render thread. The list
// is changed only while no view render reads it.
//
// Scan indices are positions in the hub's scan list of the client (getModelIdList). Names
// are the scans' 14-character time stamps "yyyyMMddhhmmss".
//
// Everything here belongs to the open scan's client: before another scan opens,
// endForAnotherScan (an opening step, app/wiring/scanchangeresets.cpp) cancels the jobs,
// removes both views and empties the several-models list, and emits otherScanOpening, on
// which the QML drops what it keeps of the scan (the "多模型" panel's list and dates, the
// name captions, an open doctor's note editor, which closes without saving). Names posted
// for the old views before that are dropped on arrival (deliverNames).
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/jobs/jobowner.h"
#include "render/scene/rendersingletons.h"

// The grid of the multi-view for n models and a window of W x H pixels (sub-view units):
// the cell size, and per model (in model order) its cell's lower-left corner. n outside
// 1..8: no cells, and the cell size stays W x H.
struct MultiModelCell {
    int model = 0;
    float x = 0.f, y = 0.f;
};
struct MultiModelLayout {
    float cellWidth = 0.f, cellHeight = 0.f;
    std::vector<MultiModelCell> cells;  // drawing order (for 6 and 8 the last model first)
};
MultiModelLayout multiModelLayout(int n, float W, float H);
// The cells for n models of cw x ch pixels each (the camera's sub-view size once set).
std::vector<MultiModelCell> multiModelCells(int n, float cw, float ch);

class MoreOpenBackends : public QObject {
    Q_OBJECT
public:
    explicit MoreOpenBackends(QObject* parent = nullptr) : QObject(parent) {}

    float savedViewWidth = 0.f;   // the camera's sub-view size when multiModelDisplay was called
    float savedViewHeight = 0.f;
    std::atomic<bool> contrastExchanged{false};  // the one-screen contrast view swaps the two models (read by its draw)

    struct WaitLimits {
        int textureMs = 60000;   // a loaded model's texture (the render task that builds it)
        int releaseMs = 20000;   // the textures' release task
        int drawingMs = 20000;   // a frame that is drawing
        int jobsMs = 5000;       // the jobs' end when another scan opens
        int pollMs = 50;
    };
    void setWaitLimits(const WaitLimits& l) { limits_ = l; }
    const WaitLimits& waitLimits() const { return limits_; }

    // ---- invokables (GUI thread)
    // Starts the multi-view of the scans at these indices (saves the sub-view size first)
    // and shows the loading alert for 3 s.
    Q_INVOKABLE void multiModelDisplay(QVariantList array);
    Q_INVOKABLE void multiModelunDisplay();
    Q_INVOKABLE void multiModelunOneScreenView();
    // Emits modelNameRenderinQml [client name, current time stamp, doctor note, customer number].
    Q_INVOKABLE void dispalyModelInfoOnQml();
    // Emits oneScreenModelNameRenderinQml [second model's stamp, current model's stamp].
    Q_INVOKABLE void oneScreenViewInfoOnQml(bool flag);
    // Toggles contrastExchanged and emits the two names, earlier scan first.
    Q_INVOKABLE void oneScreenContrastViewExchange();
    // Turns / zooms every model of the several-models list (see the cpp).
    Q_INVOKABLE void rotate(int difx, int dify);
    Q_INVOKABLE void resize(double scale);
    // The client's scans for the "多模型" panel: per scan {index, name (time stamp),
    // current (true for the open scan)}, in list order.
    Q_INVOKABLE QVariantList clientScans() const;
    // True while the multi-view is shown.
    Q_INVOKABLE bool multiViewShown() const;

    // The comparison backend's one-screen view: starts its job with these scan indices.
    void startOneScreenView(const std::vector<int>& indices);

    // Before another scan opens (GUI thread): cancels the jobs of the several-models views
    // and waits for them (WaitLimits::jobsMs), removes "multiModelRender" (restoring the
    // saved sub-view size) and "multiModelOneScreenView", releases and deletes the models of
    // the several-models list, and emits otherScanOpening. Waits on the render thread (with
    // limits), so it runs before the route holds the drawing.
    void endForAnotherScan(const char* why);
    // After the current scan changed (GUI thread, the drawing may be held: no waits): emits
    // otherScanOpening again for a route that changed the scan without the opening steps.
    void dropScanState();
    // Emits a name signal on the GUI thread unless another scan opened meanwhile (any thread).
    void deliverNames(std::function<void(MoreOpenBackends*)> emitter);
    // The owner of the several-models jobs.
    JobOwner& jobs() { return jobs_; }

Q_SIGNALS:
    void modelNameRenderOneByOneinQml(QVariant vari, int meshIndex);
    void modelsNameRenderinQml(QVariantList vars);
    void contrastModelsNameRenderinQml(QVariantList vars, bool exchange = false);
    void crossModelsNameRenderinQml(QVariantList vars, bool difColor = false);
    void modelNameRenderinQml(QVariantList vars);
    void oneScreenModelNameRenderinQml(QVariantList vars, bool isSwitchOn);
    // Another scan opens (or opened): what shows the last scan's client outside the tool
    // panels ends (see the head of this file).
    void otherScanOpening();

private:
    WaitLimits limits_;
    JobOwner jobs_{"severalModels"};
    std::atomic<std::uint64_t> scanGeneration_{0};  // raised by each endForAnotherScan
};

// The program's one instance (app/main/singletons.cpp).
MoreOpenBackends* getMoreOpenBackends();
