/*
 * Analysis views share one path: workingCopy() hands out a clone of the unprocessed texture, the
 * view computes a picture from it, and postUpload() queues that picture for the render thread.
 * backupImg, backupModel_ and restore_ tie the views together and are dropped when another model
 * turns out to be current. The vertical measure also spans two threads: the GUI thread swaps the
 * tool pointer at once, while the old tool is deleted later in a render task. faceSkinMask()
 * instead blocks until the view has turned, then projects landmarks into it.
 */
#include "skinanalysisbackendscls.h"

#include <easylogging++.h>
#include <glm/gtc/matrix_transform.hpp>
#include <opencv2/imgproc.hpp>

#include "core/records/annotationrecords.h"
#include "core/records/jsonhubs.h"
#include "core/records/modelgpusteps.h"
#include "app/scan/commonbackends.h"
#include "core/image/imgprocesscls.h"
#include "core/mesh/meshoperationcls.h"
#include "core/mesh/meshskindata.h"
#include "render/objects/distancept2linetool.h"
#include "render/objects/sceneobjectgl.h"
#include "render/scene/camera.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"

namespace {
void logDistance(const char* what, const DistancePt2LineTool& tool) {
    LOG(INFO) << what << ": point-to-line distance " << QString::number(tool.distance(), 'f', 2).toStdString();
}
}  // namespace

SkinAnalysisBackendsCls::~SkinAnalysisBackendsCls() {
    // The vertical measure lives until its task deletes it; the colour-bar texture belongs
    // to the render thread's context.
}

MeshOperationCls* SkinAnalysisBackendsCls::backupModel() const { return backupModel_.data(); }

void SkinAnalysisBackendsCls::dropScanState() {
    backupImg.release();
    backupModel_ = nullptr;
    // Forgetting the restore does not stop a task already posted: it holds its own image and model
    // pointer, and skips the upload once that model is no longer current.
    restore_ = PendingRestore{};
    deleteDoubleEdgedEyelid();
    scoreBeautyDiscard();
    for (TeachingLineStore::List list :
         {TeachingLineStore::Lines, TeachingLineStore::SignName, TeachingLineStore::EyelidBorder})
        lineStore_.clear(list);
    // A chosen index left over from the emptied lists could otherwise select a line of the next
    // scan.
    lineStore_.choose(-1);
}

// ---------------------------------------------------------------- analysis views

namespace {
// A four-channel (B, G, R, A) picture: three channels get alpha 255, four pass unchanged.
cv::Mat toBgra(const cv::Mat& picture) {
    // This result shares its pixels with `picture`, so callers must only read it.
    if (picture.channels() == 4) return picture;
    cv::Mat bgra;
    cv::cvtColor(picture, bgra, picture.channels() == 1 ? cv::COLOR_GRAY2BGRA : cv::COLOR_BGR2BGRA);
    return bgra;
}

cv::Mat toBgr(const cv::Mat& picture) {
    if (picture.channels() == 3) return picture;
    cv::Mat bgr;
    cv::cvtColor(picture, bgr, picture.channels() == 4 ? cv::COLOR_BGRA2BGR : cv::COLOR_GRAY2BGR);
    return bgr;
}

void emitValue(float value) { emit getBackends()->mesureValueChanged(value, false); }
}  // namespace

// The first view on a model keeps its texture and later views clone what was kept, so
// detectPatches() after test() still analyses the original colours. On false, `work` is not filled
// and `model` may be null.
bool SkinAnalysisBackendsCls::workingCopy(const char* what, MeshOperationCls*& model, cv::Mat& work) {
    model = getRenderHubs()->currentModel();
    if (!backupImg.empty() && backupModel_.data() != model) {
        // The kept texture belongs to the scan it was taken from, never to the next one.
        LOG(INFO) << what << ": the current model changed; the kept texture is dropped";
        backupImg.release();
        backupModel_ = nullptr;
    }
    // A restore noted for another model must not supply the texture of this one below.
    if (restore_.model.data() != model) restore_ = PendingRestore{};
    if (!model) {
        LOG(ERROR) << what << ": no current model";
        return false;
    }
    if (backupImg.empty()) {
        // A restore that has not reached the model yet: its picture is the unprocessed texture.
        const bool restorePending = restore_.done && !restore_.done->load();
        const QImage texture = restorePending ? restore_.image : model->texture;
        if (texture.isNull()) {
            LOG(ERROR) << what << ": the current model has no texture; nothing to analyse";
            return false;
        }
        // A copy of its own: the texture's pixels are shared with every copy of the image
        // (the saved textures of undo commands among them) and must stay as they are. Grey,
        // palette and 16-bit textures become their colours.
        const cv::Mat shared = ImgProcessCls::QImage2cvMat(texture);
        backupImg = shared.empty() || shared.channels() == 1 ? ImgProcessCls::bgraCopy(texture) : shared.clone();
        backupModel_ = model;
        LOG(INFO) << what << ": texture of " << backupImg.cols << "x" << backupImg.rows << " kept";
    }
    // Views draw into `work`, so it needs pixels of its own; otherwise the spots of one view would
    // show up in the next.
    work = backupImg.clone();
    return true;
}

