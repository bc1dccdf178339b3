// The "Head Perimeter" panel end to end on the installed program with the real head in scan
// axes (head_scan.obj with its landmark file): the panel places the head landmarks,
// "Measure" lists twelve values, "Export" appends them to kWD_Data.txt in the data folder.
// Picture: build/test-artifacts/headperimeter.png.
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <array>

#include <gtest/gtest.h>

#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;

namespace {

// The tool list's buttons (x 96..320, 52 pixels apart) and the panel's buttons (panel from
// x 320, its view from y 100; buttons 200 x 34 from x 20, every 42 pixels from y 20).
const QPoint kBasicCategory(48, 100);
QPoint toolButton(int index) { return {208, 132 + 52 * index}; }
QPoint panelButton(int row) { return {440, 137 + 42 * row}; }
enum PanelRow { kPlace = 0, kMeasure = 1, kExport = 2 };

// The scan copied into `folder` with its landmark file ("head_scan.txt", one point per line
// in the file's axes) written from landmarks_scan.csv.
QString prepareScan(const QString& folder) {
    const QString src = testsupport::sharedDataDir() + "/head/";
    for (const char* name : {"head_scan.obj", "head_scan.mtl", "head.jpg"}) QFile::copy(src + name, folder + "/" + name);
    QFile csv(src + "landmarks_scan.csv");
    QFile txt(folder + "/head_scan.txt");
    if (!csv.open(QIODevice::ReadOnly | QIODevice::Text) || !txt.open(QIODevice::WriteOnly | QIODevice::Text))
        return QString();
    QTextStream in(&csv), out(&txt);
    in.readLine();
    std::array<QString, 70> lines;
    while (!in.atEnd()) {
        const QStringList f = in.readLine().split(',');
        if (f.size() < 9) continue;
        const int i = f[0].toInt();
        if (i >= 0 && i < 70) lines[size_t(i)] = f[6] + " " + f[7] + " " + f[8];
    }
    for (const QString& l : lines) out << l << "\n";
    return folder + "/head_scan.obj";
}

void click(const Screen& screen, QPoint at) {
    screen.xdo({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
    screen.xdo({"click", "1"});
}

// Clicks until the log shows `effect` after the click (up to 15 tries).
bool clickUntil(const Screen& screen, Program& program, QPoint at, const QString& effect, int waitMs = 4000) {
    for (int attempt = 0; attempt < 15; ++attempt) {
        const int from = program.mark();
        click(screen, at);
        if (program.waitForText(effect, waitMs, from)) return true;
    }
    return false;
}

}  // namespace

TEST(HeadPerimeterPanel, MeasuresTheHeadAndExportsTwelveValues) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    ORVEX_REQUIRE_SHARED_DATA();

    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    const QString scan = prepareScan(program.folder());
    ASSERT_FALSE(scan.isEmpty());
    ASSERT_TRUE(program.start({scan, "C0001", "K0001", "1", "transfer"}));
    ASSERT_TRUE(program.waitForText("loadThirdPartyMesh Success!", kWaitLimitMs)) << program.output().toStdString();
    ASSERT_FALSE(screen.windowId("ORVEX").isEmpty());

    QStringList tools = openToolList(screen, program, kBasicCategory, QString::fromUtf8("基础工具"));
    for (QString& t : tools) t.remove('!');
    const int tool = tools.indexOf("3-6");
    ASSERT_GE(tool, 0) << tools.join(' ').toStdString();
    ASSERT_TRUE(clickUntil(screen, program, toolButton(tool), "tool panel opened: 3-6")) << program.tail().toStdString();
    ASSERT_TRUE(program.waitForText("head perimeter: landmarks placed", kWaitLimitMs));

    int from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, panelButton(kMeasure), "head perimeter: measuring", 8000));
    ASSERT_TRUE(program.waitForText("head perimeter values: 12", kWaitLimitMs * 2, from)) << program.output().mid(from).toStdString();
    const QRegularExpression measured("kWDDataAna: ([0-9]+) of 12 items measured");
    const QRegularExpressionMatch m = measured.match(program.output(), from);
    ASSERT_TRUE(m.hasMatch());
    EXPECT_GE(m.captured(1).toInt(), 10) << program.output().mid(from).toStdString();

    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, panelButton(kExport), "head perimeter: exported"));
    const QString path = program.folder() + "/data/kWD_Data.txt";
    ASSERT_TRUE(program.waitForText("values written to " + path, kWaitLimitMs, from)) << program.output().mid(from).toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 14) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("--------Create Time:"));
    const QRegularExpression value("^([0-9]+)\\..*     ([0-9.e+]+mm|-)$");
    int numbers = 0;
    for (int i = 1; i <= 12; ++i) {
        const QRegularExpressionMatch v = value.match(lines[i]);
        ASSERT_TRUE(v.hasMatch()) << lines[i].toStdString();
        EXPECT_EQ(v.captured(1).toInt(), i);
        if (v.captured(2) != "-") {
            ++numbers;
            EXPECT_GT(v.captured(2).chopped(2).toDouble(), 5.0) << lines[i].toStdString();
        }
    }
    EXPECT_GE(numbers, 10);
    EXPECT_EQ(lines[13], QString(35, '-'));
    const QImage shot = screen.screenshot("headperimeter.png");
    EXPECT_FALSE(shot.isNull());
}
