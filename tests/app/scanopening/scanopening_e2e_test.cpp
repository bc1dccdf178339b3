// End to end, the routes that open a scan, on the installation's example head (a face) and
// chest example (a torso with its five chest marks):
//  - the chest example opened over the head and the head again over the chest, by a second
//    start's hand-over and by Ctrl+O: the tool categories (the body part's), the status
//    path and the title's client name describe the scan opened each time;
//  - openings that fail (a missing file, a file that is no model, a truncated model file),
//    by both routes, while 模拟整形 › 脸部 has an unconfirmed chin reshaping: the person is
//    told why, the panel stays open with its edit and the head stays shown;
//  - a second start that gives up while the running instance is held up (SIGSTOP until the
//    second start has given up, then SIGCONT): the running instance opens nothing of it.
//
// build/test-artifacts/scan-switch-outside.txt: the rows
//   case=categories route=<handover|ctrlo> kept_from_a=<count>
// (what of the scan before was still shown on the scan opened: categories, an open tool
// list of the other body part, status path, client name), and the keys
// failed_open_edit_kept and given_up_handover_opened.
// Screenshots: scan-opening-*.png.
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>

#include "support/pagecontrols.h"
#include "support/programdriver.h"
#include "support/rowreport.h"
#include "support/testsupport.h"

using namespace programdriver;

namespace {

const QString kReport = QStringLiteral("scan-switch-outside.txt");
const QString kChestCategory = QString::fromUtf8("胸部工具");
// The title of the program's messages in the UI language of the tests.
const QString kNoticeTitle = QString::fromUtf8("温馨提示");

// The largest channel difference between two pictures in the middle of the screen (the
// head), and how many pixels differ by more than `tolerance`.
int pixelsOff(const QImage& a, const QImage& b, int tolerance) {
    if (a.size() != b.size()) return -1;
    const QRect box(a.width() / 2 - 200, a.height() / 2 - 250, 400, 500);
    int off = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q))});
            if (d > tolerance) ++off;
        }
    return off;
}

class ScanOpening : public ProgramOnScreenTest {
protected:
    void SetUp() override {
        ProgramOnScreenTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const QString kiq = program_->installation().dir() + "/bin/kiq/";
        head = kiq + "example.kiq";
        chest = kiq + "chest/chest_example.kiq";
        ASSERT_TRUE(QFile::exists(head) && QFile::exists(chest)) << "the installation has no examples";
    }

    // Starts the program on the example head; waits until it is shown and the tool frame
    // lists its categories.
    void startOnHead() {
        Program& program = *program_;
        ASSERT_TRUE(program.start({}));
        ASSERT_TRUE(program.waitForLine("Open Model Success!", 0, kOpenLimitMs)) << program.tail().toStdString();
        ASSERT_TRUE(program.waitForLine("tool categories: "));
        window = screen_->windowId("ORVEX");
        ASSERT_FALSE(window.isEmpty());
        ASSERT_TRUE(screen_->waitForFocus(window));
        ASSERT_TRUE(program.waitForSettled(0, kOpenLimitMs));
        headCategories = lastCategories(0);
        ASSERT_FALSE(headCategories.contains(kChestCategory)) << headCategories.join(' ').toStdString();
    }

    // The categories the tool frame listed last after `from`.
    QStringList lastCategories(int from) {
        const QString out = program_->output();
        const int at = out.lastIndexOf("tool categories: ");
        if (at < from || at < 0) return {};
        const int end = out.indexOf('\n', at);
        return out.mid(at + 17, end < 0 ? -1 : end - at - 17).trimmed().split(' ', Qt::SkipEmptyParts);
    }

    // The window's report of the scan it shows after `from` ("window shows the scan <path>,
    // client "<name>"").
    bool shownScan(int from, QString* path, QString* client) {
        const QRegularExpression re("window shows the scan (.*), client \"(.*)\"");
        const QString out = program_->output();
        QRegularExpressionMatch last;
        for (auto it = re.globalMatch(out, from); it.hasNext();) last = it.next();
        if (!last.hasMatch()) return false;
        *path = last.captured(1);
        *client = last.captured(2);
        return true;
    }

