// Screen recordings: the frame marks in their order, the captions, the recording of a
// turning head and its conversion by ffmpeg (checked with ffprobe), and the conversion's
// failures, which must keep the recording.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <opencv2/videoio.hpp>
#include <opencv2/core.hpp>

#include <string>
#include <vector>

#include "core/image/imagemarkhooks.h"
#include "core/io/examplemodel.h"
#include "tests/render/meshrender/renderfixture.h"
#include "support/jawfixture.h"
#include "support/scopedtable.h"
#include "support/testsupport.h"
#include "core/video/avi2mp4thread.h"
#include "core/video/videowriter.h"

namespace {

// Follows a recording from a drawn frame to the converted film. The writer gets its models,
// captions, switches and clock from callbacks in sources, which each test sets before it hands
// over a frame, so order and timing can be checked without a real view. Tests that read a film
// back first let the writer go out of scope. The conversion is run against small shell scripts
// written by writeStub, which fail in chosen ways or record their arguments, and against the real
// ffmpeg where it is installed.
QString writeStub(const QString& folder, const QString& name, const QString& body) {
    const QString path = folder + "/" + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(("#!/bin/sh\n" + body + "\n").toUtf8());
    // The script must be closed before it is run: its text may still be buffered, and Linux
    // refuses to execute a file that is open for writing.
    f.close();
    // setPermissions replaces the whole set, so read is listed beside execute; the shell has to
    // read the script it runs.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

using testsupport::probeVideo;

QImage greyFrame(int value) {
    // The frame has the recorder's own size and an alpha channel, which is why the mark hooks can
    // expect four channels.
    QImage frame(ViewFrameRecorder::kWidth, ViewFrameRecorder::kHeight, QImage::Format_ARGB32);
    frame.fill(QColor(value, value, value));
    return frame;
}

}  // namespace

TEST(VideoCaptions, BlocksFollowTheScanOrder) {
    VideoCaptionInput in;
    in.clientName = "王";
    in.projectNum = "P7";
    in.currentId = "cust_20230301090503";
    in.currentNote = "note A";
    // A block is the running number, the client, the part of the id after the underscore, the note
    // and the project number, one a line.
    EXPECT_EQ(videoCaptionTexts(in), QStringList{"1\n王\n20230301090503\nnote A\nP7"}) << "no second model";
    in.hasSecond = true;
    in.secondId = "cust_20220101080000";
    in.secondNote = "note B";
    // The second scan is now the earlier one, so it takes block 1 and the current scan moves to
    // block 2. Number, id and note must move together; client and project stay the same in both.
    in.currentEarlier = false;
    EXPECT_EQ(videoCaptionTexts(in),
              (QStringList{"1\n王\n20220101080000\nnote B\nP7", "2\n王\n20230301090503\nnote A\nP7"}));
    in.currentEarlier = true;
    EXPECT_EQ(videoCaptionTexts(in),
              (QStringList{"1\n王\n20230301090503\nnote A\nP7", "2\n王\n20220101080000\nnote B\nP7"}));
}

TEST(VideoFrame, MosaicThenWatermarkThenCaptions) {
    QTemporaryDir dir;
    std::vector<std::string> seen;
    MeshOperationCls current, second;
    // The hook table is shared by the whole process, and the hooks set below capture this test's
    // locals by reference. The table is therefore saved before the first of them is replaced.
    ScopedTable<ImageMarkHooks> saved(imageMarkHooks());
    ImageMarkHooks& hooks = imageMarkHooks();
    hooks.setMosaicOnEyes = [&](cv::Mat& picture, MeshOperationCls* model) {
        EXPECT_EQ(picture.channels(), 4);
        // The two models are empty and are told apart by address alone.
        seen.push_back(model == &current ? "mosaic current" : "mosaic second");
    };
    hooks.setWaterMarkWeighted = [&](const cv::Mat& watermark, cv::Mat& picture) {
        // Four channels here mean that the watermark is blended before the frame is reduced to the
        // three channels of the film.
        EXPECT_EQ(picture.channels(), 4);
        EXPECT_EQ(watermark.size(), picture.size());
        seen.push_back("watermark");
    };
    {
        videoWriter writer("order.mp4", dir.path());
        writer.sources.mosaicOn = [] { return true; };
        writer.sources.watermarkOn = [] { return true; };
        writer.sources.currentModel = [&] { return &current; };
        writer.sources.secondModel = [&] { return &second; };
        writer.sources.captions = [&] {
            // Records the moment at which the writer asks for the texts, as there is no hook here
            // for the drawing itself.
            seen.push_back("captions");
            return QStringList{"1\nA", "2\nB"};
        };
        // Fully transparent and exactly as large as the frame; the watermark hook above checks
        // that the sizes agree.
        writer.watermark = cv::Mat(ViewFrameRecorder::kHeight, ViewFrameRecorder::kWidth, CV_8UC4, cv::Scalar::all(0));
        ASSERT_TRUE(writer.setSize(ViewFrameRecorder::kWidth, ViewFrameRecorder::kHeight, true));
        QImage frame = greyFrame(40);
        writer.writeFrame(frame);
        EXPECT_EQ(writer.framesWritten(), 1);
    }
    // Each step must come after the one before it: a mosaic applied later would also blur the
    // watermark or the captions.
    EXPECT_EQ(seen, (std::vector<std::string>{"mosaic current", "mosaic second", "watermark", "captions"}));
}

TEST(VideoFrame, CaptionsAreWhiteAtTheTopLeftOfEachHalf) {
    QTemporaryDir dir;
    videoWriter writer("captions.mp4", dir.path());
    writer.sources.mosaicOn = [] { return false; };
    writer.sources.watermarkOn = [] { return false; };
    writer.sources.captions = [] { return QStringList{"1\n客户", "2\n客户"}; };
    QImage frame = greyFrame(0);
    // prepareFrame is called directly and setSize is not, so the marked picture can be examined
    // without an open film.
    const cv::Mat bgr = writer.prepareFrame(frame);
    ASSERT_EQ(bgr.channels(), 3);
    ASSERT_EQ(bgr.cols, ViewFrameRecorder::kWidth);
    auto litIn = [&](cv::Rect r) {
        cv::Mat grey;
        // On a black frame white text lights all channels alike, so one of them is enough to
        // count.
        cv::extractChannel(bgr(r), grey, 1);
        return cv::countNonZero(grey);
    };
    const int half = ViewFrameRecorder::kWidth / 2;
    EXPECT_GT(litIn({8, 8, 80, 60}), 30) << "caption 1";
    EXPECT_GT(litIn({half + 8, 8, 80, 60}), 30) << "caption 2";
    // The corner above and left of the captions' origin at (8, 8) must stay black.
    EXPECT_EQ(litIn({0, 0, 8, 8}), 0);
    EXPECT_EQ(litIn({200, 200, 400, 400}), 0);
    // The strip covers the last 40 columns before the middle, where a caption that ran on towards
    // the right half would show.
    EXPECT_EQ(litIn({half - 40, 0, 40, 100}), 0) << "caption 1 stays in the left half";
}

TEST(VideoWriterOpen, UnwritableFolderFailsQuietlyAndDropsFrames) {
    testsupport::LogCapture log;
    // /proc takes no new folders, not even from root, so opening fails whoever runs the test.
    videoWriter writer("x.mp4", "/proc/orvex-no-such-folder");
    EXPECT_FALSE(writer.setSize(ViewFrameRecorder::kWidth, ViewFrameRecorder::kHeight, true));
    EXPECT_TRUE(log.contains("unable to open  video codecs."));
    QImage frame = greyFrame(10);
    // A frame handed over after the failed opening must be dropped without a crash, and the
    // counter must not move.
    writer.writeFrame(frame);
    EXPECT_EQ(writer.framesWritten(), 0);
}

// Whatever the rate at which the view hands frames over, the film lasts as long as the
// recording did: N frames handed over at r frames per second play N / r seconds (within
// 5 %); a pause of the view holds its last frame for the time of the pause.
TEST(VideoWriterRate, TheFilmLastsAsLongAsTheRecording) {
    struct Case {
        const char* name;
        double viewFps;
        int frames;
        double pauseSeconds;  // after the first half of the frames
    };
    const Case cases[] = {
        {"slow view (software drawing)", 10.0, 40, 0.0},
        {"view at the film's rate", 24.0, 48, 0.0},
        {"fast view", 60.0, 150, 0.0},
        {"slow view with a pause", 10.0, 30, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        std::string path;
        {
            videoWriter writer("rate.mp4", dir.path());
            writer.sources.captions = [] { return QStringList(); };
            writer.sources.mosaicOn = [] { return false; };
            writer.sources.watermarkOn = [] { return false; };
            int handed = 0;
            // A simulated clock, so the test need not wait in real time. In the pause case (10
            // fps, 30 frames) frame 14 is stamped 1.4 s and frame 15, the first of the second
            // half, 1.5 + 1.5 = 3.0 s.
            writer.sources.nowSeconds = [&handed, &c] {
                return handed / c.viewFps + (handed >= c.frames / 2 ? c.pauseSeconds : 0.0);
            };
            ASSERT_TRUE(writer.setSize(ViewFrameRecorder::kWidth, ViewFrameRecorder::kHeight, true));
            path = writer.recordingPath();
            // One picture, refilled for every frame: a fresh one per frame costs more than
            // the frame's own work in the instrumented build.
            QImage frame = greyFrame(0);
            for (int i = 0; i < c.frames; ++i) {
                frame.fill(QColor(i % 200, i % 200, i % 200));
                writer.writeFrame(frame);
                // Counted after the call, so the first frame is stamped 0 and frame i is stamped i
                // / viewFps.
                ++handed;
            }
        }
        cv::VideoCapture film(path);
        ASSERT_TRUE(film.isOpened());
        const double fps = film.get(cv::CAP_PROP_FPS), count = film.get(cv::CAP_PROP_FRAME_COUNT);
        ASSERT_GT(fps, 0.0);
        // The fast view hands over 150 frames at 60 fps, so 2.5 s are expected, give or take 0.125
        // s. The pause case expects 30 / 10 + 1.5 = 4.5 s.
        const double lasts = count / fps, recorded = c.frames / c.viewFps + c.pauseSeconds;
        EXPECT_NEAR(lasts, recorded, 0.05 * recorded) << count << " frames at " << fps << " fps";
    }
}

TEST(Mp4Conversion, OutputNames) {
    EXPECT_EQ(shortFilmPath("/m/20210301090503.mp4"), "/m/20210301090503_Short.mp4");
    EXPECT_EQ(shortFilmPath("/m/film"), "/m/film_Short.mp4");
    // Every ".mp4" at the end is taken off, not just the last one. The next check shows that the
    // match is case-sensitive: ".MP4" stays part of the name.
    EXPECT_EQ(shortFilmPath("/m/a.mp4.mp4"), "/m/a_Short.mp4");
    EXPECT_EQ(shortFilmPath("/m/a.MP4"), "/m/a.MP4_Short.mp4");
}

TEST(Mp4Conversion, FailuresKeepTheRecording) {
    QTemporaryDir dir;
    const QString input = dir.filePath("rec.mp4");
    struct Case {
        const char* what;
        QString body;
    };
    // "$3" is the output path, as the arguments are -i, the input and the output. The second and
    // third cases exit with 0, so the exit code alone must not count as success: the film has to
    // exist and hold data. In the last, the shell kills itself and leaves no normal exit.
    const Case cases[] = {
        {"ffmpeg fails", "exit 1"},
        {"ffmpeg writes nothing", "exit 0"},
        {"ffmpeg writes an empty film", ": > \"$3\"; exit 0"},
        {"ffmpeg killed", "kill -9 $$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The empty film of an earlier case would otherwise still be there and could change what
        // the next case tests.
        QFile::remove(shortFilmPath(input));
        QFile f(input);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("recording");
        f.close();
        const QString stub = writeStub(dir.path(), "ffmpeg-stub", c.body);
        const Mp4ConversionResult r = convertRecordingToMp4(input, stub, 20000);
        EXPECT_FALSE(r.ok());
        EXPECT_FALSE(r.inputRemoved);
        EXPECT_TRUE(QFile::exists(input));
    }
    const Mp4ConversionResult missing = convertRecordingToMp4(input, dir.filePath("no-such-program"), 20000);
    // A program that cannot be started is reported apart from one that ran and failed. The
    // recording checked next is the one left by the loop's last pass.
    EXPECT_FALSE(missing.started);
    EXPECT_TRUE(QFile::exists(input));
}

TEST(Mp4Conversion, StubSeesOnlyTheArgumentListAndNoInput) {
    QTemporaryDir dir;
    // Spaces, a semicolon and $(x) would be split or expanded if the command went through a shell;
    // as a plain argument the name must arrive unchanged.
    const QString input = dir.filePath("name with spaces; $(x).mp4");
    QFile f(input);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("recording");
    f.close();
    // Writes its arguments, one a line, and what it read from stdin, into the output file.
    const QString stub = writeStub(dir.path(), "ffmpeg-args",
                                   "for a in \"$@\"; do echo \"$a\"; done > \"$3\"; cat >> \"$3\"; echo end >> \"$3\"");
    const Mp4ConversionResult r = convertRecordingToMp4(input, stub, 20000);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.inputRemoved);
    EXPECT_FALSE(QFile::exists(input));
    QFile out(r.output);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    // "end" follows the output path directly, so cat read nothing. It also reached the end of its
    // input at once; with an input left open it would have waited and the script would not have
    // finished.
    EXPECT_EQ(QString::fromUtf8(out.readAll()), "-i\n" + input + "\n" + r.output + "\nend\n");
}

TEST(Mp4Conversion, ExistingOutputDoesNotHangFfmpeg) {
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty()) GTEST_SKIP() << "ffmpeg not installed (scripts/setup.sh)";
    QTemporaryDir dir;
    const QString input = dir.filePath("rec.mp4");
    {
        videoWriter writer("rec.mp4", dir.path());
        writer.sources.captions = [] { return QStringList(); };
        ASSERT_TRUE(writer.setSize(ViewFrameRecorder::kWidth, ViewFrameRecorder::kHeight, true));
        // A real film is needed here, so that ffmpeg gets as far as the question whether to
        // overwrite the output.
        for (int i = 0; i < 3; ++i) {
            QImage frame = greyFrame(30 * i);
            writer.writeFrame(frame);
        }
    }
    QFile existing(shortFilmPath(input));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("older film");
    existing.close();
    const Mp4ConversionResult r = convertRecordingToMp4(input, ffmpegProgram(), 60000);
    EXPECT_TRUE(r.finished) << "ffmpeg waited for an answer on its input";
    // With no input to answer from, ffmpeg gives up instead of overwriting. That counts as a
    // failure, so the recording must be kept.
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(QFile::exists(input));
}

// A turning head drawn frame by frame, recorded and converted.
class HeadRecording : public RenderFixture {
protected:
    void SetUp() override {
        // Set before the base SetUp runs, so that the fixture is prepared with the recorder's
        // frame size and the frames fit the writer.
        W = ViewFrameRecorder::kWidth;
        H = ViewFrameRecorder::kHeight;
        RenderFixture::SetUp();
    }
};

TEST_F(HeadRecording, FortyEightFramesOfTheTurningHeadBecomeAShortFilm) {
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty() || QStandardPaths::findExecutable("ffprobe").isEmpty())
        GTEST_SKIP() << "ffmpeg/ffprobe not installed (scripts/setup.sh)";
    QTemporaryDir model, movies;
    QString error;
    // The coarse head: every frame of the film draws it in software.
    ASSERT_TRUE(writeExampleModel(model.path(), &error, jawfix::smallExampleHeadParams())) << error.toStdString();
    MeshOperationCls head;
    ASSERT_TRUE(head.loadDtStream(model.filePath("example.kiq").toLocal8Bit().toStdString()));
    head.texture = QImage(model.filePath("example.jpg"));
    head.setViewMode(1);
    // The fixture keeps a bare pointer to this local head; it is cleared again below, before the
    // head goes out of scope.
    current = &head;
    loadToGpu(head);
    head.autoRotate = 1;
    head.transitionPending = 1;

