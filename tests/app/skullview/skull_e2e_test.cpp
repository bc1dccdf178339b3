// The skull tool end to end on the installed program with the example head: the "颅骨对齐"
// category's tool "颅骨" (panel 1-4), "导入上颌" through its file dialog with the synthetic
// jaw (a horseshoe wider than the head, so it shows beside it), and closing the panel,
// which takes the jaw away again.
// Screenshots: build/test-artifacts/skull-before.png, skull-loaded.png, skull-closed.png
// (and skull-dialog-before.png, skull-open-dialog.png on the way).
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

    // ---- a file the loader refuses: the message, the jaw stays
    from = program.mark();
    ASSERT_TRUE(loadThroughDialog(screen, program, panelButton(1), jaws + "/empty.stl"));
    EXPECT_TRUE(program.waitForLine("skull: load 2 refused", from)) << program.tail().toStdString();
    EXPECT_TRUE(program.waitForLine("load mesh check Err!", from));

    // ---- closing the panel takes the jaw away
    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, kPanelClose, "tool panel closed: 1-4"));
    EXPECT_TRUE(program.waitForLine("tool panel closed: 1-4 (tear-down called)", from));
    EXPECT_TRUE(program.waitForSettled(from));
    EXPECT_TRUE(screen.waitForScreen("skull-closed.png", matches(before, "the head alone", 150, 1.0)))
        << "the head as before";
    EXPECT_TRUE(program.running());
}
