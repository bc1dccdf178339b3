// End to end: the installed program opens a stored scan, its crash backup is written, the
// program is killed (SIGKILL), and a start with "Crash" shows that scan again
// (build/test-artifacts/crash-reopen.png); the same for a scan at a path longer than 300
// bytes (crash-long-path-reopen.png); and an edit made through a panel (a sphere morph on the
// nose of the imported head) reaches the backup and is shown after the kill
// (crash-edit-*.png).
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSettings>

#include <csignal>
#include <cstdio>
#include <sys/types.h>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "core/io/modelstream.h"
#include "support/artifactkeys.h"
#include "support/headscan.h"
#include "support/programdriver.h"
#include "support/testsupport.h"
#include "core/backup/crashrecord.h"

using namespace programdriver;

namespace {

const QString kCustomer = QStringLiteral("13800000002");
const QString kScan = QStringLiteral("A_B_C_20240301100000");

// Opens scan kScan of client kCustomer stored under `data` (the program's data folder, set
// in its settings), waits for its crash backup, kills the program and starts it with
// "Crash": the scan is shown again. Screenshots <shots>-before.png and <shots>-reopen.png.
void killAndReopen(const QString& data, const QString& shots) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    const QString dataFolder = data.isEmpty() ? program.folder() + "/data" : program.folder() + "/" + data;
    if (!data.isEmpty()) {
        QSettings app(program.folder() + "/settings/RZN.ini", QSettings::IniFormat);
        app.setValue("dataStorageDirectory", dataFolder + "/");
        app.sync();
    }
    // A stored scan of a client: the example model as the scan's files.
    const QString folder = dataFolder + "/ClientModel/" + kCustomer + "/";
    if (!data.isEmpty()) std::printf("[ crash reopen ] scan folder of %d bytes\n", int(QFile::encodeName(folder).size()));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* suffix : {".kiq", ".jpg"})
        ASSERT_TRUE(QFile::copy(installDir() + "/bin/kiq/example" + suffix, folder + kScan + suffix));

    ASSERT_TRUE(program.start({folder, kScan}));
    ASSERT_TRUE(program.waitForLine("Open Model Success!", 0, kOpenLimitMs));
    const QString window = screen.windowId("ORVEX");
    ASSERT_FALSE(window.isEmpty());
    QImage shown;
    ASSERT_TRUE(screen.waitForScreen(shots + "-before.png", allOf({viewNotBlack(100, 0.9), showsSkin(100, 0.5)}), &shown));

    // The first backup cycle (5 s) after the opening writes the copy and the record.
    const QString crash = dataFolder + "/crashedModel";
    ASSERT_TRUE(program.waitForFile(crash + "/.dat")) << program.tail().toStdString();
    std::string recFolder, recId;
    ASSERT_TRUE(readCrashRecordFile(QFile::encodeName(crash + "/.dat").toStdString(), recFolder, recId));
    EXPECT_EQ(QString::fromLocal8Bit(recId.c_str()), kScan);
    EXPECT_EQ(QString::fromLocal8Bit(recFolder.c_str()), folder);

    // kill -9: the process of the program's window.
    bool ok = false;
    const pid_t pid = static_cast<pid_t>(screen.run("xdotool", {"getwindowpid", window}).trimmed().toLongLong(&ok));
    ASSERT_TRUE(ok && pid > 1) << "no process id for the window";
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(program.waitFor([&](const QString&) { return !program.running(); }, kWaitLimitMs) || !program.running());
    EXPECT_TRUE(QFile::exists(crash + "/.dat")) << "a crash leaves the record";

    const int from = program.mark();
    ASSERT_TRUE(program.start({"Crash"}));
    ASSERT_TRUE(program.waitForLine("Open Model Success!", from, kOpenLimitMs));
    EXPECT_TRUE(program.waitForSettled(from));
    EXPECT_TRUE(screen.waitForScreen(shots + "-reopen.png", allOf({viewNotBlack(100, 0.9),
                                                                   matches(shown, "the scan before the crash", 150, 2.0)})))
        << "the scan before the crash is shown again";
    EXPECT_NE(program.output().indexOf(kScan, from), -1) << "the reopened scan is the one of the record";
}

