// The first hour with a real scan, end to end on the installed program as the README tells a
// new user: the head scan with its landmark file beside it ("head_scan.txt", made from the
// scan's landmark table as the README shows) opened by a path relative to the folder the
// program is started in, then again through Ctrl+O; saved as a new record (另存为) into
// customer "0" of the data folder with its 70 landmarks; the record reopened through Ctrl+O;
// the before/after view shows it in all five views. Pictures: build/test-artifacts/
// firsthour-*.png.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "beforeafterscreen.h"
#include "core/mesh/meshoperationcls.h"
#include "support/headscan.h"
#include "support/programdriver.h"
#include "support/savesteps.h"
#include "support/testsupport.h"

using namespace programdriver;
using namespace beforeafterscreen;

namespace {

// The landmark file as the README makes it: one "x y z" line per landmark.
std::vector<glm::dvec3> readLandmarkFile(const QString& path) {
    std::vector<glm::dvec3> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return out;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QStringList v = in.readLine().split(' ', Qt::SkipEmptyParts);
        if (v.size() == 3) out.emplace_back(v[0].toDouble(), v[1].toDouble(), v[2].toDouble());
    }
    return out;
}

// Closes the program's message box (drawn over the dimmed window; Return accepts) and waits
// until the view is no longer dimmed: the head's skin shows again. A key that came before
// the box took the focus is pressed again.
::testing::AssertionResult closeMessageBox(const Screen& screen, const QString& window, const QString& shot) {
    ::testing::AssertionResult shown = ::testing::AssertionFailure() << "not tried";
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
        if (::testing::AssertionResult focused = screen.waitForFocus(window); !focused) return focused;
        screen.xdo({"key", "Return"});
        shown = screen.waitForScreen(shot, showsSkin(), nullptr, kWaitLimitMs / 3);
    }
    return shown;
}

}  // namespace