    // Opens `path` by `route` ("handover": a second start with `args`; "ctrlo": Ctrl+O and
    // the open dialog) and waits until it is shown. Returns how many things the window shows
    // of the scan before: the tool categories (`chestScan`: the chest's, else the face's),
    // an open tool list of a category the scan does not offer, the status path, the client
    // name (neither example has a client).
    int openAndCount(const QString& route, const QString& path, const QStringList& args, bool chestScan,
                     const QString& shots) {
        Program& program = *program_;
        const int from = program.mark();
        if (route == "handover") {
            QString out;
            EXPECT_EQ(program.runAnother(args, &out), 0) << out.toStdString();
        } else {
            EXPECT_TRUE(openThroughDialog(*screen_, window, path, shots));
        }
        // The model shown, then the window's own reaction to the opening.
        EXPECT_TRUE(program.waitForText(route == "handover" ? "Open Model Success!" : "openFile: ", kOpenLimitMs, from))
            << program.tail().toStdString();
        program.waitForSettled(from, kOpenLimitMs);
        const bool listed = program.waitForText("tool categories: ", kWaitLimitMs, from);
        program.waitForText("window shows the scan ", listed ? 5000 : 0, from);
        program.waitForIdleGui();
        screen_->xdo({"mousemove", "1900", "900"});
        screen_->screenshot(shots + ".png");
        int kept = 0;
        const QStringList categories = lastCategories(from);
        const bool chestListed = categories.contains(kChestCategory);
        if (!listed || categories.isEmpty() || chestListed != chestScan) {
            ++kept;
            ADD_FAILURE() << route.toStdString() << " " << path.toStdString() << ": categories "
                          << (listed ? categories.join(' ') : QString("not listed again")).toStdString();
        }
        // A tool list left open shows the tools of a category the scan offers.
        const QString out = program.output();
        const int list = out.lastIndexOf("tool list ");
        const QString listedCategory = list < 0 ? QString() : out.mid(list + 10, out.indexOf(':', list) - list - 10).trimmed();
        if (!listedCategory.isEmpty() && !categories.contains(listedCategory)) {
            ++kept;
            ADD_FAILURE() << route.toStdString() << ": the tool list of " << listedCategory.toStdString() << " stays open";
        }
        QString shownPath, client;
        if (!shownScan(from, &shownPath, &client) || QFileInfo(shownPath).canonicalFilePath() != QFileInfo(path).canonicalFilePath()) {
            ++kept;
            ADD_FAILURE() << route.toStdString() << ": the status path is \"" << shownPath.toStdString() << "\", not "
                          << path.toStdString();
        }
        // Neither example belongs to a client: no name of another scan is shown.
        if (!client.isEmpty()) {
            ++kept;
            ADD_FAILURE() << route.toStdString() << ": the title names the client \"" << client.toStdString() << "\"";
        }
        return kept;
    }

    QString window, head, chest;
    QStringList headCategories;
};

}  // namespace

