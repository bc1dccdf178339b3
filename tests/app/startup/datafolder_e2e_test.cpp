// The data folder stored in the settings, checked as the program starts, end to end on the
// installed program: a relative folder (which would lie in the installation's working
// folder "meshdesk"), one through "..", a file and a folder no file can be written in. Each
// is named to the user in a message window (build/test-artifacts/datafolder-*.png), the
// program works in the default folder (Documents/ORVEX of its home), the setting is kept,
// and nothing of the data folder appears inside the installation.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSettings>

#include <gtest/gtest.h>

#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;

namespace {

// What the data folder holds, found anywhere under `root`.
QStringList dataFolderTraces(const QString& root) {
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = it.fileName();
        if (name == "orvex.db" || name == "ClientModel" || name == "crashedModel" || name == "orvexConfig.ini" ||
            name.startsWith(".orvex-write-check"))
            found << path;
    }
    // The folders a relative value would name from the working folder "meshdesk".
    for (const QString& folder : {root + "/meshdesk/ORVEX", root + "/ORVEX"})
        if (QFileInfo(folder).isDir()) found << folder;
    return found;
}

}  // namespace

TEST(DataFolderAtStart, AnUnusableStoredFolderIsNamedAndTheDefaultUsed) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    struct Case { const char* name; QString stored; };
    // Root writes into a mode-0500 folder; no one makes a file in /sys/kernel.
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString readonly = scratch.path() + "/readonly";
    ASSERT_TRUE(QDir().mkpath(readonly));
    QFile::setPermissions(readonly, QFile::ReadOwner | QFile::ExeOwner);
    const QString unwritable = QFileInfo(readonly).isWritable() ? QString("/sys/kernel/") : readonly + "/";
    const QString aFile = scratch.path() + "/a-file";
    {
        QFile f(aFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const Case cases[] = {
        {"relative", "ORVEX/"},
        {"parent", "../ORVEX/"},
        {"file", aFile},
        {"unwritable", unwritable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program program(screen);
        const QString home = program.folder() + "/home";
        ASSERT_TRUE(QDir().mkpath(home + "/Documents"));
        program.setEnv("HOME", home);
        const QString settingsFile = program.folder() + "/settings/RZN.ini";
        {
            QSettings app(settingsFile, QSettings::IniFormat);
            app.setValue("dataStorageDirectory", c.stored);
            app.sync();
        }
        ASSERT_TRUE(program.start({}));
        const QString fallback = home + "/Documents/ORVEX";
        const QString notice =
            QString::fromUtf8("数据存储路径无法使用：%1，已改用默认路径：%2").arg(c.stored, fallback);
        EXPECT_TRUE(program.waitForText("cannot be used (", kWaitLimitMs)) << program.tail().toStdString();
        EXPECT_TRUE(program.waitForText(notice, kWaitLimitMs)) << program.tail().toStdString();
        const QString box = screen.shownWindowId(QString::fromUtf8("温馨提示"));
        EXPECT_FALSE(box.isEmpty()) << "no message window shown";
        if (!box.isEmpty()) {
            // The message window drawn (its area no longer black), for a person to look at.
            QImage black(1920, 1080, QImage::Format_RGB32);
            black.fill(Qt::black);
            EXPECT_TRUE(screen.waitForScreen(QString("datafolder-%1.png").arg(c.name),
                                             areaDiffersFrom(black, "a black screen", screen.windowArea(box), 20.0),
                                             nullptr, kWaitLimitMs, false));
            EXPECT_TRUE(screen.dismiss(box, QString::fromUtf8("温馨提示")));
        }
        EXPECT_TRUE(program.waitForText("main window shown", kWaitLimitMs));
        EXPECT_TRUE(QFileInfo(fallback + "/ClientModel").isDir()) << "the default folder is used";
        EXPECT_EQ(QSettings(settingsFile, QSettings::IniFormat).value("dataStorageDirectory").toString(), c.stored)
            << "the setting is kept";
        EXPECT_EQ(dataFolderTraces(program.installation().dir()), QStringList()) << "nothing inside the installation";
        EXPECT_TRUE(program.running());
        program.stop();
    }
    QFile::setPermissions(readonly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
