// End to end: 设置 › 系统设置 as a person uses it, in a private home, with a stand-in for the
// desktop's file opener ("xdg-open" first on the program's PATH, which writes down what it
// was asked to open) and a stand-in remote-control tool (a script named as the tool, in
// the folder the settings name). The page's controls: a pen colour, a data storage folder
// typed into the folder dialog and then the default again, the desktop lock off and on, the
// remote-control tool started, the log file opened (also with Alt+L), the update history
// opened; before, on the general page, a language is chosen for the next start and the
// colour theme on the system page. The panel's undo icon is the embedded picture. 医生备注 checks the network.
// Screenshots: build/test-artifacts/system-settings*.png.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSettings>
#include <QStringList>
#include <QUrl>

#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

#include "support/pagecontrols.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;

namespace {

class SystemSettingsEndToEnd : public ProgramOnScreenTest {
protected:
    QString ini(const char* name) const { return program_->folder() + "/settings/" + name; }
    QVariant appValue(const char* key) const { return QSettings(ini("RZN.ini"), QSettings::IniFormat).value(key); }
    QString shell() const {
        return QSettings(ini("system.ini"), QSettings::IniFormat).value("Winlogon/Shell").toString();
    }
    // What the stand-in opener was asked to open, one URL a line.
    QStringList opened() const {
        QFile f(program_->folder() + "/opened.txt");
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    bool waitUntil(const std::function<bool()>& done) { return testsupport::pumpEventsUntil(done, kWaitLimitMs); }

    static void writeScript(const QString& path, const QString& body) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        f.close();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

// Pixels of `shot` inside `rect` that differ clearly from the rectangle's corner (the
// panel's background under the icon).
int drawnPixels(const QImage& shot, QRect rect) {
    const QColor background = shot.pixelColor(rect.topLeft());
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                    std::abs(c.blue() - background.blue()) > 60)
                ++n;
        }
    return n;
}

}  // namespace

