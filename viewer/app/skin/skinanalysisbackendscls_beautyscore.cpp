// The beauty score's entry points on the skin analysis backend: the face capture (render
// thread), the scoring job and the client's consent.
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMetaObject>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_4_5_Core>
#include <QTemporaryDir>

#include <easylogging++.h>
#include <opencv2/imgcodecs.hpp>

#include "skinanalysisbackendscls.h"
#include "core/records/jsonhubs.h"
#include "app/scan/commonbackends.h"
#include "app/comparison/contrastanalysis.h"
#include "scorebeautythread.h"
#include "core/jobs/jobowner.h"
#include "core/beautyscore/scorebeautysettings.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/glcontextfunctions.h"
#include "render/passes/meshrender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"

namespace {

// Puts back what the capture changes on the render thread, whatever the path: the bound
// framebuffers, the camera's sub-view size and layout, and the light switch.
class CaptureRestore {
public:
    // Everything is read here, so the object has to be made before the first change and while the
    // GL context is current. Draw and read framebuffers are asked for separately because they can
    // be bound to different objects.
    CaptureRestore(QOpenGLFunctions_4_5_Core* f, Camera* camera)
        : f_(f), camera_(camera), width_(camera->width), height_(camera->height), layout_(camera->layout),
          light_(jsonHubs::getInstance()->viewOption[0]) {
        f_->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFbo_);
        f_->glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFbo_);
    }
    // Runs on each way out of the capture's block, early returns included. The light is written
    // back and signalled only if lightOn() ran; a capture that ended earlier never touched it.
    ~CaptureRestore() {
        f_->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFbo_));
        f_->glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFbo_));
        camera_->setViewport(width_, height_, layout_);
        if (lightChanged_) {
            jsonHubs::getInstance()->viewOption[0] = light_;
            emit getBackends()->getLightType(light_ != 0);
        }
    }
    void lightOn() {
        jsonHubs::getInstance()->viewOption[0] = 1;
        lightChanged_ = true;
        emit getBackends()->getLightType(true);
    }

private:
    QOpenGLFunctions_4_5_Core* f_;
    Camera* camera_;
    GLint drawFbo_ = 0;
    GLint readFbo_ = 0;
    float width_;
    float height_;
    int layout_;
    // Kept as the stored byte, so the exact value returns to viewOption[0]; the signal carries
    // only on or off.
    uint8_t light_;
    bool lightChanged_ = false;
};

}  // namespace

// Draws the model lit, at half the view's size, into an offscreen framebuffer, cuts out the face
// and writes it to path. Needs the render thread with its context current. True means that the
// file was written; each failure is logged and gives false.
bool SkinAnalysisBackendsCls::captureScoreBeautyImage(const QString& path) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    MeshOperationCls* model = getRenderHubs()->currentModel();
    meshRender* mesh = getMeshRender();
    if (!f || !model || !mesh) {
        LOG(ERROR) << "beauty score capture: no GL context, model or renderer; nothing captured";
        return false;
    }
    Camera* camera = getCamera();
    const int w = static_cast<int>(camera->width);
    const int h = static_cast<int>(camera->height);
    // The halves are tested, not the sizes: a view 1 pixel wide halves to 0, and no framebuffer
    // can be made of that.
    if (w / 2 < 1 || h / 2 < 1) {
        LOG(ERROR) << "beauty score capture: the view is " << w << " x " << h << "; nothing captured";
        return false;
    }
    bool written = false;
    {
        // Declared ahead of the framebuffer object, hence destroyed after it: the old bindings
        // come back once the temporary framebuffer is gone.
        CaptureRestore restore(f, camera);
        // The camera gets the same halved size as glViewport below, so that projection and picture
        // agree: a 1281 x 720 view gives 640 x 360 for both.
        camera->setViewport(static_cast<float>(w / 2), static_cast<float>(h / 2), 0);
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
        QOpenGLFramebufferObject fbo(w / 2, h / 2, format);
        if (!fbo.isValid() || !fbo.bind()) {
            LOG(ERROR) << "beauty score capture: cannot make a " << w / 2 << " x " << h / 2 << " framebuffer";
            return false;
        }
        f->glEnable(GL_DEPTH_TEST);
        f->glViewport(0, 0, w / 2, h / 2);
        f->glClearColor(0.f, 0.f, 0.f, 1.f);
        f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        model->setViewMode(1);
        restore.lightOn();
        mesh->drawMesh(model, 1.0f, true);
        f->glFlush();
        // With false the rows stay in OpenGL's order, the framebuffer's bottom row first. On a
        // little-endian machine ARGB32 lies in memory as B, G, R, A, the channel order OpenCV
        // writes from.
        QImage image = fbo.toImage(false).convertToFormat(QImage::Format_ARGB32);
        if (image.isNull()) {
            LOG(ERROR) << "beauty score capture: the framebuffer could not be read";
            return false;
        }
        // This matrix borrows the image's pixels, so image must outlive it; bytesPerLine is passed
        // as the step because rows may be padded.
        const cv::Mat bgra(image.height(), image.width(), CV_8UC4, image.bits(),
                           static_cast<size_t>(image.bytesPerLine()));
        // The intersection keeps the crop inside the picture, as taking a region beyond the matrix
        // would throw. A rectangle from x = -20 with width 300 becomes x = 0 with width 280; one
        // wholly outside becomes empty and is refused below.
        const cv::Rect crop = getContrastAnalysis()->getCaptureRect(model, 1) & cv::Rect(0, 0, bgra.cols, bgra.rows);
        if (crop.width < 1 || crop.height < 1) {
            LOG(ERROR) << "beauty score capture: the model is not in view; nothing captured";
        } else {
            const cv::Mat square = ContrastAnalysis::getSquareImage(bgra(crop).clone());
            written = !square.empty() && cv::imwrite(path.toLocal8Bit().toStdString(), square);
            if (!written) LOG(ERROR) << "beauty score capture: the picture could not be written";
        }
    }
    backends* facade = getBackends();
    // Unlike the camera and the light, view mode 1 is not put back. The facade is told through its
    // own thread's event loop, since this code runs on the render thread.
    QMetaObject::invokeMethod(facade, [facade] { facade->setViewModeIm(1); }, Qt::QueuedConnection);
    getRenderHubs()->redraw.store(true);
    return written;
}

