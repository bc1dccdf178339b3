/*
 * Serves the comparison panels' calls about the open client's scans, the overlays on the pair and
 * the one-screen and split views. Scan questions go to the jsonHubs singleton or the scan record
 * queries and come back as return values or signals. View calls change an atomic setting or
 * register a draw with the render scene, then raise its redraw flag, so the picture changes on a
 * later frame. drawCrossClipLines is such a registered draw, and it works on a copy of the line
 * records taken under clipLineMutex. Work on the second model's facial analysis is queued as a
 * render task, which checks that the model is still bound before it touches it.
 */
#include "contrastanalysis.h"

#include <QFileInfo>

#include <cmath>
#include <cstdlib>

#include <easylogging++.h>
#include <opencv2/core/mat.hpp>

#include "core/database/scanrecordqueries.h"
#include "core/database/scanrecordtable.h"
#include "core/records/jsonhubs.h"
#include "core/system/languagessetting.h"
#include "comparisonjobs.h"
#include "app/wiring/labeldelegate.h"
#include "app/scan/moreopenbackends.h"
#include "app/simulation/morphbackends.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"
#include "render/jobs/threadsforrendering.h"
#include "core/comparison/comparisonlayout.h"
#include "core/faceanalysis/faceanalysisprimitives.h"

namespace {
// Only raises a flag and returns at once; calls made before the flag is next consumed collapse
// into one request.
void redraw() { getRenderHubs()->redraw.store(true); }
}  // namespace

// The watermark picture starts as an empty cv::Mat, so the pointer itself is non-null from
// construction on.
ContrastAnalysis::ContrastAnalysis(QObject* parent) : QObject(parent), waterMarkImage(std::make_unique<cv::Mat>()) {
    // The working line of the analysis items and the cross-view distance command.
    currentClipLine.kind = 5;
    currentClipLine.state = 0;
    currentClipLine.flag = 1;
    currentClipLine.distance = 0.0;
    currentClipLine.spare1 = currentClipLine.spare2 = 0.0;
    currentClipLine.fraction = 0.5;
    currentClipLine.index = -1;
    currentClipLine.a = currentClipLine.b = glm::vec3(0.0f);
    currentClipLine.colour = glm::vec4(1.0f);
    currentClipLine.count = 1;
}

// Defaulted here and not in the header, which only forward-declares cv::Mat: destroying the
// unique_ptr needs the complete type.
ContrastAnalysis::~ContrastAnalysis() = default;

float ContrastAnalysis::viewWidth() { return getCamera()->width; }

// ---------------------------------------------------------------- scan list

void ContrastAnalysis::requestMeshList(bool isAscending) {
    jsonHubs* hub = jsonHubs::getInstance();
    // The list is rebuilt before its XML and current row are read, so that both describe the same
    // order.
    hub->updateModelIdList(isAscending);
    emit meshListChanged(hub->getMeshListXml(), hub->getCurrentModelIndex());
}

void ContrastAnalysis::requestMeshNotePageList(bool isAscending) {
    jsonHubs* hub = jsonHubs::getInstance();
    hub->updateModelIdList(isAscending);
    emit noteListChanged(hub->getNotePageListXml(), hub->getCurrentModelIndex());
}

// Finds the open scan's row by its id and passes that row on as text: an id found fourth gives
// "3". Both queries are made with false as their last argument, so the row counts in the same
// order as the list it is looked up in. No client, no open scan or an unlisted id gives an empty
// list.
QVariantList ContrastAnalysis::getCurrentCollections() {
    jsonHubs* hub = jsonHubs::getInstance();
    if (!hub) return {};
    const QString customer = hub->getPhoneNum(), user = hub->getUserId(), current = hub->openScanRowId();
    if (customer.isEmpty() || current.isEmpty()) return {};
    // The position in the newest-first list, whatever order the hub's list has now.
    const QStringList ids = listCustomerScanRecordValues(makeScanListContext(customer, user, QString()),
                                                         QStringLiteral("id"), false);
    const int position = ids.indexOf(current);
    if (position < 0) return {};
    return getCurrentCustomerCollections(makeScanListContext(customer, user, QString::number(position)), false);
}

