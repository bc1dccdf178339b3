// The skull tool end to end on the installed program with the example head: the "颅骨对齐"
// category's tool "颅骨" (panel 1-4), "导入上颌" through its file dialog with the synthetic
// jaw (a horseshoe wider than the head, so it shows beside it), "调整Skull" with a drag that
// turns the jaw, the lip line painted into the mask image, a refused file, and closing the
// panel, which takes the jaw away again.
// Screenshots: build/test-artifacts/skull-before.png, skull-loaded.png, skull-closed.png
// (and skull-adjusted.png, skull-lipline.png, skull-nicp.png, skull-dialog-before.png, skull-open-dialog.png on the way).
#include <QDir>

#include <gtest/gtest.h>

#include "support/jawfixture.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;

namespace {
using toolframe::categoryButton;
using toolframe::kTitleHeight;
using toolframe::panelAt;
using toolframe::toolButton;
// The panel's buttons: 200 x 34 from x 20, one every 42 pixels from y 100 of the view.
QPoint panelButton(int index) { return panelAt(120, 100 + 42 * index + 17); }
const QPoint kPanelClose(96 + 224 + 360 - 8 - 15, kTitleHeight + 22);

// The panel's file dialog ("导入模型") from the button, the path typed into it, Return.
::testing::AssertionResult loadThroughDialog(const Screen& screen, Program& program, QPoint button,
                                             const QString& path) {
    const QImage before = screen.screenshot("skull-dialog-before.png");
    if (!clickUntil(screen, program, button, "skull: dialog")) return ::testing::AssertionFailure() << "no dialog request";
    return typeIntoFileDialog(screen, QString::fromUtf8("导入模型"), before, path, "skull");
}
}  // namespace

TEST(SkullEndToEnd, JawLoadedBesideTheHeadAndTakenAwayOnClose) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    jawfix::JawParams wide;
    wide.archRadius = 90.0f;
    wide.tubeRadius = 8.0f;
    const QString jaws = program.folder() + "/jaws";
    ASSERT_TRUE(jawfix::writeJawFiles(jaws, wide));

    ASSERT_TRUE(program.start({}));
    ASSERT_TRUE(program.waitForLine("Open Model Success!"));
    const QString window = screen.windowId("ORVEX");
    ASSERT_FALSE(window.isEmpty());
    QImage before;
    ASSERT_TRUE(screen.waitForScreen("skull-before.png", viewNotBlack(100, 0.9), &before));

    // ---- 颅骨对齐 › 颅骨
    ASSERT_TRUE(program.waitForLine("tool categories: "));
    const QStringList categories = toolCategories(program);
    const int skull = categories.indexOf(QString::fromUtf8("颅骨对齐"));
    ASSERT_GE(skull, 0) << categories.join(' ').toStdString();
    QStringList tools = openToolList(screen, program, categoryButton(skull), QString::fromUtf8("颅骨对齐"));
    ASSERT_TRUE(tools.contains("1-4")) << "the skull tool is not enabled: " << tools.join(' ').toStdString();
    ASSERT_TRUE(clickUntil(screen, program, toolButton(int(tools.indexOf("1-4"))), "tool panel opened: 1-4"));
    ASSERT_TRUE(program.waitForLine("skull: panel shown"));

    // ---- the upper jaw through the dialog
    int from = program.mark();
    ASSERT_TRUE(loadThroughDialog(screen, program, panelButton(0), jaws + "/jaw.obj"));
    ASSERT_TRUE(program.waitForLine("skull: load 1 ok", from)) << program.tail().toStdString();
    EXPECT_TRUE(program.waitForLine("load mesh check \n[verts.size()=", from));
    EXPECT_TRUE(program.waitForSettled(from));
    QImage loaded;
    EXPECT_TRUE(screen.waitForScreen("skull-loaded.png", differsFrom(before, "the head alone", 150, 2.0), &loaded))
        << "the jaw beside the head";

    // ---- "调整Skull": the box shows, a left drag turns the jaw about its own origin
    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, panelButton(3), "skull: adjust on"));
    EXPECT_TRUE(program.waitForSettled(from));
    const QPoint centre(loaded.width() / 2 + 150, loaded.height() / 2);  // in the view, right of the panels
    from = program.mark();
    screen.xdo({"mousemove", QString::number(centre.x()), QString::number(centre.y())});
    screen.xdo({"mousedown", "1"});
    for (int i = 0; i < 6; ++i) screen.xdo({"mousemove_relative", "--", "0", "30"});
    screen.xdo({"mouseup", "1"});
    EXPECT_TRUE(program.waitForSettled(from));
    QImage adjusted;
    EXPECT_TRUE(screen.waitForScreen("skull-adjusted.png", differsFrom(loaded, "the jaw as loaded", 150, 0.5), &adjusted))
        << "the box and the turned jaw";
    ASSERT_TRUE(clickUntil(screen, program, panelButton(3), "skull: adjust off"));

    // ---- the lip line on the example head, painted into the mask image
    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, panelButton(5), "skull: lip line on"));
    EXPECT_EQ(program.output().indexOf("no lip line", from), -1) << program.tail().toStdString();
    EXPECT_TRUE(program.waitForSettled(from));
    screen.screenshot("skull-lipline.png");
    EXPECT_TRUE(clickUntil(screen, program, panelButton(6), "skull: lip line painted saved"));
    ASSERT_TRUE(clickUntil(screen, program, panelButton(5), "skull: lip line off"));

    // ---- a file the loader refuses: the message, the jaw stays
    from = program.mark();
    ASSERT_TRUE(loadThroughDialog(screen, program, panelButton(1), jaws + "/empty.stl"));
    EXPECT_TRUE(program.waitForLine("skull: load 2 refused", from)) << program.tail().toStdString();
    EXPECT_TRUE(program.waitForLine("load mesh check Err!", from));

    // ---- the page "NICP": the scan fades out and the meshes take their colours; back
    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, panelAt(124 + 48, 56 + 15), "skull: nicp page"));
    EXPECT_TRUE(program.waitForSettled(from));
    screen.screenshot("skull-nicp.png");
    ASSERT_TRUE(clickUntil(screen, program, panelAt(20 + 48, 56 + 15), "skull: skull page"));

    // ---- closing the panel takes the jaw away
    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, kPanelClose, "tool panel closed: 1-4"));
    EXPECT_TRUE(program.waitForLine("tool panel closed: 1-4 (tear-down called)", from));
    EXPECT_TRUE(program.waitForSettled(from));
    EXPECT_TRUE(screen.waitForScreen("skull-closed.png", matches(before, "the head alone", 150, 1.0)))
        << "the head as before";
    EXPECT_EQ(program.output().indexOf("toolViews/1-4.qml:"), -1) << "QML warnings of the panel";
    EXPECT_TRUE(program.running());
}