// Only the file name of path is used: "a/b/face.png" gives "face.png" inside a private folder. An
// empty name keeps the previous one. scoreImagePath is set before the picture need exist, and is
// empty if no folder could be made.
void SkinAnalysisBackendsCls::scoreBeautyImagePrepare(QString path) {
    const QString name = QFileInfo(path).fileName();
    if (!name.isEmpty()) scoreImageName_ = name;
    scoreCapture_ = captureForScore(jsonHubs::getInstance()->scanGeneration());
    scoreImagePath = scoreCapture_ ? scoreCapture_->path : QString();
}

// Returns without waiting for the picture. The render task shares ownership of the capture, so the
// folder, which QTemporaryDir deletes with itself, is still there for the write even if the caller
// drops the capture meanwhile. Both paths of the task call finish(), which records whether there
// is a picture.
std::shared_ptr<ScoreBeautyCapture> SkinAnalysisBackendsCls::captureForScore(std::uint64_t scan) {
    auto capture = std::make_shared<ScoreBeautyCapture>();
    // QTemporaryDir makes its folder accessible by the owner only.
    capture->folder = std::make_shared<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/beautyscore-XXXXXX"));
    if (!capture->folder->isValid()) {
        LOG(ERROR) << "beauty score: no private temporary folder; nothing captured";
        return nullptr;
    }
    capture->path = QDir(capture->folder->path()).filePath(scoreImageName_);
    capture->scan = scan;
    getRenderHubs()->addTask([capture, scan] {
        // The picture is of the scan the user agreed for, or none.
        if (jsonHubs::getInstance()->scanGeneration() != scan) {
            LOG(WARNING) << "beauty score capture: another scan was opened after the agreement; nothing captured";
            capture->finish(false);
            return;
        }
        capture->finish(captureScoreBeautyImage(capture->path));
    });
    return capture;
}

bool SkinAnalysisBackendsCls::scoreBeautyRunning() const {
    for (const auto& ticket : scoreJobs_.running())
        if (!ticket->cancelled()) return true;
    return false;
}

// The checks come before anything is captured: agreement first, then no live run. The picture
// prepared earlier is used only if it belongs to the open scan.
void SkinAnalysisBackendsCls::scoreBeauty() {
    if (scoreBeautyNeedsConsent()) {
        LOG(ERROR) << "scoreBeauty refused: the user has not agreed for this scan; nothing captured or sent";
        return;
    }
    // A cancelled run (another scan was opened) may still be ending: it counts no more.
    if (scoreBeautyRunning()) {
        LOG(INFO) << "scoreBeauty: a run is going; ignored";
        return;
    }
    // A picture prepared for another scan is never sent: the current scan's is taken now.
    const std::uint64_t scan = jsonHubs::getInstance()->scanGeneration();
    if (!scoreCapture_ || scoreCapture_->scan != scan) {
        // No live run exists at this point, so this only drops the old picture and cancels
        // nothing.
        scoreBeautyDiscard();
        scoreCapture_ = captureForScore(scan);
        LOG(INFO) << "beauty score: the picture of the current scan is taken";
    }
    auto* job = new scoreBeautyThread(std::move(scoreCapture_));
    // The shared pointer keeps the ticket alive until the queued call has run on this object's
    // thread, by which time the job may have ended. Without a current ticket, null is passed,
    // which showScoreBeautyResult() accepts.
    job->deliver = [this](const ScoreBeautyResult& result) {
        JobTicket* own = currentJobTicket();
        std::shared_ptr<JobTicket> ticket = own ? own->shared_from_this() : nullptr;
        QMetaObject::invokeMethod(this, [this, result, ticket] { showScoreBeautyResult(result, ticket.get()); },
                                  Qt::QueuedConnection);
    };
    scoreCapture_.reset();
    scoreImagePath.clear();
    scoreJobs_.start(job, "beauty score", kJobUsesCurrentScan);
    LOG(INFO) << "beauty score: run started for the scan of opening " << scan;
}