    // A fixed time, so that the names of the recording and the film are known: 20210301090503.mp4
    // and 20210301090503_Short.mp4.
    const QDateTime start(QDate(2021, 3, 1), QTime(9, 5, 3));
    const std::string name = start.toString("yyyyMMddhhmmss").toStdString() + ".mp4";
    std::string path;
    {
        videoWriter writer(name, movies.path());
        writer.sources.mosaicOn = [] { return false; };
        writer.sources.watermarkOn = [] { return false; };
        writer.sources.captions = [] { return QStringList{"1\n客户\n20210301090503\n\nP1"}; };
        // The view draws at the film's rate: one written frame per drawn frame.
        int drawn = 0;
        // The clock moves on by one frame with each reading, so it must be read once per written
        // frame. The count of 48 below would show a second reading.
        writer.sources.nowSeconds = [&drawn] { return drawn++ / videoWriter::kFps; };
        ASSERT_TRUE(writer.setSize(W, H, true));
        path = writer.recordingPath();
        QImage first, last;
        for (int i = 0; i < 48; ++i) {
            // The view shows framebuffer row 0 at its top: the frame as read is upright.
            QImage frame = drawFrame();
            // Copied before writeFrame, so the two pictures compared are the drawings without
            // captions.
            if (i == 0) first = frame.copy();
            if (i == 47) last = frame.copy();
            writer.writeFrame(frame);
        }
        EXPECT_EQ(writer.framesWritten(), 48);
        EXPECT_NE(first, last) << "the head did not turn";
        last.save(testsupport::artifactsDir() + "/video-head-last-frame.png");
    }
    meshRender::releaseModelBuffers(head);
    current = nullptr;