TEST_F(ScanOpening, EveryRouteShowsTheScanItOpensAndAFailedOneChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(startOnHead());
    Program& program = *program_;
    Screen& screen = *screen_;
    const QString kiqFolder = QFileInfo(head).absolutePath() + "/";
    const QString chestTexture = QFileInfo(chest).absolutePath() + "/chest_example.jpg";

    // No key from an earlier run stands for this one when a step below stops the test.
    testsupport::updateReport(testsupport::artifactsDir() + "/" + kReport, "failed_open_edit_kept=0\n");

    // 模拟整形 › 脸部 on the head: the chin pulled out, not confirmed.
    const int simulation = lastCategories(0).indexOf(QString::fromUtf8("模拟整形"));
    ASSERT_GE(simulation, 0) << lastCategories(0).join(' ').toStdString();
    ASSERT_TRUE(toolframe::openToolPanel(screen, program, "2-1", toolframe::categoryButton(simulation),
                                         QString::fromUtf8("模拟整形")));
    ASSERT_TRUE(clickControlUntil(screen, program, "simulation_chinDeformateReady", "chinDeformateReady: ", 20000, 6))
        << program.tail().toStdString();
    const QRect slider = controlRect(program, "simulationSlider");
    ASSERT_FALSE(slider.isEmpty());
    bool applied = false;
    const int reshaped = program.mark();
    for (int attempt = 0; attempt < 6 && !applied; ++attempt) {
        const int from = program.mark();
        const int y = slider.center().y();
        screen.xdo({"mousemove", "--sync", QString::number(slider.center().x()), QString::number(y)});
        screen.xdo({"mousedown", "1"});
        for (int x = slider.center().x() + 20; x <= slider.right() + 20; x += 20)
            screen.xdo({"mousemove", "--sync", QString::number(x), QString::number(y)});
        screen.xdo({"mouseup", "1"});
        applied = program.waitForText("simulation applied: chinDeformateReady", kWaitLimitMs, from);
    }
    ASSERT_TRUE(applied) << program.tail().toStdString();
    program.waitForSettled(reshaped);
    program.waitForIdleGui();
    screen.xdo({"mousemove", "1900", "900"});
    QImage edited;
    ASSERT_TRUE(screen.waitForScreen("scan-opening-chin-edited.png", viewNotBlack(60, 0.5), &edited));

    // Openings that cannot succeed, by both routes.
    const QString files = program.folder() + "/files/";
    QDir().mkpath(files);
    QFile source(head);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray headBytes = source.readAll();
    const QString truncated = files + "truncated.kiq", notModel = files + "notes.obj";
    {
        QFile t(truncated), n(notModel);
        ASSERT_TRUE(t.open(QIODevice::WriteOnly) && n.open(QIODevice::WriteOnly));
        t.write(headBytes.left(headBytes.size() / 3));
        n.write("# a text file that names no vertex\nhello\n");
    }
    const struct {
        const char* name;
        QString path;
        QStringList args;  // empty: Ctrl+O
    } failing[] = {
        {"missing file, handed over", files + "missing.kiq", {files + "missing.kiq", files + "missing.jpg", "orvex", "1"}},
        {"not a model, handed over", notModel, {notModel}},
        {"truncated model file, handed over", truncated, {truncated, files + "truncated.jpg", "orvex", "1"}},
        {"truncated model file, Ctrl+O", truncated, {}},
        {"not a model, Ctrl+O", notModel, {}},
    };
    bool kept = true;
    for (const auto& c : failing) {
        SCOPED_TRACE(c.name);
        const int from = program.mark();
        if (c.args.isEmpty()) {
            ASSERT_TRUE(openThroughDialog(screen, window, c.path, "scan-opening-failed"));
        } else {
            QString out;
            EXPECT_EQ(program.runAnother(c.args, &out), 0) << out.toStdString();
        }
        // The person is told why: a message over the window ("温馨提示"), the reason and the
        // file in the log. Closed as a person closes it.
        const QString box = screen.shownWindowId(kNoticeTitle, kWaitLimitMs);
        const bool told = !box.isEmpty();
        EXPECT_TRUE(told) << "no message shown; " << program.tail().toStdString();
        screen.screenshot(QString("scan-opening-failed-%1.png").arg(&c - failing));
        if (told) EXPECT_TRUE(screen.dismiss(box, kNoticeTitle));
        EXPECT_TRUE(program.output().mid(from).contains(c.path)) << "the log does not name the file";
        program.waitForIdleGui();
        const QString log = program.output().mid(from);
        const bool panelEnded = log.contains("tool panel closed: 2-1") || log.contains("ends before another scan opens");
        const bool opened = log.contains("Open Model Success!") || log.contains("window shows the scan ");
        EXPECT_FALSE(panelEnded) << "the open panel ended for an opening that failed";
        EXPECT_FALSE(opened);
        int shown = 0;
        askControl(program, "simulationOk", 0, 10000, &shown);
        EXPECT_GT(shown, 0) << "the panel is not shown any more";
        kept = kept && told && !panelEnded && !opened && shown > 0;
    }
    // The edit is still there: the view as it was after the chin was pulled out.
    screen.xdo({"mousemove", "1900", "900"});
    QImage after;
    ASSERT_TRUE(screen.waitForScreen("scan-opening-chin-kept.png", viewNotBlack(60, 0.5), &after));
    const int off = pixelsOff(edited, after, 3);
    EXPECT_EQ(off, 0) << "the view changed after the failed openings";
    kept = kept && off == 0;
    testsupport::updateReport(testsupport::artifactsDir() + "/" + kReport,
                              QString("failed_open_edit_kept=%1\n").arg(kept ? 1 : 0));

    // The panel ends when another scan opens; its edit was never confirmed.
    // The chest over the head and the head over the chest, by a second start and by Ctrl+O.
    // (The head by a second start: the stored-scan form, which names no body part.)
    QStringList rows;
    int handover = openAndCount("handover", chest, {chest, chestTexture, "orvex", "2"}, true, "scan-opening-handover-chest");
    handover += openAndCount("handover", head, {kiqFolder, "example"}, false, "scan-opening-handover-head");
    rows << QString("case=categories route=handover kept_from_a=%1").arg(handover);
    int ctrlo = openAndCount("ctrlo", chest, {}, true, "scan-opening-ctrlo-chest");
    ctrlo += openAndCount("ctrlo", head, {}, false, "scan-opening-ctrlo-head");
    rows << QString("case=categories route=ctrlo kept_from_a=%1").arg(ctrlo);
    for (const QString& r : rows) std::printf("%s\n", r.toUtf8().constData());
    rowreport::updateRows(testsupport::artifactsDir() + "/" + kReport, rows, 2);
    EXPECT_EQ(handover, 0);
    EXPECT_EQ(ctrlo, 0);

    EXPECT_TRUE(program.running());
}

