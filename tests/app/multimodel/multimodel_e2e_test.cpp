// End to end: a client with three stored scans; the "多模型" panel of the installed program
// shows the three side by side (build/test-artifacts/multimodel-3.png) and ends the
// multi-view again.
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "core/database/clientinfotable.h"
#include "core/database/queryops.h"
#include "core/database/scanrecordtable.h"
#include "support/pagecontrols.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;

namespace {

// The same value is the client's id, the customerid of the scans and the name of the folder below
// ClientModel, so the three have to change together.
const QString kWindowCustomer = QStringLiteral("13800000003");
// k counts from 0 and must stay at most 8, because k + 1 fills a single digit of the day: k = 0
// gives A_B_C_20240201100000, which agrees with the createdate 2024-02-01 10:00:00 written for
// that scan.
QString windowScanId(int k) { return QStringLiteral("A_B_C_2024020") + QString::number(k + 1) + QStringLiteral("100000"); }

// The three cells of the multi-view each show skin around their centre.
ScreenCondition threeHeads() {
    return {"three cells each show skin at their centre", [](const QImage& image, QString& seen) {
                bool all = true;
                QStringList parts;
                for (int k = 0; k < 3; ++k) {
                    // The centre of cell k lies at (2k + 1) sixths of the width. The
                    // multiplication comes before the integer division, so a width of 1200 gives
                    // 200, 600 and 1000.
                    const int cx = image.width() * (2 * k + 1) / 6;
                    const QImage cell = image.copy(QRect(cx - 200, 0, 400, image.height()));
                    const double share = picture::skinShare(cell, 40);
                    parts << QString("cell %1 skin %2").arg(k).arg(share, 0, 'f', 2);
                    // The loop goes on after a failing cell, so that the text in seen reports the
                    // share of all three.
                    all = all && share > 0.5;
                }
                seen = parts.join(", ");
                return all;
            }};
}

TEST(MultiModelPanel, ThreeScansSideBySide) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    const QString data = program.folder() + "/data";
    const QString folder = data + "/ClientModel/" + kWindowCustomer + "/";
    // QFile::copy creates no directories, so the folder has to exist before the scans' files are
    // copied into it.
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        // The client's scans in the program's database (no counselor: listed for anyone).
        DatabaseConnectionCls::instance().setDatabaseFile(data + "/orvex.db");
        ASSERT_TRUE(ClientInfoTableOps::instance().ensureTable());
        ClientInfoTable client;
        client.setValue("id", kWindowCustomer);
        client.setValue("name", QStringLiteral("李四"));
        client.setValue("gender", QStringLiteral("女"));
        ASSERT_TRUE(client.insertIntoTable(ClientInfoTable::tableName()));
        for (int k = 0; k < 3; ++k) {
            ScanRecordTable scan;
            scan.setValue("id", windowScanId(k));
            scan.setValue("customerid", kWindowCustomer);
            scan.setValue("counselorid", "");
            scan.setValue("createdate", QStringLiteral("2024-02-0%1 10:00:00").arg(k + 1));
            scan.setValue("bodytype", "1");
            // The first scan is the root with parent 0, and the other two point to it.
            scan.setValue("parent", k == 0 ? "0" : windowScanId(0));
            ASSERT_TRUE(ScanRecordTableOps::instance().insertRecord(scan));
            for (const char* suffix : {".kiq", ".jpg"})
                ASSERT_TRUE(QFile::copy(installDir() + "/bin/kiq/example" + suffix, folder + windowScanId(k) + suffix));
        }
        // The connection singleton lives in the test's own process; it is pointed away from the
        // client's file before the program is started on the same data.
        DatabaseConnectionCls::instance().setDatabaseFile(QString());
    }

    ASSERT_TRUE(program.start({folder, windowScanId(0)}));
    ASSERT_TRUE(program.waitForLine("Open Model Success!", 0, kOpenLimitMs));
    const QString window = screen.windowId("ORVEX");
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(screen.waitForFocus(window));
    // Serves as the reference twice: the open panel must differ from it, and the screen after the
    // end must match it.
    QImage plain;
    ASSERT_TRUE(screen.waitForScreen("multimodel-plain.png", showsSkin(60, 0.5), &plain));

    // Open the panel (MultiModelPanel.qml, its controls found by their names) and choose the
    // three scans (each click retried until the row shows it).
    const QRect panel = multiModelPanelArea(program, 3, false);
    ASSERT_FALSE(panel.isEmpty());
    int from = program.mark();
    QImage before = plain;
    (void)from;
    bool open = false;
    for (int attempt = 0; attempt < 5 && !open; ++attempt) {
        click(screen, controlCentre(program, "multiModelButton"));
        open = static_cast<bool>(screen.waitForScreen(
            "multimodel-panel.png", areaDiffersFrom(plain, "the view without the panel", QRect(panel.left(), panel.top(), 320, 40), 8.0)));
    }
    ASSERT_TRUE(open);
    for (int k = 0; k < 3; ++k) {
        const QRect row = controlRect(program, QString("multiModelScan%1").arg(k));
        QImage shot;
        // This condition accepts whatever is on the screen, which turns the wait into a plain
        // snapshot. Taken anew for each row, it already shows the rows chosen earlier, so only
        // this row's change counts.
        const ScreenCondition any{"a picture", [](const QImage&, QString& seen) {
                                      seen = "taken";
                                      return true;
                                  }};
        screen.waitForScreen("multimodel-row.png", any, &before);
        bool chosen = false;
        for (int attempt = 0; attempt < 5 && !chosen; ++attempt) {
            click(screen, row.center());
            // The pointer is moved between the click and the picture, so that the row is not
            // compared with the pointer still resting at its centre.
            screen.xdo({"mousemove", "1000", "900"});
            chosen = static_cast<bool>(screen.waitForScreen("multimodel-row.png", areaDiffersFrom(before, "the row", row, 3.0), &shot));
        }
        ASSERT_TRUE(chosen) << "row " << k;
    }
    // One mark serves all attempts, so a line logged late for an earlier click still ends the wait
    // and no further click is made.
    from = program.mark();
    bool started = false;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        click(screen, controlCentre(program, "multiModelStart"));
        started = static_cast<bool>(program.waitForLine("multi-view start: ", from, 12000));
    }
    ASSERT_TRUE(started);
    ASSERT_TRUE(program.waitForLine("multi-view shown: 3 models", from));
    EXPECT_TRUE(program.waitForSettled(from));
    screen.xdo({"mousemove", "1000", "20"});
    EXPECT_TRUE(screen.waitForScreen("multimodel-3.png", threeHeads())) << "three cells";

    // A new mark keeps the waits below from being met by lines logged before the end was clicked.
    from = program.mark();
    bool ended = false;
    for (int attempt = 0; attempt < 5 && !ended; ++attempt) {
        click(screen, controlCentre(program, "multiModelEnd"));
        ended = static_cast<bool>(program.waitForLine("multi-view end", from, 12000));
    }
    ASSERT_TRUE(ended);
    ASSERT_TRUE(program.waitForLine("multi-view removed", from));
    EXPECT_TRUE(program.waitForSettled(from));
    EXPECT_TRUE(screen.waitForScreen("multimodel-ended.png", matches(plain, "the single view", 100, 2.0)));
    // The log lines and pictures could all have come before a crash, so the process itself is
    // checked last.
    EXPECT_TRUE(program.running());
}

}  // namespace
