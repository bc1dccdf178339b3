/*
 * Draws one or two scans into an offscreen framebuffer, reads it back and finishes the picture on
 * the CPU before writing it as PNG. The CPU steps build on each other: eye mosaic, watermark,
 * separator, client block, conversion to three channels. The framebuffer is either made for the
 * one picture or kept in a ViewCaptureTarget for the next. The file-name helpers do no drawing;
 * renderViewCapture calls only nextCaptureFilePath, and only when the request names no exact path.
 */
#include "viewcapture.h"
#include "core/system/logpath.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_4_5_Core>

#include <easylogging++.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <vector>

#include "core/system/atomicfilewrite.h"
#include "core/system/filepathfun.h"
#include "core/image/imagemarkhooks.h"
#include "render/scene/camera.h"
#include "render/scene/glcontextfunctions.h"
#include "render/passes/meshrender.h"
#include "render/scene/viewportrestore.h"

QString safeFileNameComponent(const QString& name) {
    QString out;
    for (const QChar c : name) {
        // Forbidden characters go first, so that the trimming and the dot removal see what is
        // really left: " ..A/B " becomes " ..AB ", then "..AB", then "AB".
        if (c.unicode() < 0x20 || c == QChar(0x7f) || QStringLiteral("/\\<>:\"|?*").contains(c)) continue;
        out += c;
    }
    out = out.trimmed();
    while (out.startsWith(QLatin1Char('.'))) out.remove(0, 1);
    // Trimmed a second time because the cut at 64 can leave a space at the end.
    out = out.left(64).trimmed();
    return out.isEmpty() ? QStringLiteral("capture") : out;
}

QString captureFilePrefix(const QString& clientName, const QString& scanId) {
    // An id shorter than 14 characters is taken from its start, as right() then returns the whole
    // id.
    return safeFileNameComponent(clientName) + scanId.right(14).left(8);
}

QString splitCaptureFilePath(const QString& folder, const QString& stamp) {
    return QDir(folder).filePath(QStringLiteral("Image_") + stamp + QStringLiteral(".png"));
}

QString makeSixViewCaptureFolder(const QString& folder, const QString& stamp) {
    const QDir dir(folder);
    QString name = stamp;
    for (int n = 1; QFileInfo::exists(dir.filePath(name)); ++n) name = stamp + "_" + QString::number(n);
    const QString path = dir.filePath(name);
    return makeOwnerOnlyPath(path) ? path : QString();
}

QString nextCaptureFilePath(const QString& folder, const QString& prefix) {
    const QDir dir(folder);
    // The count is only a first guess. With "p.png" and "p_2.png" present it is 2, "p_2.png" is
    // taken, and the loop moves on to "p_3.png". With a count of 0 the first try is "p.png".
    int n = countFilesWithPrefixAndSuffix(folder, prefix, QStringLiteral("png"));
    QString name = n >= 1 ? prefix + "_" + QString::number(n) + ".png" : prefix + ".png";
    while (QFileInfo::exists(dir.filePath(name))) name = prefix + "_" + QString::number(++n) + ".png";
    return dir.filePath(name);
}


// Defined here, where QOpenGLFramebufferObject is a complete type; the unique_ptr in the header
// cannot destroy a forward-declared class.
ViewCaptureTarget::ViewCaptureTarget() = default;
ViewCaptureTarget::~ViewCaptureTarget() = default;

