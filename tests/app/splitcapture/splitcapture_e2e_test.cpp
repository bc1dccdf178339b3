// End to end: a client with the real head scanned twice (support/scanpair.h), a private
// home (so Pictures is temporary). 对比分析 › 分屏对比, the later scan, split, 截图: a
// 4096 × 2160 PNG in Pictures/orvex (build/test-artifacts/split-capture.png) and the saved
// message; then the watermark switched on in the settings panel, and the next capture's top
// row over the black background reads 0.1 × 255 (split-capture-watermark.png). Resting the
// mouse on the later scan's row for a second flashes it in the preview inset.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSettings>

#include <gtest/gtest.h>

#include "support/pagecontrols.h"
#include "support/pairprogram.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;

using SplitCaptureEndToEnd = SeededPairTest;

namespace {

QString pathAfter(Program& program, const QString& text, int from) {
    QString path;
    program.waitFor([&](const QString& out) {
        const int at = out.indexOf(text, from);
        if (at < 0) return false;
        const int end = out.indexOf('\n', at);
        if (end < 0) return false;
        path = out.mid(at + text.size(), end - at - text.size()).trimmed();
        return true;
    }, kWaitLimitMs);
    return path;
}

// 截图: the written file.
QString capture(const Screen& screen, Program& program, int* fromOut) {
    int from = program.mark();
    if (!clickControlUntil(screen, program, "contrastCapture", "comparison capture", 12000, 5, &from)) return QString();
    *fromOut = from;
    return pathAfter(program, "capture written: ", from);
}

}  // namespace

TEST_F(SplitCaptureEndToEnd, CaptureFromThePanelThenWithTheWatermark) {
    const QString home = usePrivateHome();
    ASSERT_NO_FATAL_FAILURE(startOnEarlierScan("split-capture-plain.png"));
    Screen& screen = *screen_;
    Program& program = *program_;

    // 对比分析 › 分屏对比 with the later scan, split.
    ASSERT_NO_FATAL_FAILURE(showSplitWithLaterScan());
    int from = 0;
    const QString first = capture(screen, program, &from);
    ASSERT_FALSE(first.isEmpty()) << program.output().mid(from).toStdString();
    EXPECT_EQ(QFileInfo(first).absolutePath(), QDir(home + "/Pictures/orvex").absolutePath());
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith("Image_"));
    EXPECT_EQ(notOwnerOnly({home + "/Pictures", home + "/Pictures/orvex"}), QStringList()) << "folders of the user only";
    EXPECT_TRUE(program.waitForText(QString::fromUtf8("alert shown: 图片已保存到系统图片目录"), kWaitLimitMs, from));
    const QImage plainPicture(first);
    ASSERT_EQ(plainPicture.size(), QSize(4096, 2160));
    EXPECT_EQ(plainPicture.pixelColor(2048, 1000), QColor(0, 0, 255)) << "the blue separator";
    QFile::remove(testsupport::artifactsDir() + "/split-capture.png");
    QFile::copy(first, testsupport::artifactsDir() + "/split-capture.png");

    // A second's rest on the later scan's row: its preview comes and goes. The pointer leaves
    // the panel first, so that the rest starts after the mark.
    screen.xdo({"mousemove", "--sync", "1000", "20"});
    from = program.mark();
    const QPoint row = laterScanRow();
    screen.xdo({"mousemove", "--sync", QString::number(row.x()), QString::number(row.y())});
    EXPECT_TRUE(program.waitForLine("mesh preview shown in slot 0", from));
    screen.screenshot("split-capture-preview.png");
    EXPECT_TRUE(program.waitForLine("mesh preview ended in slot 0", from));
    screen.xdo({"mousemove", "1000", "20"});

    // The settings panel: the watermark on.
    from = program.mark();
    click(screen, controlCentre(program, "settingsButton"));
    ASSERT_TRUE(program.waitForText("tool panel opened: 0-1", kWaitLimitMs, from));
    EXPECT_TRUE(program.waitForSettled(from));
    const QString ini = program.folder() + "/settings/RZN.ini";
    const QPoint waterMarkRow = controlCentre(program, "waterMarkSwitch");
    for (int attempt = 0; attempt < 5 && !QSettings(ini, QSettings::IniFormat).value("isWaterMark").toBool(); ++attempt) {
        click(screen, waterMarkRow);
        testsupport::pumpEventsUntil([&] { return QSettings(ini, QSettings::IniFormat).value("isWaterMark").toBool(); }, 3000);
    }
    ASSERT_TRUE(QSettings(ini, QSettings::IniFormat).value("isWaterMark").toBool()) << "the watermark switch";
    screen.screenshot("split-capture-settings.png");

    ASSERT_NO_FATAL_FAILURE(showSplitWithLaterScan());
    const QString second = capture(screen, program, &from);
    ASSERT_FALSE(second.isEmpty()) << program.output().mid(from).toStdString();
    const QImage marked(second);
    ASSERT_EQ(marked.size(), QSize(4096, 2160));
    int checked = 0;
    for (int x = 1200; x < 4096; x += 13) {
        if (x == 2048 || plainPicture.pixelColor(x, 0) != QColor(0, 0, 0)) continue;
        const QColor c = marked.pixelColor(x, 0);
        EXPECT_NEAR(c.red(), 26, 1) << "column " << x;
        EXPECT_NEAR(c.green(), 26, 1) << "column " << x;
        EXPECT_NEAR(c.blue(), 26, 1) << "column " << x;
        ++checked;
    }
    EXPECT_GT(checked, 50);
    QFile::remove(testsupport::artifactsDir() + "/split-capture-watermark.png");
    QFile::copy(second, testsupport::artifactsDir() + "/split-capture-watermark.png");
    EXPECT_TRUE(program.running());
}