// Tries the client's original scan first. A failed record lookup, an empty path and a failed load
// all fall through to the same fallback, and differ only in the log line for lookup against file.
bool ContrastAnalysis::bindMeshDiffTargetforRT(bool on) {
    jsonHubs* hub = jsonHubs::getInstance();
    if (!on) {
        hub->loadDiffMeshByPath(QString());
        return false;
    }
    QString customer = hub->getPhoneNum();
    ScanRecordTable original;
    if (hub->prepareModelInfoByPhoneNumforRT(customer, original)) {
        const QString path = hub->getKIQpathbyId(original.value(QStringLiteral("id")));
        if (!path.isEmpty() && hub->loadDiffMeshByPath(path)) return true;
        LOG(INFO) << "original mesh local err!";
    } else {
        LOG(INFO) << "original mesh net err!";
    }
    // The result of this load is not looked at, so false says only that the original scan is not
    // the second model, not whether one is bound.
    hub->loadDiffMeshByPath(hub->getKIQpath());
    return false;
}

bool ContrastAnalysis::isJSMEarlier() { return jsonHubs::getInstance()->isJSMEarlierThanDiffMesh(); }

bool ContrastAnalysis::isJSMEarlier(QString index) { return jsonHubs::getInstance()->isJSMEarlierThanIndexModel(index); }

// The position counts in the hub's list as it is ordered now, so it is only meaningful until the
// list is rebuilt in another order. Surrounding blanks are accepted: " 2 " is position 2.
bool ContrastAnalysis::localFilesDetectedonArchive(QString index) {
    bool ok = false;
    const int i = index.trimmed().toInt(&ok, 10);
    if (!ok) {
        LOG(ERROR) << "localFilesDetectedonArchive: \"" << index.toStdString() << "\" is not a list position";
        return false;
    }
    jsonHubs* hub = jsonHubs::getInstance();
    if (i < 0 || i >= hub->getModelIdList().size()) return false;
    const QString model = hub->getKIQpathbyIndex(i);
    if (model.isEmpty() || !QFileInfo(model).isFile()) return false;
    const int cut = model.indexOf(QStringLiteral(".kiq"));
    // The texture lies beside the model under the same base name: "a/scan.kiq" is checked as
    // "a/scan.jpg".
    const QString texture = (cut < 0 ? model : model.left(cut)) + QStringLiteral(".jpg");
    return QFileInfo(texture).isFile();
}

QString ContrastAnalysis::getClientName() { return jsonHubs::getInstance()->getClientName(); }

QString ContrastAnalysis::getProjectNum() { return jsonHubs::getInstance()->getProjectNum(); }

void ContrastAnalysis::sendAlertInformation2Qml(QString qtext, double fadeTime) {
    emit getLabelDelegate()->labelAlert(qtext, fadeTime);
}

// ---------------------------------------------------------------- overlays of the pair

void ContrastAnalysis::clearMarkerRender() {
    if (markRender* marks = getMarkRender()) marks->clearOverlay();
    redraw();
}

// Removes the old overlay and empties the multi-labels before the option is looked at, so an
// unknown option still leaves a cleared view. Without a second model only the overlay is cleared
// and the labels stay.
void ContrastAnalysis::faceAnalysisTwoMesh(int analysis_option) {
    clearMarkerRender();
    MeshOperationCls* second = getRenderHubs()->secondModel();
    if (!second) return;
    labelDelegate* labels = getLabelDelegate();
    emit labels->multiLableConstruction(QString());
    markRender* marks = getMarkRender();
    if (analysis_option == -100) {
        emit labels->multiLableConstruction(QStringLiteral(" "));
        return;
    }
    if (!marks) return;
    using Show = void (markRender::*)(MeshOperationCls*);
    // The position in this table is the option number the panels pass, so reordering or inserting
    // entries changes what existing callers get. The bound below follows the table's size.
    static const Show kOverlays[] = {
        &markRender::showThreeCourts,   &markRender::showFiveEyes,      &markRender::showFaceShapeAnalysis,
        &markRender::showBrowEyeAnalysis, &markRender::showNoseAnalysis, &markRender::showMouthAnalysis,
        &markRender::showAngleAnalysis, &markRender::showAestheticPlane,
    };
    if (analysis_option < 0 || analysis_option >= int(std::size(kOverlays))) return;
    // The returned flag is not waited for: the calculation is queued and this call goes straight
    // on to select the overlay.
    analyseSecondModel(second);
    (marks->*kOverlays[analysis_option])(second);
    redraw();
}

