// The view facade: retouching the current model's colour texture (smoothing, spot removal,
// whitening), the skin masks of the skin analysis, and the data-URL image writer.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQuickItem>
#include <QThread>
#include <QTimer>

#include <easylogging++.h>
#include <opencv2/imgproc.hpp>

#include "core/records/modelgpusteps.h"
#include "commonbackends.h"
#include "app/wiring/facadeservices.h"
#include "core/image/imgprocesscls.h"
#include "core/skin/texturecosmetology.h"
#include "core/mesh/meshoperationcls.h"
#include "core/mesh/meshskindata.h"
#include "render/scene/renderhubs.h"

namespace {
// Alpha is dropped here and comes back as 255 in toBgra, so buffing or removing a spot leaves the
// whole texture opaque.
cv::Mat toBgr(const cv::Mat& bgra) {
    cv::Mat bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    return bgr;
}

cv::Mat toBgra(const cv::Mat& bgr) {
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);  // alpha 255
    return bgra;
}
}  // namespace

// The texture to retouch: the image of the last upload task of this model when there is one
// (the task may not have run yet), else the model's own texture.
// Another model is current: the image of the last upload task is not its texture.
QImage backends::retouchSource(MeshOperationCls* model) const {
    // Lets retouches build on each other: a second spot removed before the first upload has run
    // starts from the first result instead of losing it. The model must not be null, since the
    // fallback reads its texture; callers test for that first.
    if (retouchedModel_.data() == model && !retouchedTexture_.isNull()) return retouchedTexture_;
    return model->texture;
}

// Forgets the whitening base and the last retouch together. An upload already queued is not
// withdrawn; it holds its own image and checks the current model when it runs.
void backends::dropScanState() {
    whiteBase_ = QImage();
    whiteBaseModel_ = nullptr;
    retouchedModel_ = nullptr;
    retouchedTexture_ = QImage();
}

// Called with the current model, which may be null, before a retouch picks its source. The
// remembered image is kept only while the same model stays current.
void backends::dropStaleRetouch(MeshOperationCls* model) {
    if (retouchedModel_.data() == model) return;
    retouchedModel_ = nullptr;
    retouchedTexture_ = QImage();
}

// Records the image as the latest retouch at once and queues the upload for later, so the next
// retouch need not wait for a frame.
void backends::postTextureUpload(MeshOperationCls* model, const QImage& image, const char* what) {
    retouchedModel_ = model;
    retouchedTexture_ = image;
    // Copied into a string because the task can run after the caller's pointer has ceased to be
    // valid.
    const std::string name = what;
    getRenderHubs()->addTask([model, image, name] {
        // The task carries its model: a scan opened meanwhile keeps its own texture.
        if (getRenderHubs()->currentModel() != model) {
            LOG(WARNING) << "texture retouch " << name << ": the model is no longer current; upload skipped";
            return;
        }
        uploadModelTexture(*model, image);
        LOG(INFO) << "texture retouch " << name << ": uploaded " << image.width() << "x" << image.height();
    });
}

// Smooths the face rectangles of the latest texture, so repeated calls add up. When the smoothing
// reports failure, nothing is recorded or uploaded.
void backends::skinBuffing(int buffingDegree, int detaiDegree) {
    LOG(INFO) << "skinBuffing";
    MeshOperationCls* model = getRenderHubs()->currentModel();
    dropStaleRetouch(model);
    if (!model) {
        LOG(ERROR) << "skinBuffing: no current model";
        return;
    }
    const QImage source = retouchSource(model);
    if (source.isNull()) {
        LOG(ERROR) << "skinBuffing: the model has no texture";
        return;
    }
    cv::Mat img = toBgr(ImgProcessCls::bgraCopy(source));
    std::vector<cv::Rect2f> rects;
    ImgProcessCls::getQuadRoisInTexture(*model, rects, {0, 16, 8, 68}, true, 200);
    int count = 0;
    if (!TextureCosmetology::skinBuffing(img, rects, {buffingDegree, detaiDegree}, &count)) return;
    LOG(INFO) << "skinBuffing: " << count << " face rectangles smoothed";
    postTextureUpload(model, ImgProcessCls::cvMat2QImage(toBgra(img)), "skinBuffing");
}

