// The capture and recording invokables of the view facade without a view: start and stop
// of recordings through the recorder hand-off, their conversion, the clean-up of old files
// and the folder openers. The home folder is a temporary one, so Pictures and Movies are.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <easylogging++.h>

#include "core/system/outputfolders.h"
#include "app/scan/commonbackends.h"
#include "app/wiring/viewcontrol.h"
#include "capturetestutil.h"
#include "support/testsupport.h"
#include "core/video/videowriter.h"

using capturetest::TemporaryHome;
using capturetest::waitForConversions;

namespace {

// The view's recorder slot as the facade sees it.
struct FakeView {
    // Null means that nothing is being recorded. The tests compare this slot with
    // isVideoRecording(), so the two must change together.
    std::unique_ptr<ViewFrameRecorder> recorder;
    // When set, installRecorder returns false and the recorder passed in is destroyed with the
    // parameter, never reaching the slot.
    bool refuse = false;
    // Counts accepted hand-offs; a refused one returns before the increment.
    int installs = 0;
};

// Runs a real facade on substituted services: clock, recorder slot and, per test, ffmpeg, free
// space and URL opener. The service lambdas capture the fixture or test locals by reference, so a
// conversion still running at the end of a test could reach dead objects; tests that start one
// therefore wait for it.
class CaptureFacade : public ::testing::Test {
protected:
    void SetUp() override {
        facade = std::make_unique<backends>();
        CaptureServices& s = facade->captureServices();
        // Reads the member at each call, so a test moves the facade's time by assigning to now.
        s.now = [this] { return now; };
        s.installRecorder = [this](std::unique_ptr<ViewFrameRecorder> r) {
            if (view.refuse) return false;
            ++view.installs;
            view.recorder = std::move(r);
            return true;
        };
        // Moving out of the slot leaves it null, which is how the tests see that the facade has
        // taken the recorder back.
        s.takeRecorder = [this] { return std::move(view.recorder); };
    }
    // Frames as the view would hand them over.
    void feedFrames(int n) {
        // A fatal assertion in a helper leaves just the helper; the calling test carries on.
        ASSERT_NE(view.recorder, nullptr);
        QImage frame(ViewFrameRecorder::kWidth, ViewFrameRecorder::kHeight, QImage::Format_ARGB32);
        for (int i = 0; i < n; ++i) {
            // Each frame gets another colour. The channels stay within 0 to 255 up to i = 51,
            // where red is 255 and blue 47, so n may be at most 52.
            frame.fill(QColor(5 * i, 100, 200 - 3 * i));
            view.recorder->writeFrame(frame);
        }
    }
    // Ends in a slash, so file names are appended directly.
    QString movies() const { return TemporaryHome::movies() + "/orvex/"; }

    // Declared before the facade so that HOME already points to the temporary folder when the
    // facade is built, and is restored after the facade is gone.
    TemporaryHome home;
    std::unique_ptr<backends> facade;
    FakeView view;
    // Recording names come from this time: 2021-03-01 09:05:03 gives 20210301090503.mp4.
    QDateTime now{QDate(2021, 3, 1), QTime(9, 5, 3)};
};

}  // namespace

TEST_F(CaptureFacade, FoldersAreTheSameForEveryUser) {
    EXPECT_EQ(recordingMoviesFolder(), movies());
    EXPECT_EQ(capturePicturesFolder(), home.path() + "/Pictures/orvex/");
    std::vector<QUrl> opened;
    facade->captureServices().openUrl = [&](const QUrl& url) {
        opened.push_back(url);
        return true;
    };
    facade->openPicturesLocationFolder();
    facade->openMoviesLocationFolder();
    ASSERT_EQ(opened.size(), 2u);
    // Both sides go through QDir because absolutePath() drops a trailing slash, which would
    // otherwise make equal folders differ.
    EXPECT_EQ(QDir(opened[0].toLocalFile()).absolutePath(), QDir(home.path() + "/Pictures/orvex").absolutePath());
    EXPECT_EQ(QDir(opened[1].toLocalFile()).absolutePath(), QDir(movies()).absolutePath());
    // The test does not create this folder itself, so it must have come from the calls above.
    EXPECT_TRUE(QFileInfo(movies()).isDir());
}

