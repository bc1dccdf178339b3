// End to end, one table over every tool panel of the tool frame: the panel is opened on one
// scan of the client (X), its main action done, the client's other scan (Y) opened through
// the open route a person uses from outside (a second start hands its command line over),
// then one click on the face. Each row checks that the program is still running without a
// sanitizer report, that the panel ended before Y opened, and that the view shows Y exactly
// as Y shows with no panel ever opened (nothing of X drawn on Y). The next row starts on Y
// and opens X, so every row is one opening.
//
// The panels are the program's own: every tool the frame lists in its categories (a chest
// scan lists the chest tools) plus the settings panel of the title bar; the table checks
// that every panel view of resources/toolViews/ named by a panel id is among them.
//
// build/test-artifacts/scan-switch-panels.txt: one row per panel,
//   panel=<id> crashed=<0|1> kept_from_a=<count>
// (other tests add their fault=... rows). The film of 自动录制视频 started on X ends when Y
// opens: build/test-artifacts/third-hour.txt gets film_stopped_on_open=1. Screenshots:
// scan-switch-<id>.png.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "support/chestfixture.h"
#include "support/pagecontrols.h"
#include "support/pairprogram.h"
#include "support/programdriver.h"
#include "support/rowreport.h"
#include "support/testsupport.h"

using namespace programdriver;
using toolframe::categoryButton;
using toolframe::toolButton;

namespace {

// The main action of each panel, step by step: a control by its objectName (its k-th, k
// after a '#'), "@face" (a click on the face; "@face+40": 40 pixels right and 20 down of the
// middle of the screen), or "@otherScan" (the other scan's row of the panel's scan table).
// A panel not listed here gets one click on the face.
const std::map<QString, QStringList> kMainActions = {
    {"0-2", {"exportObjButton"}},
    {"0-3", {"autoFilmButton"}},
    {"1-1", {"mirror_left"}},
    {"1-2", {"noseSelection"}},
    {"1-5", {"softTissueAuto"}},
    {"2-1", {"simulation_chinDeformateReady", "@face"}},
    {"2-2", {"makeupEyebrow"}},
    {"2-3", {"@face"}},
    {"2-4", {"simulation_pullLips", "@face"}},
    {"2-5", {"@face", "injectApply"}},
    {"3-1", {"measure_angle", "@face", "@face+40", "@face-40"}},
    {"3-4", {"@otherScan", "volumeDiffMap"}},
    {"3-5", {"analysisOption"}},
    {"3-6", {"headGuideFront"}},
    {"3-8", {"defectAnalysisRun"}},
    {"4-1", {"@otherScan", "contrastSplit"}},
    {"4-2", {"@otherScan", "crossPoint", "@face"}},
    {"4-3", {"@otherScan", "dataContrastOption"}},
    {"4-7", {"@otherScan", "textureTrackAction"}},
    {"5-2", {"skinBuffing"}},
    {"5-3", {"beautyWhitening"}},
    {"5-4", {"teachingLabel", "@face"}},
    {"C1-1-1", {"chestStartMarks", "@face"}},
    {"C2-1", {"chestPreset_chestUpDeformationReady", "@face"}},
    {"C3-5", {"chestAnalysis"}},
    {"C6-1", {"prosthesisApply"}},
};

// The panel ids of resources/toolViews/ ("0-1" ... "6-3", "C1-1-1" ...).
QStringList panelViewIds() {
    const QRegularExpression id("^(\\d-\\d|C\\d(-\\d)+)\\.qml$");
    QStringList ids;
    for (const QString& f : QDir(testsupport::sourceDir() + "/resources/toolViews").entryList({"*.qml"}, QDir::Files))
        if (id.match(f).hasMatch()) ids << f.chopped(4);
    return ids;
}

// The view in the middle of the screen: the same picture as `plain` within `tolerance`
// levels in every channel of every pixel (the box the panel tear-down test compares).
ScreenCondition sameView(const QImage& plain, int tolerance) {
    return {QString("the view as the scan shows without any panel (within %1)").arg(tolerance),
            [=](const QImage& image, QString& seen) {
                if (image.size() != plain.size()) {
                    seen = "the screen size changed";
                    return false;
                }
                const QRect box(image.width() / 2 - 240, image.height() / 2 - 300, 480, 600);
                int worst = 0, off = 0;
                QRect where;  // the pixels off, for a person to find them in the two pictures
                for (int y = box.top(); y <= box.bottom(); ++y)
                    for (int x = box.left(); x <= box.right(); ++x) {
                        const QRgb a = image.pixel(x, y), b = plain.pixel(x, y);
                        const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                                std::abs(qBlue(a) - qBlue(b))});
                        worst = std::max(worst, d);
                        if (d > tolerance) {
                            ++off;
                            where |= QRect(x, y, 1, 1);
                        }
                    }
                seen = QString("largest channel difference %1, %2 pixels off").arg(worst).arg(off);
                if (off > 0)
                    seen += QString(" within x %1..%2, y %3..%4")
                                .arg(where.left())
                                .arg(where.right())
                                .arg(where.top())
                                .arg(where.bottom());
                return worst <= tolerance;
            }};
}

