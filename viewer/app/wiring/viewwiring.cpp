#include "viewwiring.h"

#include <atomic>

#include "app/commands/undobackends.h"
#include "core/records/jsonhubs.h"
#include "app/simulation/analogueplastic.h"
#include "app/chest/chestcommonbackends.h"
#include "app/scan/commonbackends.h"
#include "app/comparison/contrastanalysis.h"
#include "app/comparison/diffviewjobs.h"
#include "app/simulation/morphbackends.h"
#include "facadeservices.h"
#include "teardownservices.h"
#include "scanchangeresets.h"
#include "app/simulation/texturecommandmakers.h"
#include "labeldelegate.h"
#include "core/system/softwaretypecls.h"
#include "app/landmarks/facekeypointsdisplay.h"
#include "core/image/imagemarkhooks.h"
#include "core/image/imgprocesscls.h"
#include "core/mesh/meshoperationcls.h"
#include "render/passes/cliprender.h"
#include "render/overlays/markrender.h"
#include "render/passes/pickfbo.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/jobs/threadsforrendering.h"
#include "core/volume/autovolume.h"
#include "core/volume/manualvolume.h"
#include "core/records/scanchangehooks.h"

namespace {
// The landmark members of the facade's services, served by the mark renderer (absent
// until the render scene has made it: the facade then returns -100 / does nothing).
void installLandmarkServices(FacadeServices& services) {
    if (!services.activeMarkIndex)
        services.activeMarkIndex = [] {
            markRender* r = getMarkRender();
            return r ? r->activeMarkIndex() : -1;
        };
    if (!services.setActiveMarkIndex)
        services.setActiveMarkIndex = [](int index) {
            if (markRender* r = getMarkRender()) r->setActiveMarkIndex(index);
        };
    if (!services.setMarkColor)
        services.setMarkColor = [](int index, int colour) {
            if (markRender* r = getMarkRender()) r->setMarkColor(index, colour);
        };
    if (!services.doActiveMark)
        services.doActiveMark = [](int option) {
            if (markRender* r = getMarkRender()) r->doActiveMark(option);
        };
    if (!services.doFaceMarkSelect)
        services.doFaceMarkSelect = [](unsigned type, unsigned x, unsigned y, bool changed) {
            markRender* r = getMarkRender();
            return r ? r->doFaceMarkSelect(type, x, y, changed) : markRender::kNothingSelected;
        };
    if (!services.doFaceMarkSelect1)
        services.doFaceMarkSelect1 = [](unsigned type, unsigned x, unsigned y, bool changed) {
            markRender* r = getMarkRender();
            return r ? r->doFaceMarkSelect1(type, x, y, changed) : markRender::kNothingSelected;
        };
    if (!services.doFaceMarkCoordSelect)
        services.doFaceMarkCoordSelect = [](unsigned x, unsigned y, bool changed) {
            markRender* r = getMarkRender();
            return r ? r->doFaceMarkCoordSelect(x, y, changed) : markRender::kNothingSelected;
        };
    if (!services.doFaceMarkCoordSetSelect)
        services.doFaceMarkCoordSetSelect = [](unsigned x, unsigned y, bool changed) {
            markRender* r = getMarkRender();
            return r ? r->doFaceMarkCoordSetSelect(x, y, changed) : markRender::kNothingSelected;
        };
    if (!services.kWDactiveMark)
        services.kWDactiveMark = [] {
            if (markRender* r = getMarkRender()) r->kWDactiveMark();
        };
    if (!services.showKWDMarkPlane)
        services.showKWDMarkPlane = [](const std::vector<glm::ivec2>& ranges, int active) {
            markRender* r = getMarkRender();
            if (!r) return;
            std::vector<markRender::IndexRange> list;
            for (const glm::ivec2& range : ranges) list.push_back({range.x, range.y});
            r->showKWDMarkPlane(list, active);
        };
    if (!services.clearOverlay)
        services.clearOverlay = [] {
            if (markRender* r = getMarkRender()) r->clearOverlay();
        };
    // The angle and surface lines of the measurement picks, drawn by the clip renderer: the
    // next frame runs its line pass, whose cut the model display shows.
    static const auto drawLineNextFrame = [] {
        getRenderHubs()->addTask([] {
            if (clipRender* clip = getClipRender()) clip->drawStoredLine();
        });
    };
    if (!services.setAngleLine)
        services.setAngleLine = [](const std::vector<float>& ids) {
            clipRender* clip = getClipRender();
            if (clip && ids.size() >= 3 &&
                clip->setAngleLine(static_cast<int>(ids[0]), static_cast<int>(ids[1]), static_cast<int>(ids[2])))
                drawLineNextFrame();
        };
    if (!services.setSurfaceLine)
        services.setSurfaceLine = [](const std::vector<float>& ids) {
            clipRender* clip = getClipRender();
            if (!clip) return;
            std::vector<int> faces;
            for (float id : ids) faces.push_back(static_cast<int>(id));
            if (clip->setSurfaceLine(faces)) drawLineNextFrame();
        };
    if (!services.profileAnalysisShown)
        services.profileAnalysisShown = [] {
            markRender* r = getMarkRender();
            return r && r->profileAnalysisShown.load();
        };
    if (!services.setProfileAnalysisShown)
        services.setProfileAnalysisShown = [](bool shown) {
            if (markRender* r = getMarkRender()) r->profileAnalysisShown = shown;
        };
}

// The mark renderer's screen labels go out as the label delegate's signals (queued to the
// GUI thread when emitted elsewhere).
void installLabelSignals() {
    MarkLabelSignals& s = markLabelSignals();
    labelDelegate* d = getLabelDelegate();
    s.labelConstruction = [d](unsigned x, unsigned y, const QString& t) { emit d->labelConstruction(x, y, t); };
    s.labelLSTXTConstruction = [d](unsigned x, unsigned y, const QString& t) { emit d->labelLSTXTConstruction(x, y, t); };
    s.labelMovement = [d](unsigned x, unsigned y) { emit d->labelMovement(x, y); };
    s.multiLableConstruction = [d](const QString& t) { emit d->multiLableConstruction(t); };
    s.multiLableMove = [d](const QString& t) { emit d->multiLableMove(t); };
}
// The tear-down steps whose owners exist already (app/wiring/teardownservices.h); members set
// by their owners before are kept.
void installTearDownServices() {
    TearDownServices& t = tearDownServices();
    labelDelegate* d = getLabelDelegate();
    backends* b = getBackends();
    // The measuring gestures live on the GUI thread: the render-thread step only queues their
    // reset there. The undo stack is cleared on the GUI thread, where the tear-downs call it.
    if (!t.clearPickxy)
        t.clearPickxy = [] {
            morphBackends* m = getMorphBackends();
            QMetaObject::invokeMethod(m, [m] { m->clearPickxy(); }, Qt::QueuedConnection);
        };
    if (!t.undoClear) t.undoClear = [](int limit) { getUndoBackends()->clear(limit); };
    if (!t.clearOverlay)
        t.clearOverlay = [] {
            if (markRender* r = getMarkRender()) r->clearOverlay();
        };
    if (!t.clearDrawLinesFreeData)
        t.clearDrawLinesFreeData = [] {
            if (markRender* r = getMarkRender()) r->clearDrawLinesFreeData();
        };
    if (!t.drawLinesAndLebels) t.drawLinesAndLebels = [d](int type) { emit d->drawLinesAndLebels(type); };
    if (!t.multiLableConstruction)
        t.multiLableConstruction = [d](const QString& text) { emit d->multiLableConstruction(text); };
    if (!t.resetLabels) t.resetLabels = [b] { b->resetLabels(); };
    if (!t.applyRemovement) t.applyRemovement = [b](bool haveSign) { b->applyRemovement(haveSign); };
    if (!t.setFontFamily) t.setFontFamily = [b](const QString& family, int size) { b->setFontFamily(family, size); };
    if (!t.setFontColor) t.setFontColor = [b](int r, int g, int bl) { b->setFontColor(r, g, bl); };
    if (!t.clearDrawLinesData) t.clearDrawLinesData = [b] { b->clearDrawLinesData(); };
    if (!t.isClearAnalysisData) t.isClearAnalysisData = [b](bool flag) { b->isClearAnalysisData(flag); };
    if (!t.faceAnalysis) t.faceAnalysis = [b](int option) { b->faceAnalysis(static_cast<uint>(option)); };
    if (!t.setFaceAnalysisFlag) t.setFaceAnalysisFlag = [b](bool flag) { b->setFaceAnalysisFlag(flag); };
    // Texture make-up: the next preparation reloads its tables and saves fresh regions.
    if (!t.clearEyelidOrEyebrowPoint)
        t.clearEyelidOrEyebrowPoint = [] { getAnaloguePlastic()->clearEyelidOrEyebrowPoint(); };
    if (!t.setImageFinish) t.setImageFinish = [](bool finished) { emit getAnaloguePlastic()->setImageFinish(finished); };
    // Procedure simulation.
    AnaloguePlastic* plastic = getAnaloguePlastic();
    if (!t.vertsSynchronization) t.vertsSynchronization = [plastic] { plastic->vertsSynchronization(); };
    if (!t.simulationClear) t.simulationClear = [plastic] { plastic->clear(); };
    if (!t.restetCnt) t.restetCnt = [plastic] { plastic->restetCnt(); };
    if (!t.deleteTextureImgOriInject)
        t.deleteTextureImgOriInject = [plastic] { plastic->deleteTextureImgOriInject(); };
    if (!t.deleteTextureFeatureMatch)
        t.deleteTextureFeatureMatch = [plastic] { plastic->deleteTextureFeatureMatch(); };
    if (!t.setSelectedColor) t.setSelectedColor = [plastic](int i) { plastic->setSelectedColor(i); };
    if (!t.setMultiViewSwitchStatus)
        t.setMultiViewSwitchStatus = [plastic](bool multi) { emit plastic->setMultiViewSwitchStatus(multi); };
    // Comparison views: their own tear-down jobs (nothing when the view is not shown).
    if (!t.startDeleteSplitViewThread) t.startDeleteSplitViewThread = [] { getMorphBackends()->splitView(-1); };
    if (!t.startDeleteOneScreenViewThread)
        t.startDeleteOneScreenViewThread = [] { getMorphBackends()->oneScreenContrastView(-1); };
    if (!t.clearEditPointFlag) t.clearEditPointFlag = [plastic] { plastic->keyPointsActive = false; };
    // The eye and nose tools' texture restore: the texture saved when the tool opened, the
    // make-up regions, the unchanged regions (A) and the eyebrow backups whose sizes the
    // regions adopt (B). Called on the render thread while the GUI thread waits for it.
    if (!t.textureRestoreData)
        t.textureRestoreData = [plastic](TearDownTextureRestore& out) {
            if (plastic->savedTexture.isNull() && plastic->overlayRegions.empty()) return false;
            out.savedTexture = plastic->savedTexture;
            out.regions.clear();
            for (const cv::Rect2f& r : plastic->overlayRegions) out.regions.emplace_back(r.x, r.y, r.width, r.height);
            out.patchesA.clear();
            for (const cv::Mat& m : plastic->regionPatches)
                out.patchesA.push_back(m.empty() ? QImage() : ImgProcessCls::cvMat2QImage(m));
            out.patchesB.clear();
            for (const cv::Mat& m : plastic->regionBackups)
                out.patchesB.push_back(m.empty() ? QImage() : ImgProcessCls::cvMat2QImage(m));
            return true;
        };
    if (!t.setRestoreRegions)
        t.setRestoreRegions = [plastic](const std::vector<QRectF>& regions) {
            plastic->overlayRegions.clear();
            for (const QRectF& r : regions)
                plastic->overlayRegions.emplace_back(float(r.x()), float(r.y()), float(r.width()), float(r.height()));
        };
    // Comparison: the free-area read-backs of two-model measurements, the nose-line
    // record's flag and the cross-mesh clip lines.
    if (!t.clearFreeAreaRecords) t.clearFreeAreaRecords = [] { getMorphBackends()->contourPoints.clear(); };
    if (!t.clearNoseLineFlag) t.clearNoseLineFlag = [] { getMorphBackends()->setRayLineActive(false); };
    // Volume sets: the show job of the automatic sets stops at its next set; both kinds
    // of set are dropped (a draw still reading one keeps it until it ends).
    ContrastAnalysis* contrast = getContrastAnalysis();
    if (!t.autoVolumeStop)
        t.autoVolumeStop = [contrast] {
            if (std::shared_ptr<AutoVolume> v = contrast->getAutoVolume()) v->frontShowStop.store(true);
        };
    if (!t.autoVolumeRunning)
        t.autoVolumeRunning = [contrast] {
            std::shared_ptr<AutoVolume> v = contrast->getAutoVolume();
            return v && v->frontShowRunning.load();
        };
    if (!t.deleteAutoVolume) t.deleteAutoVolume = [contrast] { contrast->setAutoVolume(nullptr); };
    if (!t.deleteManualVolume) t.deleteManualVolume = [contrast] { contrast->setManualVolume(nullptr); };
    DiffViewHooks& diff = diffViewHooks();
    if (!diff.limitToManualSelection)
        diff.limitToManualSelection = [contrast](std::vector<float>& map, int w, int h) {
            contrast->limitDiffMapToManualSelection(map, w, h);
        };
    // A new difference view starts with no records (an existing object is replaced).
    if (!diff.resetManualVolume)
        diff.resetManualVolume = [contrast] {
            if (contrast->getManualVolume()) contrast->setManualVolume(std::make_shared<ManualVolume>());
        };
    if (!t.clearCrossMeshClipLines)
        t.clearCrossMeshClipLines = [] {
            ContrastAnalysis* contrast = getContrastAnalysis();
            std::lock_guard<std::mutex> lock(contrast->clipLineMutex);
            contrast->clipLineRecords.clear();
        };
    // The cephalometrics panel's close and the removal's save write the soft-tissue set.
    if (!t.saveSoftTissueKpt)
        t.saveSoftTissueKpt = [](bool isUVType) { getFaceKeyPointsDisplay()->saveSoftTissueKpt(isUVType); };
}

// The key-point display: marker positions by the client's gender, the QR picture of a scan
// opened for printing, the soft-tissue set's faces carried over a removal (the skin tools'
// teaching lines: app/wiring/panelservices.h).
void installKeyPointDisplayServices() {
    HubHooks& hub = jsonHubs::hooks();
    if (!hub.setQRCodeImage) hub.setQRCodeImage = [] { getFaceKeyPointsDisplay()->setQRCodeImage(); };
    if (!hub.setKeyPoints) hub.setKeyPoints = [] { getFaceKeyPointsDisplay()->setKeyPoints(); };
    FacadeServices& services = facadeServices();
    if (!services.remapSoftTissueKptFaces)
        services.remapSoftTissueKptFaces = [](const FacadeServices::FaceRemap& newFace) {
            getFaceKeyPointsDisplay()->remapSoftTissueFaces(newFace);
        };
    if (!services.softTissueFollowsSavedScan)
        services.softTissueFollowsSavedScan = [](const QString& from, const QString& to) {
            getFaceKeyPointsDisplay()->followSavedScan(from, to);
        };
}
// The image marks of snapshots, captures and recordings come from the comparison backend.
// Each producer prepares its own watermark picture (the hook writes the caller's matrix).
void installImageMarkHooks() {
    ContrastAnalysis* contrast = getContrastAnalysis();
    contrast->educationEdition = getSoftWareType()->educationType();
    ImageMarkHooks& marks = imageMarkHooks();
    if (!marks.setMosaicOnEyes)
        marks.setMosaicOnEyes = [contrast](cv::Mat& picture, MeshOperationCls* model) {
            contrast->setMosaicOnEyes(picture, model);
        };
    if (!marks.preapareWaterMark)
        marks.preapareWaterMark = [contrast](cv::Mat& watermark, int width, int height, const QString& labels) {
            contrast->preapareWaterMark(watermark, width, height, labels);
        };
    if (!marks.setWaterMarkWeighted) marks.setWaterMarkWeighted = &ContrastAnalysis::setWaterMarkWeighted;
    if (!marks.paintClientInfo) marks.paintClientInfo = [contrast](cv::Mat& picture) { contrast->paintClientInfo(picture); };
    if (!marks.paintTwoClientsInfo)
        marks.paintTwoClientsInfo = [contrast](cv::Mat& picture) { contrast->paintTwoClientsInfo(picture); };
}
}  // namespace