ViewCaptureResult renderViewCapture(const ViewCaptureScene& scene, const ViewCaptureRequest& request,
                                    const ViewCaptureParams& params, cv::Mat* picture, ViewCaptureTarget* target) {
    ViewCaptureResult result;
    // Returns a copy of result as filled so far, with ok still false, so a late failure also
    // reports whether the picture was split.
    auto fail = [&](const QString& why) {
        result.error = why;
        LOG(ERROR) << "view capture: " << why.toStdString();
        return result;
    };
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return fail(QStringLiteral("no OpenGL 4.5 context on this thread"));
    if (!scene.mesh || !scene.current) return fail(QStringLiteral("no model to capture"));

    result.split = scene.split && scene.second;
    if (scene.split && !scene.second) LOG(INFO) << "view capture: split view without a second model; single capture";
    const int halves = result.split ? 2 : 1;
    // Integer division: a width of 4096 gives halves of 2048, while 4095 gives 2047 and a picture
    // 4094 wide. Sizes below therefore use w * halves, not params.width.
    const int w = params.width / halves;
    const int h = params.height;

    ViewportRestore restore(f);
    getCamera()->setViewport(static_cast<float>(w), static_cast<float>(h), 0);

    QOpenGLFramebufferObjectFormat format;
    // The depth test needs a depth attachment; the default format has none.
    format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    const QSize size(w * halves, h);
    std::unique_ptr<QOpenGLFramebufferObject> own;
    // A kept framebuffer is reused only at exactly this size; otherwise a new one is made and
    // replaces it after the read-back.
    QOpenGLFramebufferObject* fbo = target && target->fbo && target->fbo->size() == size ? target->fbo.get() : nullptr;
    if (!fbo) {
        own = std::make_unique<QOpenGLFramebufferObject>(size, format);
        fbo = own.get();
    }
    if (!fbo->isValid() || !fbo->bind()) return fail(QStringLiteral("cannot make a %1 x %2 framebuffer").arg(w * halves).arg(h));
    f->glEnable(GL_DEPTH_TEST);
    f->glViewport(0, 0, w * halves, h);
    f->glClearColor(0.f, 0.f, 0.f, 1.f);
    f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    MeshOperationCls* left = scene.current;
    MeshOperationCls* right = nullptr;
    if (result.split) {
        // The earlier scan goes left: with currentEarlier false, second is drawn left and current
        // right.
        left = scene.currentEarlier ? scene.current : scene.second;
        right = scene.currentEarlier ? scene.second : scene.current;
    }
    f->glViewport(0, 0, w, h);
    scene.mesh->drawMesh(left, 1.0f, true);
    if (right) {
        f->glViewport(w, 0, w, h);
        scene.mesh->drawMesh(right, 1.0f, true);
    }
    f->glFlush();
    // Row 0 of the framebuffer is the top of the view as shown: no flip.
    QImage image = fbo->toImage(false);
    image.convertTo(QImage::Format_ARGB32);  // in place: no second picture-sized copy
    if (target && own)
        target->fbo = std::move(own);
    // Without a target this frees the framebuffer before the slow CPU work; with one, own is
    // already empty or was never filled.
    own.reset();
    if (image.isNull()) return fail(QStringLiteral("the framebuffer could not be read"));

    // Shares image's pixels, so image has to live as long as bgra is used.
    cv::Mat bgra(image.height(), image.width(), CV_8UC4, image.bits(), static_cast<size_t>(image.bytesPerLine()));
    const ImageMarkHooks& marks = imageMarkHooks();
    if (request.mosaic && marks.setMosaicOnEyes) {
        marks.setMosaicOnEyes(bgra, left);
        if (right) marks.setMosaicOnEyes(bgra, right);
    }
    if (request.watermark && marks.preapareWaterMark && marks.setWaterMarkWeighted) {
        cv::Mat watermark;
        marks.preapareWaterMark(watermark, bgra.cols, bgra.rows, request.labels);
        if (watermark.size() == bgra.size() && watermark.type() == bgra.type())
            marks.setWaterMarkWeighted(watermark, bgra);
        else
            LOG(ERROR) << "view capture: the watermark does not fit the picture; left out";
    }
    // Drawn after the watermark so the blend does not tint it; x = w is the first column of the
    // right half.
    if (result.split)
        cv::line(bgra, cv::Point(w, 0), cv::Point(w, h), params.separator, 1, cv::LINE_8, 0);

    // Copies only the Mat header: a hook that paints in place changes bgra too, while one that
    // assigns a new Mat leaves bgra alone.
    cv::Mat marked = bgra;
    const auto& paint = result.split ? marks.paintTwoClientsInfo : marks.paintClientInfo;
    if (paint) paint(marked);
    if (marked.channels() == 4) {
        cv::Mat bgr;
        cv::cvtColor(marked, bgr, cv::COLOR_BGRA2BGR);
        marked = bgr;
    }

    std::vector<uchar> encoded;
    try {
        if (!cv::imencode(".png", marked, encoded)) encoded.clear();
    } catch (const cv::Exception& e) {
        LOG(ERROR) << "view capture: " << e.what();
        encoded.clear();
    }
    if (encoded.empty()) return fail(QStringLiteral("the picture could not be encoded as PNG"));
    // The free name is looked up only now, right before the write, so a failed drawing or encoding
    // uses up no number.
    const QString path = request.path.isEmpty() ? nextCaptureFilePath(request.folder, request.prefix) : request.path;
    QString error;
    if (!writeFileAtomically(path, QByteArray(reinterpret_cast<const char*>(encoded.data()), int(encoded.size())), &error))
        return fail(QStringLiteral("cannot write %1: %2").arg(path, error));
    // A Mat still pointing into image would dangle after the return, so it is cloned; one with its
    // own memory is shared by reference count.
    if (picture) *picture = marked.data == bgra.data ? marked.clone() : marked;
    result.ok = true;
    result.path = path;
    LOG(INFO) << "capture written: " << logPathStr(path);
    return result;
}
