// End to end: a client with the real head scanned twice (support/scanpair.h), opened on the
// earlier scan. 对比分析 › 数据对比 with the later scan, then 预览: the comparison report page
// opens in the preview window with the title in its colour and the before/after pictures
// (build/test-artifacts/report-preview.png). A new title and colour set in the settings
// panel show in the next preview (report-preview-title.png). 面部分析 › 数据展示 › 预览
// shows the analysis report page (report-preview-analysis.png). The 医生备注 button of the
// title bar opens the note editor, whose note is saved in the scan's side file and whose
// suggestion in the scan's record, and the notes switch of the scan table in 数据对比 lists
// the note.
// 面部分析 › 数据展示 › 打印 on a system without printers writes the analysis report page as a
// PDF into the desktop's ORVEX folder (kept as build/test-artifacts/report-print.pdf).
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>

#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "core/database/scanrecordtable.h"
#include "support/pagecontrols.h"
#include "support/pairprogram.h"
#include "support/programdriver.h"
#include "support/reportpanels.h"
#include "support/testsupport.h"

using namespace programdriver;

using Reports = SeededPairTest;

namespace {

using namespace reportpanels;

// 打印 of 数据展示 (3-5) and the scan notes switch of the scan table.
QPoint print35() { return panelAt(180 + 75, 502 + 17); }
const QPoint kNotesSwitch = panelAt(20 + 258 + 28, kTableY + 4 + 11);
const QPoint kSettingsButton(1920 - 12 - 44 - 10 - 44 - 10 - 8 - 10 - 42, 28);
// Title bar buttons are 84 wide, 10 apart: 医生备注, 客户管理, 设置.
const QPoint kDoctorNoteButton(kSettingsButton.x() - 2 * 94, 28);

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
QRect previewWindow(const Screen& screen, Program& program, QPoint button, const QString& panelEffect) {
    return openPreview(screen, program, button, panelEffect).window;
}

}  // namespace

