// Starts the installed program as a person would (on a private X server), looks at its
// window and starts it a second time.
#include <QImage>
#include <QFile>
#include <QTextCodec>
#include <gtest/gtest.h>

#include "support/programdriver.h"

using namespace programdriver;

TEST(Program, StartsShowsItsWindowAndRefusesASecondCopy) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program first(screen);
    ASSERT_TRUE(first.start({}));
    ASSERT_TRUE(first.waitForLine("main window shown"));
    EXPECT_TRUE(first.output().contains("argc:1"));

    // The window covers the screen: a dark view (right of the tool bar) above a lighter
    // status line (once the window's first frames have reached the screen).
    const ScreenCondition windowDrawn{
        "a dark view above a lighter status line", [](const QImage& image, QString& seen) {
            const int corner = qGray(image.pixel(image.width() - 20, image.height() / 3));
            const int status = qGray(image.pixel(image.width() / 2, image.height() - 10));
            seen = QString("view corner grey %1, status line grey %2").arg(corner).arg(status);
            return corner < 20 && status > corner + 10;
        }};
    EXPECT_TRUE(screen.waitForScreen("startup-window.png", windowDrawn));

    QString output;
    EXPECT_EQ(first.runAnother({"/no/such/file.obj"}, &output), 0);
    EXPECT_TRUE(output.contains("EXIT_SUCCESS")) << output.toStdString();
    EXPECT_TRUE(first.running());

    // The driver's report of a program that stopped answering: the stacks of its threads,
    // saved beside the screenshots.
    const QString stacks = first.saveStacks();
    EXPECT_EQ(stacks, testsupport::artifactsDir() + "/Program.StartsShowsItsWindowAndRefusesASecondCopy-stacks.txt");
    QFile saved(stacks);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << stacks.toStdString();
    const QByteArray text = saved.readAll();
    EXPECT_TRUE(text.contains("Thread 1") && text.contains(" main (")) << text.left(2000).toStdString();
    const QString gui = Program::guiThreadStack(stacks);
    // Its top frames: under a dialog's event loop the stack is deeper than the excerpt.
    EXPECT_TRUE(gui.startsWith("Thread 1 ") && gui.contains("\n#0 ")) << gui.toStdString();
    EXPECT_TRUE(QString::fromUtf8(text).contains(gui.section('\n', 0, 1))) << gui.toStdString();
    EXPECT_LE(gui.count('\n'), 40);
    EXPECT_TRUE(first.running()) << "gdb left the program running";
}

// A second start that names a mesh file hands it to the running window, which opens it;
// the second process ends at once.
TEST(Program, ASecondStartWithAFileOpensItInTheRunningWindow) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program first(screen);
    ASSERT_TRUE(first.start({}));
    ASSERT_TRUE(first.waitForLine("Open Model Success!", 0, kOpenLimitMs));
    const QString obj = first.folder() + "/tetra.obj";
    {
        QFile f(obj);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("v 0 0 0\nv 100 0 0\nv 0 100 0\nv 0 0 100\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n");
    }
    const int from = first.mark();
    QString output;
    EXPECT_EQ(first.runAnother({obj}, &output), 0);
    EXPECT_TRUE(output.contains("EXIT_SUCCESS")) << output.toStdString();
    EXPECT_TRUE(first.waitForLine("command line handed over by a second start", from));
    EXPECT_TRUE(first.waitForLine("loadThirdPartyMesh Success!", from));
    EXPECT_TRUE(first.waitForSettled(from));
    screen.screenshot("startup-handed-over.png");
    EXPECT_TRUE(first.running());
}

// A second start naming a file whose name is no UTF-8 text (made in Latin-1 here): the
// running window refuses it with that reason in the user's language, not "does not exist".
TEST(Program, ASecondStartWithANameThatIsNoUtf8TextIsRefusedWithTheReason) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program first(screen);
    ASSERT_TRUE(first.start({}));
    ASSERT_TRUE(first.waitForLine("Open Model Success!", 0, kOpenLimitMs));
    // The test's own file names and arguments in Latin-1: "café.obj" is the bytes "caf\xe9.obj".
    QTextCodec* utf8 = QTextCodec::codecForLocale();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
    const QString obj = first.folder() + QString::fromUtf8("/café.obj");
    {
        QFile f(obj);
        const bool made = f.open(QIODevice::WriteOnly);
        if (made) f.write("v 0 0 0\nv 100 0 0\nv 0 100 0\nv 0 0 100\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n");
        f.close();
        if (!made) QTextCodec::setCodecForLocale(utf8);
        ASSERT_TRUE(made);
    }
    const int from = first.mark();
    QString output;
    const int code = first.runAnother({obj}, &output);
    QTextCodec::setCodecForLocale(utf8);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(output.contains("EXIT_SUCCESS")) << output.toStdString();
    EXPECT_TRUE(first.waitForLine("is not valid UTF-8 text", from)) << first.output().mid(from).toStdString();
    EXPECT_TRUE(first.waitForText(QString::fromUtf8("模型文件名不是有效的UTF-8文字"), kWaitLimitMs, from));
    EXPECT_FALSE(first.output().mid(from).contains("does not exist"));
    const QString box = screen.windowId(QString::fromUtf8("温馨提示"));
    EXPECT_FALSE(box.isEmpty()) << "no message window";
    screen.screenshot("startup-name-not-utf8.png");
    if (!box.isEmpty()) EXPECT_TRUE(screen.dismiss(box, QString::fromUtf8("温馨提示")));
    EXPECT_TRUE(first.running());
}