TEST(CrashReopen, KilledProgramReopensTheScanWithCrash) { killAndReopen(QString(), "crash"); }

// A scan whose folder is longer than earlier records held (255 bytes): a data folder deep
// enough that the scan's folder is 300 bytes or more.
TEST(CrashReopen, AScanAtA300BytePathReopensToo) {
    QString deep = "data";
    for (int k = 0; k < 3; ++k) deep += "/" + QString(90, QChar('a' + k));
    ASSERT_GT(QFile::encodeName(QDir::tempPath() + "/x/" + deep + "/ClientModel/13800000002/").size(), 300);
    ASSERT_NO_FATAL_FAILURE(killAndReopen(deep, "crash-long-path"));
}

// The vertex positions of the backup's model file (empty when it cannot be read).
std::vector<glm::vec3> backupPositions(const QString& crash) {
    ModelStreamContent content;
    std::string error;
    std::vector<glm::vec3> out;
    if (!readModelStream(QFile::encodeName(crash + "/.kiq").toStdString(), content, error)) return out;
    for (const VertItem& v : content.verts) out.push_back(v.vert);
    return out;
}

// Pixels right of the panels (x from 700) whose grey level differs by more than 8, and the
// largest distance of such a pixel from `centre`; the fps label (top right) is left out.
struct ViewChange {
    int changed = 0;
    double farthest = 0.0;
};
ViewChange viewChange(const QImage& a, const QImage& b, glm::vec2 centre) {
    ViewChange c;
    if (a.isNull() || a.size() != b.size()) return {1 << 30, 1e9};
    const QRect fps(a.width() - 140, 50, 140, 50);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 700; x < a.width(); ++x) {
            if (fps.contains(x, y) || std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) <= 8) continue;
            ++c.changed;
            c.farthest = std::max(c.farthest, double(glm::distance(glm::vec2(x, y), centre)));
        }
    return c;
}

// The view once the program logged "view settled" after `from` and two shots in a row agree.
QImage settledView(const Screen& screen, Program& program, int from, const QString& name) {
    program.waitForSettled(from);
    QImage last;
    return screenUntil(screen, name, [&](const QImage& s) {
        const bool still = !last.isNull() && viewChange(last, s, glm::vec2(0.0f)).changed == 0;
        last = s;
        return still;
    });
}