struct Row {
    QString id;
    bool crashed = false;
    int keptFromA = 0;
};

// The program on a client with two scans (X, Y), started on X; rows switch between them.
class ScanSwitchPanels : public SeededPairTest {
protected:
    // How each scan is opened (command line form) and seen open.
    QStringList scanArgs[2];
    QString openedLine = QStringLiteral("Open Model Success!");
    QImage plain[2];  // each scan's view with no panel ever opened
    int current = 0;  // the scan shown
    std::map<QString, std::pair<int, QString>> where;  // panel id -> category index and key
    QStringList rows;
    bool filmStopped = false, filmTried = false;
    int panelMark = 0;  // the log offset before the row's panel opened

    QPoint middle() const { return QPoint(1920 / 2, 1080 / 2); }

    // Starts the program on scan 0, takes its plain view, opens scan 1 for its plain view
    // and goes back to scan 0; reads the panel table from the tool lists.
    void startPair(const QString& shots) {
        Program& program = *program_;
        // A home of its own: the cases run side by side, and what one writes under the
        // user's home (pictures, films, exports) is not another's.
        usePrivateHome();
        ASSERT_TRUE(program.start(scanArgs[0]));
        ASSERT_TRUE(program.waitForLine(openedLine, 0, kOpenLimitMs)) << program.tail().toStdString();
        ASSERT_TRUE(program.waitForLine("tool categories: "));
        window = screen_->windowId("ORVEX");
        ASSERT_FALSE(window.isEmpty());
        ASSERT_TRUE(screen_->waitForFocus(window));
        screen_->xdo({"mousemove", "1900", "900"});
        // Each plain view once the scene drew all of its opening: a slow frame can look steady
        // on two screenshots before the scan's texture and light are in it.
        ASSERT_TRUE(program.waitForSettled(0, kOpenLimitMs)) << program.tail().toStdString();
        ASSERT_TRUE(screen_->waitForScreen(shots + "-plain-0.png", viewNotBlack(60, 0.5), &plain[0]));
        const int second = program.mark();
        ASSERT_TRUE(openScan(1));
        screen_->xdo({"mousemove", "1900", "900"});
        ASSERT_TRUE(program.waitForSettled(second, kOpenLimitMs)) << program.tail().toStdString();
        ASSERT_TRUE(screen_->waitForScreen(shots + "-plain-1.png", viewNotBlack(60, 0.5), &plain[1]));
        ASSERT_TRUE(openScan(0));
        readPanelTable();
    }

    // Opens scan `k` through the hand-over of a second start; true once it is shown.
    ::testing::AssertionResult openScan(int k) {
        Program& program = *program_;
        const int from = program.mark();
        QString out;
        const int code = program.runAnother(scanArgs[k], &out);
        if (code != 0) return ::testing::AssertionFailure() << "the second start ended with " << code << ":\n" << out.toStdString();
        if (!program.waitForLine(openedLine, from, kOpenLimitMs))
            return ::testing::AssertionFailure() << "scan " << k << " was not opened";
        current = k;
        program.waitForIdleGui();
        return ::testing::AssertionSuccess();
    }