TEST_F(SystemSettingsEndToEnd, EveryControlOfTheSystemPageDoesItsPart) {
    Program& program = *program_;
    Screen& screen = *screen_;
    const QString home = program.folder() + "/home";
    ASSERT_TRUE(QDir().mkpath(home + "/Documents"));
    program.setEnv("HOME", home);
    program.setEnv("XDG_CONFIG_HOME", home + "/.config");
    // The desktop's file opener and the remote-control tool, as stand-ins.
    const QString stubs = program.folder() + "/stubs", tool = program.folder() + "/remote tool";
    ASSERT_TRUE(QDir().mkpath(stubs) && QDir().mkpath(tool));
    writeScript(stubs + "/xdg-open", "printf '%s\\n' \"$1\" >> '" + program.folder() + "/opened.txt'");
    writeScript(tool + "/ToDesk.exe", "touch \"$(dirname \"$0\")/started\"");
    program.setEnv("PATH", stubs + ":" + QString::fromLocal8Bit(qgetenv("PATH")));
    {
        QSettings system(ini("system.ini"), QSettings::IniFormat);
        system.setValue("ToDesk/InstPath", "\"" + tool + "\"");
    }
    QFile history(program.installation().dir() + "/updateLog.pdf");
    ASSERT_TRUE(history.open(QIODevice::WriteOnly));
    history.write("%PDF-1.4\n%%EOF\n");
    history.close();

    ASSERT_FALSE(startOnExampleModel(screen, program).isEmpty());
    ASSERT_TRUE(clickControlUntil(screen, program, "settingsButton", "tool panel opened: 0-1"));

    // The panel's undo icon, from the embedded pictures: about as many pixels drawn as the
    // picture has opaque ones, on a frame that shows the panel (its opening is logged before
    // a frame shows it).
    const QImage icon(":/images/icons/undoUnable.png");
    ASSERT_FALSE(icon.isNull());
    int opaque = 0;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) opaque += qAlpha(icon.pixel(x, y)) > 160;
    const QRect undo = controlRect(program, "undoButton");
    ASSERT_FALSE(undo.isEmpty());
    const ScreenCondition iconDrawn{
        QString("the undo icon drawn with more than %1 and fewer than %2 pixels").arg(opaque / 3).arg(opaque * 3),
        [=](const QImage& shot, QString& seen) {
            const int drawn = drawnPixels(shot, undo);
            seen = QString("undo icon: %1 of %2 pixels drawn").arg(drawn).arg(opaque);
            return drawn > opaque / 3 && drawn < opaque * 3;
        }};
    EXPECT_TRUE(screen.waitForScreen("system-settings-general.png", iconDrawn));

    // 语言: English stored for the next start; the panel opened again still knows that the
    // window shows Chinese until then.
    EXPECT_TRUE(program.waitForLine("settings language: zh-CN chosen, zh-CN shown"));
    EXPECT_TRUE(clickControlUntil(screen, program, "language_en-US", "settings language: en-US chosen, zh-CN shown"));
    ASSERT_TRUE(clickControlUntil(screen, program, "panelCloseButton", "tool panel closed: 0-1"));
    int from = 0;
    ASSERT_TRUE(clickControlUntil(screen, program, "settingsButton", "tool panel opened: 0-1", 12000, 5, &from));
    EXPECT_TRUE(program.waitForLine("settings language: en-US chosen, zh-CN shown", from));
    EXPECT_EQ(QSettings(ini("RZN_700.ini"), QSettings::IniFormat).value("Language Mode").toString(), "en-US");

    ASSERT_TRUE(clickControlUntil(screen, program, "systemSettingsButton", "settings page: system"));

    // 主题: the second colour theme of the reference tables.
    EXPECT_TRUE(clickControlUntil(screen, program, "themeChoice1", "theme: 1"));
    EXPECT_EQ(appValue("Theme_Setting").toInt(), 1);

    // 画笔颜色: the second colour.
    EXPECT_TRUE(clickControlUntil(screen, program, "penColour1", "pen colour: #ff0000"));
    EXPECT_EQ(appValue("colorForPen").toString(), "#ff0000");

    // 数据存储路径: a folder typed into the dialog, then 恢复默认路径.
    const QString chosen = program.folder() + "/chosen";
    ASSERT_TRUE(QDir().mkpath(chosen));
    const QImage before = screen.screenshot("system-settings-before-dialog.png");
    ASSERT_TRUE(clickControlUntil(screen, program, "dataStoragePathChoose", "data storage dialog"));
    ASSERT_TRUE(typeIntoFileDialog(screen, QString::fromUtf8("数据存储路径"), before, chosen, "system-settings"));
    EXPECT_TRUE(waitUntil([&] { return appValue("dataStorageDirectory").toString() == chosen + "/ORVEX/"; }))
        << appValue("dataStorageDirectory").toString().toStdString();
    EXPECT_TRUE(program.waitForLine("data storage path shown: "));
    EXPECT_TRUE(QFileInfo(chosen + "/ORVEX/ClientModel").isDir()) << "the page shows the folder, which exists then";
    screen.screenshot("system-settings.png");
    EXPECT_TRUE(clickControlUntil(screen, program, "dataStoragePathDefault", "data storage path set to the default"));
    EXPECT_EQ(appValue("dataStorageDirectory").toString(), home + "/Documents/ORVEX/");

    // 锁定桌面: no shell stored counts as locked; off, then on again.
    EXPECT_TRUE(clickControlUntil(screen, program, "desktopLockSwitch", "desktop locked: false"));
    EXPECT_EQ(shell(), "explorer.exe");
    EXPECT_TRUE(clickControlUntil(screen, program, "desktopLockSwitch", "desktop locked: true"));
    EXPECT_TRUE(shell().endsWith("\\bin\\UninterruptedORVEX.exe")) << shell().toStdString();

    // 远程控制: the tool of the settings, started without a shell.
    EXPECT_TRUE(clickControlUntil(screen, program, "remoteControlButton", "remote control: found"));
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(tool + "/started"); })) << program.tail().toStdString();

    // 查看日志, Alt+L and 更新历史: the desktop's opener gets the files.
    const QString log = QUrl::fromLocalFile(program.installation().dir() + "/bin/logs/myeasylog.log").toString();
    const QString updates = QUrl::fromLocalFile(program.installation().dir() + "/updateLog.pdf").toString();
    click(screen, controlCentre(program, "openLogButton"));
    EXPECT_TRUE(waitUntil([&] { return opened().contains(log); })) << opened().join(' ').toStdString();
    screen.xdo({"key", "alt+l"});
    EXPECT_TRUE(waitUntil([&] { return opened().count(log) >= 2; })) << opened().join(' ').toStdString();
    click(screen, controlCentre(program, "updateHistoryButton"));
    EXPECT_TRUE(waitUntil([&] { return opened().contains(updates); })) << opened().join(' ').toStdString();

    // 医生备注 asks whether the network is there (either answer is shown).
    EXPECT_TRUE(clickControlUntil(screen, program, "doctorNoteButton", "doctor note network: "));
    screen.screenshot("system-settings-doctor-note.png");
    EXPECT_TRUE(program.running());
}