std::shared_ptr<std::atomic<bool>> ContrastAnalysis::analyseSecondModel(MeshOperationCls* second) {
    // The render scene computes the current model's analysis when it binds it; the second
    // model's is computed here, by a render task that runs before the next frame draws the
    // overlay. The calculation turns the model through its views: its view is put back
    // afterwards.
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The task holds a plain pointer that may be stale by the time it runs. It is compared with
    // the scene's second model before it is dereferenced, and that order must stay.
    getRenderHubs()->addTask([second, done] {
        // Sets the flag from a destructor, so every way out of the task, the early return
        // included, releases a caller that polls it.
        struct Done {
            std::atomic<bool>& flag;
            ~Done() { flag.store(true); }
        } setWhenEnded{*done};
        markRender* m = getMarkRender();
        if (!m || !m->faceAnalysisCalculation || getRenderHubs()->secondModel() != second) return;
        const glm::mat4 model = second->modelMatrix, target = second->targetMatrix, transition = second->transitionMatrix;
        const uint8_t pending = second->transitionPending;
        const double zoom = second->zoomScale;
        m->faceAnalysisCalculation(*m, second);
        second->modelMatrix = model;
        second->targetMatrix = target;
        second->transitionMatrix = transition;
        second->transitionPending = pending;
        second->zoomScale = zoom;
        LOG(INFO) << "comparison: facial analysis of the second scan computed";
    });
    return done;
}

// Swapping with an empty temporary also gives the memory back; vector::clear() would keep the
// capacity.
void ContrastAnalysis::clear() { std::vector<VertexShift>().swap(vertexShiftRecords); }

glm::ivec3 ContrastAnalysis::clipLineLabelColour(double value) {
    return value > 0.0 ? glm::ivec3(255, 255, 100) : glm::ivec3(100, 255, 255);
}

void ContrastAnalysis::drawCrossClipLines() {
    if (!showCrossClipLine.load()) return;
    markRender* marks = getMarkRender();
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!marks || !model) return;
    std::vector<ClipLineRecord> lines;
    {
        // The lock covers only the copying, so clipLineMutex is not held while the mark renderer
        // works. The previewed line, when there is one, comes before the kept ones.
        std::lock_guard<std::mutex> lock(clipLineMutex);
        if (getMorphBackends()->rayLineNow().active) lines.push_back(currentClipLine);
        lines.insert(lines.end(), clipLineRecords.begin(), clipLineRecords.end());
    }
    marks->withMarks([&](markRender& m) {
        // Rebuilt at every frame: the rebuild must not ask for another frame, or the view
        // would never settle.
        m.withoutRedrawRequests([&] {
            m.clearDrawLinesFreeData();
            for (const ClipLineRecord& line : lines) {
                const glm::ivec3 c = clipLineLabelColour(line.distance);
                // The pen colour is shared state of the mark renderer: it is set for one line's
                // label and put back to white, so that later labels do not inherit it.
                m.labelPenColor = QColor(c.r, c.g, c.b, 255);
                m.addAnalysisMeasureLine(analysisLineRecordOf(line), model);
                m.labelPenColor = QColor(255, 255, 255, 255);
            }
            m.drawMeasureLines(model);
        });
    });
}

void ContrastAnalysis::showClipLineforCrossMesh() {
    // Set before the overlay is registered, because drawCrossClipLines returns at once while the
    // flag is false.
    showCrossClipLine.store(true);
    getRenderHubs()->setOverlayRender(viewrender::kShowClipLineforCrossMesh, [this] { drawCrossClipLines(); });
    redraw();
}

// ---------------------------------------------------------------- one-screen views

int ContrastAnalysis::nextOneScreenIndex(int index, int n, bool isPrevious) {
    // With 5 models the last index is 4: previous from 0 gives 4, next from 4 gives 0. With no
    // model or one, the index alternates between 0 and 1. An index beyond the end, left from a
    // longer list, goes to 0 on next.
    const int last = n < 2 ? 1 : n - 1;
    if (isPrevious) return index <= 0 ? last : index - 1;
    return index < last ? index + 1 : 0;
}

void ContrastAnalysis::changeOneScreenVisiableInd(bool isPrevious) {
    const int n = jsonHubs::getInstance()->multiModels.size();
    oneScreenVisibleIndex.store(nextOneScreenIndex(oneScreenVisibleIndex.load(), n, isPrevious));
    redraw();
}

void ContrastAnalysis::setOneScreenContrastWidth(float val) {
    const float w = viewWidth();
    const int W = comparison::splitColumnOf(val, w);
    oneScreenContrastWidth.store(W);
    redraw();
    // Reports the fraction of the column really stored, not the value asked for; a view without
    // width reports 0 instead of dividing by it.
    emit oneScreenContrastWidthChanged(w > 0.0f ? float(W) / w : 0.0f);
}