    void readPanelTable() {
        Program& program = *program_;
        const QStringList categories = program.restAfter("tool categories: ", program.output().lastIndexOf("tool categories: "))
                                           .split(' ', Qt::SkipEmptyParts);
        for (int c = 0; c < categories.size(); ++c) {
            QStringList ids = openToolList(*screen_, program, categoryButton(c), categories[c]);
            for (QString id : ids) {
                const bool disabled = id.startsWith('!');
                id.remove('!');
                if (!disabled && !where.count(id)) where[id] = {c, categories[c]};
            }
        }
        // The settings panel opens from the title bar.
        where["0-1"] = {-1, QString()};
    }

    bool running() { return program_->running() && sanitizerReport(program_->output()).isEmpty(); }

    // One step of a main action.
    void step(const QString& s) {
        Program& program = *program_;
        if (s.startsWith("@face")) {
            const int dx = s.mid(5).isEmpty() ? 0 : s.mid(5).toInt();
            click(*screen_, middle() + QPoint(dx, dx / 2));
        } else if (s == "@otherScan") {
            const QString table = program.restAfter("scan table: 2 rows, current ", panelMark, 20000);
            const int shown = table.left(1).toInt();
            const QRect row = askControl(program, QString("scanRow%1").arg(1 - shown));
            if (row.isValid()) click(*screen_, row.center());
        } else {
            // A panel that slides in answers once it is there.
            QRect at;
            for (int attempt = 0; attempt < 50 && at.isEmpty() && program.running(); ++attempt) {
                at = askControl(program, s.section('#', 0, 0), s.section('#', 1, 1).toInt());
                if (at.isEmpty()) QThread::msleep(200);  // between questions only
            }
            if (at.isEmpty()) {
                std::printf("control %s not found\n", s.toUtf8().constData());
                return;
            }
            click(*screen_, at.center());
        }
        program.waitForIdleGui();
    }

    bool openPanel(const QString& id) {
        Program& program = *program_;
        if (id == "0-1") return clickUntil(*screen_, program, controlCentre(program, "settingsButton"), "tool panel opened: 0-1");
        const auto& w = where.at(id);
        return toolframe::openToolPanel(*screen_, program, id, categoryButton(w.first), w.second);
    }

    // The row of panel `id`: open it on the shown scan, its main action, the other scan
    // opened, a click on the face, the view compared with the other scan's plain view.
    Row runRow(const QString& id) {
        Program& program = *program_;
        Row r{id};
        SCOPED_TRACE(id.toStdString());
        panelMark = program.mark();
        if (!openPanel(id)) {
            ADD_FAILURE() << "panel " << id.toStdString() << " did not open";
            r.keptFromA = 1;
            return r;
        }
        const auto action = kMainActions.find(id);
        for (const QString& s : action == kMainActions.end() ? QStringList{"@face"} : action->second) step(s);
        if (id == "0-3") filmTried = program.output().indexOf("recording started") >= 0;
        const int before = program.mark();
        const int other = 1 - current;
        if (!openScan(other)) {
            r.crashed = !running();
            r.keptFromA = 1;
            ADD_FAILURE() << "the other scan did not open after panel " << id.toStdString();
            return r;
        }
        const QString log = program.output().mid(before);
        const int opened = log.indexOf(openedLine);
        int closed = log.indexOf("tool panel closed: " + id);
        // A view that follows the scan change itself stays open (and drops what it showed).
        if (closed < 0) closed = log.indexOf("tool panel " + id + " stays open for the new scan");
        if (closed < 0 || closed > opened) {
            ++r.keptFromA;
            ADD_FAILURE() << "panel " << id.toStdString() << " stayed open on the other scan";
        }
        if (id == "0-3") {
            filmStopped = filmTried && log.indexOf("turntable film cancelled") >= 0 && log.indexOf("turntable film cancelled") < opened;
            EXPECT_TRUE(filmStopped) << "the turntable film went on after the other scan opened";
            if (!filmStopped) ++r.keptFromA;
        }
        // One more click on the face of the new scan, then the view as the new scan shows.
        click(*screen_, middle());
        program.waitForIdleGui();
        screen_->xdo({"mousemove", "1900", "900"});
        if (!running()) {
            r.crashed = true;
            return r;
        }
        const auto same = screen_->waitForScreen("scan-switch-" + id + ".png", sameView(plain[other], 2), nullptr, 30000);
        if (!same) {
            ++r.keptFromA;
            ADD_FAILURE() << "panel " << id.toStdString() << ": " << same.message();
        }
        r.crashed = !running();
        return r;
    }