    const QString recording = QString::fromLocal8Bit(path.c_str());
    EXPECT_EQ(QFileInfo(recording).fileName(), "20210301090503.mp4");
    const testsupport::VideoProbe raw = probeVideo(recording);
    EXPECT_EQ(raw.frames, 48);

    avi2mp4Thread job(path);
    job.start();
    // result() is read only once the thread has ended, hence the fatal check on the wait.
    ASSERT_TRUE(job.wait(120000)) << "conversion did not end";
    const Mp4ConversionResult r = job.result();
    ASSERT_TRUE(r.ok()) << "exit " << r.exitCode;
    EXPECT_EQ(QFileInfo(r.output).fileName(), "20210301090503_Short.mp4");
    EXPECT_TRUE(r.inputRemoved);
    EXPECT_FALSE(QFile::exists(recording));
    const testsupport::VideoProbe film = probeVideo(r.output);
    EXPECT_EQ(film.width, 1540);
    EXPECT_EQ(film.height, 960);
    EXPECT_EQ(film.frames, 48);
    // QFile::copy does not overwrite, so the film of an earlier run has to be removed first.
    QFile::remove(testsupport::artifactsDir() + "/video-head_Short.mp4");
    QFile::copy(r.output, testsupport::artifactsDir() + "/video-head_Short.mp4");
}
