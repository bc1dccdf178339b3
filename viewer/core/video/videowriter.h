#pragma once
// The screen recording of the 3D view: every frame the view hands over (1540 × 960, render
// thread) gets the privacy and branding marks of the settings and a caption for each scan,
// and is written with OpenCV's video writer (fourcc "mp4v", 24 frames per second) into
// "<Movies>/orvex/<yyyyMMddhhmmss>.mp4". After the recording ffmpeg re-encodes it into
// "<yyyyMMddhhmmss>_Short.mp4" (core/video/avi2mp4thread.h).
//
// A frame, in this order: eye blur of the current and then the second model (setting
// "isMosaic"), the watermark prepared at the start (setting "isWaterMark"), BGRA → BGR,
// the captions (white, 20 pixels, putTextZHWithDefaultFont), write.
//
// Captions: "1\n" + customer name + "\n" + last 14 characters of the earlier scan's id +
// "\n" + that scan's doctor note + "\n" + customer number at (8, 8), and the same block
// "2" of the later scan at (int(cols × 0.5 + 8), 8). Without a second model only block "1"
// of the current scan is drawn.
//
// Threads: made, opened and deleted on the GUI thread; writeFrame on the render thread
// while the view holds it (ModelFboRender::installRecorder / takeRecorder).
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "viewframerecorder.h"

namespace cv {
class VideoWriter;
}
class MeshOperationCls;
class avi2mp4Thread;

// What the captions say about the scans.
struct VideoCaptionInput {
    QString clientName;
    QString projectNum;     // customer number
    QString currentId;      // the current model's scan id
    QString currentNote;    // its doctor note
    bool hasSecond = false;
    QString secondId;       // the second model's scan id
    QString secondNote;
    bool currentEarlier = false;  // the current scan is earlier than the second
};
// The caption texts: one (no second model) or two, earlier scan first.
QStringList videoCaptionTexts(const VideoCaptionInput& in);
// The caption input of the model hub's current and second model.
VideoCaptionInput videoCaptionInputFromHub();

// Where the marks and captions come from. Empty members: the defaults given.
struct VideoFrameSources {
    std::function<bool()> mosaicOn;                  // setting "isMosaic"
    std::function<bool()> watermarkOn;               // setting "isWaterMark" (read at the start)
    std::function<MeshOperationCls*()> currentModel;  // the hub's current model
    std::function<MeshOperationCls*()> secondModel;   // the hub's second model
    std::function<QStringList()> captions;           // the texts made when the writer was made
    std::function<double()> nowSeconds;              // a steady clock in seconds (videoWriter::clockSeconds)
};

class videoWriter : public ViewFrameRecorder {
public:
    static constexpr double kFps = 24.0;
    static constexpr int kCaptionFontSize = 20;

    // Recording path = folder + "/" + fileName; folder empty: recordingMoviesFolder(),
    // created when missing. The caller passes the local time as "yyyyMMddhhmmss" + ".mp4".
    // Reads the caption texts of the model hub now (unless sources.captions is set later).
    explicit videoWriter(const std::string& fileName, const QString& folder = QString());
    ~videoWriter() override;  // closes the file

    VideoFrameSources sources;
    // The watermark blended into every frame when the watermark option is on (prepared
    // for the frame size by the start operation); empty: no watermark.
    cv::Mat watermark;

    // Opens the writer ("mp4v", 24 fps, width × height, colour). When it cannot be opened:
    // INFO log "<path> unable to open  video codecs.", the message "路径错误，录屏失败。"
    // (unless `quiet`), false; frames written later are dropped.
    bool setSize(int width, int height, bool quiet = false);
    bool isOpened() const;

    // Render thread: marks, captions and the written frame (see above). The file's rate is
    // kFps whatever the view's rate: a frame is written for every 1/kFps s since the first
    // one (sources.nowSeconds), the last frame repeated while the view shows nothing new, a
    // frame that comes before its turn dropped; so the video lasts as long as the recording.
    void writeFrame(QImage& frame) override;
    static double clockSeconds();
    // The marks and captions of one BGRA frame, returned as the BGR frame that is written
    // (exposed for tests and the benchmark).
    cv::Mat prepareFrame(QImage& frame);
    // The same into `bgr`, whose memory is kept when it already has the frame's size.
    void prepareFrame(QImage& frame, cv::Mat& bgr);

    const std::string& recordingPath() const { return path_; }
    int framesWritten() const { return frames_; }
    int framesDropped() const { return framesDropped_; }

    // Starts the conversion job of a closed recording (deletes itself when finished);
    // `program` empty: ffmpegProgram(). Returns the job (already started).
    static avi2mp4Thread* convertToMp4(const std::string& path, const QString& program = QString());

private:
    std::unique_ptr<cv::VideoWriter> writer_;
    std::string path_;
    QStringList captions_;
    int frames_ = 0;
    int framesDropped_ = 0;
    double startSeconds_ = 0.0;
    cv::Mat last_;  // the last frame written (BGR); its memory serves every frame
    bool watermarkOn_ = false;
};