// Serves two kinds of call. Any val other than kEndOfSeries only sets the radius, and x and y are
// ignored; kEndOfSeries removes the spot at x, y with the stored radius. So a call with 12, then
// one with kEndOfSeries, inpaints with radius 12.
void backends::textureCosmetologyFreckle(int val, int x, int y, QQuickItem* obj) {
    if (val != TextureCosmetology::kEndOfSeries) {
        if (val < 1) {
            LOG(ERROR) << "textureCosmetologyFreckle: spot radius " << val << " refused; it stays " << spotRadius_;
            return;
        }
        spotRadius_ = val;
        LOG(INFO) << "textureCosmetologyFreckle: spot radius " << val;
        return;
    }
    MeshOperationCls* model = getRenderHubs()->currentModel();
    const FacadeServices& services = facadeServices();
    dropStaleRetouch(model);
    if (!model || !services.pickPoints) {
        LOG(ERROR) << "textureCosmetologyFreckle: " << (model ? "no pick buffer" : "no current model");
        return;
    }
    const FacadePickAnswer answer = services.pickPoints({glm::ivec2(x, y)});
    if (!answer.answered || answer.ids.empty()) {
        LOG(ERROR) << "textureCosmetologyFreckle: the pick at (" << x << ", " << y << ") was not answered";
        return;
    }
    const int face = static_cast<int>(answer.ids[0]);
    // The sign is tested on the unconverted value: -0.5 would truncate to 0 and pass for face 0.
    if (answer.ids[0] < 0.0f) return;  // no surface under the point
    if (face >= static_cast<int>(model->faces.size())) {
        LOG(ERROR) << "textureCosmetologyFreckle: face " << face << " is not a face of the current model";
        return;
    }
    // A face may hold a vertex index with a minus sign, so the magnitude is used. Only the first
    // corner of the face is taken, so the spot is centred on that vertex and not on the exact
    // point clicked.
    const int v = std::abs(model->faces[static_cast<size_t>(face)].a);
    if (v >= static_cast<int>(model->verts.size())) return;
    const VertItem& vert = model->verts[static_cast<size_t>(v)];
    // A vertex can lie at several places in the texture, and each one passed on is treated. The
    // third counts only when both its coordinates are non-zero: (0.4, 0) is left out.
    std::vector<cv::Point2f> uvs = {{vert.uvs[0].x, vert.uvs[0].y}, {vert.uvs[1].x, vert.uvs[1].y}};
    if (vert.uvs[2].x != 0.0f && vert.uvs[2].y != 0.0f) uvs.emplace_back(vert.uvs[2].x, vert.uvs[2].y);

    const QImage source = retouchSource(model);
    if (source.isNull()) {
        LOG(ERROR) << "textureCosmetologyFreckle: the model has no texture";
        return;
    }
    // Set only after the checks above, so none of their early returns leaves the wait cursor
    // showing.
    setMyCursor(obj, QStringLiteral("WaitCursor"), 0, 0);
    cv::Mat img = toBgr(ImgProcessCls::bgraCopy(source));
    int count = 0;
    TextureCosmetology::removeSpots(img, uvs, spotRadius_, &count);
    LOG(INFO) << "textureCosmetologyFreckle: face " << face << ", " << count << " squares of radius " << spotRadius_
              << " inpainted";
    setMyCursor(obj, QString::fromUtf8("祛斑"), 0, 0);
    postTextureUpload(model, ImgProcessCls::cvMat2QImage(toBgra(img)), "spot");
}

// Each step whitens the base kept from the start of the series, not the previous result: 20
// followed by 30 gives strength 30, not 30 on top of 20. kEndOfSeries drops the base, and the next
// series starts from the latest retouched image.
void backends::textureCosmetologyWhiteSld(int val) {
    MeshOperationCls* model = getRenderHubs()->currentModel();
    dropStaleRetouch(model);
    // The base belongs to the model it was taken from.
    if (!whiteBase_.isNull() && whiteBaseModel_.data() != model) {
        LOG(INFO) << "textureCosmetologyWhiteSld: the current model changed; the whitening base is dropped";
        whiteBase_ = QImage();
        whiteBaseModel_ = nullptr;
    }
    // Handled before the model check, so a series can be ended with no model open. The last
    // whitened image stays in place.
    if (val == TextureCosmetology::kEndOfSeries) {
        whiteBase_ = QImage();
        whiteBaseModel_ = nullptr;
        return;
    }
    if (!model) {
        LOG(ERROR) << "textureCosmetologyWhiteSld: no current model";
        return;
    }
    if (whiteBase_.isNull()) {
        // The first step of a series takes the base, including earlier buffing and spot removal.
        // Converting a null image gives a null image, so the check below also catches a model
        // without a texture, and the next step tries again.
        whiteBase_ = retouchSource(model).convertToFormat(QImage::Format_ARGB32);
        whiteBaseModel_ = model;
        if (whiteBase_.isNull()) {
            LOG(ERROR) << "textureCosmetologyWhiteSld: the model has no texture";
            return;
        }
    }
    const cv::Mat out = TextureCosmetology::whiten(ImgProcessCls::QImage2cvMat(whiteBase_), val);
    if (out.empty()) return;
    LOG(INFO) << "textureCosmetologyWhiteSld: strength " << val;
    postTextureUpload(model, ImgProcessCls::cvMat2QImage(out), "whitening");
}

