// The window frame of the installed program, driven as a person would: the category bar
// and its tool lists, adding a tool to the Custom category and removing it again through
// the context menu and the confirmation, a custom item naming a QML file outside the
// program, and the settings panel keeping the watermark switch across a restart.
#include <QDir>
#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

#include "support/programdriver.h"

using namespace programdriver;
using namespace programdriver::toolframe;

namespace {

// ---------------------------------------------------------------- frame geometry
// Window pixels of the frame (ToolFrame.qml, TitleBar.qml and toolViews/0-1.qml fix them).
// The context menu opens with its top-left corner at the mouse; its one entry below.
QPoint menuEntry(QPoint at) { return at + QPoint(60, 4 + 19); }
const QPoint kSettingsButton(1920 - 12 - 44 - 10 - 44 - 10 - 8 - 10 - 42, 28);
const QPoint kCloseButton(1920 - 12 - 22, 28);
// The settings panel lies right of the category bar when no tool list is open.
constexpr int kPanelLeft = 96;
const QPoint kWaterMarkRow(kPanelLeft + 100, kTitleHeight + 44 + 173);
// The switch track (56 x 28 at the row's right end): its knob covers the left part when off
// and the right part when on, so the track colour shows at the other end.
const QPoint kTrackShowsOn(kPanelLeft + 20 + 320 - 56 + 12, kTitleHeight + 44 + 173);
const QPoint kTrackShowsOff(kPanelLeft + 20 + 320 - 12, kTitleHeight + 44 + 173);

// A point of the open menu right of its entry's text (the entry is highlighted when hovered).
const QPoint kMenuSpot(180, 8);
const QRgb kMenu = qRgb(0x2a, 0x31, 0x38);
const QRgb kRail = qRgb(0x1d, 0x22, 0x27);
const QRgb kPanel = qRgb(0x1f, 0x25, 0x2b);
const QRgb kSwitchOn = qRgb(0x2f, 0x7f, 0xc4);
const QRgb kSwitchOff = qRgb(0x3a, 0x43, 0x4c);

// The categories of the standard variant on a face scan and their tools, in order ("!"
// marks a tool whose view this build does not have yet).
struct CategoryTools { const char* key; QStringList ids; };

// ---------------------------------------------------------------- helpers

bool colourNear(QRgb a, QRgb b, int tolerance = 6) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Screenshots until `holds` is true for one (by default within the time a scan may take to
// open: the window's first frame also carries the example model's first GPU step); the last shot.
QImage waitForScreen(const Screen& screen, const QString& name, const std::function<bool(const QImage&)>& holds,
                     int limitMs = kOpenLimitMs) {
    QElapsedTimer t;
    t.start();
    QImage shot;
    do {
        shot = screen.grab();
        if (!shot.isNull() && holds(shot)) {
            Screen::keep(shot, name);  // the last shot only
            return shot;
        }
        QThread::msleep(100);
    } while (t.elapsed() < limitMs);
    Screen::keep(shot, name);
    return QImage();
}

// The ids of the tool list the frame logged after `from` for a category ("tool list <key>: ...").
QStringList toolListAfter(Program& program, const QString& key, int from) {
    const QString head = "tool list " + key + ":";
    QStringList ids;
    program.waitFor([&](const QString& out) {
        const int at = out.indexOf(head, from);
        if (at < 0) return false;
        const int end = out.indexOf('\n', at);
        if (end < 0) return false;
        ids = out.mid(at + head.size(), end - at - head.size()).split(' ', Qt::SkipEmptyParts);
        return true;
    }, 60000);
    return ids;
}

// The categories the frame shows, in bar order (its last "tool categories:" line).
QStringList shownCategories(Program& program) {
    QStringList keys;
    program.waitFor([&](const QString& out) {
        const QString head = "tool categories: ";
        const int at = out.lastIndexOf(head);
        const int end = at < 0 ? -1 : out.indexOf('\n', at);
        if (end < 0) return false;
        keys = out.mid(at + head.size(), end - at - head.size()).split(' ', Qt::SkipEmptyParts);
        return true;
    }, 60000);
    return keys;
}

bool waitUntilEnded(Program& program, int limitMs = 60000) {
    QElapsedTimer t;
    t.start();
    while (program.running() && t.elapsed() < limitMs) {
        program.output();
        QThread::msleep(50);
    }
    return !program.running();
}

QString readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The custom tool list of the program's own installation.
class CustomList {
public:
    explicit CustomList(const Program& program)
        : path_(program.installation().dir() + "/meshdesk/ToolPanelModelMain.xml") {}
    void write(const QByteArray& bytes) {
        QFile f(path_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QString path() const { return path_; }

private:
    QString path_;
};

}  // namespace

TEST(ToolPanelFrame, CategoriesCustomListAndSettings) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();

    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    CustomList custom(program);
    custom.write(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<channel>\n"
        "    <item>\n        <name-cn>测量点</name-cn>\n        <name-hk>測量點</name-hk>\n"
        "        <name-us>Measuring Point</name-us>\n        <icon>measuringPoint</icon>\n"
        "        <view>toolViews/1-1.qml</view>\n    </item>\n"
        "    <item>\n        <name-cn>外部视图</name-cn>\n        <icon>x</icon>\n"
        "        <view>file:///tmp/x.qml</view>\n    </item>\n"
        "</channel>\n");
    ASSERT_TRUE(program.start({}));
    ASSERT_TRUE(program.waitForText("main window shown", 60000)) << program.output().toStdString();
    const QString window = screen.windowId("ORVEX");
    ASSERT_FALSE(window.isEmpty());
    ASSERT_FALSE(waitForScreen(screen, "toolpanel-start.png", [](const QImage& s) {
        return colourNear(s.pixel(20, 1000), kRail) && colourNear(s.pixel(900, 6), qRgb(0x1a, 0x1f, 0x24));
    }).isNull()) << "the frame was not drawn";

    // Each category lists its tools.
    const QString custom_key = QString::fromUtf8("自定义");
    const CategoryTools expected[] = {
        {"基础工具", {"!1-1", "!1-2", "!3-1", "!3-4", "!0-2", "!0-3"}},
        {"面部分析", {"!1-5", "!3-5", "!3-7", "!3-8"}},
        {"模拟整形", {"!2-1", "!2-2", "!2-3", "!2-4", "!2-5"}},
        {"对比分析", {"!4-1", "!4-2", "!4-3", "!4-7"}},
        {"颅骨对齐", {"!1-4"}},
        {"自定义", {"1-1", "file:///tmp/x.qml"}},
    };
    const QStringList categories = shownCategories(program);
    QStringList keys;
    for (const CategoryTools& c : expected) keys << QString::fromUtf8(c.key);
    // The categories holding a tool, Custom last (a category gains tools as views are added).
    for (const QString& key : keys) EXPECT_TRUE(categories.contains(key)) << key.toStdString();
    ASSERT_FALSE(categories.isEmpty());
    EXPECT_EQ(categories.last(), custom_key);
    const auto at = [&](const char* key) { return categoryButton(categories.indexOf(QString::fromUtf8(key))); };
    for (int i = 0; i < int(std::size(expected)); ++i) {
        const QString key = QString::fromUtf8(expected[i].key);
        const QStringList ids = openToolList(screen, program, at(expected[i].key), key);
        // "!" marks a disabled tool; which views exist changes as tool views are added.
        QStringList got, want;
        for (const QString& id : ids) got << QString(id).remove('!');
        for (const QString& id : expected[i].ids) want << QString(id).remove('!');
        // Every tool of the table, in this order (tools added later may lie between).
        int at = 0;
        for (const QString& id : want) {
            const int found = got.indexOf(id, at);
            EXPECT_GE(found, 0) << expected[i].key << " lacks " << id.toStdString() << "; shown: " << ids.join(' ').toStdString();
            if (found >= 0) at = found + 1;
        }
        if (i == 0) screen.screenshot("toolpanel-basic.png");
    }

    // The custom item that names a file outside the program is disabled and never loaded.
    EXPECT_TRUE(program.output().contains("\"file:///tmp/x.qml\" is no embedded tool view name"));
    EXPECT_TRUE(program.output().contains(custom_key + ": !1-1 !file:///tmp/x.qml") ||
                program.output().contains(custom_key + ": 1-1 !file:///tmp/x.qml"));
    int from = program.output().size();
    click(screen, toolButton(1));
    // The next category's list line comes after anything the click did.
    ASSERT_FALSE(openToolList(screen, program, at("模拟整形"), QString::fromUtf8("模拟整形")).isEmpty());
    EXPECT_EQ(program.output().indexOf("tool panel opened", from), -1);
    screen.screenshot("toolpanel-simulation.png");

    // Add "鼻部" of the simulation tools to Custom through the context menu.
    click(screen, toolButton(2), 3);
    ASSERT_FALSE(waitForScreen(screen, "toolpanel-context-menu.png", [](const QImage& s) {
        return colourNear(s.pixel(toolButton(2) + kMenuSpot), kMenu) || colourNear(s.pixel(toolButton(2) + kMenuSpot), kSwitchOn);
    }).isNull()) << "no context menu";
    click(screen, menuEntry(toolButton(2)));
    ASSERT_TRUE(program.waitForText(QString::fromUtf8("message box: 确定将该工具添加到自定义吗?"), 60000, from));
    screen.screenshot("toolpanel-confirm-add.png");
    screen.xdo({"windowfocus", "--sync", window});
    from = program.output().size();
    screen.xdo({"key", "Return"});
    ASSERT_TRUE(program.waitForText(QString::fromUtf8("addItem2MainPage 鼻部 toolViews/2-3.qml"), 60000, from));
    EXPECT_TRUE(readText(custom.path()).contains(QString::fromUtf8("<name-cn>鼻部</name-cn>")));
    EXPECT_TRUE(readText(custom.path()).contains("<view>toolViews/2-3.qml</view>"));
    from = program.output().size();
    click(screen, at("自定义"));
    QStringList ids = toolListAfter(program, custom_key, from);
    ASSERT_EQ(ids.size(), 3);
    EXPECT_TRUE(ids[2].endsWith("2-3"));
    screen.screenshot("toolpanel-custom-added.png");

    // And remove it again.
    click(screen, toolButton(2), 3);
    ASSERT_FALSE(waitForScreen(screen, "toolpanel-context-menu-custom.png", [](const QImage& s) {
        return colourNear(s.pixel(toolButton(2) + kMenuSpot), kMenu) || colourNear(s.pixel(toolButton(2) + kMenuSpot), kSwitchOn);
    }).isNull()) << "no context menu";
    click(screen, menuEntry(toolButton(2)));
    ASSERT_TRUE(program.waitForText(QString::fromUtf8("message box: 确定将该工具从自定义中移除吗?"), 60000, from));
    screen.xdo({"windowfocus", "--sync", window});
    from = program.output().size();
    screen.xdo({"key", "Return"});
    ASSERT_TRUE(program.waitForText(QString::fromUtf8("deleteItem2MainPage 鼻部"), 60000, from));
    EXPECT_FALSE(readText(custom.path()).contains(QString::fromUtf8("鼻部")));
    ids = toolListAfter(program, custom_key, from);
    EXPECT_EQ(ids.size(), 2);

    // Settings: the watermark switch is stored and still on after a restart.
    click(screen, at("自定义"));  // close the tool list
    from = program.output().size();
    click(screen, kSettingsButton);
    ASSERT_TRUE(program.waitForText("tool panel opened: 0-1", 60000, from));
    ASSERT_FALSE(waitForScreen(screen, "toolpanel-settings.png", [](const QImage& s) {
        return colourNear(s.pixel(kPanelLeft + 300, 950), kPanel) &&
               colourNear(s.pixel(kTrackShowsOff), kSwitchOff);
    }).isNull()) << "no settings panel with the watermark switch off";
    click(screen, kWaterMarkRow);
    const QString ini = program.folder() + "/settings/RZN.ini";
    const QImage on = waitForScreen(screen, "toolpanel-settings-watermark.png", [](const QImage& s) {
        return colourNear(s.pixel(kTrackShowsOn), kSwitchOn);
    });
    EXPECT_FALSE(on.isNull()) << "the switch does not show on";
    EXPECT_TRUE(QSettings(ini, QSettings::IniFormat).value("isWaterMark").toBool());

    // Close the program through its close button and the confirmation, start it again.
    click(screen, kCloseButton);
    ASSERT_TRUE(program.waitForText(QString::fromUtf8("message box: 确定退出程序吗?"), 60000, from));
    screen.xdo({"windowfocus", "--sync", window});
    screen.xdo({"key", "Return"});
    ASSERT_TRUE(waitUntilEnded(program)) << "the program did not end";

    from = program.output().size();
    ASSERT_TRUE(program.start({}));
    ASSERT_TRUE(program.waitForText("main window shown", 60000, from));
    ASSERT_FALSE(waitForScreen(screen, "toolpanel-restarted.png", [](const QImage& s) {
        return colourNear(s.pixel(20, 1000), kRail);
    }).isNull());
    click(screen, kSettingsButton);
    ASSERT_TRUE(program.waitForText("tool panel opened: 0-1", 60000, from));
    const QImage after = waitForScreen(screen, "toolpanel-settings-after-restart.png", [](const QImage& s) {
        return colourNear(s.pixel(kTrackShowsOn), kSwitchOn);
    });
    EXPECT_FALSE(after.isNull()) << "the watermark switch is off after the restart";
}