void installMorphRecordServices() {
    FacadeServices& services = facadeServices();
    if (!services.planeRecord)
        services.planeRecord = [] {
            morphBackends* m = getMorphBackends();
            return FacadeServices::DragRecord{&m->mirrorPlane.vert, &m->mirrorPlane.norm};
        };
    if (!services.rayLineRecord)
        services.rayLineRecord = [] {
            morphBackends* m = getMorphBackends();
            return FacadeServices::DragRecord{&m->rayLine.point, &m->rayLine.dir, &m->rayLineMutex};
        };
    if (!meshHooks().mirrorPlane)
        meshHooks().mirrorPlane = [] {
            const morphBackends::PlaneRecord& p = getMorphBackends()->mirrorPlane;
            return std::array<float, 6>{p.vert.x, p.vert.y, p.vert.z, p.norm.x, p.norm.y, p.norm.z};
        };
    TearDownServices& t = tearDownServices();
    if (!t.deleteArapCls) t.deleteArapCls = [] { getMorphBackends()->deleteArapCls(); };
    if (!t.clearInjectPoint) t.clearInjectPoint = [] { getMorphBackends()->clearInjectPoint(); };
    // The morph panel's point and region name vertices of the scan they were picked on.
    addCurrentScanChangeHook("morph panel point", [] { getMorphBackends()->clearInjectPoint(); });
}

