// End to end, what the window shows of a scan outside the tool panels when another scan
// opens: the doctor's note editor (医生备注), the multi-view of the "多模型" panel and the
// model caption (模型信息). One program on a client with two scans (support/pairprogram.h);
// each row is done on the shown scan (A), then the other scan (B) is opened by one of the
// two routes a person uses: a second start handing its command line over, and Ctrl+O with
// the open dialog.
//
//   note       text typed into the note and the suggestion for A, B opened, then a click
//              where 保存 was: nothing of A in either side file nor in the database, and
//              the editor closed;
//   multiview  A's two scans shown side by side, B opened: B alone on the screen, as it
//              shows with nothing else ever shown, and the panel's list gone;
//   caption    A's caption (client and date) shown, B opened: no caption;
//   question   另存为's question asked about A, B opened: the question is gone.
//
// build/test-artifacts/scan-switch-outside.txt: one row per case and route,
//   case=<note|multiview|caption|question> route=<handover|ctrlo> kept_from_a=<count>
// (other tests add their rows). Screenshots: scan-switch-outside-*.png.
//
// A second test opens the editor on a scan whose side file holds a 2 MB note: the editor
// shows it cut, with the notice, and 保存 keeps the stored note.
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "support/pagecontrols.h"
#include "support/pairprogram.h"
#include "support/programdriver.h"
#include "support/rowreport.h"
#include "support/testsupport.h"

using namespace programdriver;

namespace {

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Both halves of the screen show a head (the multi-view of two scans).
ScreenCondition twoHeads() {
    return {"a head in each half of the screen", [](const QImage& image, QString& seen) {
                const int w = image.width(), h = image.height();
                const double left = picture::skinShare(image.copy(QRect(w / 4 - 150, 0, 300, h)), 40);
                const double right = picture::skinShare(image.copy(QRect(3 * w / 4 - 150, 0, 300, h)), 40);
                seen = QString("skin left %1, right %2").arg(left, 0, 'f', 2).arg(right, 0, 'f', 2);
                return left > 0.5 && right > 0.5;
            }};
}

class ScanSwitchOutside : public SeededPairTest {
protected:
    QString ids[2];    // the scans' record ids (0: the scan started on)
    QImage plain[2];   // each scan's view with nothing else ever shown
    int current = 0;   // the scan shown
    QStringList rows;

    QString sideFile(int k) const { return client->folder + ids[k] + ".json"; }
    QString modelFile(int k) const { return client->folder + ids[k] + ".kiq"; }

    // Opens scan `k` through `route` ("handover" or "ctrlo"); true once it is shown.
    ::testing::AssertionResult openScan(int k, const QString& route) {
        Program& program = *program_;
        const int from = program.mark();
        if (route == "handover") {
            QString out;
            const int code = program.runAnother({client->folder, ids[k]}, &out);
            if (code != 0) return ::testing::AssertionFailure() << "the second start ended with " << code << ":\n" << out.toStdString();
            if (!program.waitForLine("Open Model Success!", from, kOpenLimitMs))
                return ::testing::AssertionFailure() << "scan " << k << " was not opened by the hand-over";
        } else {
            if (auto opened = openThroughDialog(*screen_, window, modelFile(k), "scan-switch-outside-" + route); !opened)
                return opened;
            if (!program.waitForLine(".kiq shown", from, kOpenLimitMs))
                return ::testing::AssertionFailure() << "scan " << k << " was not shown after Ctrl+O";
        }
        current = k;
        program.waitForIdleGui();
        if (!program.waitForSettled(from, kOpenLimitMs)) return ::testing::AssertionFailure() << "no frame settled";
        screen_->xdo({"mousemove", "1900", "900"});
        return ::testing::AssertionSuccess();
    }

    void start() {
        ASSERT_NO_FATAL_FAILURE(startOnEarlierScan(QString()));
        ids[0] = client->beforeId;
        ids[1] = client->afterId;
        Program& program = *program_;
        screen_->xdo({"mousemove", "1900", "900"});
        ASSERT_TRUE(program.waitForSettled(0, kOpenLimitMs));
        ASSERT_TRUE(screen_->waitForScreen("scan-switch-outside-plain-0.png", viewNotBlack(60, 0.5), &plain[0]));
        ASSERT_TRUE(openScan(1, "handover"));
        ASSERT_TRUE(screen_->waitForScreen("scan-switch-outside-plain-1.png", viewNotBlack(60, 0.5), &plain[1]));
        ASSERT_TRUE(openScan(0, "handover"));
    }

    bool visible(const QString& control) { return !askControl(*program_, control).isNull(); }

    void addRow(const QString& name, const QString& route, int kept) {
        EXPECT_EQ(kept, 0) << name.toStdString() << " by " << route.toStdString();
        rows << QString("case=%1 route=%2 kept_from_a=%3").arg(name, route).arg(kept);
        std::printf("%s\n", rows.last().toUtf8().constData());
    }