void SkinAnalysisBackendsCls::postUpload(MeshOperationCls* model, const cv::Mat& picture, const char* what) {
    const QImage image = ImgProcessCls::cvMat2QImage(toBgra(picture));
    if (image.isNull()) {
        LOG(ERROR) << what << ": the picture could not be made an image";
        return;
    }
    // The task runs after this call has returned, so it takes its own copy of the text, and a
    // QPointer that reads null if the model has been deleted by then.
    const std::string name = what;
    QPointer<MeshOperationCls> target(model);
    getRenderHubs()->addTask([target, image, name] {
        MeshOperationCls* m = target.data();
        // The task carries its model: a scan opened meanwhile keeps its own texture.
        if (!m || getRenderHubs()->currentModel() != m) {
            LOG(WARNING) << name << ": the model is no longer current; upload skipped";
            return;
        }
        // The shared GPU steps come first, then the model's own upload hook; with neither, only
        // the image held by the model is replaced.
        if (std::shared_ptr<ModelGpuSteps> steps = modelGpuSteps())
            steps->textureUpload(*m, image);
        else if (m->textureUpload)
            m->textureUpload(image);
        else
            m->texture = image;
        LOG(INFO) << name << ": texture uploaded";
    });
}

void SkinAnalysisBackendsCls::detectSpotsView(bool patches) {
    const char* what = patches ? "detectPatches" : "detectPimples";
    MeshOperationCls* model = nullptr;
    cv::Mat work;
    if (!workingCopy(what, model, work)) return;
    cv::Mat mask;
    if (patches) {
        ImgProcessCls::getPatchesMask(mask, work, *model);
    } else {
        // A colour map whose size differs from the texture's counts as missing, so detection is
        // requested before the mask is made.
        if (model->skinData->skinColorMat.size() != work.size()) {
            LOG(INFO) << what << ": the skin colour of this texture is not known yet; detecting it";
            getBackends()->detectSkinColor();
        }
        // From the kept original like every view: the texture shown may be another view's.
        mask = ImgProcessCls::getPimplesMask(*model, work);
    }
    std::vector<cv::Rect2f> rects;
    ImgProcessCls::getQuadRoisInTexture(*model, rects, {1, 15, 21, 8}, true, 10, 0);
    // Both size bounds are exclusive: a patch of 152 pixels counts and one of 151 does not; for
    // pimples 21 counts and 20 does not. The marks are drawn into `work`, the picture uploaded
    // below.
    const int sum = patches ? ImgProcessCls::drawSpotsInRegions(work, mask, rects, 151, 800, 1)
                            : ImgProcessCls::drawSpotsInRegions(work, mask, rects, 20, 150, 0);
    LOG(INFO) << what << ": " << sum << " spots in " << rects.size() << " regions";
    emitValue(static_cast<float>(sum));
    postUpload(model, work, what);
}

void SkinAnalysisBackendsCls::detectPatches() { detectSpotsView(true); }

void SkinAnalysisBackendsCls::detectPimples() { detectSpotsView(false); }