namespace {
// What the comparison keeps per scan and drops when another scan opens (after its jobs were
// cancelled): the automatic volume sets, their contour overlay and their labels.
void installScanChangeSteps() {
    addCurrentScanChangeHook("automatic volume sets", [] {
        ContrastAnalysis* contrast = getContrastAnalysis();
        if (!contrast->getAutoVolume()) return;
        getRenderHubs()->removeOverlayRender(viewrender::kAutoVolumeEdge);
        contrast->setAutoVolume(nullptr);
        emit getLabelDelegate()->multiLableConstruction(QString());
    });
}
}  // namespace

void installViewServices() {
    // The window lays the view out right of the tool panel while two scans are side by side
    // and while the five-view layout (the before/after view, the line comparison) is shown:
    // its large view starts at the view's left edge.
    getRenderHubs()->setViewRenderListener([](const std::string& name, bool stored) {
        static std::atomic<bool> split{false}, fiveViews{false};
        if (name == viewrender::kSplitView)
            split.store(stored);
        else if (name == viewrender::kBindDiffMeshTripleView)
            fiveViews.store(stored);
        else
            return;
        getBackends()->setSplitLayout(split.load() || fiveViews.load());
    });
    // The one-screen view's column keeps its place in a view that changes its width (as the
    // view does when the split view before it ends).
    getRenderHubs()->setFrameWidthListener([](int oldWidth, int newWidth) {
        if (oldWidth > 0) getContrastAnalysis()->rescaleOneScreenColumn(float(newWidth) / float(oldWidth));
    });
    HubHooks& hub = jsonHubs::hooks();
    if (!hub.previewSlotCount) hub.previewSlotCount = [] { return getContrastAnalysis()->previewSlotCount; };
    // Every opening route tells the window through the facade's one signal.
    if (!hub.scanOpened) hub.scanOpened = [](const QString& path) { getBackends()->announceScanOpened(path); };
    installTearDownServices();
    installScanChangeSteps();
    installImageMarkHooks();
    installMorphRecordServices();
    installMarkRenderer(connectKeyPointDisplay);
    installKeyPointDisplayServices();
    installScanChangeResets();
    installRenderLayer();
    installLabelSignals();
    installChestServices();
    installChestProsthesisServices();
    installTextureCommandMakers();
    if (!textureCommandMakers().textureFeatureMatch)
        textureCommandMakers().textureFeatureMatch = [](const TextureFeatureMatchRequest& request) {
            return getAnaloguePlastic()->buildFeatureMatch(request);
        };
    FacadeServices& services = facadeServices();
    if (!services.pickPoints) {
        services.pickPoints = [](const std::vector<glm::ivec2>& points) {
            FacadePickAnswer answer;
            pickFbo* pick = getPickFbo();
            if (!pick) return answer;  // no view yet
            std::vector<PickPoint> request;
            request.reserve(points.size());
            for (const glm::ivec2& p : points) request.push_back(PickPoint{p.x, p.y, 1});
            PickResult result = pick->pickPoints(request);
            answer.answered = result.ok;
            answer.ids = std::move(result.ids);
            answer.points = std::move(result.points);
            return answer;
        };
    }
    installLandmarkServices(services);
}
