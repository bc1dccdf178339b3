// The "Data Display" view end to end on the installed program with the real head opened
// through the import route: Facial analysis -> Data Display (which measures the profile),
// options 0 to 6 and 8 to 10 each draw their overlay over the face (white lines and value
// labels; coloured contour lines for 8; the E-line for 9, white near the projected nose tip
// and chin; the nose measures for 10, white near the nose tip), closing the panel clears the
// overlay, and the view's texts come from the language table of the chosen language.
// Pictures: build/test-artifacts/analysis-*.png.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include <QFile>
#include <QSettings>
#include <QTextStream>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "support/headscan.h"
#include "support/pagecontrols.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;

namespace {

// Frame geometry (see resources/ToolFrame.qml and toolViews/3-5.qml): categories 72 high
// from y 64 of the window ("面部分析" is the second), tools 52 apart from y 108 of the
// window ("Data Display" the second), the panel from x 320 with its view from y 100.
const QPoint kFaceAnalysisCategory = toolframe::categoryButton(1);
const QPoint kDataDisplayTool = toolframe::toolButton(1);
const glm::vec2 kPanelClose(657, 78);
constexpr int kViewLeft = 690;  // the 3D view right of the open panel

bool white(QRgb p) { return qRed(p) > 225 && qGreen(p) > 225 && qBlue(p) > 225; }
// Colours of the contour bar that skin never has: blue or green well above red.
bool barColoured(QRgb p) { return qBlue(p) > qRed(p) + 60 || qGreen(p) > qRed(p) + 60; }

int countIn(const QImage& image, bool (*test)(QRgb)) {
    int n = 0;
    for (int y = 60; y < image.height(); ++y)
        for (int x = kViewLeft; x < image.width(); ++x) n += test(image.pixel(x, y)) ? 1 : 0;
    return n;
}

ScreenCondition moreThan(bool (*test)(QRgb), const char* what, int atLeast) {
    return {QString("at least %1 %2 pixels in the view").arg(atLeast).arg(what), [=](const QImage& image, QString& seen) {
                const int n = countIn(image, test);
                seen = QString("%1 %2 pixels").arg(n).arg(what);
                return n >= atLeast;
            }};
}
// White pixels in the square of half side `half` around `at`.
int whiteNear(const QImage& image, glm::vec2 at, int half) {
    int n = 0;
    for (int y = int(at.y) - half; y <= int(at.y) + half; ++y)
        for (int x = int(at.x) - half; x <= int(at.x) + half; ++x)
            n += image.valid(x, y) && white(image.pixel(x, y)) ? 1 : 0;
    return n;
}

// At least `atLeast` white pixels around each of `places`.
ScreenCondition whiteNearEach(std::vector<std::pair<const char*, glm::vec2>> places, int half, int atLeast) {
    return {QString("%1 white pixels within %2 px of each place").arg(atLeast).arg(half),
            [=](const QImage& image, QString& seen) {
                bool all = true;
                seen.clear();
                for (const auto& [name, at] : places) {
                    const int n = whiteNear(image, at, half);
                    seen += QString("%1 (%2, %3): %4; ").arg(name).arg(at.x).arg(at.y).arg(n);
                    all = all && n >= atLeast;
                }
                return all;
            }};
}

ScreenCondition atMost(bool (*test)(QRgb), const char* what, int most) {
    return {QString("at most %1 %2 pixels in the view").arg(most).arg(what), [=](const QImage& image, QString& seen) {
                const int n = countIn(image, test);
                seen = QString("%1 %2 pixels").arg(n).arg(what);
                return n <= most;
            }};
}

// How many contour lines each of `rays` rays from `centre` crosses within `radius` pixels
// (entries into bar-coloured pixels, from 4 pixels out). Closed rings around the centre give
// every ray crossings; parallel stripes leave the rays along them without any.
std::vector<int> crossingsAround(const QImage& image, glm::vec2 centre, int rays, float radius) {
    std::vector<int> counts;
    for (int k = 0; k < rays; ++k) {
        const float a = 6.2831853f * float(k) / float(rays);
        const glm::vec2 d(std::cos(a), std::sin(a));
        int n = 0;
        bool inside = false;
        for (float r = 4.0f; r <= radius; r += 0.5f) {
            const glm::vec2 p = centre + r * d;
            const int x = int(std::lround(p.x)), y = int(std::lround(p.y));
            if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) break;
            const bool coloured = barColoured(image.pixel(x, y));
            if (coloured && !inside) ++n;
            inside = coloured;
        }
        counts.push_back(n);
    }
    return counts;
}

