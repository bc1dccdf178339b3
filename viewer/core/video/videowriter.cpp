/*
 * Turns the frames of the 3D view into a film of constant rate with marks and captions. The
 * constructor fixes the path and the default caption texts, setSize opens the file, and writeFrame
 * then decides from the clock how many film frames are due, has prepareFrame draw on the new one
 * and writes it. last_ keeps the finished picture between calls, so that a pause can be filled
 * without drawing again. The destructor closes the file, which must happen before convertToMp4
 * gets its path.
 */
#include "videowriter.h"
#include "core/system/atomicfilewrite.h"
#include "core/system/logpath.h"

#include <chrono>
#include <cmath>

#include <QDir>
#include <QJsonObject>

#include <easylogging++.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "core/system/languagessetting.h"
#include "core/system/outputfolders.h"
#include "core/system/usermessage.h"
#include "core/records/jsonhubs.h"
#include "core/image/imagemarkhooks.h"
#include "core/image/puttext.h"
#include "core/mesh/meshoperationcls.h"
#include "avi2mp4thread.h"

QStringList videoCaptionTexts(const VideoCaptionInput& in) {
    auto block = [&](const char* number, const QString& id, const QString& note) {
        return QString::fromLatin1(number) + "\n" + in.clientName + "\n" + id.right(14) + "\n" + note + "\n" +
               in.projectNum;
    };
    if (!in.hasSecond) return {block("1", in.currentId, in.currentNote)};
    const bool current = in.currentEarlier;
    return {block("1", current ? in.currentId : in.secondId, current ? in.currentNote : in.secondNote),
            block("2", current ? in.secondId : in.currentId, current ? in.secondNote : in.currentNote)};
}

VideoCaptionInput videoCaptionInputFromHub() {
    jsonHubs* hub = jsonHubs::getInstance();
    VideoCaptionInput in;
    in.clientName = hub->getClientName();
    in.projectNum = hub->getProjectNum();
    in.currentId = hub->getModelId();
    in.currentNote = in.currentId.isEmpty() ? QString() : hub->getDoctorNoteById(in.currentId);
    if (const MeshOperationCls* second = hub->diffMesh.load()) {
        in.hasSecond = true;
        in.secondId = second->recordId;
        in.secondNote = in.secondId.isEmpty() ? QString() : hub->getDoctorNoteById(in.secondId);
        in.currentEarlier = hub->isJSMEarlierThanDiffMesh();
    }
    return in;
}

videoWriter::videoWriter(const std::string& fileName, const QString& folder) : writer_(new cv::VideoWriter) {
    const QString dir = folder.isEmpty() ? recordingMoviesFolder() : folder;
    if (!makeOwnerOnlyPath(dir)) LOG(ERROR) << "videoWriter: cannot create the folder " << logPathStr(dir);
    // The path is held in the local 8-bit encoding, the form avi2mp4Thread::run decodes with
    // fromLocal8Bit; changing one side alone breaks file names with non-ASCII characters.
    path_ = QDir(dir).absolutePath().toLocal8Bit().toStdString() + "/" + fileName;
    captions_ = videoCaptionTexts(videoCaptionInputFromHub());
}

videoWriter::~videoWriter() {
    // Releasing the writer completes the file; until then it is not ready for the conversion.
    if (writer_) writer_->release();
    LOG(INFO) << "videoWriter: " << frames_ << " frames written to " << logPathStr(path_);
}

bool videoWriter::setSize(int width, int height, bool quiet) {
    // Read once per opening, so the watermark cannot come and go within a film; the mosaic setting
    // is asked again for each frame.
    watermarkOn_ = sources.watermarkOn ? sources.watermarkOn() : LanguagesSetting().getWaterMarkFlag();
    bool opened = false;
    try {
        opened = writer_->open(path_, cv::VideoWriter::fourcc('m', 'p', '4', 'v'), kFps, cv::Size(width, height), true);
    } catch (const cv::Exception& e) {
        LOG(ERROR) << "videoWriter: " << e.what();
    }
    if (!opened) {
        LOG(INFO) << logPathStr(path_) << " unable to open  video codecs.";
        if (!quiet) {
            LanguagesSetting settings;
            const QJsonObject msg = settings.languagesTransferFronFile(QStringLiteral("msg"));
            // The Chinese texts serve both as keys into the message table and as the fallback when
            // a key has no entry.
            const QString title = QStringLiteral("温馨提示"), text = QStringLiteral("路径错误，录屏失败。");
            showMyMessageBoxInOtherThread(msg.value(title).toString(title), msg.value(text).toString(text), 3);
        }
    }
    return opened;
}

bool videoWriter::isOpened() const { return writer_ && writer_->isOpened(); }

cv::Mat videoWriter::prepareFrame(QImage& frame) {
    cv::Mat bgr;
    prepareFrame(frame, bgr);
    return bgr;
}

