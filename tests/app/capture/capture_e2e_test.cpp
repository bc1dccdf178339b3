// Captures, snapshots and a screen recording, end to end: the installed program on its own
// X server with a temporary home (Pictures, Movies (here "Videos"), Desktop), driven by key
// and mouse. The screenshots go to build/test-artifacts/capture-*.png, the converted film to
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

#include <cstdlib>

#include "support/artifactkeys.h"
#include "support/pagecontrols.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;
using namespace programdriver::toolframe;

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

// Screen positions of the controls (the window covers the 1920 x 1080 screen; MainView3D,
// ToolFrame and toolViews/0-3.qml fix them): the snapshot button at the view's top right
// below the 56-pixel title bar; the category buttons (96 x 72 from y 64) and the tool
// buttons (x 96..320, 48 high every 52 pixels from y 108) of the left frame; the tool
// panel right of the tool list (x 320..680) below its 44-pixel header, its buttons 32 high
// every 40 pixels from y 12.
const QPoint kSnapshotButton(1920 - 100 - 32, kTitleHeight + 10 + 16);

// The entries of the last log line starting with `head` after `from` (space separated).
QStringList loggedList(Program& program, const QString& head, int from) {
    QStringList items;
    program.waitFor([&](const QString& out) {
        const int at = out.indexOf(head, from);
        const int end = at < 0 ? -1 : out.indexOf('\n', at);
        if (end < 0) return false;
        items = out.mid(at + head.size(), end - at - head.size()).split(' ', Qt::SkipEmptyParts);
        return true;
    }, kWaitLimitMs);
    return items;
}

// Takes screenshots (saved as `name`) until `area` differs clearly from `before`, at most
// `limitMs`.
bool waitForChange(const Screen& screen, const QImage& before, const QString& name, QRect area, double atLeast,
                   int limitMs = 8000) {
    QElapsedTimer t;
    t.start();
    QImage shot;
    while (t.elapsed() < limitMs) {
        shot = screen.grab();
        if (!shot.isNull() && shot.size() == before.size()) {
            double sum = 0;
            int n = 0;
            for (int y = area.top(); y <= area.bottom(); y += 2)
                for (int x = area.left(); x <= area.right(); x += 2, ++n)
                    sum += std::abs(qGray(shot.pixel(x, y)) - qGray(before.pixel(x, y)));
            if (sum / n > atLeast) {
                Screen::keep(shot, name);  // the last shot only
                return true;
            }
        }
        QThread::msleep(100);  // between shots only; the loop ends on the condition
    }
    Screen::keep(shot, name);
    return false;
}

// A screenshot once the view shows the head (its centre is lit), at most `limitMs`.
QImage shownHead(const Screen& screen, const QString& name, int limitMs = kWaitLimitMs) {
    QElapsedTimer t;
    t.start();
    QImage shot;
    do {
        shot = screen.grab();
        if (!shot.isNull() && shot.width() > 960 && qGray(shot.pixel(960, 540)) > 60) break;
        QThread::msleep(100);  // between shots only; the loop ends on the condition
    } while (t.elapsed() < limitMs);
    Screen::keep(shot, name);  // the last shot only: saving each one costs more than taking it
    return shot;
}

// The message over the view centre: the window logs it when it shows it; then a
// screenshot while it is still shown (1500 ms; a slow screenshot may miss it).
::testing::AssertionResult waitForAlert(const Screen& screen, Program& program, const QImage& before,
                                        const QString& text, int from, const QString& name) {
    if (!program.waitForText("alert shown: " + text, kWaitLimitMs, from))
        return ::testing::AssertionFailure() << "no message \"" << text.toStdString() << "\" shown";
    waitForChange(screen, before, name, QRect(860, 520, 200, 40), 40.0, 1500);
    return ::testing::AssertionSuccess();
}

// Gives the program a home folder inside its own folder (its Pictures, Videos and Desktop
// stay out of the tester's home); before start. Returns the home's path.
QString privateHome(Program& program) {
    const QString home = program.folder() + "/home";
    QDir().mkpath(home);
    program.setEnv("HOME", home);
    program.setEnv("XDG_CONFIG_HOME", home + "/.config");
    return home;
}

}  // namespace