    // Runs the rows of the panels `ids` (those the program lists), writes them and checks
    // that every panel view of resources/toolViews/ that `belongs` picks got a row.
    void runRows(const std::function<bool(const QString&)>& belongs) {
        QStringList ids;
        for (const auto& w : where)
            if (belongs(w.first)) ids << w.first;
        std::sort(ids.begin(), ids.end());
        for (const QString& view : panelViewIds())
            if (belongs(view)) EXPECT_TRUE(ids.contains(view)) << "panel " << view.toStdString() << " is not in the program's lists";
        QStringList lines;
        for (const QString& id : ids) {
            if (!program_->running()) {
                lines << QString("panel=%1 crashed=1 kept_from_a=0").arg(id);
                continue;
            }
            const Row r = runRow(id);
            EXPECT_FALSE(r.crashed) << "panel " << id.toStdString() << ": the program ended or reported a fault";
            EXPECT_EQ(r.keptFromA, 0) << "panel " << id.toStdString();
            lines << QString("panel=%1 crashed=%2 kept_from_a=%3").arg(id).arg(r.crashed ? 1 : 0).arg(r.keptFromA);
            std::printf("%s\n", lines.last().toUtf8().constData());
        }
        rowreport::updateRows(testsupport::artifactsDir() + "/scan-switch-panels.txt", lines);
    }

    void startOnStoredPair(const QString& shots) {
        seed();
        if (HasFatalFailure()) return;
        DatabaseConnectionCls::instance().setDatabaseFile(QString());
        scanArgs[0] = QStringList{client->folder, client->beforeId};
        scanArgs[1] = QStringList{client->folder, client->afterId};
        startPair(shots);
    }
};

bool inGroup(const QString& id, const QString& firsts) {
    return id.size() >= 3 && id[1] == '-' && firsts.contains(id[0]);
}

}  // namespace

TEST_F(ScanSwitchPanels, SettingsBasicAndSimulationPanels) {
    ASSERT_NO_FATAL_FAILURE(startOnStoredPair("scan-switch-a"));
    runRows([](const QString& id) { return inGroup(id, "012"); });
    if (filmTried || filmStopped)
        testsupport::updateReport(testsupport::artifactsDir() + "/third-hour.txt",
                                  QString("film_stopped_on_open=%1\n").arg(filmStopped ? 1 : 0));
}

TEST_F(ScanSwitchPanels, MeasuringAndComparisonPanels) {
    ASSERT_NO_FATAL_FAILURE(startOnStoredPair("scan-switch-b"));
    runRows([](const QString& id) { return inGroup(id, "34"); });
}

TEST_F(ScanSwitchPanels, SkinAndPlanPanels) {
    ASSERT_NO_FATAL_FAILURE(startOnStoredPair("scan-switch-c"));
    runRows([](const QString& id) { return inGroup(id, "56"); });
}

TEST_F(ScanSwitchPanels, ChestPanels) {
    const QString base = program_->folder() + "/scan";
    ASSERT_TRUE(chestfix::writeChestFixture(base + "/x/chest"));
    ASSERT_TRUE(chestfix::writeChestFixture(base + "/y/chest"));
    for (int k = 0; k < 2; ++k) {
        const QString b = base + (k == 0 ? "/x/chest" : "/y/chest");
        scanArgs[k] = QStringList{b + ".kiq", b + ".jpg", "orvex", "2"};
    }
    ASSERT_NO_FATAL_FAILURE(startPair("scan-switch-chest"));
    runRows([](const QString& id) { return id.startsWith('C'); });
}
