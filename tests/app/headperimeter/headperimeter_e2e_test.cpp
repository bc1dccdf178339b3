// The "Head Perimeter" panel end to end on the installed program with the real head in scan
// axes (head_scan.obj with its landmark file): the panel places the head landmarks,
// "Measure" lists twelve values, "Export" appends them to kWD_Data.txt in the data folder.
// The guide picture beside the buttons shows the eight landmarks, and its 侧面 turns the
// model to the side. Pictures: build/test-artifacts/headperimeter.png, headperimeter-guide.png.
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "perimeterpanel.h"
#include "support/headscan.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;
using namespace programdriver::toolframe;

TEST(HeadPerimeterPanel, MeasuresTheHeadAndExportsTwelveValues) {
    ORVEX_REQUIRE_PROGRAM_AND_SCAN();
    headscan::ImportedHeadRun run;
    ASSERT_TRUE(run.start());
    Screen& screen = run.screen;
    Program& program = run.program;

    ASSERT_TRUE(openToolPanel(screen, program, "3-6"));
    ASSERT_TRUE(program.waitForText("head perimeter: landmarks placed", kWaitLimitMs));

    int from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, perimeterpanel::button(perimeterpanel::kMeasure), "head perimeter: measuring", 8000, 15));
    ASSERT_TRUE(program.waitForText("head perimeter values: 12", kWaitLimitMs * 2, from)) << program.output().mid(from).toStdString();
    const QRegularExpression measured("kWDDataAna: ([0-9]+) of 12 items measured");
    const QRegularExpressionMatch m = measured.match(program.output(), from);
    ASSERT_TRUE(m.hasMatch());
    EXPECT_GE(m.captured(1).toInt(), 10) << program.output().mid(from).toStdString();

    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, perimeterpanel::button(perimeterpanel::kExport), "head perimeter: exported", 4000, 15));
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

    // The guide picture of the eight landmarks (blue points), and 侧面 turns the model to the
    // side and draws the guide again (build/test-artifacts/headperimeter-guide.png). The
    // guide's log line and the settled view come before a frame shows them: each is looked
    // for on the screen.
    EXPECT_TRUE(program.waitForText("head perimeter guide shown: ", kWaitLimitMs));
    const QRect guide(320 + 232, 100 + 20, 110, 130);
    const ScreenCondition guidePoints{"the guide's points (more than 8 blue pixels in the guide)",
                                      [guide](const QImage& image, QString& seen) {
                                          int n = 0;
                                          for (int y = guide.top(); y <= guide.bottom(); ++y)
                                              for (int x = guide.left(); x <= guide.right(); ++x) {
                                                  const QRgb p = image.pixel(x, y);
                                                  n += qBlue(p) > qRed(p) + 80 && qBlue(p) > qGreen(p) + 40;
                                              }
                                          seen = QString("%1 blue pixels in the guide").arg(n);
                                          return n > 8;
                                      }};
    EXPECT_TRUE(screen.waitForScreen("headperimeter.png", guidePoints));
    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, QPoint(320 + 290 + 26, 100 + 154 + 13), "head perimeter guide view: 1", 8000, 5, &from));
    EXPECT_TRUE(program.waitForText("head perimeter guide shown: ", kWaitLimitMs, from));
    EXPECT_TRUE(program.waitForSettled(from));
    EXPECT_TRUE(screen.waitForScreen("headperimeter-guide.png", guidePoints));
    EXPECT_TRUE(program.running());
}
