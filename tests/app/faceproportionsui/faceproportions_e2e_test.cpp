// The defect analysis end to end on the installed program with the real head opened through
// the import route: Facial analysis -> Defect Analysis -> 分析 shows the five bars with their
// captions from the language table and the radar chart of the six scores, in English and in
// Chinese. Pictures: build/test-artifacts/faceproportions-en.png, -zh.png; the English run's
// program log: build/test-artifacts/faceproportions-run.log.
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include "support/headscan.h"
#include "support/pagecontrols.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;

namespace {

// The category 面部分析, its defect tool 3-8 and the panel's 分析 and radar chart
// (ToolFrame.qml, toolViews/3-8.qml) are found by their names (support/pagecontrols.h).
const QString kFaceAnalysis = QString::fromUtf8("面部分析");

// The chart's score line (#e0a34f).
bool scoreLine(QRgb p) { return qRed(p) > 190 && qGreen(p) > 130 && qGreen(p) < 190 && qBlue(p) < 120; }

ScreenCondition radarDrawn(QRect radar) {
    return {"the radar chart's score line in the panel", [radar](const QImage& image, QString& seen) {
                int n = 0;
                for (int y = radar.top(); y <= radar.bottom(); ++y)
                    for (int x = radar.left(); x <= radar.right(); ++x) n += image.valid(x, y) && scoreLine(image.pixel(x, y));
                seen = QString("%1 score-line pixels").arg(n);
                return n >= 60;
            }};
}

// One program in `language`: opens the tool, runs the analysis, checks the bars' captions
// (`captionWord` in each) and the six scores, and saves the screen as `picture`.
void runDefectAnalysis(const char* language, const char* captionWord, const QString& picture, const QString& logFile) {
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    QSettings device(program.folder() + "/settings/RZN_700.ini", QSettings::IniFormat);
    device.setIniCodec("UTF-8");
    device.setValue("Language Mode", language);
    device.sync();
    ASSERT_FALSE(headscan::startOnImportedHead(screen, program).isEmpty());
    ASSERT_FALSE(openToolList(screen, program, controlCentre(program, "category_" + kFaceAnalysis), kFaceAnalysis).isEmpty())
        << program.tail().toStdString();
    ASSERT_TRUE(clickControlUntil(screen, program, "tool_3-8", "tool panel opened: 3-8")) << program.tail().toStdString();
    const int start = program.mark();
    ASSERT_TRUE(clickControlUntil(screen, program, "defectAnalysisRun", "defect analysis scores: ", 60000, 2))
        << program.tail(40).toStdString();
    const QString captions = program.restAfter("defect analysis: ", start);
    const QStringList parts = captions.split(" | ");
    EXPECT_EQ(parts.size(), 5) << captions.toStdString();
    // The facial shape may have no suggestion (no case of its rule applies); the others always do.
    for (int i = 0; i < parts.size(); ++i)
        EXPECT_TRUE(parts[i].contains(QString::fromUtf8(captionWord)) || (i == 0 && parts[i].isEmpty()))
            << parts[i].toStdString();
    const QStringList scores = program.restAfter("defect analysis scores: ", start).split(' ');
    ASSERT_EQ(scores.size(), 6);
    for (const QString& s : scores) {
        const double v = s.toDouble();
        EXPECT_TRUE(v > 0.0 && v <= 5.0) << s.toStdString();
    }
    EXPECT_TRUE(program.waitForSettled(start));
    EXPECT_TRUE(screen.waitForScreen(picture, radarDrawn(controlRect(program, "defectRadar"))));
    if (!logFile.isEmpty()) {
        const QString out = program.output().mid(start);
        EXPECT_EQ(out.count("faceAnalysisScore["), 6);
        QFile f(testsupport::artifactsDir() + "/" + logFile);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(program.output().toUtf8());
    }
    EXPECT_TRUE(program.running());
}

}  // namespace

TEST(FaceProportionsUi, DefectViewInEnglish) {
    ORVEX_REQUIRE_PROGRAM_AND_SCAN();
    runDefectAnalysis("en-US", ":", "faceproportions-en.png", "faceproportions-run.log");
}

TEST(FaceProportionsUi, DefectViewInChinese) {
    ORVEX_REQUIRE_PROGRAM_AND_SCAN();
    runDefectAnalysis("zh-CN", "：", "faceproportions-zh.png", QString());
}

// 分析 a second time on the same scan keeps the chin front point of the first run: no chin
// task runs again (it would turn the scan to the side), and the results are those of the
// first run.
TEST(FaceProportionsUi, ASecondRunKeepsTheChinPoint) {
    ORVEX_REQUIRE_PROGRAM_AND_SCAN();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    ASSERT_FALSE(headscan::startOnImportedHead(screen, program).isEmpty());
    ASSERT_FALSE(openToolList(screen, program, controlCentre(program, "category_" + kFaceAnalysis), kFaceAnalysis).isEmpty())
        << program.tail().toStdString();
    ASSERT_TRUE(clickControlUntil(screen, program, "tool_3-8", "tool panel opened: 3-8")) << program.tail().toStdString();
    QString captions[2], scores[2], runLog[2];
    for (int run = 0; run < 2; ++run) {
        const int start = program.mark();
        ASSERT_TRUE(clickControlUntil(screen, program, "defectAnalysisRun", "defect analysis scores: ", 60000, 2))
            << program.tail(40).toStdString();
        captions[run] = program.restAfter("defect analysis: ", start);
        scores[run] = program.restAfter("defect analysis scores: ", start);
        ASSERT_TRUE(program.waitForSettled(start));
        runLog[run] = program.output().mid(start);
    }
    EXPECT_TRUE(runLog[0].contains("chinFrontPtCalculation...")) << "the first run measures the chin";
    EXPECT_FALSE(runLog[0].contains("chin point kept"));
    EXPECT_TRUE(runLog[1].contains("chin point kept for the defect analysis"));
    EXPECT_FALSE(runLog[1].contains("chinFrontPtCalculation...")) << "no chin task in the second run";
    EXPECT_FALSE(runLog[1].contains("the chin is not judged"));
    EXPECT_EQ(captions[1], captions[0]);
    EXPECT_EQ(scores[1], scores[0]);
    EXPECT_TRUE(program.running());
}