void ContrastAnalysis::rescaleOneScreenColumn(float factor) {
    // Written as a negated comparison so that NaN is refused along with zero and negative factors.
    if (!(factor > 0.0f) || !std::isfinite(factor)) return;
    int column = oneScreenContrastWidth.load();
    // Retries when another thread changed the column in between: the failed exchange reloads
    // `column`, so the factor applies to the newest value. A column of 401 scaled by 0.5 becomes
    // 201. There is no upper limit here; getOneScreenContrastWidth applies it.
    while (!oneScreenContrastWidth.compare_exchange_weak(column, int(std::lround(float(column) * factor)))) {
    }
}

// Also a correction step: the column is limited to the one that stands for the full view width,
// and the limited value is stored back for the draw.
int ContrastAnalysis::getOneScreenContrastWidth() {
    const int W = comparison::splitColumnOf(1.0f, viewWidth());
    int current = oneScreenContrastWidth.load();
    if (current < 0) current = 0;
    if (current > W) current = W;
    oneScreenContrastWidth.store(current);
    return current;
}

void ContrastAnalysis::setOneScreenViewSpeed(float val) {
    // Fractions are cut towards zero, so 0.9 stands still. NaN and infinity are caught first
    // because converting them to int is undefined.
    oneScreenSpeed.store(std::isfinite(val) ? int(val) : 0);
}

void ContrastAnalysis::setoneScreenViewSuspend(bool suspendFlag) { oneScreenSuspend.store(suspendFlag); }

bool ContrastAnalysis::getoneScreenViewSuspend() { return oneScreenSuspend.load(); }

void ContrastAnalysis::setCrossMeshByLineSplitViewShow(bool val) {
    crossMeshShow.store(val);
    redraw();
}

void ContrastAnalysis::oneScreenView(QVariantList array) {
    std::vector<int> indices;
    for (const QVariant& v : array) indices.push_back(v.toInt());
    // Reset before the start, so the new set begins at its first model whatever index the last one
    // ended on.
    oneScreenVisibleIndex.store(0);
    getMoreOpenBackends()->startOneScreenView(indices);
    emit getLabelDelegate()->labelAlert(userMessageText("数据正在加载，请稍后。。。"), 3000);
}

void ContrastAnalysis::moveContrastPlane(int dx, int dy) {
    // The column is one atomic int that the draw reads once per frame: no wait for the
    // frame being drawn is needed.
    const float w = viewWidth();
    const int W = comparison::movedSplitColumn(oneScreenContrastWidth.load(), dx, dy, w);
    oneScreenContrastWidth.store(W);
    redraw();
    emit oneScreenContrastWidthChanged(w > 0.0f ? float(W) / w : 0.0f);
}

// Halves the camera's width on entry and doubles it on exit. The remembered state keeps repeated
// calls balanced: on at 1600 gives 800, on again stays at 800, off gives 1600. Off while already
// off halves and doubles within the same call and ends at 1600 again.
void ContrastAnalysis::rTTwoModelShowContrast(bool on) {
    renderHubs* scene = getRenderHubs();
    Camera* camera = getCamera();
    labelDelegate* labels = getLabelDelegate();
    if (!rtContrastShown_) {
        emit labels->drawLinesAndLebels(1);
        // The hold lasts to the end of its block, so it covers the viewport change and is released
        // before the scene is given its new draw.
        auto hold = scene->holdDrawing();
        camera->setViewport(camera->width / 2.0f, camera->height, 1);
    }
    rtContrastShown_ = on;
    if (on) {
        scene->setViewRender(viewrender::kSplitView, [] { return drawSplitViewFrame(false, false); });
        if (MeshOperationCls* current = getRenderHubs()->currentModel()) {
            auto hold = scene->holdDrawing();
            current->setViewMode(1);
        }
        return;
    }
    {
        auto hold = scene->holdDrawing();
        camera->setViewport(camera->width * 2.0f, camera->height, 0);
    }
    emit labels->drawLinesAndLebels(0);
    // Registers an empty function in place of the split draw, and only when one is set.
    if (scene->hasViewRender(viewrender::kSplitView)) scene->setViewRender(viewrender::kSplitView, {});
}

// ---------------------------------------------------------------- without effect

void ContrastAnalysis::startPrepareNetwork() {}
void ContrastAnalysis::openArchiveModelbyQRCode(QString) {}
void ContrastAnalysis::saveObjFileAndDataAnaPDF() {}
void ContrastAnalysis::receiveDownloadArchiveFilesPair(QVector<QPair<QString, QString>>, QString, QString) {}