TEST(CaptureEndToEnd, KeyPSnapshotButtonAndRecording) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    if (QStandardPaths::findExecutable("ffprobe").isEmpty()) GTEST_SKIP() << "needs ffmpeg (scripts/setup.sh)";
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    const QString home = privateHome(program);
    {
        QSettings app(program.folder() + "/settings/RZN.ini", QSettings::IniFormat);
        app.setValue("snapshot", true);
        app.sync();
    }
    ASSERT_TRUE(program.start({}));
    ASSERT_TRUE(program.waitForText("Open Model Success!", kOpenLimitMs)) << program.output().toStdString();
    const QString window = screen.windowId("ORVEX");
    ASSERT_FALSE(window.isEmpty());
    screen.xdo({"windowfocus", "--sync", window});

    // ---- key P: the high-resolution capture into Pictures/orvex, then the saved message.
    const QImage before = shownHead(screen, "capture-before.png");
    ASSERT_GT(qGray(before.pixel(960, 540)), 60) << "the head is not shown";
    int from = program.output().size();
    screen.xdo({"key", "p"});
    const QString capture = waitForPath(program, "capture written: ", from, 60000);
    ASSERT_FALSE(capture.isEmpty()) << program.output().mid(from).toStdString();
    EXPECT_EQ(QFileInfo(capture).absolutePath(), QDir(home + "/Pictures/orvex").absolutePath());
    EXPECT_EQ(QImageReader(capture).size(), QSize(4096, 2160));
    EXPECT_TRUE(waitForAlert(screen, program, before, QString::fromUtf8("图片已保存到系统图片目录"), from,
                             "capture-saved-message.png"));
    QFile::remove(testsupport::artifactsDir() + "/capture-key-p.png");
    QFile::copy(capture, testsupport::artifactsDir() + "/capture-key-p.png");

    // ---- the snapshot button writes Desktop/Snapshot/image_*.png.
    // A repeated click writes one more snapshot; the first one written is checked.
    ASSERT_TRUE(clickUntil(screen, program, kSnapshotButton, "snapshot written: ", 20000, 3, &from));
    const QString snapshot = waitForPath(program, "snapshot written: ", from, kWaitLimitMs);
    ASSERT_FALSE(snapshot.isEmpty()) << program.output().mid(from).toStdString();
    EXPECT_EQ(QFileInfo(snapshot).absolutePath(), QDir(home + "/Desktop/Snapshot").absolutePath());
    EXPECT_TRUE(QFileInfo(snapshot).fileName().startsWith("image_"));
    EXPECT_FALSE(QImageReader(snapshot).size().isEmpty());

    // ---- the capture-and-film panel: record for 8 seconds, stop, converted film.
    // The tool "截图录屏" (view 0-3) of the basic tools.
    const QStringList categories = loggedList(program, "tool categories: ", 0);
    const int basic = categories.indexOf(QString::fromUtf8("基础工具"));
    ASSERT_GE(basic, 0) << categories.join(' ').toStdString();
    from = program.output().size();
    QStringList tools = openToolList(screen, program, categoryButton(basic), QString::fromUtf8("基础工具"));
    for (QString& t : tools) t.remove('!');
    const int tool = tools.indexOf("0-3");
    ASSERT_GE(tool, 0) << tools.join(' ').toStdString();
    const QImage noPanel = screen.screenshot("capture-before-panel.png");
    ASSERT_TRUE(clickUntil(screen, program, toolButton(tool), "tool panel opened: 0-3"));
    ASSERT_TRUE(waitForChange(screen, noPanel, "capture-panel.png", QRect(340, 110, 320, 200), 8.0)) << "no panel";
    from = program.output().size();
    click(screen, controlCentre(program, "recordButton"));
    const QString recording = waitForPath(program, "recording started: ", from, kWaitLimitMs);
    ASSERT_FALSE(recording.isEmpty()) << "no recording started; see capture-panel.png\n"
                                      << program.output().mid(from).toStdString();
    EXPECT_EQ(QFileInfo(recording).absolutePath(), QDir(home + "/Videos/orvex").absolutePath());
    // The film's length: eight seconds of the view (the program records meanwhile).
    QElapsedTimer recordingTime;
    recordingTime.start();
    // Not a wait for the program: the test decides how long the film is.
    while (recordingTime.elapsed() < 8000) QThread::msleep(100);
    from = program.output().size();
    const QImage recordingShown = screen.screenshot("capture-recording.png");
    click(screen, controlCentre(program, "recordButton"));
    EXPECT_TRUE(waitForAlert(screen, program, recordingShown, QString::fromUtf8("视频已经保存到系统视频目录"), from,
                             "capture-film-saved.png"));
    ASSERT_TRUE(program.waitForText("f.remove():\t1", 180000, from)) << program.output().mid(from).toStdString();
    const QString film = recording.left(recording.indexOf(".mp4")) + "_Short.mp4";
    EXPECT_FALSE(QFile::exists(recording));
    ASSERT_TRUE(QFile::exists(film));
    const testsupport::VideoProbe probed = testsupport::probeVideo(film);
    EXPECT_EQ(QSize(probed.width, probed.height), QSize(1540, 960));
    EXPECT_GT(probed.frames, 24) << "at least a second of film";
    QFile::remove(testsupport::artifactsDir() + "/recording_Short.mp4");
    EXPECT_TRUE(QFile::copy(film, testsupport::artifactsDir() + "/recording_Short.mp4"));
    // The folders made for the pictures, the snapshot and the film (named after the client)
    // are the user's only.
    EXPECT_EQ(notOwnerOnly({home + "/Pictures", home + "/Pictures/orvex", home + "/Desktop/Snapshot", home + "/Videos",
                            home + "/Videos/orvex"}),
              QStringList());
    EXPECT_TRUE(program.running());
}