// A sphere morph dragged out on the nose in the "Morph" panel is written by the backup's
// next cycle (the backup's model then has exactly the vertices the morph moved moved); after
// kill -9, "Crash" shows the scan with the morphed nose: the view differs from the one of
// the opening around the nose only.
TEST(CrashReopen, AnEditMadeInAPanelIsShownAfterTheKill) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    ORVEX_REQUIRE_SHARED_DATA();
    headscan::ImportedHeadRun run;
    ASSERT_TRUE(run.start());
    Screen& screen = run.screen;
    Program& program = run.program;
    const glm::vec2 nose = run.at(30);
    const glm::vec2 rest(1500, 1000);
    const auto moveTo = [&screen](glm::vec2 at) {
        screen.xdo({"mousemove", "--sync", QString::number(int(at.x)), QString::number(int(at.y))});
    };
    moveTo(rest);
    const QImage opened = settledView(screen, program, 0, "crash-edit-opened.png");

    // The first cycle after the opening writes the scan as opened.
    const QString crash = program.folder() + "/data/crashedModel";
    ASSERT_TRUE(program.waitForFile(crash + "/.dat")) << program.tail().toStdString();
    std::vector<glm::vec3> first;
    ASSERT_TRUE(program.waitFor([&](const QString&) { return !(first = backupPositions(crash)).empty(); }, kWaitLimitMs));

    // "Morph" (seventh tool of the basic tools), its sphere (first button), a drag of 100
    // pixels up from the nose tip.
    ASSERT_FALSE(openToolList(screen, program, toolframe::kBasicCategory, QString::fromUtf8("基础工具")).isEmpty());
    ASSERT_TRUE(clickUntil(screen, program, glm::vec2(208, 132 + 6 * 52), "tool panel opened: 1-3"));
    ASSERT_TRUE(clickUntil(screen, program, glm::vec2(500, 137), "morph tool: sphere"));
    bool pushed = false;
    int from = program.mark();
    for (int attempt = 0; attempt < 10 && !pushed; ++attempt) {
        from = program.mark();
        moveTo(nose);
        screen.xdo({"mousedown", "1"});
        if (!program.waitForText("sphereMorph: centre vertex", 8000, from)) {
            screen.xdo({"mouseup", "1"});
            continue;
        }
        for (int i = 1; i <= 10; ++i) moveTo(nose - glm::vec2(0.0f, 10.0f * i));
        screen.xdo({"mouseup", "1"});
        pushed = program.waitForText("measurement gesture ended: command pushed", 30000, from);
    }
    ASSERT_TRUE(pushed) << "no sphere morph pushed: " << program.tail().toStdString();
    const QString movedText = program.restAfter("sphereMorphCommand: ", from);
    const int movedByMorph = movedText.section(' ', 0, 0).toInt();
    ASSERT_GT(movedByMorph, 100) << movedText.toStdString();
    moveTo(rest);
    settledView(screen, program, from, "crash-edit-morphed.png");

    // The next cycle writes the morphed model: as many vertices moved as the morph moved.
    int movedInBackup = 0;
    const bool written = program.waitFor(
        [&](const QString&) {
            const std::vector<glm::vec3> now = backupPositions(crash);
            if (now.size() != first.size()) return false;
            movedInBackup = 0;
            for (size_t v = 0; v < now.size(); ++v) movedInBackup += glm::distance(now[v], first[v]) > 1e-4f;
            return movedInBackup > 0;
        },
        kWaitLimitMs);
    std::printf("[ crash edit ] the morph moved %d vertices, the backup holds %d moved\n", movedByMorph, movedInBackup);
    EXPECT_TRUE(written) << "the backup did not take the morph";
    EXPECT_EQ(movedInBackup, movedByMorph);

    // kill -9, then "Crash".
    bool ok = false;
    const pid_t pid = static_cast<pid_t>(screen.run("xdotool", {"getwindowpid", run.window}).trimmed().toLongLong(&ok));
    ASSERT_TRUE(ok && pid > 1) << "no process id for the window";
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(program.waitFor([&](const QString&) { return !program.running(); }, kWaitLimitMs) || !program.running());
    from = program.mark();
    ASSERT_TRUE(program.start({"Crash"}));
    ASSERT_TRUE(program.waitForLine("Open Model Success!", from, kOpenLimitMs)) << program.tail().toStdString();
    moveTo(rest);
    QImage reopened;
    ViewChange change;
    // The reopened view: the opening's picture but for the nose.
    screenUntil(screen, "crash-edit-reopened.png", [&](const QImage& s) {
        reopened = s;
        change = viewChange(opened, s, nose);
        return change.changed > 200 && change.farthest < 250.0;
    });
    std::printf("[ crash edit ] reopened: %d pixels differ from the opening, farthest %.0f px from the nose\n",
                change.changed, change.farthest);
    EXPECT_GT(change.changed, 200) << "the morphed nose is not shown";
    EXPECT_LT(change.farthest, 250.0) << "more than the nose differs";
    const bool shown = written && movedInBackup == movedByMorph && change.changed > 200 && change.farthest < 250.0;
    EXPECT_TRUE(artifactkeys::write("work-kept", "backup-crash-edit",
                                    {{"backup_crash_reopen_shows_edit", shown ? "1" : "0"}}));
}

}  // namespace
