// End to end: a client with the real head scanned twice (support/scanpair.h), opened on the
// earlier scan. 对比分析 › 数据对比 with the later scan, then 预览: the comparison report page
// opens in the preview window with the title in its colour and the before/after pictures
// (build/test-artifacts/report-preview.png). A new title and colour set in the settings
// panel show in the next preview (report-preview-title.png). 面部分析 › 数据展示 › 预览
// shows the analysis report page (report-preview-analysis.png). The 医生备注 button of the
// title bar opens the note editor, whose note is saved in the scan's side file.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "support/pagecontrols.h"
#include "support/pairprogram.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;

using Reports = SeededPairTest;

namespace {

// The point a log line "<text>X Y" names.
QPoint pointAfter(Program& program, const QString& text, int from) {
    QPoint at(-1, -1);
    program.waitFor([&](const QString& out) {
        const int i = out.indexOf(text, from);
        const int end = i < 0 ? -1 : out.indexOf('\n', i);
        if (end < 0) return false;
        const QStringList xy = out.mid(i + text.size(), end - i - text.size()).trimmed().split(' ');
        if (xy.size() != 2) return false;
        at = QPoint(xy[0].toInt(), xy[1].toInt());
        return true;
    }, kWaitLimitMs);
    return at;
}

bool near(QRgb p, QRgb c, int tolerance) {
    return std::abs(qRed(p) - qRed(c)) <= tolerance && std::abs(qGreen(p) - qGreen(c)) <= tolerance &&
           std::abs(qBlue(p) - qBlue(c)) <= tolerance;
}

// The preview window's page: the title's colour in its top band and skin (the report
// pictures) below it.
ScreenCondition reportPage(QRect window, QRgb titleColour, bool pictures) {
    return {QString("the report page with a title of colour %1").arg(QColor(titleColour).name()),
            [=](const QImage& image, QString& seen) {
                const QRect area = window.intersected(image.rect());
                int title = 0, skin = 0;
                for (int y = area.top(); y < area.bottom(); ++y)
                    for (int x = area.left(); x < area.right(); x += 2) {
                        const QRgb p = image.pixel(x, y);
                        if (y < area.top() + 160 && near(p, titleColour, 12)) ++title;
                        if (qRed(p) > 150 && qRed(p) > qGreen(p) + 15 && qGreen(p) > qBlue(p)) ++skin;
                    }
                seen = QString("%1 title pixels, %2 skin pixels").arg(title).arg(skin);
                return title > 100 && (!pictures || skin > 2000);
            }};
}

// Clicks 预览 and waits for the page; returns the preview window's area (empty on failure).
QRect openPreview(const Screen& screen, Program& program, QPoint button, const QString& panelEffect) {
    int from = program.mark();
    if (!clickUntil(screen, program, button, panelEffect, 120000, 1, &from)) return {};
    if (!program.waitForLine("report page shown: ", from, 120000)) return {};
    const QString id = screen.shownWindowId("ORVEX Report");
    return id.isEmpty() ? QRect() : screen.windowArea(id);
}

void closePreview(const Screen& screen, Program& program) {
    ASSERT_TRUE(clickControlUntil(screen, program, "reportPreviewClose", "report preview closed", 12000, 5));
}

}  // namespace