// A recording outlives its panel: closed and opened again while the film runs, the panel
// shows 停止录屏, and one press stops it: one film, no second recording started.
TEST(CaptureEndToEnd, ReopenedPanelStopsTheRunningRecording) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    if (QStandardPaths::findExecutable("ffprobe").isEmpty()) GTEST_SKIP() << "needs ffmpeg (scripts/setup.sh)";
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    const QString home = privateHome(program);
    ASSERT_TRUE(program.start({}));
    ASSERT_TRUE(program.waitForText("Open Model Success!", kOpenLimitMs)) << program.output().toStdString();
    ASSERT_FALSE(screen.windowId("ORVEX").isEmpty());
    shownHead(screen, "capture-reopen-before.png");
    ASSERT_TRUE(openToolPanel(screen, program, "0-3"));
    int from = program.mark();
    ASSERT_TRUE(program.waitForLine("recording panel: " + QString::fromUtf8("录屏"), 0));
    ASSERT_TRUE(clickControlUntil(screen, program, "recordButton", "recording started: ", 20000, 1, &from));
    const QString recording = waitForPath(program, "recording started: ", from, kWaitLimitMs);
    ASSERT_FALSE(recording.isEmpty());

    // Closed and opened again: the panel reads the running recording.
    ASSERT_TRUE(clickControlUntil(screen, program, "panelCloseButton", "tool panel closed: 0-3", 12000, 5, &from));
    from = program.mark();
    ASSERT_TRUE(openToolPanel(screen, program, "0-3"));
    const bool reopenedState = bool(program.waitForLine("recording panel: " + QString::fromUtf8("停止录屏"), from));
    EXPECT_TRUE(reopenedState) << program.tail().toStdString();
    screen.screenshot("capture-reopened-recording.png");

    // One press: stopped and converted, no new recording.
    from = program.mark();
    const QImage shown = screen.screenshot("capture-reopened-before-stop.png");
    click(screen, controlCentre(program, "recordButton"));
    EXPECT_TRUE(waitForAlert(screen, program, shown, QString::fromUtf8("视频已经保存到系统视频目录"), from,
                             "capture-reopened-stopped.png"));
    ASSERT_TRUE(program.waitForText("f.remove():\t1", 180000, from)) << program.output().mid(from).toStdString();
    EXPECT_EQ(program.output().indexOf("recording started: ", from), -1) << "a second recording was started";
    const QStringList films = QDir(QFileInfo(recording).absolutePath()).entryList({"*.mp4"}, QDir::Files);
    EXPECT_EQ(films, QStringList{QFileInfo(recording).completeBaseName() + "_Short.mp4"});
    const bool one = films.size() == 1 && program.output().indexOf("recording started: ", from) == -1;
    EXPECT_TRUE(artifactkeys::write("controls", "recording",
                                    {{"recording_reopened_state", reopenedState && one ? "1" : "0"}}));
    EXPECT_TRUE(program.running());
}