// Checks again on arrival, because a scan can be opened while the call is queued: a result for
// opening 4 is dropped when opening 5 is current. The panel is dealt with for dropped results too,
// or it would stay off.
void SkinAnalysisBackendsCls::showScoreBeautyResult(const ScoreBeautyResult& result, const JobTicket* ticket) {
    const std::uint64_t current = jsonHubs::getInstance()->scanGeneration();
    if (result.cancelled || (ticket && ticket->cancelled()) || result.scan != current) {
        LOG(INFO) << "beauty score: the result for the scan of opening " << result.scan
                  << " is dropped (the open scan is of opening " << current << ")";
    } else {
        emit showScoreBeautyInfoinRenderer(result.comment);
        emit showScoreBeautyScoreinRenderer(result.score);
        emit showScoreBeautyFailure(result.failure);
    }
    // The tool panel stays off while a run started since goes on (this run's own ticket
    // may not have ended yet).
    bool another = false;
    for (const auto& t : scoreJobs_.running())
        if (t.get() != ticket && !t->cancelled()) another = true;
    if (!another) emit getBackends()->enableToolPanelInMainQML(true);
}

// Blocks the caller for at most kScoreCancelWaitMs, whereas scoreBeautyDiscard() cancels without
// waiting. Does nothing when no job is left.
void SkinAnalysisBackendsCls::cancelScoreBeauty(const char* why) {
    if (!scoreJobs_.busy()) return;
    if (!scoreJobs_.cancelAndWait(kScoreCancelWaitMs, why))
        LOG(ERROR) << "beauty score: the run did not end within " << kScoreCancelWaitMs << " ms (" << why
                   << "); its result will be dropped";
}

// Cancelled tickets no longer count in scoreBeautyRunning(), so a new run can start before the old
// one has ended.
void SkinAnalysisBackendsCls::scoreBeautyDiscard() {
    scoreCapture_.reset();
    scoreImagePath.clear();
    if (scoreBeautyRunning()) {
        LOG(INFO) << "beauty score: the view closed; the running score is cancelled";
        scoreJobs_.cancelAll();
    }
}

bool SkinAnalysisBackendsCls::scoreBeautyConfigured() const { return readScoreBeautySettings().usable; }

// An empty text means that the settings are usable. The log gets the detailed problem, the caller
// the text for the kind of failure.
QString SkinAnalysisBackendsCls::scoreBeautyConfigurationProblem() const {
    const ScoreBeautySettings settings = readScoreBeautySettings();
    if (settings.usable) return QString();
    LOG(ERROR) << "beauty score: nothing will be sent, " << settings.problem.toStdString();
    return QString::fromUtf8(scoreBeautyFailureText(settings.failure));
}

QString SkinAnalysisBackendsCls::scoreBeautyConfigurationSettings() const {
    const ScoreBeautySettings settings = readScoreBeautySettings();
    // The texts of the address's reasons name the address themselves.
    const bool listsValues = settings.failure == ScoreBeautyFailure::SettingsMissing ||
                             settings.failure == ScoreBeautyFailure::SettingsWrongForm;
    return !settings.usable && listsValues ? scoreBeautyNamedSettings(settings) : QString();
}

QString SkinAnalysisBackendsCls::scoreBeautyClientKey() const { return jsonHubs::getInstance()->scanKey(); }

// An empty key, meaning no open scan, counts as not agreed, so scoreBeauty() refuses then as well.
bool SkinAnalysisBackendsCls::scoreBeautyNeedsConsent() const {
    const QString key = scoreBeautyClientKey();
    return key.isEmpty() || !scoreConsents_.contains(key);
}

// The agreement is stored under the scan's key, not its opening number, so a scan with another key
// needs its own.
void SkinAnalysisBackendsCls::scoreBeautyConsent() {
    const QString key = scoreBeautyClientKey();
    if (key.isEmpty()) {
        LOG(ERROR) << "scoreBeautyConsent: no scan is open; nothing recorded";
        return;
    }
    scoreConsents_.insert(key);
}