// Builds the masks from the latest retouched image, even if its upload is still queued.
void backends::detectSkinColor() {
    MeshOperationCls* model = getRenderHubs()->currentModel();
    dropStaleRetouch(model);
    if (!model || retouchSource(model).isNull()) {
        LOG(ERROR) << "detectSkinColor: no current model with a texture";
        return;
    }
    // Built apart and then assigned: a blemish removal on the render thread may be reading
    // the model's masks meanwhile, and keeps the ones it took.
    MeshSkinData fresh;
    fresh.textureBgrMat = toBgr(ImgProcessCls::bgraCopy(retouchSource(model)));
    fresh.skinColorMat = ImgProcessCls::detectSkinColorYCrCb(fresh.textureBgrMat);
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7));
    // Dilating and then eroding with the same 7x7 square closes small holes in the mask without
    // growing its outline: a gap 6 pixels wide is filled, one 7 wide stays.
    cv::dilate(fresh.skinColorMat, fresh.skinColorMat, kernel);
    cv::erode(fresh.skinColorMat, fresh.skinColorMat, kernel);
    try {
        ImgProcessCls::skinRegionMask(*model, fresh.textureBgrMat.size(), fresh);
    } catch (const cv::Exception& e) {
        LOG(ERROR) << "detectSkinColor: the skin region could not be built: " << e.what();
        // An empty region of the mask's size stands in, so the colour mask is still stored when
        // the region fails.
        fresh.skinRegionMat = cv::Mat::zeros(fresh.skinColorMat.size(), CV_8UC1);
    }
    LOG(INFO) << "detectSkinColor: " << cv::countNonZero(fresh.skinColorMat) << " skin pixels, "
              << cv::countNonZero(fresh.skinRegionMat) << " in the skin region";
    MeshSkinData& skin = *model->skinData;
    // The lock covers only these assignments, not the slow detection. Assigning a cv::Mat replaces
    // a reference-counted header and leaves the old pixels alone, so a reader holding the earlier
    // header still sees a complete mask.
    const std::lock_guard<std::mutex> lock(skin.mutex);
    skin.textureBgrMat = fresh.textureBgrMat;
    skin.skinColorMat = fresh.skinColorMat;
    skin.skinRegionMat = fresh.skinRegionMat;
    skin.noseBridgePts = fresh.noseBridgePts;
    skin.faceEllipses = fresh.faceEllipses;
}

void backends::reassignTextureWeights() { LOG(INFO) << "reassignTextureWeights: texture weights stay as they are"; }

void backends::imageTest(QString url) { TextureCosmetology::writeDataUrlImage(url, QStringLiteral("k.png")); }

// Waits until the task has set done and the render queue is idle. After the limit it returns done
// alone, so true can also mean that the task ran but the queue is still busy. False does not
// cancel the task: it may run later, which is why done is shared.
bool backends::waitForRenderTask(const std::shared_ptr<std::atomic<bool>>& done, int limitMs, const char* what) {
    QElapsedTimer waited;
    waited.start();
    // Only the GUI thread may spin an event loop here; any other thread sleeps between checks.
    const bool eventLoop = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    while (!(done->load() && getRenderHubs()->isIdle())) {
        if (waited.elapsed() > limitMs) {
            LOG(ERROR) << what << ": the render task did not run within " << limitMs << " ms (no frames drawn?)";
            return done->load();
        }
        if (eventLoop) {
            // The scene keeps drawing, but clicks and keys wait until the task has run: a
            // click must not close a panel or start another edit in the middle of a save.
            QEventLoop loop;
            // Ends the loop after one poll interval so that the condition and the time limit are
            // tested again; the wait can therefore overrun the limit by about one interval.
            QTimer::singleShot(limits_.pollMs, &loop, &QEventLoop::quit);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        } else {
            QThread::msleep(static_cast<unsigned long>(limits_.pollMs));
        }
    }
    return true;
}