    // The doctor's note: typed for A, B opened, a click where 保存 was.
    void noteRow(const QString& route) {
        SCOPED_TRACE("note " + route.toStdString());
        Program& program = *program_;
        const int a = current, b = 1 - current;
        const QString note = "NOTE-FOR-SCAN-A-" + route, suggestion = "SUGGESTION-FOR-SCAN-A-" + route;
        ASSERT_TRUE(clickControlUntil(*screen_, program, "doctorNoteButton", "doctor note opened, save at: "));
        const QRect save = controlRect(program, "doctorNoteSave");
        ASSERT_FALSE(save.isEmpty());
        click(*screen_, controlCentre(program, "doctorNoteText"));
        screen_->xdo({"type", "--delay", "10", note});
        click(*screen_, controlCentre(program, "doctorNoteSuggestion"));
        screen_->xdo({"type", "--delay", "10", suggestion});
        program.waitForIdleGui();
        screen_->screenshot("scan-switch-outside-note-typed-" + route + ".png");
        const int before = program.mark();
        ASSERT_TRUE(openScan(b, route));
        click(*screen_, save.center());
        program.waitForIdleGui();
        screen_->xdo({"mousemove", "1900", "900"});
        screen_->screenshot("scan-switch-outside-note-" + route + ".png");
        int kept = 0;
        if (visible("doctorNoteSave")) {
            ++kept;
            ADD_FAILURE() << "the note editor of scan A stayed open on scan B";
        }
        for (int k : {a, b})
            if (fileBytes(sideFile(k)).contains(note.toUtf8())) {
                ++kept;
                ADD_FAILURE() << "the note typed for scan A is in the side file of scan " << (k == b ? "B" : "A");
            }
        const QString db = client->dataDir + "/orvex.db";
        if (fileBytes(db).contains(suggestion.toUtf8()) || fileBytes(db + "-wal").contains(suggestion.toUtf8())) {
            ++kept;
            ADD_FAILURE() << "the suggestion typed for scan A is in the database";
        }
        // What was typed reached the editor (its close says how much it dropped).
        if (kept == 0) {
            const QString closed = program.restAfter("doctor note closed: another scan opens (", before, 1000);
            EXPECT_TRUE(closed.startsWith(QString::number(note.size()) + " + " + QString::number(suggestion.size())))
                << "typed: " << closed.toStdString();
        }
        addRow("note", route, kept);
    }

    // Opens the "多模型" panel unless it is shown.
    ::testing::AssertionResult openMultiModelPanel() {
        Program& program = *program_;
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (visible("multiModelInfo")) return ::testing::AssertionSuccess();
            click(*screen_, controlCentre(program, "multiModelButton"));
            program.waitForIdleGui();
            if (!controlRect(program, "multiModelInfo", 0, 5000).isEmpty()) return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the 多模型 panel did not open";
    }

    // The multi-view of both scans of the client, then B opened.
    void multiViewRow(const QString& route) {
        SCOPED_TRACE("multiview " + route.toStdString());
        Program& program = *program_;
        const int b = 1 - current;
        ASSERT_TRUE(openMultiModelPanel());
        for (int k = 0; k < 2; ++k)
            ASSERT_TRUE(clickControlUntil(*screen_, program, QString("multiModelScan%1").arg(k),
                                          QString("multi-model scan %1 chosen").arg(k)));
        int from = program.mark();
        ASSERT_TRUE(clickControlUntil(*screen_, program, "multiModelStart", "multi-view start: ", 12000, 5, &from));
        ASSERT_TRUE(program.waitForLine("multi-view shown: 2 models", from));
        ASSERT_TRUE(program.waitForSettled(from));
        screen_->xdo({"mousemove", "1900", "20"});
        ASSERT_TRUE(screen_->waitForScreen("scan-switch-outside-multiview-a-" + route + ".png", twoHeads()));
        ASSERT_TRUE(openScan(b, route));
        int kept = 0;
        const auto alone = screen_->waitForScreen("scan-switch-outside-multiview-" + route + ".png",
                                                  matches(plain[b], "scan B as it shows alone", 150, 2.0), nullptr, 30000);
        if (!alone) {
            ++kept;
            ADD_FAILURE() << "the view is not scan B alone: " << alone.message();
        }
        int listed = 0;
        askControl(program, "multiModelScan0", 0, 10000, &listed);
        if (listed > 0 || visible("multiModelScan0")) {
            ++kept;
            ADD_FAILURE() << "the 多模型 panel still lists the scans and dates it listed before";
        }
        addRow("multiview", route, kept);
    }