// The steps share one facade, so each starts from the state the previous one left and their order
// matters. In the band the call returns the value of the last start or stop: 2.5 after the start,
// -1.0 after the stop.
TEST_F(CaptureFacade, RecordingTimesAndTheBandInBetween) {
    struct Step {
        double arg;
        double returned;
        bool recording;
    };
    const Step steps[] = {
        {0.005, 0.0, false},  // nothing yet
        {0.0, 0.0, false},    // a stop without a recording does nothing
        {2.5, 2.5, true},     // start
        {0.005, 2.5, true},   // the band changes nothing
        {-1.0, -1.0, false},  // stop
        {0.005, -1.0, false},
    };
    testsupport::LogCapture log;
    // Exits with a failure at once, so the conversion ends quickly and needs no installed ffmpeg.
    facade->captureServices().ffmpeg = [] { return QString("/bin/false"); };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.arg);
        EXPECT_EQ(facade->videoRecorde(s.arg), s.returned);
        EXPECT_EQ(facade->isVideoRecording(), s.recording);
        EXPECT_EQ(view.recorder != nullptr, s.recording);
    }
    // Of the six steps just the -1.0 one stops a running recording, hence one conversion.
    EXPECT_TRUE(waitForConversions(log, 1));
}

TEST_F(CaptureFacade, StoppedRecordingIsConvertedAndRemoved) {
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty()) GTEST_SKIP() << "ffmpeg not installed (scripts/setup.sh)";
    ASSERT_EQ(facade->videoRecorde(1.0), 1.0);
    const QString recording = movies() + "20210301090503.mp4";
    EXPECT_EQ(QString::fromLocal8Bit(facade->recordingPath().c_str()), recording);
    feedFrames(12);
    EXPECT_EQ(facade->videoRecorde(0.0), 0.0);
    const QString film = movies() + "20210301090503_Short.mp4";
    // The recording disappears after the conversion, so its absence is the signal that the film
    // can be checked.
    ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return !QFile::exists(recording); }, 60000))
        << "the recording was not converted and removed";
    // QFileInfo reports size 0 for a missing file, so this covers both a missing and an empty
    // film.
    EXPECT_GT(QFileInfo(film).size(), 0);
}

TEST_F(CaptureFacade, FailedConversionKeepsTheRecording) {
    QTemporaryDir stubs;
    const QString stub = stubs.filePath("ffmpeg");
    QFile f(stub);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\necho failing >&2\nexit 1\n");
    // The script must be flushed and closed before it is run; Linux refuses to execute a file that
    // is open for writing.
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    facade->captureServices().ffmpeg = [&] { return stub; };
    testsupport::LogCapture log;
    facade->videoRecorde(1.0);
    feedFrames(3);
    facade->videoRecorde(0.0);
    // The logged 0 is the result of the removal step, and waiting for it also keeps the stub's
    // folder alive until the job has used it.
    ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return log.contains("f.remove():\t0"); }, 30000));
    EXPECT_TRUE(QFile::exists(movies() + "20210301090503.mp4"));
}

TEST_F(CaptureFacade, StartWhileRecordingStopsAndConvertsTheRunningOne) {
    testsupport::LogCapture log;
    facade->captureServices().ffmpeg = [] { return QString("/bin/false"); };
    facade->videoRecorde(1.0);
    feedFrames(2);
    // Ten seconds later the second recording gets its own name, ending in 090513 instead of
    // 090503.
    now = now.addSecs(10);
    EXPECT_EQ(facade->videoRecorde(3.0), 3.0);
    EXPECT_EQ(view.installs, 2);
    EXPECT_EQ(QString::fromLocal8Bit(facade->recordingPath().c_str()), movies() + "20210301090513.mp4");
    ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return log.contains("cur_file:\t" + movies() + "20210301090503.mp4"); },
                                             30000))
        << "the first recording was not handed to the conversion";
    facade->videoRecorde(0.0);
    // One conversion comes from the restart and one from the final stop.
    EXPECT_TRUE(waitForConversions(log, 2));
}

TEST_F(CaptureFacade, RefusedHandOffStartsNoRecording) {
    view.refuse = true;
    EXPECT_EQ(facade->videoRecorde(1.0), 0.0);
    EXPECT_FALSE(facade->isVideoRecording());
    EXPECT_FALSE(QFile::exists(movies() + "20210301090503.mp4"));
}

TEST_F(CaptureFacade, CleanupStartsOnlyWhenTheDiskIsNearlyFull) {
    QDir().mkpath(movies());
    QDir().mkpath(home.path() + "/Pictures/orvex");
    const QString old = movies() + "20200101000000_Short.mp4";
    const QString fresh = movies() + "20210301090503_Short.mp4";
    for (const QString& p : {old, fresh}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("film");
    }
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The age is counted from the real clock, not from the fixture's now. setFileTime needs an
        // open file, and ReadWrite keeps its content.
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-40), QFileDevice::FileModificationTime));
    }
    std::vector<QString> asked;
    float free = 50.0f;
    facade->captureServices().freeSpaceGB = [&](const QString& folder) {
        asked.push_back(folder);
        return free;
    };
    EXPECT_EQ(facade->deleteOldMoviesandPic(), 0);
    // Checked before the second call, because asked keeps growing.
    EXPECT_EQ(asked, (std::vector<QString>{movies(), home.path() + "/Pictures/orvex/"}));
    EXPECT_TRUE(QFile::exists(old));
    free = 9.5f;
    // Just one old file exists, so the 2 is not a count of deleted files.
    EXPECT_EQ(facade->deleteOldMoviesandPic(), 2);
    // The removal may finish after the call returns, so events are pumped until the file is gone.
    ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return !QFile::exists(old); }, 10000)) << "old film not removed";
    EXPECT_TRUE(QFile::exists(fresh));
}

