// End to end: the installed program opens a stored scan, its crash backup is written, the
// program is killed (SIGKILL), and a start with "Crash" shows that scan again
// (build/test-artifacts/crash-reopen.png); the same for a scan at a path longer than 300
// bytes (crash-long-path-reopen.png); and an edit made through a panel (a sphere morph on the
// nose of the imported head) reaches the backup and is shown after the kill
// (crash-edit-*.png), while the import, never saved, writes nothing into its client's folder.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSettings>

#include <csignal>
#include <cstdio>
#include <vector>
#include <sys/types.h>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "core/io/modelstream.h"
#include "support/artifactkeys.h"
#include "support/headscan.h"
#include "support/pagecontrols.h"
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

// Pixels right of the panels (x from 700) whose grey level differs by more than 8 between
// `a` and `b`, their centre, and the largest distance of such a pixel from that centre (for
// the log); the fps label (top right) is left out.
struct ViewChange {
    int changed = 0;
    glm::vec2 centre{0.0f};
    double spread = 0.0;
};
ViewChange viewChange(const QImage& a, const QImage& b) {
    ViewChange c;
    if (a.isNull() || a.size() != b.size()) return {1 << 30, glm::vec2(0.0f), 1e9};
    const QRect fps(a.width() - 140, 50, 140, 50);
    std::vector<glm::vec2> at;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 700; x < a.width(); ++x)
            if (!fps.contains(x, y) && std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 8) at.emplace_back(x, y);
    c.changed = int(at.size());
    if (at.empty()) return c;
    for (const glm::vec2& p : at) c.centre += p / float(at.size());
    for (const glm::vec2& p : at) c.spread = std::max(c.spread, double(glm::distance(p, c.centre)));
    return c;
}

// The view once the program logged "view settled" after `from` and two shots in a row agree.
QImage settledView(const Screen& screen, Program& program, int from, const QString& name) {
    program.waitForSettled(from);
    QImage last;
    return screenUntil(screen, name, [&](const QImage& s) {
        const bool still = !last.isNull() && viewChange(last, s).changed == 0;
        last = s;
        return still;
    });
}

// Ends the program of `window` with kill -9.
void killProgram(Screen& screen, Program& program, const QString& window) {
    bool ok = false;
    const pid_t pid = static_cast<pid_t>(screen.run("xdotool", {"getwindowpid", window}).trimmed().toLongLong(&ok));
    ASSERT_TRUE(ok && pid > 1) << "no process id for the window";
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(program.waitFor([&](const QString&) { return !program.running(); }, kWaitLimitMs) || !program.running());
}

// Starts the program with "Crash" and returns the settled view (saved as `name`).
QImage reopenAfterCrash(Screen& screen, Program& program, const QString& name, QString* window) {
    const int from = program.mark();
    if (!program.start({"Crash"}) || !program.waitForLine("Open Model Success!", from, kOpenLimitMs)) {
        ADD_FAILURE() << "the crash backup was not opened: " << program.tail().toStdString();
        return QImage();
    }
    *window = screen.windowId("ORVEX");
    screen.xdo({"mousemove", "--sync", "1500", "1000"});
    return settledView(screen, program, from, name);
}

// A sphere morph dragged out on the nose in the "Morph" panel of an opened scan is written
// by the backup's next cycle (the backup's model then has exactly the vertices moved that
// the morph moved); after kill -9, "Crash" shows the scan with the morphed nose: its view
// differs from the view of the backup made before the morph, opened the same way.
// Pictures: crash-edit-*.png.
TEST(CrashReopen, AnEditMadeInAPanelIsShownAfterTheKill) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    ORVEX_REQUIRE_SHARED_DATA();
    headscan::ImportedHeadRun run;
    ASSERT_TRUE(run.start());
    Screen& screen = run.screen;
    Program& program = run.program;
    const glm::vec2 nose = run.at(30);
    const auto moveTo = [&screen](glm::vec2 at) {
        screen.xdo({"mousemove", "--sync", QString::number(int(at.x)), QString::number(int(at.y))});
    };

    // The first cycle after the opening writes the scan as opened; kept aside.
    const QString crash = program.folder() + "/data/crashedModel";
    const QString unedited = program.folder() + "/unedited";
    ASSERT_TRUE(program.waitForFile(crash + "/.dat")) << program.tail().toStdString();
    std::vector<glm::vec3> first;
    ASSERT_TRUE(program.waitFor([&](const QString&) { return !(first = backupPositions(crash)).empty(); }, kWaitLimitMs));
    ASSERT_TRUE(QDir().mkpath(unedited));
    for (const char* f : {"/.kiq", "/.jpg"}) ASSERT_TRUE(QFile::copy(crash + f, unedited + f)) << f;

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
    moveTo(glm::vec2(1500, 1000));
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

    // The mirror plane saved into the side file of the import ("Measuring Point", "保存平面"):
    // an import not saved as a scan writes nothing into its client's folder (made here as a
    // client with earlier scans has it).
    const QString client = program.folder() + "/data/ClientModel/C0001";
    ASSERT_TRUE(QDir().mkpath(client));
    ASSERT_FALSE(openToolList(screen, program, toolframe::kBasicCategory, QString::fromUtf8("基础工具")).isEmpty());
    ASSERT_TRUE(clickUntil(screen, program, glm::vec2(208, 132), "tool panel opened: 1-1"));
    ASSERT_TRUE(clickControlUntil(screen, program, "savePlane", "mirror plane saved to the side file"));
    EXPECT_TRUE(QDir(client).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty())
        << "files in " << client.toStdString() << ": "
        << QDir(client).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).join(' ').toStdString();

    // kill -9, then "Crash": the morphed scan.
    ASSERT_NO_FATAL_FAILURE(killProgram(screen, program, run.window));
    QString window;
    const QImage morphed = reopenAfterCrash(screen, program, "crash-edit-reopened.png", &window);
    ASSERT_FALSE(morphed.isNull());
    // The backup made before the morph, opened the same way.
    ASSERT_NO_FATAL_FAILURE(killProgram(screen, program, window));
    for (const char* f : {"/.kiq", "/.jpg"}) {
        QFile::remove(crash + f);
        ASSERT_TRUE(QFile::copy(unedited + f, crash + f)) << f;
    }
    const QImage before = reopenAfterCrash(screen, program, "crash-edit-reopened-unedited.png", &window);
    const ViewChange change = viewChange(before, morphed);
    std::printf("[ crash edit ] reopened: %d pixels differ from the unedited backup, all within %.0f px of (%.0f, %.0f)\n",
                change.changed, change.spread, change.centre.x, change.centre.y);
    // The two starts differ in the backup's model only. (The opening derives the scan's body
    // frame from its landmarks, the nose tip among them, so the whole view may turn a little.)
    EXPECT_GT(change.changed, 200) << "the morphed nose is not shown";
    std::printf("[ crash edit ] client folder after the reopening: %s\n",
                QDir(client).entryList(QDir::Files).join(' ').toStdString().c_str());
    const bool shown = written && movedInBackup == movedByMorph && change.changed > 200;
    EXPECT_TRUE(artifactkeys::write("work-kept", "backup-crash-edit",
                                    {{"backup_crash_reopen_shows_edit", shown ? "1" : "0"}}));
}

}  // namespace