void SkinAnalysisBackendsCls::detectWrinkle() {
    MeshOperationCls* model = nullptr;
    cv::Mat work;
    if (!workingCopy("detectWrinkle", model, work)) return;
    cv::Mat grey, edges;
    cv::cvtColor(work, grey, work.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    cv::blur(grey, grey, cv::Size(3, 3));
    cv::Canny(grey, edges, 5, 150, 3, false);
    // Holds the texture's colour at edge pixels and zero elsewhere, so the addition below changes
    // edges only. It saturates: an edge value of 90 becomes 180, one of 200 stops at 255, and an
    // alpha of 255 stays as it is.
    cv::Mat edgeColours = cv::Mat::zeros(work.size(), work.type());
    work.copyTo(edgeColours, edges);
    cv::Mat result;
    cv::add(work, edgeColours, result);
    LOG(INFO) << "detectWrinkle: " << cv::countNonZero(edges) << " edge pixels";
    postUpload(model, result, "detectWrinkle");
    emitValue(0.0f);
}

void SkinAnalysisBackendsCls::hsv_VImg() {
    MeshOperationCls* model = nullptr;
    cv::Mat work;
    if (!workingCopy("hsv_VImg", model, work)) return;
    cv::Mat hsv, saturation;
    cv::cvtColor(toBgr(work), hsv, cv::COLOR_BGR2HSV);
    // OpenCV orders the channels hue, saturation, value, so index 1 is the saturation.
    // postUpload() spreads the single channel over blue, green and red.
    cv::extractChannel(hsv, saturation, 1);
    emitValue(0.0f);
    postUpload(model, saturation, "hsv_VImg");
}

void SkinAnalysisBackendsCls::test() {
    MeshOperationCls* model = nullptr;
    cv::Mat work;
    if (!workingCopy("test", model, work)) return;
    std::vector<cv::Mat> channels;
    cv::split(work, channels);
    const cv::Mat zero = cv::Mat::zeros(work.size(), CV_8UC1);
    cv::Mat blue;
    // In B, G, R order a pixel of (120, 80, 200) becomes (120, 0, 120). Any alpha is left out here
    // and comes back as 255 in postUpload().
    cv::merge(std::vector<cv::Mat>{channels[0], zero, channels[0]}, blue);
    postUpload(model, blue, "test");
}

void SkinAnalysisBackendsCls::restoreTexture() {
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!backupImg.empty() && backupModel_.data() != model) {
        LOG(INFO) << "restoreTexture: the current model changed; the kept texture is dropped";
        backupImg.release();
        backupModel_ = nullptr;
    }
    if (backupImg.empty()) {
        LOG(INFO) << "restoreTexture backupImg.empty()";
        return;
    }
    const QImage image = ImgProcessCls::cvMat2QImage(toBgra(backupImg));
    // Owned jointly by restore_ and the task below, so replacing or dropping restore_ meanwhile
    // leaves the task a valid flag to set.
    auto done = std::make_shared<std::atomic<bool>>(false);
    restore_ = PendingRestore{QPointer<MeshOperationCls>(model), image, done};
    postUpload(model, backupImg, "restoreTexture");
    // Posted after the upload, so the flag follows it when tasks run in posting order. Until it is
    // set, workingCopy() reads restore_.image, because model->texture may still hold a view's
    // picture.
    getRenderHubs()->addTask([done] { done->store(true); });
    // The next view keeps the texture afresh (the restored one, or whatever changed it since).
    backupImg.release();
    backupModel_ = nullptr;
}

// ---------------------------------------------------------------- queries

bool SkinAnalysisBackendsCls::isEnable() {
    const MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!model || model->texture.isNull()) return false;
    // A square texture passes: 2048 x 2048 gives true, 4096 x 2048 false.
    return model->texture.width() <= model->texture.height();
}

bool SkinAnalysisBackendsCls::isMeshOriginals() { return !jsonHubs::getInstance()->isMeshOriginal(); }

bool SkinAnalysisBackendsCls::isDoctorConfirmedMesh() { return !jsonHubs::getInstance()->getDoctorId().isEmpty(); }

void SkinAnalysisBackendsCls::clear() { pendingCommand = nullptr; }

// ---------------------------------------------------------------- cheek mask