TEST_F(Reports, PreviewsFromTheWindow) {
    ASSERT_NO_FATAL_FAILURE(startOnEarlierScan("report-plain.png"));
    Screen& screen = *screen_;
    Program& program = *program_;

    // 对比分析 › 数据对比 with the later scan, then 预览.
    const int comparison = toolCategories(program).indexOf(QString::fromUtf8("对比分析"));
    ASSERT_GE(comparison, 0);
    const QPoint comparisonAt = toolframe::categoryButton(comparison);
    int from = program.mark();
    ASSERT_TRUE(toolframe::openToolPanel(screen, program, "4-3", comparisonAt, QString::fromUtf8("对比分析")));
    ASSERT_TRUE(program.waitForLine("scan table: 2 rows, current 1", from));
    ASSERT_TRUE(clickUntil(screen, program, comparisonAt, "tool list : "));
    ASSERT_TRUE(clickUntil(screen, program, laterScanRow(), "data contrast pair: 0", 12000, 5,
                           &from));
    ASSERT_TRUE(program.waitForLine("split view shown", from));
    EXPECT_TRUE(program.waitForSettled(from));
    QRect preview = openPreview(screen, program, controlCentre(program, "dataContrastPreview"), "data contrast report: preview true");
    ASSERT_FALSE(preview.isEmpty()) << program.tail().toStdString();
    EXPECT_TRUE(screen.waitForScreen("report-preview.png", reportPage(preview, qRgb(0x24, 0xAE, 0xAF), true)));
    closePreview(screen, program);
    if (HasFatalFailure()) return;

    // The settings panel: a new title and colour.
    from = program.mark();
    click(screen, controlCentre(program, "settingsButton"));
    ASSERT_TRUE(program.waitForText("tool panel opened: 0-1", kWaitLimitMs, from));
    const QPoint field = pointAfter(program, "report title field at: ", from);
    const QPoint colour = pointAfter(program, "report colour 2 at: ", from);
    ASSERT_GE(field.y(), 0);
    ASSERT_GE(colour.y(), 0);
    ASSERT_TRUE(clickUntil(screen, program, colour, "report title: ", 12000, 5));
    click(screen, field);
    screen.xdo({"key", "--clearmodifiers", "ctrl+a", "BackSpace"});
    screen.xdo({"type", "--delay", "60", "Clinic"});
    ASSERT_TRUE(program.waitForLine("report title: Clinic #D8542E", from));

    // 数据对比 again: the new title in the next preview.
    from = program.mark();
    ASSERT_TRUE(toolframe::openToolPanel(screen, program, "4-3", comparisonAt, QString::fromUtf8("对比分析")));
    ASSERT_TRUE(program.waitForLine("scan table: 2 rows, current 1", from));
    ASSERT_TRUE(clickUntil(screen, program, comparisonAt, "tool list : "));
    ASSERT_TRUE(clickUntil(screen, program, laterScanRow(), "data contrast pair: 0", 12000, 5,
                           &from));
    ASSERT_TRUE(program.waitForLine("split view shown", from));
    preview = openPreview(screen, program, controlCentre(program, "dataContrastPreview"), "data contrast report: preview true");
    ASSERT_FALSE(preview.isEmpty()) << program.tail().toStdString();
    EXPECT_TRUE(screen.waitForScreen("report-preview-title.png", reportPage(preview, qRgb(0xD8, 0x54, 0x2E), true)));
    closePreview(screen, program);
    if (HasFatalFailure()) return;

    // 面部分析 › 数据展示 › 预览: the analysis report page.
    const int analysis = toolCategories(program).indexOf(QString::fromUtf8("面部分析"));
    ASSERT_GE(analysis, 0);
    const QPoint analysisAt = toolframe::categoryButton(analysis);
    from = program.mark();
    ASSERT_TRUE(toolframe::openToolPanel(screen, program, "3-5", analysisAt, QString::fromUtf8("面部分析")));
    ASSERT_TRUE(clickUntil(screen, program, analysisAt, "tool list : "));
    EXPECT_TRUE(program.waitForSettled(from));
    preview = openPreview(screen, program, controlCentre(program, "dataDisplayPreview"), "data display report: preview true");
    ASSERT_FALSE(preview.isEmpty()) << program.tail().toStdString();
    EXPECT_TRUE(program.waitForLine("Anai_Report_CN.html", from));
    EXPECT_TRUE(screen.waitForScreen("report-preview-analysis.png", reportPage(preview, qRgb(0xD8, 0x54, 0x2E), true)));
    closePreview(screen, program);
    if (HasFatalFailure()) return;

    // 医生备注: the note editor saves into the side file.
    from = program.mark();
    ASSERT_TRUE(clickControlUntil(screen, program, "doctorNoteButton", "doctor note opened", 12000, 5, &from));
    const QPoint save = pointAfter(program, "doctor note opened, save at: ", from);
    ASSERT_GE(save.y(), 0);
    screen.xdo({"type", "--delay", "60", "Recheck in two weeks"});
    screen.screenshot("report-doctor-note.png");
    ASSERT_TRUE(clickUntil(screen, program, save, "doctor note saved", 12000, 3));
    QFile side(client->folder + client->beforeId + ".json");
    ASSERT_TRUE(side.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(side.readAll()).object().value("DoctorNote").toString(),
              QStringLiteral("Recheck in two weeks"));
    EXPECT_FALSE(program.output().contains("Recheck in two weeks"));  // never logged
    EXPECT_TRUE(program.running());
}