TEST_F(Reports, PreviewsFromTheWindow) {
    ASSERT_NO_FATAL_FAILURE(startOnEarlierScan("report-plain.png"));
    Screen& screen = *screen_;
    Program& program = *program_;

    // 对比分析 › 数据对比 with the later scan, then 预览.
    ASSERT_NO_FATAL_FAILURE(showDataContrast(screen, program, client->afterIndexDescending()));
    QRect preview = previewWindow(screen, program, preview43(), "data contrast report: preview true");
    ASSERT_FALSE(preview.isEmpty()) << program.tail().toStdString();
    EXPECT_TRUE(screen.waitForScreen("report-preview.png", reportPage(preview, qRgb(0x24, 0xAE, 0xAF), true)));
    closePreview(screen, program, preview);
    if (HasFatalFailure()) return;

    // The settings panel: a new title and colour.
    int from = program.mark();
    click(screen, kSettingsButton);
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
    ASSERT_NO_FATAL_FAILURE(showDataContrast(screen, program, client->afterIndexDescending()));
    preview = previewWindow(screen, program, preview43(), "data contrast report: preview true");
    ASSERT_FALSE(preview.isEmpty()) << program.tail().toStdString();
    EXPECT_TRUE(screen.waitForScreen("report-preview-title.png", reportPage(preview, qRgb(0xD8, 0x54, 0x2E), true)));
    closePreview(screen, program, preview);
    if (HasFatalFailure()) return;

    // 面部分析 › 数据展示 › 预览: the analysis report page.
    const int analysis = toolCategories(program).indexOf(QString::fromUtf8("面部分析"));
    ASSERT_GE(analysis, 0);
    const QPoint analysisAt = toolframe::categoryButton(analysis);
    from = program.mark();
    ASSERT_TRUE(toolframe::openToolPanel(screen, program, "3-5", analysisAt, QString::fromUtf8("面部分析")));
    ASSERT_TRUE(clickUntil(screen, program, analysisAt, "tool list : "));
    EXPECT_TRUE(program.waitForSettled(from));
    preview = previewWindow(screen, program, preview35(), "data display report: preview true");
    ASSERT_FALSE(preview.isEmpty()) << program.tail().toStdString();
    EXPECT_TRUE(program.waitForLine("Anai_Report_CN.html", from));
    EXPECT_TRUE(screen.waitForScreen("report-preview-analysis.png", reportPage(preview, qRgb(0xD8, 0x54, 0x2E), true)));
    closePreview(screen, program, preview);
    if (HasFatalFailure()) return;

    // 医生备注: the note editor saves into the side file.
    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, kDoctorNoteButton, "doctor note opened", 12000, 5, &from));
    const QPoint save = pointAfter(program, "doctor note opened, save at: ", from);
    const QPoint suggestion = pointAfter(program, "doctor note suggestion at: ", from);
    ASSERT_GE(save.y(), 0);
    ASSERT_GE(suggestion.y(), 0);
    screen.xdo({"type", "--delay", "60", "Recheck in two weeks"});
    click(screen, suggestion);
    screen.xdo({"type", "--delay", "60", "Less sun"});
    screen.screenshot("report-doctor-note.png");
    ASSERT_TRUE(clickUntil(screen, program, save, "doctor note saved", 12000, 3));
    EXPECT_TRUE(program.waitForLine("doctor note suggestion stored", from));
    QFile side(client->folder + client->beforeId + ".json");
    ASSERT_TRUE(side.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(side.readAll()).object().value("DoctorNote").toString(),
              QStringLiteral("Recheck in two weeks"));
    EXPECT_FALSE(program.output().contains("Recheck in two weeks"));  // never logged
    // The suggestion in the scan's record.
    DatabaseConnectionCls::instance().setDatabaseFile(client->dataDir + "/orvex.db");
    QVector<ScanRecordTable> rows;
    EXPECT_TRUE(ScanRecordTableOps::instance().queryById(rows, client->beforeId));
    DatabaseConnectionCls::instance().setDatabaseFile(QString());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("suggestion"), QStringLiteral("Less sun"));
    EXPECT_FALSE(program.output().contains("Less sun"));

    // 数据对比: the scan table's notes switch lists the scans' doctor's notes, the one just
    // saved among them (build/test-artifacts/report-scan-notes.png).
    const QPoint comparisonAt = toolframe::categoryButton(toolCategories(program).indexOf(QString::fromUtf8("对比分析")));
    from = program.mark();
    ASSERT_TRUE(toolframe::openToolPanel(screen, program, "4-3", comparisonAt, QString::fromUtf8("对比分析")));
    ASSERT_TRUE(program.waitForLine("scan table: 2 rows, current 1", from));
    ASSERT_TRUE(clickUntil(screen, program, comparisonAt, "tool list : "));
    ASSERT_TRUE(clickUntil(screen, program, kNotesSwitch, "scan table shows notes", 12000, 5, &from));
    EXPECT_TRUE(program.waitForLine("scan table notes: 1 of 2 scans with a note", from));
    screen.xdo({"mousemove", "1000", "20"});
    screen.screenshot("report-scan-notes.png");
    EXPECT_FALSE(program.output().contains("Recheck in two weeks"));
    // The switch is remembered: the panel opened again lists the notes at once.
    EXPECT_TRUE(QSettings(program.folder() + "/settings/RZN.ini", QSettings::IniFormat).value("isRemarksSwitchBtnOn").toBool());
    ASSERT_TRUE(clickControlUntil(screen, program, "panelCloseButton", "tool panel closed"));
    from = program.mark();
    ASSERT_TRUE(toolframe::openToolPanel(screen, program, "4-3", comparisonAt, QString::fromUtf8("对比分析")));
    EXPECT_TRUE(program.waitForLine("scan table notes: 1 of 2 scans with a note", from));
    EXPECT_TRUE(program.running());
}

namespace {

// What a PDF file holds, read from its uncompressed object dictionaries (as the web
// engine's PDF writer spells them: "/Type /Page", "/Subtype /Image").
struct PdfOutline {
    bool header = false;  // starts with "%PDF-"
    int pages = 0;        // page objects
    int images = 0;       // image objects (a picture with transparency has two)
};
PdfOutline outlineOf(const QByteArray& pdf) {
    PdfOutline o;
    o.header = pdf.startsWith("%PDF-");
    o.pages = pdf.count("/Type /Page") - pdf.count("/Type /Pages");
    o.images = pdf.count("/Subtype /Image");
    return o;
}

}  // namespace

