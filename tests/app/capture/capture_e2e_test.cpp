// Captures, snapshots and a screen recording, end to end: the installed program on its own
// X server with a temporary home (Pictures, Movies, Desktop), driven by key and mouse. The
// screenshots go to build/test-artifacts/capture-*.png, the converted film to
// build/test-artifacts/recording_Short.mp4.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>

#include <gtest/gtest.h>

#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;

namespace {

// The path a log line "<text><path>" names, written after `from`; empty when none within the limit.
QString waitForPath(Program& program, const QString& text, int from, int limitMs) {
    QString path;
    program.waitFor([&](const QString& out) {
        const int at = out.indexOf(text, from);
        if (at < 0) return false;
        const int end = out.indexOf('\n', at);
        if (end < 0) return false;
        path = out.mid(at + text.size(), end - at - text.size()).trimmed();
        return true;
    }, limitMs);
    return path;
}

// Screen positions of the controls (the window covers the 1920 x 1080 screen): the
// snapshot button at the view's top left, the capture-and-film button at the right end of
// the bottom bar (44 high, above the 28-pixel status line), and the panel's buttons
// (240 wide, 12 from the right and above the bar; title line, then 40 pixels a button).
const QPoint kSnapshotButton(40, 26);
const QPoint kCaptureFilmButton(1920 - 12 - 40, 1080 - 28 - 22);
QPoint panelButton(int index) { return QPoint(1920 - 12 - 120, 1080 - 28 - 44 - 12 - 12 - 16 - 40 * (4 - index)); }

void click(const Screen& screen, QPoint at) {
    screen.xdo({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
    screen.xdo({"click", "1"});
}

int probeFrames(const QString& file, QSize* size) {
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                        "stream=width,height,nb_read_frames", "-of", "default=noprint_wrappers=1", file});
    p.waitForFinished(60000);
    int frames = 0;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
        const QStringList kv = line.trimmed().split('=');
        if (kv.size() != 2) continue;
        if (kv[0] == "width") size->setWidth(kv[1].toInt());
        if (kv[0] == "height") size->setHeight(kv[1].toInt());
        if (kv[0] == "nb_read_frames") frames = kv[1].toInt();
    }
    return frames;
}

}  // namespace

TEST(CaptureEndToEnd, KeyPSnapshotButtonAndRecording) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    if (QStandardPaths::findExecutable("ffprobe").isEmpty()) GTEST_SKIP() << "needs ffmpeg (scripts/setup.sh)";
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    const QString home = program.folder() + "/home";
    QDir().mkpath(home);
    program.setEnv("HOME", home);
    program.setEnv("XDG_CONFIG_HOME", home + "/.config");
    {
        QSettings app(program.folder() + "/settings/RZN.ini", QSettings::IniFormat);
        app.setValue("snapshot", true);
        app.sync();
    }
    ASSERT_TRUE(program.start({}));
    ASSERT_TRUE(program.waitForText("Open Model Success!", 60000)) << program.output().toStdString();
    const QString window = screen.windowId("ORVEX");
    ASSERT_FALSE(window.isEmpty());
    screen.xdo({"windowfocus", "--sync", window});

    // ---- key P: the high-resolution capture into Pictures/orvex, then the saved message.
    int from = program.output().size();
    screen.xdo({"key", "p"});
    const QString capture = waitForPath(program, "capture written: ", from, 60000);
    ASSERT_FALSE(capture.isEmpty()) << program.output().mid(from).toStdString();
    EXPECT_EQ(QFileInfo(capture).absolutePath(), QDir(home + "/Pictures/orvex").absolutePath());
    EXPECT_EQ(QImageReader(capture).size(), QSize(4096, 2160));
    screen.screenshot("capture-saved-message.png");
    QFile::remove(testsupport::artifactsDir() + "/capture-key-p.png");
    QFile::copy(capture, testsupport::artifactsDir() + "/capture-key-p.png");

    // ---- the snapshot button writes Desktop/Snapshot/image_*.png.
    from = program.output().size();
    click(screen, kSnapshotButton);
    const QString snapshot = waitForPath(program, "snapshot written: ", from, 30000);
    ASSERT_FALSE(snapshot.isEmpty()) << program.output().mid(from).toStdString();
    EXPECT_EQ(QFileInfo(snapshot).absolutePath(), QDir(home + "/Desktop/Snapshot").absolutePath());
    EXPECT_TRUE(QFileInfo(snapshot).fileName().startsWith("image_"));
    EXPECT_FALSE(QImageReader(snapshot).size().isEmpty());

    // ---- the capture-and-film panel: record for 8 seconds, stop, converted film.
    click(screen, kCaptureFilmButton);
    from = program.output().size();
    QElapsedTimer shown;
    shown.start();
    screen.screenshot("capture-panel.png");
    click(screen, panelButton(1));
    const QString recording = waitForPath(program, "recording started: ", from, 20000);
    ASSERT_FALSE(recording.isEmpty()) << "no recording started; see capture-panel.png\n"
                                      << program.output().mid(from).toStdString();
    EXPECT_EQ(QFileInfo(recording).absolutePath(), QDir(home + "/Movies/orvex").absolutePath());
    screen.screenshot("capture-recording.png");
    // The film's length: eight seconds of the view (the program records meanwhile).
    QElapsedTimer recordingTime;
    recordingTime.start();
    while (recordingTime.elapsed() < 8000) QThread::msleep(100);
    from = program.output().size();
    click(screen, panelButton(1));
    ASSERT_TRUE(program.waitForText("f.remove():\t1", 180000, from)) << program.output().mid(from).toStdString();
    screen.screenshot("capture-film-saved.png");
    const QString film = recording.left(recording.indexOf(".mp4")) + "_Short.mp4";
    EXPECT_FALSE(QFile::exists(recording));
    ASSERT_TRUE(QFile::exists(film));
    QSize size;
    const int frames = probeFrames(film, &size);
    EXPECT_EQ(size, QSize(1540, 960));
    EXPECT_GT(frames, 24) << "at least a second of film";
    QFile::remove(testsupport::artifactsDir() + "/recording_Short.mp4");
    EXPECT_TRUE(QFile::copy(film, testsupport::artifactsDir() + "/recording_Short.mp4"));
    EXPECT_TRUE(program.running());
}