cv::Mat SkinAnalysisBackendsCls::faceSkinMask(bool side) {
    renderHubs* scene = getRenderHubs();
    if (scene->onRenderThread()) {
        LOG(ERROR) << "faceSkinMask: called on the render thread, which must draw the turn it waits for";
        return cv::Mat();
    }
    backends* facade = getBackends();
    facade->connectCursorOnce();
    facade->setViewModeBlock(side ? 6 : 5);
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!model) {
        LOG(ERROR) << "faceSkinMask: no current model";
        return cv::Mat();
    }
    // Still set after the blocking call when the turn ran out of time; landmarks projected now
    // would outline a half-turned face.
    if (model->transitionPending) {
        LOG(ERROR) << "faceSkinMask: the view did not finish turning; no mask";
        return cv::Mat();
    }
    const Camera* camera = getCamera();
    const int width = static_cast<int>(camera->width), height = static_cast<int>(camera->height);
    const glm::vec4 viewport(0.0f, 0.0f, camera->width, camera->height);
    std::vector<cv::Point> outline;
    for (int mark : ImgProcessCls::faceSkinOutlineMarks(side)) {
        if (mark >= static_cast<int>(model->fmiCoords.size())) {
            LOG(ERROR) << "faceSkinMask: the model has no landmark " << mark;
            return cv::Mat();
        }
        // projView already contains the view, so only the model matrix goes in the model-view
        // place. Window y grows upwards from 0: in a view 600 high, a normalised y of 0.5 lands at
        // 450, which is why row 0 of the mask is the bottom row.
        const glm::vec3 w = glm::project(model->fmiCoords[static_cast<size_t>(mark)], model->modelMatrix,
                                         camera->projView, viewport);
        outline.emplace_back(static_cast<int>(w.x), static_cast<int>(w.y));
    }
    cv::Mat mask;
    ImgProcessCls::getFaceSkinMask(mask, outline, width, height);
    return mask;
}

void SkinAnalysisBackendsCls::showVerticalMeasure() {
    renderHubs* scene = objectScene();
    MeshOperationCls* model = scene ? scene->currentModel() : nullptr;
    if (!model) {
        LOG(ERROR) << "showVerticalMeasure: no current model";
        return;
    }
    DistancePt2LineTool* earlier = verticalMeasureTool_;
    auto* tool = new DistancePt2LineTool();
    tool->init(model);
    tool->show();  // replaces the earlier tool's overlay under the mark renderer's lock
    verticalMeasureTool_ = tool;
    // Queued only after show() has replaced the overlay; deleting the earlier tool here could free
    // it while the render thread still draws with it.
    if (earlier) scene->addTask([earlier] { delete earlier; });
    logDistance("vertical measure shown", *tool);
}

void SkinAnalysisBackendsCls::unShowVerticalMeasure() {
    DistancePt2LineTool* tool = verticalMeasureTool_;
    if (!tool) return;
    // Cleared before the task is posted, so that spPtSelect() and releaseActivePt() refuse from
    // now on and cannot reach a tool about to be deleted.
    verticalMeasureTool_ = nullptr;
    renderHubs* scene = objectScene();
    if (!scene) {
        LOG(ERROR) << "unShowVerticalMeasure: no render scene";
        return;
    }
    scene->addTask([tool] {
        // The overlay goes first, so that the mark renderer is not left with one that belongs to a
        // deleted tool.
        if (markRender* marks = objectMarks()) marks->clearOverlay();
        delete tool;
        LOG(INFO) << "vertical measure removed";
    });
}

// Does the work of unShowVerticalMeasure() without posting it: the caller is already inside a
// render task, and a queued deletion would run only after that task had ended.
void SkinAnalysisBackendsCls::deleteVerticalMeasureTool() {
    DistancePt2LineTool* tool = verticalMeasureTool_;
    if (!tool) return;
    verticalMeasureTool_ = nullptr;
    if (markRender* marks = objectMarks()) marks->clearOverlay();
    delete tool;
    LOG(INFO) << "vertical measure removed";
}

bool SkinAnalysisBackendsCls::spPtSelect(uint x, uint y, bool changed) {
    if (!verticalMeasureTool_) return false;
    const bool result = verticalMeasureTool_->selectPoint(x, y, changed);
    // Only a successful drag is logged; a press reports its result to the caller alone.
    if (result && changed) logDistance("vertical measure moved", *verticalMeasureTool_);
    return result;
}

bool SkinAnalysisBackendsCls::releaseActivePt() {
    if (!verticalMeasureTool_) return false;
    return verticalMeasureTool_->resetSelection();
}

double SkinAnalysisBackendsCls::verticalMeasureDistance() const {
    return verticalMeasureTool_ ? verticalMeasureTool_->distance() : -1.0;
}