TEST(VideoCaptionsFromTheHub, WithoutASecondModelOnlyCaptionOne) {
    const VideoCaptionInput in = videoCaptionInputFromHub();
    EXPECT_FALSE(in.hasSecond);
    EXPECT_EQ(videoCaptionTexts(in).size(), 1);
}

// A capture made and dropped while another thread logs (as a conversion job does when a test
// ends right after its last line) leaves the logger whole.
TEST(LogCaptureAcrossThreads, MadeAndDroppedWhileAnotherThreadLogs) {
    std::atomic<bool> stop{false};
    std::atomic<int> logged{0};
    std::thread logger([&] {
        while (!stop) LOG(INFO) << "busy line " << ++logged;
    });
    while (logged < 10) std::this_thread::yield();  // the other thread is logging
    for (int i = 0; i < 5000; ++i) {
        testsupport::LogCapture log;
        log.lines();
    }
    // Must come before join(), or the logging loop would never end.
    stop = true;
    logger.join();
    testsupport::LogCapture log;
    LOG(INFO) << "after the churn";
    EXPECT_TRUE(log.contains("after the churn"));
}

TEST_F(CaptureFacade, CancelledTurntableFilmLeavesNoFile) {
    testsupport::LogCapture log;
    std::vector<bool> panelOn;
    QObject::connect(facade.get(), &backends::enableToolPanelInMainQML, [&](bool on) { panelOn.push_back(on); });
    facade->autoVideo(true);
    ASSERT_TRUE(facade->isVideoRecording());
    // Read before the cancel, while the recording still runs.
    const QString recording = QString::fromLocal8Bit(facade->recordingPath().c_str());
    feedFrames(12);
    ASSERT_TRUE(QFile::exists(recording) || QDir(movies()).exists());
    facade->cancelAutoVideo();
    EXPECT_FALSE(facade->isVideoRecording());
    EXPECT_EQ(view.recorder, nullptr) << "the recorder was taken from the view";
    EXPECT_FALSE(QFile::exists(recording)) << recording.toStdString();
    EXPECT_EQ(panelOn, (std::vector<bool>{false, true})) << "panel off for the film, on again after the cancel";
    // No conversion starts: nothing appears in the film folder afterwards either.
    testsupport::pumpEventsUntil([] { return false; }, 300);
    EXPECT_TRUE(QDir(movies()).entryList(QDir::Files).isEmpty()) << QDir(movies()).entryList(QDir::Files).join(", ").toStdString();
    EXPECT_TRUE(log.contains("turntable film cancelled")) << log.lines().join("\n").toStdString();
    // A second cancel (nothing running) changes nothing and removes nothing.
    facade->cancelAutoVideo();
    EXPECT_FALSE(facade->isVideoRecording());
}

TEST(TurntableProgress, ShareOfTheSwingDone) {
    struct Case {
        // The angle alone is ambiguous, since the swing passes most angles twice; the sign of step
        // tells the direction. At -45 with step -1 the travel is 90 + 135 = 225 of 360 degrees,
        // 0.625; with step 1 it is 270 + 45 = 315, 0.875. An angle of 120 counts as 90, giving
        // 0.25.
        float angle, step;
        double share;
    };
    // The swing: 0 -> +90 (rest) -> -90 (rest) -> 0, 360 degrees of travel.
    const Case cases[] = {
        {0.0f, 1.0f, 0.0},    {45.0f, 1.0f, 0.125},  {90.0f, 0.0f, 0.25},  {90.0f, -1.0f, 0.25},
        {0.0f, -1.0f, 0.5},   {-45.0f, -1.0f, 0.625}, {-90.0f, 0.0f, 0.75}, {-90.0f, 1.0f, 0.75},
        {-45.0f, 1.0f, 0.875}, {-0.5f, 1.0f, 359.5 / 360.0}, {120.0f, 1.0f, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.angle << " " << c.step);
        EXPECT_NEAR(viewcontrol::turntableProgress(c.angle, c.step), c.share, 1e-9);
    }
}