TEST_F(Reports, PrintsTheAnalysisReportToAPdfWithoutAPrinter) {
    const QString home = usePrivateHome("Desktop");
    // A print server that is not there: the system has no printer, whatever this machine has.
    program_->setEnv("CUPS_SERVER", program_->folder() + "/no-print-server");
    ASSERT_NO_FATAL_FAILURE(startOnEarlierScan("report-print-plain.png"));
    Screen& screen = *screen_;
    Program& program = *program_;

    // 面部分析 › 数据展示 › 打印.
    const int analysis = toolCategories(program).indexOf(QString::fromUtf8("面部分析"));
    ASSERT_GE(analysis, 0);
    const QPoint analysisAt = toolframe::categoryButton(analysis);
    int from = program.mark();
    ASSERT_TRUE(toolframe::openToolPanel(screen, program, "3-5", analysisAt, QString::fromUtf8("面部分析")));
    ASSERT_TRUE(clickUntil(screen, program, analysisAt, "tool list : "));
    EXPECT_TRUE(program.waitForSettled(from));
    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, print35(), "data display report: print true", 120000, 1, &from));
    ASSERT_TRUE(program.waitForLine("report page handed to printing: ", from));
    ASSERT_TRUE(program.waitForLine("report printed to PDF: ", from, 120000)) << program.tail().toStdString();
    const QString out = program.output();
    const int at = out.indexOf("report printed to PDF: ", from) + int(strlen("report printed to PDF: "));
    const QString path = out.mid(at, out.indexOf('\n', at) - at).trimmed();
    EXPECT_TRUE(path.startsWith(home + "/Desktop/ORVEX/Anai_Report_CN_")) << path.toStdString();
    // The user is told where the page went.
    EXPECT_TRUE(program.waitForLine(QString::fromUtf8("alert shown: 报告已保存为PDF：") + path, from));
    screen.screenshot("report-print-alert.png");

    QFile pdf(path);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray bytes = pdf.readAll();
    const QString kept = testsupport::artifactsDir() + "/report-print.pdf";
    QFile::remove(kept);
    QDir().mkpath(testsupport::artifactsDir());
    EXPECT_TRUE(QFile::copy(path, kept));
    // A PDF of the page with the report's pictures in it (the eight analysis pictures and the
    // logo are images of the page; the page's own text is drawn as text).
    const PdfOutline o = outlineOf(bytes);
    EXPECT_TRUE(o.header);
    EXPECT_GE(o.pages, 1);
    EXPECT_GE(o.images, 8) << "pages " << o.pages << ", " << bytes.size() << " bytes";
    std::printf("report-print.pdf: %d bytes, %d pages, %d images\n", int(bytes.size()), o.pages, o.images);
    EXPECT_TRUE(program.running());
}

// 设置 shows the logos the program uses: the user's watermark logo (the data folder's
// "logowatermark.png"), the reports' logo (the analysis report's "img/logo.png") and the
// agency's logo (the data folder's "AgencyLogo.png"), each
// drawn by the key-point picture display (build/test-artifacts/settings-logos.png).
TEST_F(Reports, SettingsShowTheLogosInUse) {
    QImage waterMark(64, 40, QImage::Format_RGB32), report(50, 30, QImage::Format_RGB32);
    waterMark.fill(QColor(200, 40, 40));
    report.fill(QColor(40, 40, 200));
    ASSERT_TRUE(waterMark.save(program_->folder() + "/data/logowatermark.png"));
    QImage agency(70, 20, QImage::Format_RGB32);
    agency.fill(QColor(40, 160, 40));
    ASSERT_TRUE(agency.save(program_->folder() + "/data/AgencyLogo.png"));
    const QString reportImg = program_->installation().dir() + "/meshdesk/res/Analysis_Data/img";
    ASSERT_TRUE(QDir().mkpath(reportImg));
    ASSERT_TRUE(report.save(reportImg + "/logo.png"));
    ASSERT_NO_FATAL_FAILURE(startOnEarlierScan(QString()));
    Screen& screen = *screen_;
    Program& program = *program_;

    const int from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, kSettingsButton, "tool panel opened: 0-1", 12000, 5));
    EXPECT_TRUE(program.waitForLine("watermark logo preview: 64 x 40", from)) << program.tail().toStdString();
    EXPECT_TRUE(program.waitForLine("report logo preview: 50 x 30", from)) << program.tail().toStdString();
    EXPECT_TRUE(program.waitForLine("agency logo preview: 70 x 20", from)) << program.tail().toStdString();
    screen.screenshot("settings-logos.png");
    EXPECT_TRUE(program.running());
}