// The turntable film shows its progress and can be cancelled: the panel comes back, the
// message is shown, and no film (whole or partial) is left in Videos/orvex.
// Screenshots: capture-film-progress.png, capture-film-cancelled.png.
TEST(CaptureEndToEnd, TurntableFilmShowsProgressAndCancels) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    const QString home = privateHome(program);
    ASSERT_TRUE(program.start({}));
    ASSERT_TRUE(program.waitForText("Open Model Success!", kOpenLimitMs)) << program.output().toStdString();
    ASSERT_TRUE(openToolPanel(screen, program, "0-3"));

    int from = program.mark();
    ASSERT_TRUE(clickControlUntil(screen, program, "autoFilmButton", "recording started: ", 8000, 5, &from));
    const QString recording = waitForPath(program, "recording started: ", from, kWaitLimitMs);
    ASSERT_FALSE(recording.isEmpty());
    // The film turns the model: the progress bar and its share are shown meanwhile.
    // The bar's start fills (#3d8fd9) once the swing has begun: its second column, lit from
    // about 1.6 degrees on (every frame of the film is drawn and encoded at full size).
    const QPoint bar = controlRect(program, "filmProgressBar").topLeft() + QPoint(1, 4);
    QImage progress;
    QElapsedTimer shown;
    shown.start();
    bool filled = false;
    // The film's first frames are read back and encoded at full size: on a loaded machine
    // the instrumented build takes as long for them as for opening a scan.
    while (!filled && shown.elapsed() < kOpenLimitMs) {
        progress = screen.grab();
        const QColor c = progress.isNull() ? QColor() : progress.pixelColor(bar);
        filled = std::abs(c.red() - 0x3d) < 12 && std::abs(c.green() - 0x8f) < 12 && std::abs(c.blue() - 0xd9) < 12;
        if (!filled) QThread::msleep(100);  // between shots only; the loop ends on the condition
    }
    // The last shot only: saving each one would take the CPU the film's frames need.
    Screen::keep(progress, "capture-film-progress.png");
    EXPECT_TRUE(filled) << "no progress under the buttons";

    from = program.mark();
    const bool cancelled = clickControlUntil(screen, program, "cancelFilmButton", "turntable film cancelled", 8000, 5, &from);
    screen.screenshot("capture-film-cancel-click.png");
    ASSERT_TRUE(cancelled) << program.tail().toStdString();
    EXPECT_FALSE(QFile::exists(recording)) << recording.toStdString();
    EXPECT_TRUE(program.waitForText(QString::fromUtf8("alert shown: 视频录制已取消"), kWaitLimitMs, from));
    EXPECT_TRUE(QDir(home + "/Videos/orvex").entryList(QDir::Files).isEmpty())
        << QDir(home + "/Videos/orvex").entryList(QDir::Files).join(", ").toStdString();
    ASSERT_TRUE(program.waitForSettled(from));
    screen.screenshot("capture-film-cancelled.png");
    // The panel works again: a picture can be taken.
    from = program.mark();
    EXPECT_TRUE(clickControlUntil(screen, program, "captureButton", "capture written: ", 20000, 3, &from));
    EXPECT_FALSE(program.output().contains("cur_file:")) << "a cancelled film is not converted";

    // Closing the program while the film runs: the exit question says that the film is not
    // kept, and no raw film is left behind. Screenshot: capture-film-exit-question.png.
    from = program.mark();
    ASSERT_TRUE(clickControlUntil(screen, program, "autoFilmButton", "recording started: ", 8000, 5, &from));
    const QString second = waitForPath(program, "recording started: ", from, kWaitLimitMs);
    ASSERT_FALSE(second.isEmpty());
    from = program.mark();
    const QImage beforeQuestion = screen.grab();
    const QString question = QString::fromUtf8("message box: 正在录制视频，退出将不保存该视频。确定退出程序吗?");
    ASSERT_TRUE(clickControlUntil(screen, program, "closeButton", question, 8000, 5, &from)) << program.tail().toStdString();
    // The question over the dimmed window (the tool list darkens).
    EXPECT_TRUE(screen.waitForScreen("capture-film-exit-question.png",
                                     areaDiffersFrom(beforeQuestion, "the window before the question",
                                                     QRect(100, 120, 200, 400), 5.0),
                                     nullptr, kWaitLimitMs, false));
    const QString window = screen.windowId("ORVEX");
    QElapsedTimer ending;
    ending.start();
    // A key that comes before the question takes input is lost: pressed again every 3 s.
    while (program.running() && ending.elapsed() < kWaitLimitMs) {
        screen.xdo({"windowfocus", "--sync", window});
        screen.xdo({"key", "Return"});
        program.waitFor([](const QString&) { return false; }, 3000);
    }
    EXPECT_FALSE(program.running()) << "the program did not end";
    EXPECT_TRUE(program.output().contains("the program ends during a recording: the film is not kept"))
        << program.tail().toStdString();
    EXPECT_FALSE(QFile::exists(second)) << second.toStdString();
    EXPECT_TRUE(QDir(home + "/Videos/orvex").entryList(QDir::Files).isEmpty())
        << QDir(home + "/Videos/orvex").entryList(QDir::Files).join(", ").toStdString();
}