// Starts the program in `language` on the real head and opens the Data Display panel.
::testing::AssertionResult openPanel(const Screen& screen, Program& program, const char* language) {
    QSettings device(program.folder() + "/settings/RZN_700.ini", QSettings::IniFormat);
    device.setIniCodec("UTF-8");
    device.setValue("Language Mode", language);
    device.sync();
    if (headscan::startOnImportedHead(screen, program).isEmpty()) return ::testing::AssertionFailure() << "no window";
    if (openToolList(screen, program, kFaceAnalysisCategory, QString::fromUtf8("面部分析"))
            .isEmpty())
        return ::testing::AssertionFailure() << "the category did not open; last lines:\n" << program.tail().toStdString();
    if (!clickUntil(screen, program, kDataDisplayTool, "tool panel opened: 3-5"))
        return ::testing::AssertionFailure() << "the panel did not open; last lines:\n" << program.tail().toStdString();
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(AnalysisUi, RealHeadOverlaysAppearAndClosingClearsThem) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    ORVEX_REQUIRE_SHARED_DATA();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    const int start = program.mark();
    ASSERT_TRUE(openPanel(screen, program, "zh-CN"));
    EXPECT_TRUE(program.waitForLine(QString::fromUtf8("data display texts: 数据展示 | 三庭 | 五眼 | 脸型 | 眼睛 | 鼻子 | "
                                                      "嘴巴 | 角度 | 深度色 | 等高线 | 审美平面 | 鼻基底"),
                                    start));
    // Opening the panel measures the profile (options 9 and 10).
    EXPECT_TRUE(program.waitForLine("initAnaRickettsOffScreen Done!", start));
    QImage none;
    ASSERT_TRUE(screen.waitForScreen("analysis-none.png", showsSkin(60, 0.3), &none));
    const int whiteNone = countIn(none, white), colouredNone = countIn(none, barColoured);
    std::printf("without overlay: %d white, %d bar-coloured pixels\n", whiteNone, colouredNone);

    for (int option : {0, 1, 2, 3, 4, 5, 6, 8, 9, 10}) {
        ASSERT_TRUE(clickControlUntil(screen, program, QString("analysisOption%1").arg(option), QString("faceAnalysis: option %1").arg(option)))
            << "option " << option << "; last lines:\n" << program.tail().toStdString();
        const QString name = QString("analysis-%1.png").arg(option);
        QImage shot;
        if (option == 8) {
            EXPECT_TRUE(screen.waitForScreen(name, moreThan(barColoured, "bar-coloured", colouredNone + 150), &shot));
            // The contour planes face the viewer (the depth axis is x of the scanning axes)
            // and their lines ring the nose tip (landmark 30, projected in the front view).
            const QString out = program.output();
            const int at = out.lastIndexOf("faceAnalysis: contour plane through");
            ASSERT_GE(at, 0);
            const QString normal = out.mid(at, out.indexOf('\n', at) - at).section("normal (", 1).section(')', 0, 0);
            EXPECT_GT(std::abs(normal.section(',', 0, 0).trimmed().toFloat()), 0.99f) << normal.toStdString();
            const std::optional<headscan::HeadScan> head = headscan::read();
            ASSERT_TRUE(head.has_value());
            const glm::vec2 tip = headscan::project(head->snapped[30], headscan::frontMatrix(head->height),
                                                     screen.windowSize(screen.windowId("ORVEX")));
            const std::vector<int> crossings = crossingsAround(shot, tip, 16, 160.0f);
            QStringList seen;
            for (int n : crossings) seen << QString::number(n);
            EXPECT_GE(*std::min_element(crossings.begin(), crossings.end()), 2)
                << "contour lines crossed by rays from the nose tip: " << seen.join(' ').toStdString();
            std::printf("contour crossings around the nose tip: %s\n", qPrintable(seen.join(' ')));
        } else if (option == 9 || option == 10) {
            // Both show the left side view (the face turned a quarter turn to the screen's
            // left): the E-line runs from the nose tip to the chin, the nose measures are drawn
            // and labelled around the nose.
            const std::optional<headscan::HeadScan> head = headscan::read();
            ASSERT_TRUE(head.has_value());
            const glm::mat4 side = glm::rotate(glm::mat4(1.0f), glm::radians(-90.0f), glm::vec3(0, 1, 0)) *
                                   headscan::frontMatrix(head->height);
            const QSize view = screen.windowSize(screen.windowId("ORVEX"));
            const glm::vec2 tip = headscan::project(head->snapped[30], side, view);
            const glm::vec2 chin = headscan::project(head->snapped[8], side, view);
            std::vector<std::pair<const char*, glm::vec2>> places{{"nose tip", tip}};
            if (option == 9) places.emplace_back("chin", chin);
            EXPECT_TRUE(screen.waitForScreen(name, whiteNearEach(places, 50, 25), &shot));
        } else {  // three courts: three value labels (the planes are seen edge on); the others lines and labels
            EXPECT_TRUE(screen.waitForScreen(name, moreThan(white, "white", whiteNone + (option == 0 ? 40 : 150)), &shot));
        }
        std::printf("option %d: %d white, %d bar-coloured pixels\n", option, countIn(shot, white),
                    countIn(shot, barColoured));
    }
    // Closing the panel clears the overlay (the contour lines of option 8).
    ASSERT_TRUE(clickUntil(screen, program, kPanelClose, "tool panel closed: 3-5"));
    EXPECT_TRUE(screen.waitForScreen("analysis-closed.png", atMost(barColoured, "bar-coloured", colouredNone + 40)));
    EXPECT_TRUE(program.running());
}