TEST_F(ScanOpening, ASecondStartThatGaveUpIsNotActedOn) {
    ASSERT_NO_FATAL_FAILURE(startOnHead());
    Program& program = *program_;
    Screen& screen = *screen_;
    const QString chestTexture = QFileInfo(chest).absolutePath() + "/chest_example.jpg";
    const qint64 pid = program.processId();
    ASSERT_GT(pid, 0);
    const int from = program.mark();
    // The running instance is held up while a second start hands the chest over.
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGSTOP), 0);
    // The second start in the program's own environment (not Program::runAnother, which
    // waits for its end: that comes only once its message has been closed).
    QProcess later;
    later.setProcessChannelMode(QProcess::MergedChannels);
    later.setProcessEnvironment(program.environment());
    later.start(program.installation().program(), {chest, chestTexture, "orvex", "2"});
    ASSERT_TRUE(later.waitForStarted(10000));
    // It gives up and says so (its own message box), then ends.
    const QString box = screen.shownWindowId(kNoticeTitle, 60000);
    bool ended = false;
    if (!box.isEmpty()) {
        EXPECT_TRUE(screen.dismiss(box, kNoticeTitle));
        ended = later.waitForFinished(30000);
    }
    const QString laterOut = QString::fromUtf8(later.readAll());
    if (!ended) {
        later.kill();
        later.waitForFinished(5000);
    }
    ::kill(static_cast<pid_t>(pid), SIGCONT);
    EXPECT_FALSE(box.isEmpty()) << "the second start did not give up: " << laterOut.toStdString();
    EXPECT_TRUE(ended) << laterOut.toStdString();
    EXPECT_TRUE(laterOut.contains("did not take the command line")) << laterOut.toStdString();

    // Resumed, the running instance reads what was left in its socket and drops it.
    program.waitFor([](const QString& out) {
        return out.contains("is not acted on") || out.contains("window shows the scan ") || out.contains("Open Model Success!");
    }, kWaitLimitMs);
    program.waitForIdleGui();
    const QString log = program.output().mid(from);
    const bool opened = log.contains("Open Model Success!") || log.contains("window shows the scan ") ||
                        log.contains("tool panel closed") || log.contains(chest);
    EXPECT_FALSE(opened) << log.toStdString();
    EXPECT_TRUE(log.contains("is not acted on")) << log.toStdString();
    screen.xdo({"mousemove", "1900", "900"});
    screen.screenshot("scan-opening-given-up.png");
    testsupport::updateReport(testsupport::artifactsDir() + "/" + kReport,
                              QString("given_up_handover_opened=%1\n").arg(opened ? 1 : 0));
    EXPECT_TRUE(program.running());
}