void videoWriter::prepareFrame(QImage& frame, cv::Mat& bgr) {
    // The matrix below reads the pixels as four bytes in the order B, G, R, A, so other formats
    // are converted first. The caller's image is replaced by this, and the marks are drawn into
    // its memory.
    if (frame.format() != QImage::Format_ARGB32 && frame.format() != QImage::Format_ARGB32_Premultiplied &&
        frame.format() != QImage::Format_RGB32)
        frame = frame.convertToFormat(QImage::Format_ARGB32);
    // B, G, R, A bytes on this little-endian machine; no copy.
    cv::Mat bgra(frame.height(), frame.width(), CV_8UC4, frame.bits(), static_cast<size_t>(frame.bytesPerLine()));

    const ImageMarkHooks& marks = imageMarkHooks();
    const bool mosaic = sources.mosaicOn ? sources.mosaicOn() : LanguagesSetting().getMosaicFlag();
    if (mosaic && marks.setMosaicOnEyes) {
        jsonHubs* hub = jsonHubs::getInstance();
        MeshOperationCls* current = sources.currentModel ? sources.currentModel() : hub->JSM.load();
        MeshOperationCls* second = sources.secondModel ? sources.secondModel() : hub->diffMesh.load();
        if (current) marks.setMosaicOnEyes(bgra, current);
        if (second) marks.setMosaicOnEyes(bgra, second);
    }
    // A watermark of another size or type than the frame is left out, since the blend works on two
    // matching images.
    if (watermarkOn_ && marks.setWaterMarkWeighted && !watermark.empty() && watermark.size() == bgra.size() &&
        watermark.type() == bgra.type())
        marks.setWaterMarkWeighted(watermark, bgra);

    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    const QStringList texts = sources.captions ? sources.captions() : captions_;
    const cv::Scalar white(255, 255, 255);
    for (int i = 0; i < texts.size() && i < 2; ++i) {
        // For a frame 1540 pixels wide the second caption starts at x = 778.
        const cv::Point at = i == 0 ? cv::Point(8, 8) : cv::Point(static_cast<int>(bgr.cols * 0.5 + 8), 8);
        putTextZHWithDefaultFont(bgr, texts[i].toLocal8Bit().constData(), at, white, kCaptionFontSize, false, false);
    }
}

void videoWriter::writeFrame(QImage& frame) {
    if (!isOpened() || frame.isNull()) return;
    // The file plays at kFps: each frame is kept for the time it was shown. A frame that
    // comes before its slot is dropped; a pause of the view holds the last frame written.
    const double now = sources.nowSeconds ? sources.nowSeconds() : clockSeconds();
    if (frames_ == 0) startSeconds_ = now;
    // Number of the film frame due now: 0.25 s after the start gives slot 6. With 1 frame written,
    // 5 copies of the old picture follow and then the new one as the seventh. At 0.03 s the slot
    // is still 0 and the frame is dropped. The small addend keeps a time right on a boundary from
    // being rounded down to the slot before.
    const long long slot = static_cast<long long>(std::floor((now - startSeconds_) * kFps + 1e-9));
    if (frames_ > 0 && slot < frames_) {
        ++framesDropped_;
        return;
    }
    long long gap = slot - frames_;
    const long long kMaxGap = static_cast<long long>(kFps * 600);  // ten minutes
    if (gap > kMaxGap) {
        LOG(WARNING) << "videoWriter: the view paused for " << (gap / kFps) << " s; " << (kMaxGap / kFps)
                     << " s of it kept";
        gap = kMaxGap;
    }
    // The gap is filled before prepareFrame runs, because that overwrites last_ with the new
    // picture.
    for (long long k = 0; k < gap && !last_.empty(); ++k) {
        writer_->write(last_);
        ++frames_;
    }
    prepareFrame(frame, last_);
    writer_->write(last_);
    ++frames_;
    // The time spent here encoding is not time the view showed a frame: it moves the film's
    // start on. Counted as shown, an encoder slower than the film's rate would fill it with
    // copies of the last frame at every call, each call longer than the one before.
    const double after = sources.nowSeconds ? sources.nowSeconds() : clockSeconds();
    // If encoding took 0.05 s, a frame arriving 0.1 s after `now` counts as only 0.05 s later.
    if (after > now) startSeconds_ += after - now;
}

double videoWriter::clockSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

avi2mp4Thread* videoWriter::convertToMp4(const std::string& path, const QString& program) {
    auto* job = new avi2mp4Thread(path, program);
    // Connected before start(), so that even a very short job is deleted. The deletion runs in the
    // event loop of the thread that called this method; the returned pointer must not be used once
    // the job has finished.
    QObject::connect(job, &QThread::finished, job, &QObject::deleteLater);
    job->start(QThread::InheritPriority);
    return job;
}