TEST(AnalysisUi, TextsComeFromTheEnglishTable) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    ORVEX_REQUIRE_SHARED_DATA();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    const int start = program.mark();
    ASSERT_TRUE(openPanel(screen, program, "en-US"));
    EXPECT_TRUE(program.waitForLine("data display texts: Data demonstration | V-Thirds | H-Fifths | Face | Eye | Nose | "
                                    "Mouth | Angle | Depth | Contour | Aesthetic | Nasal Base",
                                    start));
    EXPECT_TRUE(screen.waitForScreen("analysis-panel-en-US.png", showsSkin(60, 0.3)));
    // Option 1 ("H-Fifths") draws its lines in this language as well.
    QImage none = screen.screenshot("analysis-en-US-none.png");
    ASSERT_TRUE(clickControlUntil(screen, program, QString("analysisOption%1").arg(1), "faceAnalysis: option 1"));
    EXPECT_TRUE(screen.waitForScreen("analysis-en-US-1.png", moreThan(white, "white", countIn(none, white) + 150)));
}

// The orthographic profile switch beside 鼻基底: the profile is measured again and, once it
// has been drawn, the view changes to the orthographic projection (the face drawn without
// perspective); switched off, the perspective view comes back as it was.
TEST(AnalysisUi, OrthographicProfileSwitchWaitsForTheProfile) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    ORVEX_REQUIRE_SHARED_DATA();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    const int start = program.mark();
    ASSERT_TRUE(openPanel(screen, program, "zh-CN"));
    ASSERT_TRUE(program.waitForLine("initAnaRickettsOffScreen Done!", start));
    QImage perspective;
    ASSERT_TRUE(screen.waitForScreen("analysis-profile-perspective.png", showsSkin(60, 0.3), &perspective));
    const QSize view = screen.windowSize(screen.windowId("ORVEX"));
    const QRect face(view.width() / 2 - 150, view.height() / 2 - 250, 300, 500);

    int from = program.mark();
    ASSERT_TRUE(clickControlUntil(screen, program, "profileOrtho", "profile projection: orthographic", 30000, 3, &from));
    EXPECT_TRUE(program.waitForLine("setViewType: orthographic after the profile analysis", from));
    EXPECT_EQ(program.output().indexOf("the profile analysis was not drawn", from), -1) << "the switch waited for the profile";
    EXPECT_TRUE(screen.waitForScreen("analysis-profile-orthographic.png",
                                     areaDiffersFrom(perspective, "the perspective view", face, 3.0)));
    from = program.mark();
    ASSERT_TRUE(clickControlUntil(screen, program, "profileOrtho", "profile projection: perspective", 30000, 3, &from));
    EXPECT_TRUE(program.waitForLine("setViewType: perspective after the profile analysis", from));
    EXPECT_TRUE(screen.waitForScreen("analysis-profile-perspective-again.png",
                                     areaMatches(perspective, "the perspective view", face, 1.0)));
    EXPECT_TRUE(program.running());
}