    // 模型信息 on A, then B opened.
    void captionRow(const QString& route) {
        SCOPED_TRACE("caption " + route.toStdString());
        Program& program = *program_;
        const int b = 1 - current;
        ASSERT_TRUE(openMultiModelPanel());
        ASSERT_TRUE(clickControlUntil(*screen_, program, "multiModelInfo", "model info shown"));
        ASSERT_FALSE(controlRect(program, "modelCaption").isEmpty()) << "the caption of scan A was not shown";
        screen_->screenshot("scan-switch-outside-caption-a-" + route + ".png");
        ASSERT_TRUE(openScan(b, route));
        screen_->screenshot("scan-switch-outside-caption-" + route + ".png");
        int kept = 0;
        if (visible("modelCaption")) {
            ++kept;
            ADD_FAILURE() << "the caption of scan A (its client and date) stayed over scan B";
        }
        addRow("caption", route, kept);
    }

    // 另存为 asks about A; B opened while the question is open: the question is gone (its
    // answer would save B).
    void questionRow(const QString& route) {
        SCOPED_TRACE("question " + route.toStdString());
        Program& program = *program_;
        const int b = 1 - current;
        ASSERT_TRUE(clickControlUntil(*screen_, program, "saveAsButton", "message box: "));
        ASSERT_FALSE(controlRect(program, "messageText").isEmpty());
        ASSERT_TRUE(openScan(b, route));
        screen_->screenshot("scan-switch-outside-question-" + route + ".png");
        int kept = 0;
        if (visible("messageText")) {
            ++kept;
            ADD_FAILURE() << "the question asked about scan A stayed open over scan B";
            screen_->xdo({"key", "Escape"});  // answered no, for the rows after it
        }
        addRow("question", route, kept);
    }
};

TEST_F(ScanSwitchOutside, NoteMultiViewAndCaptionFollowTheScan) {
    ASSERT_NO_FATAL_FAILURE(start());
    for (const QString route : {QStringLiteral("handover"), QStringLiteral("ctrlo")}) {
        noteRow(route);
        multiViewRow(route);
        captionRow(route);
        questionRow(route);
        if (!program_->running()) {
            ADD_FAILURE() << "the program ended:\n" << program_->tail().toStdString();
            break;
        }
    }
    EXPECT_TRUE(sanitizerReport(program_->output()).isEmpty());
    // The rows done (a row that could not be done has none, and the test failed).
    rowreport::updateRows(testsupport::artifactsDir() + "/scan-switch-outside.txt", rows, 2);
}

// A 2 MB note in the side file (written by another program): 医生备注 opens with the note cut
// to 64 KB and the notice, the window goes on answering, and 保存 does not cut the stored note.
TEST_F(ScanSwitchOutside, AHugeNoteOpensCut) {
    seed();
    if (HasFatalFailure()) return;
    const QString side = client->folder + client->beforeId + ".json";
    QJsonObject root = QJsonDocument::fromJson(fileBytes(side)).object();
    root.insert("DoctorNote", QString(2 * 1024 * 1024, QChar('m')));
    {
        QFile f(side);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(root).toJson());
    }
    ASSERT_NO_FATAL_FAILURE(startOnEarlierScan(QString()));
    Program& program = *program_;
    screen_->xdo({"mousemove", "1900", "900"});
    ASSERT_TRUE(program.waitForSettled(0, kOpenLimitMs));
    const QImage before = screen_->screenshot("scan-switch-outside-huge-note-before.png");
    const int from = program.mark();
    ASSERT_TRUE(clickControlUntil(*screen_, program, "doctorNoteButton", "doctor note opened, save at: "));
    // The editor with the cut note on the screen.
    const QRect editor = controlRect(program, "doctorNoteEditor");
    ASSERT_FALSE(editor.isEmpty());
    QElapsedTimer drawn;
    drawn.start();
    EXPECT_TRUE(screen_->waitForScreen("scan-switch-outside-huge-note.png",
                                       areaDiffersFrom(before, "the window without the editor", editor, 8.0)));
    std::printf("editor drawn %lld ms after its opening was seen\n", static_cast<long long>(drawn.elapsed()));
    EXPECT_TRUE(program.waitForLine("doctor note shown cut: 65536 characters", from));
    EXPECT_TRUE(program.waitForLine("doctor note of 2097152 bytes in the side file: shown cut to 65536 bytes", from));
    EXPECT_FALSE(controlRect(program, "doctorNoteCutNotice").isEmpty());
    // The window answers: 保存 closes the editor and keeps the stored note whole (the cut
    // text is not written back).
    EXPECT_TRUE(clickControlUntil(*screen_, program, "doctorNoteSave", "doctor note saved"));
    EXPECT_EQ(QJsonDocument::fromJson(fileBytes(side)).object().value("DoctorNote").toString().size(), 2 * 1024 * 1024);
    EXPECT_TRUE(program.running());
}

}  // namespace
