// Texture Beauty end to end on the installation's example head: the panel of the skin tools
// (it runs the skin detection), one whitening (the face gets lighter) and Ctrl+Z (the face as
// before); then 一键祛痘, whose blob detector finds the nostrils: no blemish inside the nose
// (the outline of landmarks 29 and 31 to 35, grown by half about its middle to take the
// nostril wings, in the texture of the installation's example.kiq) is patched.
// Screenshots: build/test-artifacts/retouch-before.png, retouch-white.png,
// retouch-undone.png, retouch-blemishes.png.
#include <gtest/gtest.h>

#include <cmath>

#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <opencv2/imgproc.hpp>

#include "core/mesh/meshoperationcls.h"

#include "support/pagecontrols.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;
using namespace programdriver::toolframe;

namespace {

// The panel's whitening button (toolViews/5-3.qml), found by its name (support/pagecontrols.h).
const QString kWhitening = QStringLiteral("beautyWhitening");

// Mean grey of the box of half size 50 at the view's centre.
double centreGrey(const QImage& image) {
    const QRect box = picture::centreBox(image, 50);
    double sum = 0.0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) sum += qGray(image.pixel(x, y));
    return box.isEmpty() ? 0.0 : sum / double(box.width() * box.height());
}

}  // namespace

using RetouchEndToEnd = ExampleModelTest;

TEST_F(RetouchEndToEnd, WhiteningOnTheExampleHeadAndCtrlZ) {
    Screen& screen = *screen_;
    Program& program = *program_;
    const QString& window = window_;
    int skin = -1;
    ASSERT_TRUE(findCategory(program, QString::fromUtf8("皮肤分析"), &skin));
    const QImage noPanel = screen.screenshot("retouch-no-panel.png");
    ASSERT_TRUE(openToolPanel(screen, program, "5-3", categoryButton(skin), QString::fromUtf8("皮肤分析")));
    ASSERT_TRUE(screen.waitForScreen("retouch-panel.png",
                                     areaDiffersFrom(noPanel, "the panel", QRect(340, 110, 320, 200), 8.0)));
    ASSERT_TRUE(program.waitForLine("detectSkinColor: ")) << program.tail().toStdString();
    int from = program.mark();
    ASSERT_TRUE(program.waitForSettled(0));
    // The face as shown before the whitening: a steady shot of it (a settled frame is logged
    // before the screen shows it).
    QImage before;
    ASSERT_TRUE(screen.waitForScreen("retouch-before.png", showsSkin(60, 0.3), &before));
    const double greyBefore = centreGrey(before);

    // One click: one whitening (a second click would whiten twice).
    from = program.mark();
    click(screen, controlCentre(program, kWhitening));
    ASSERT_TRUE(program.waitForText("whiteCommands: retouch 0 applied", 60000, from)) << program.tail().toStdString();
    ASSERT_TRUE(program.waitForSettled(from));
    const ScreenCondition lighter{QString("the face centre lighter than %1 by 2").arg(greyBefore),
                                  [&](const QImage& s, QString& seen) {
                                      const double g = centreGrey(s);
                                      seen = QString("centre grey %1").arg(g);
                                      return g > greyBefore + 2.0;
                                  }};
    ASSERT_TRUE(screen.waitForScreen("retouch-white.png", lighter));

    // Ctrl+Z: the texture taken before the whitening comes back.
    const bool undone = keyUntil(screen, program, window, "ctrl+z", "whiteCommands: retouch 0 undone", 12000, 5, &from);
    ASSERT_TRUE(undone) << program.tail().toStdString();
    ASSERT_TRUE(program.waitForSettled(from));
    const ScreenCondition asBefore{QString("the face centre within 1 grey level of %1").arg(greyBefore),
                                   [&](const QImage& s, QString& seen) {
                                       const double g = centreGrey(s);
                                       seen = QString("centre grey %1").arg(g);
                                       return std::abs(g - greyBefore) <= 1.0;
                                   }};
    EXPECT_TRUE(screen.waitForScreen("retouch-undone.png", asBefore));

    // 一键祛痘: the blemishes the detector finds beside and in the nose are left.
    const QString example = program.installation().dir() + "/bin/kiq/example";
    MeshOperationCls head;
    ASSERT_TRUE(head.loadDtStream((example + ".kiq").toLocal8Bit().toStdString()));
    const QImage texture(example + ".jpg");
    ASSERT_FALSE(texture.isNull());
    std::vector<cv::Point2f> nose;
    for (int mark : {29, 31, 32, 33, 34, 35}) {
        const glm::vec2 uv = head.verts[size_t(head.fmi[size_t(mark)])].uvs[0];
        nose.emplace_back(uv.x * float(texture.width()), uv.y * float(texture.height()));
    }
    std::vector<cv::Point2f> hull;
    cv::convexHull(nose, hull);
    cv::Point2f middle(0.f, 0.f);
    for (const cv::Point2f& p : hull) middle += p;
    middle *= 1.0f / float(hull.size());
    for (cv::Point2f& p : hull) p = middle + 1.5f * (p - middle);
    from = program.mark();
    click(screen, controlCentre(program, "beautyBlemishes"));
    ASSERT_TRUE(program.waitForText("whiteCommands: retouch 2 applied", 120000, from)) << program.tail().toStdString();
    const QRegularExpression found("removeBlemishes: ([0-9]+) blemishes found, ([0-9]+) patched");
    const QRegularExpressionMatch counts = found.match(program.output(), from);
    ASSERT_TRUE(counts.hasMatch()) << program.tail().toStdString();
    std::printf("blemish removal on the example head: %s\n", qPrintable(counts.captured(0)));
    const QRegularExpression blemish("removeBlemishes: blemish at \\(([-0-9.]+), ([-0-9.]+)\\), diameter [0-9.]+: ([^\\n]*)");
    int inNose = 0, patchedInNose = 0;
    for (QRegularExpressionMatchIterator it = blemish.globalMatch(program.output().mid(from)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const cv::Point2f at(m.captured(1).toFloat(), m.captured(2).toFloat());
        if (cv::pointPolygonTest(hull, at, false) < 0) continue;
        ++inNose;
        if (m.captured(3).trimmed() == "patched") ++patchedInNose;
        std::printf("  in the nose: %s\n", qPrintable(m.captured(0)));
    }
    EXPECT_GE(inNose, 1) << "the detector finds the nostrils";
    EXPECT_EQ(patchedInNose, 0);
    EXPECT_TRUE(program.waitForSettled(from));
    screen.screenshot("retouch-blemishes.png");
    EXPECT_TRUE(program.running());
}