TEST(FirstHour, RealHeadByItsReadmeRoutesSavedAsARecordReopenedAndComparedBeforeAfter) {
    ORVEX_REQUIRE_PROGRAM_AND_SCAN();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    ASSERT_FALSE(usePrivateHome(program).isEmpty());
    // The scan and its landmark file in a folder of the user's; the program started from a
    // sibling folder with "../scans/head_scan.obj".
    const QString scans = program.folder() + "/scans", work = program.folder() + "/work";
    ASSERT_TRUE(QDir().mkpath(scans));
    ASSERT_TRUE(QDir().mkpath(work));
    const QString scan = headscan::stageForImport(scans);
    ASSERT_FALSE(scan.isEmpty());
    const std::vector<glm::dvec3> staged = readLandmarkFile(scans + "/head_scan.txt");
    ASSERT_EQ(staged.size(), 70u);
    program.setStartFolder(work);
    ASSERT_TRUE(program.start({"../scans/head_scan.obj"}));
    ASSERT_TRUE(program.waitForLine("loadThirdPartyMesh Success!")) << program.tail().toStdString();
    ASSERT_TRUE(program.waitForLine("tool categories: "));
    EXPECT_TRUE(program.output().contains(scan)) << "the path was taken from the start folder";
    EXPECT_FALSE(program.output().contains("Pts File do not exists")) << "the landmark file beside the scan was read";
    const QString window = screen.windowId("ORVEX");
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(screen.waitForFocus(window));
    EXPECT_TRUE(screen.waitForScreen("firsthour-relative-path.png", showsSkin()));

    // The same scan through Ctrl+O and the open dialog.
    int from = program.mark();
    ASSERT_TRUE(openThroughDialog(screen, window, scan, "firsthour"));
    ASSERT_TRUE(program.waitForLine("loadThirdPartyMesh Success!", from));
    EXPECT_FALSE(program.output().mid(from).contains("Pts File do not exists"));
    EXPECT_TRUE(program.waitForSettled(from));
    EXPECT_TRUE(screen.waitForScreen("firsthour-ctrl-o.png", showsSkin()));

    // 另存为: asked first, Return confirms; a new scan of customer "0" in the data folder.
    from = program.mark();
    const SaveAsAnswer answer = saveAsConfirmed(screen, program);
    ASSERT_EQ(answer.asked, QString::fromUtf8("确定将模型另存为新模型吗?")) << program.tail().toStdString();
    QString saved = answer.written;
    ASSERT_FALSE(saved.isEmpty()) << program.tail(40).toStdString();
    // The log names the new scan by its place in the data folder, without the client's folder.
    const QString logged = saved;
    EXPECT_TRUE(logged.startsWith("ClientModel/<client>/head_scan_")) << logged.toStdString();
    saved = program.dataFile(logged, "0");
    const QString customer = program.folder() + "/data/ClientModel/0/";
    EXPECT_TRUE(saved.endsWith(".kiq")) << saved.toStdString();
    for (const char* suffix : {".kiq", ".jpg"})
        EXPECT_TRUE(QFileInfo::exists(customer + QFileInfo(saved).completeBaseName() + suffix)) << suffix;
    ASSERT_TRUE(program.waitForLine(QString::fromUtf8("message box: 模型另存为成功"), from)) << program.tail().toStdString();
    screen.screenshot("firsthour-saved-message.png");
    ASSERT_TRUE(closeMessageBox(screen, window, "firsthour-saved.png"));

    // The record holds the landmarks of the file: the same shape (distances from their
    // centre, which no move of the scan changes). The program puts each on the surface of
    // the scan, so a landmark off the surface (the jaw line of the table) moves a little:
    // most stay within half a millimetre, none moves by more than 8 mm.
    MeshOperationCls record;
    ASSERT_TRUE(record.loadDtStream(saved.toLocal8Bit().toStdString()));
    ASSERT_GE(record.fmiCoords.size(), 70u);
    glm::dvec3 centreFile(0.0), centreRecord(0.0);
    for (size_t i = 0; i < 70; ++i) {
        centreFile += staged[i] / 70.0;
        centreRecord += glm::dvec3(record.fmiCoords[i]) / 70.0;
    }
    std::vector<double> differences;
    for (size_t i = 0; i < 70; ++i)
        differences.push_back(std::abs(glm::distance(glm::dvec3(record.fmiCoords[i]), centreRecord) -
                                       glm::distance(staged[i], centreFile)));
    std::sort(differences.begin(), differences.end());
    std::printf("[ first hour ] saved %s; landmark distances from their centre differ by %.3f mm (median), %.3f mm at most\n",
                qPrintable(saved), differences[35], differences.back());
    EXPECT_LT(differences[35], 0.5) << "the saved landmarks are those of head_scan.txt";
    EXPECT_LT(differences.back(), 8.0);

    // Reopened through Ctrl+O: the stored record.
    from = program.mark();
    ASSERT_TRUE(openThroughDialog(screen, window, saved, "firsthour-reopen"));
    ASSERT_TRUE(program.waitForLine("current file located in :" + logged, from));
    ASSERT_TRUE(program.waitForLine("loadDtStream Done!", from));
    EXPECT_TRUE(program.waitForSettled(from));
    EXPECT_TRUE(screen.waitForScreen("firsthour-reopened.png", showsSkin()));

    // The before/after view of the record: the model in the left view and the four quarters.
    const QStringList categories = toolCategories(program);
    const int c = categories.indexOf("模拟整形");
    ASSERT_GE(c, 0) << "no simulation category among " << categories.join(' ').toStdString();
    ASSERT_TRUE(toolframe::openToolPanel(screen, program, "2-1", toolframe::categoryButton(c), QString::fromUtf8("模拟整形")));
    ASSERT_TRUE(switchTo(screen, program, true, "morphView: before/after view shown", &from)) << program.tail().toStdString();
    screen.xdo({"mousemove", "1900", "1000"});
    const FiveViews views = fiveViewsBesidePanel(program, from);
    ASSERT_FALSE(views.left.isEmpty()) << "the view did not move right of the panel: " << program.tail().toStdString();
    EXPECT_TRUE(screen.waitForScreen(
        "firsthour-before-after.png",
        {"the saved scan in the visible part of the left view and in the four quarter views",
         [&](const QImage& image, QString& seen) {
             const int l = skinIn(image, views.left);
             int least = 1 << 30;
             seen = QString("left view %1 skin pixels; quarters").arg(l);
             for (const QRect& q : views.quarters) {
                 const int n = skinIn(image, q);
                 least = std::min(least, n);
                 seen += QString(" %1").arg(n);
             }
             return l > 300 && least > 1500;
         }},
        nullptr, kScreenLimitMs));
    EXPECT_TRUE(program.running());
}
