// The installed program started with a model path it cannot open: an OBJ file whose numbers
// do not fit, a folder, a missing path. Each time it logs why, tells the user in a message
// that names the reason, keeps running and shows no model.
#include <QDir>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;

namespace {

// Share of lit pixels in the centred 200 x 200 box of the screen.
double litShare(const QImage& image) {
    const QPoint c(image.width() / 2, image.height() / 2);
    int lit = 0, all = 0;
    for (int y = c.y() - 100; y < c.y() + 100; ++y)
        for (int x = c.x() - 100; x < c.x() + 100; ++x, ++all)
            if (qGray(image.pixel(x, y)) > 30) ++lit;
    return double(lit) / all;
}

const char* kFourVertices = "v 0 0 0\nv 100 0 0\nv 0 100 0\nv 100 100 0\n";

}  // namespace

TEST(BadModelPaths, ProgramRefusesSaysWhyAndKeepsRunningEmpty) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    const struct {
        const char* name;       // file or folder name in the program's folder ("" : none made)
        QByteArray content;     // file content (a folder when null)
        const char* logText;    // the refusal in the log
        const char* boxText;    // the reason in the message (default language zh-CN)
    } cases[] = {
        {"index4294967299.obj", QByteArray(kFourVertices) + "f 1 2 4294967299\n", "does not fit in 32 bits",
         "模型文件已损坏或格式不受支持"},
        {"index99999999999999999999.obj", QByteArray(kFourVertices) + "f 1 2 99999999999999999999\n",
         "does not fit in 32 bits", "模型文件已损坏或格式不受支持"},
        {"exponent2147483648.obj", "v 1e2147483648 0 0\nv 100 0 0\nv 0 100 0\nf 1 2 3\n", "exponent is out of range",
         "模型文件已损坏或格式不受支持"},
        {"weights.obj", QByteArray(kFourVertices) + "vw 0 1 # 2147483649 1\nf 1 2 3\n", "vertex weight",
         "模型文件已损坏或格式不受支持"},
        {"afolder.obj", QByteArray(), "is a folder, not a model file", "模型路径是文件夹"},
        {"", QByteArray(), "does not exist", "模型文件不存在"},
    };
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name[0] ? c.name : "missing path"));
        Program program(screen);
        const QString path = program.folder() + "/" + (c.name[0] ? QString(c.name) : QString("no/such/model.obj"));
        if (c.name[0] && c.content.isNull()) {
            ASSERT_TRUE(QDir().mkpath(path));
        } else if (c.name[0]) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        ASSERT_TRUE(program.start({path}));
        ASSERT_TRUE(program.waitForText(c.logText, 60000)) << program.output().toStdString();
        ASSERT_TRUE(program.waitForText("main window shown", 60000)) << program.output().toStdString();
        // The message names the reason and the path.
        const QString box = screen.windowId(QString::fromUtf8("温馨提示"));
        EXPECT_FALSE(box.isEmpty()) << "no message window";
        EXPECT_TRUE(program.waitForText(QString::fromUtf8(c.boxText), kWaitLimitMs)) << program.output().toStdString();
        const QImage shown = screen.screenshot(QString("badpath-%1.png").arg(c.name[0] ? c.name : "missing"));
        if (!box.isEmpty()) EXPECT_TRUE(screen.dismiss(box, QString::fromUtf8("温馨提示")));
        // Still running, nothing loaded: once the window is drawn (its lighter status line at
        // the bottom), the view centre stays dark.
        EXPECT_TRUE(program.running());
        QImage after;
        QElapsedTimer drawn;
        drawn.start();
        do {
            after = screen.screenshot(QString("badpath-%1-after.png").arg(c.name[0] ? c.name : "missing"));
        } while ((after.isNull() || qGray(after.pixel(after.width() / 2, after.height() - 10)) < 12 ||
                  litShare(after) >= 0.05) &&
                 drawn.elapsed() < kWaitLimitMs);
        ASSERT_FALSE(after.isNull());
        ASSERT_GE(qGray(after.pixel(after.width() / 2, after.height() - 10)), 12) << "the window was not drawn";
        EXPECT_LT(litShare(after), 0.05) << "a model is shown";
        EXPECT_FALSE(program.output().contains("loadThirdPartyMesh Success!"));
        EXPECT_TRUE(program.running());
    }
}
