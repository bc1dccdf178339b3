// Saving and exporting, end to end: the installed program on its own X server with a
// temporary home. With the real head (through the "transfer" import route) the export
// panel writes the OBJ (MTL, JPG), STL, print and section files into the temporary
// Desktop; with a seeded scan (the example model and its row in a temporary data folder)
// the save-as button writes the new scan and shows the success message. Screenshots go to
// build/test-artifacts/export-*.png and save-as.png; the section to sagittal-head.stl.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "core/database/clientinfotable.h"
#include "core/database/queryops.h"
#include "core/database/scanrecordtable.h"
#include "core/io/examplemodel.h"
#include "support/headscan.h"
#include "support/pagecontrols.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;
using namespace programdriver::toolframe;

namespace {

// The export panel's buttons (toolViews/0-2.qml) and the view tool bar's save-as button
// (ViewToolBar.qml) are found by their names (support/pagecontrols.h).

// The rest of the first line after `from` that contains `text`; empty when none in time.
QString waitForRest(Program& program, const QString& text, int from, int limitMs) {
    QString rest;
    program.waitFor([&](const QString& out) {
        const int at = out.indexOf(text, from);
        if (at < 0) return false;
        const int end = out.indexOf('\n', at);
        if (end < 0) return false;
        rest = out.mid(at + text.size(), end - at - text.size()).trimmed();
        return true;
    }, limitMs);
    return rest;
}

QStringList loggedList(Program& program, const QString& head, int from) {
    const QString rest = waitForRest(program, head, from, 30000);
    return rest.split(' ', Qt::SkipEmptyParts);
}

// Every edge of the ASCII STL's facets (corners matched by their text) used by exactly
// two facets; the facet count in `facets`.
bool asciiStlIsClosed(const QString& path, int* facets) {
    std::ifstream in(path.toStdString());
    std::string line;
    std::map<std::string, int> ids;
    std::vector<int> corners;
    while (std::getline(in, line)) {
        const size_t at = line.find("vertex ");
        if (at == std::string::npos) continue;
        const std::string key = line.substr(at + 7);
        corners.push_back(ids.emplace(key, int(ids.size())).first->second);
    }
    *facets = int(corners.size() / 3);
    std::map<std::pair<int, int>, int> uses;
    for (size_t f = 0; f + 2 < corners.size(); f += 3)
        for (int k = 0; k < 3; ++k) {
            int a = corners[f + size_t(k)], b = corners[f + size_t((k + 1) % 3)];
            if (a > b) std::swap(a, b);
            ++uses[{a, b}];
        }
    for (const auto& [e, n] : uses)
        if (n != 2) return false;
    return !uses.empty();
}

void prepareHome(Program& program, QString* home) {
    *home = program.folder() + "/home";
    QDir().mkpath(*home);
    program.setEnv("HOME", *home);
    program.setEnv("XDG_CONFIG_HOME", *home + "/.config");
}

// Clicks `at` until a line with `text` follows (at most three clicks); returns its rest.
// A line "export failed: " ends it at once (empty result).
QString clickForRest(const Screen& screen, Program& program, QPoint at, const QString& text, int limitMs = 60000) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int from = program.mark();
        click(screen, at);
        bool failed = false;
        QString rest;
        program.waitFor([&](const QString& out) {
            if (out.indexOf("export failed: ", from) >= 0) return failed = true;
            const int at = out.indexOf(text, from);
            const int end = at < 0 ? -1 : out.indexOf('\n', at);
            if (end < 0) return false;
            rest = out.mid(at + text.size(), end - at - text.size()).trimmed();
            return true;
        }, attempt == 0 ? limitMs / 2 : limitMs);
        if (failed || !rest.isEmpty()) return rest;
    }
    return QString();
}

}  // namespace

TEST(ExportEndToEnd, PanelWritesObjStlPrintAndSectionOfTheRealHead) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    ORVEX_REQUIRE_SHARED_DATA();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    QString home;
    prepareHome(program, &home);
    const QString window = headscan::startOnImportedHead(screen, program, program.folder() + "/stage");
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(screen.waitForScreen("export-head-opened.png", showsSkin(60, 0.5)));

    // The export tool (view 0-2) of the basic tools.
    const QStringList categories = loggedList(program, "tool categories: ", 0);
    const int basic = categories.indexOf(QString::fromUtf8("基础工具"));
    ASSERT_GE(basic, 0) << categories.join(' ').toStdString();
    int from = program.mark();
    QStringList tools = openToolList(screen, program, categoryButton(basic), QString::fromUtf8("基础工具"));
    for (QString& t : tools) t.remove('!');
    const int tool = tools.indexOf("0-2");
    ASSERT_GE(tool, 0) << tools.join(' ').toStdString();
    const QImage noPanel = screen.screenshot("export-before-panel.png");
    ASSERT_TRUE(clickUntil(screen, program, toolButton(tool), "tool panel opened: 0-2"));
    ASSERT_TRUE(screen.waitForScreen("export-panel.png",
                                     areaDiffersFrom(noPanel, "the panel", QRect(340, 110, 320, 200), 8.0)));

    const QString desktop = QDir(home + "/Desktop").absolutePath();
    // OBJ: the closed head has no disc to flatten onto, so the plain export with the scan's
    // own texture (OBJ, MTL, JPG).
    const QString obj = clickForRest(screen, program, controlCentre(program, "exportObjButton"), "export written: ");
    ASSERT_TRUE(obj.endsWith(".obj")) << program.tail().toStdString();
    EXPECT_EQ(QFileInfo(obj).absolutePath(), desktop + "/ORVEXFiles");
    const QString objBase = QFileInfo(obj).path() + "/" + QFileInfo(obj).completeBaseName();
    EXPECT_TRUE(QFileInfo::exists(objBase + ".mtl"));
    EXPECT_TRUE(QFileInfo::exists(objBase + ".jpg"));
    EXPECT_GT(QFileInfo(obj).size(), 100000);

    const QString stl = clickForRest(screen, program, controlCentre(program, "exportStlButton"), "export written: ");
    ASSERT_TRUE(stl.endsWith(".stl")) << program.tail().toStdString();
    EXPECT_EQ(QFileInfo(stl).absolutePath(), desktop + "/ORVEXFiles");
    EXPECT_EQ((QFileInfo(stl).size() - 84) % 50, 0);

    // Print (wall thickness "5" as the field shows) and the section.
    from = program.mark();
    const QString print = clickForRest(screen, program, controlCentre(program, "print3DButton"), "export written: ");
    ASSERT_TRUE(print.endsWith(".stl")) << program.tail().toStdString();
    EXPECT_EQ(QFileInfo(print).absolutePath(), desktop + "/3dPrinter");
    EXPECT_GE(program.output().indexOf("offset: -5", from), 0);

    const QString section = clickForRest(screen, program, controlCentre(program, "sectionPrintButton"), "sagittal section written: ", 120000);
    ASSERT_FALSE(section.isEmpty()) << program.tail(40).toStdString();
    EXPECT_EQ(QFileInfo(section).absolutePath(), desktop + "/3dPrinter");
    int facets = 0;
    EXPECT_TRUE(asciiStlIsClosed(section, &facets)) << section.toStdString();
    EXPECT_GT(facets, 100);
    QFile::remove(testsupport::artifactsDir() + "/sagittal-head.stl");
    QFile::copy(section, testsupport::artifactsDir() + "/sagittal-head.stl");
    screen.screenshot("export-done.png");
    EXPECT_TRUE(program.running());
}

TEST(ExportEndToEnd, SaveAsWritesTheNewScanAndSaysSo) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    QString home;
    prepareHome(program, &home);

    // The seeded scan: the example model as scan a_b_c_20230101090000 of customer C001.
    const QString data = program.folder() + "/data";
    const QString folder = data + "/ClientModel/C001/";
    const QString oldId = "a_b_c_20230101090000";
    ASSERT_TRUE(writeExampleModel(folder));
    for (const char* suffix : {".kiq", ".jpg"})
        ASSERT_TRUE(QFile::rename(folder + "example" + suffix, folder + oldId + suffix));
    QFile::remove(folder + "example.json");
    DatabaseConnectionCls::instance().setDatabaseFile(data + "/orvex.db");
    {
        ASSERT_TRUE(ClientInfoTableOps::instance().ensureTable());
        ClientInfoTable c;
        c.setValue("id", "C001");
        c.setValue("name", "Li");
        ASSERT_TRUE(c.insertIntoTable(ClientInfoTable::tableName()));
        ScanRecordTable s;
        for (const auto& [k, v] : std::vector<std::pair<QString, QString>>{
                 {"id", oldId}, {"customerid", "C001"}, {"counselorid", "K1"}, {"deviceid", "D1"},
                 {"createdate", "2023-01-01 09:00:00"}, {"bodytype", "1"}, {"parent", "0"}})
            s.setValue(k, v);
        ASSERT_TRUE(ScanRecordTableOps::instance().insertRecord(s));
    }
    DatabaseConnectionCls::instance().setDatabaseFile(QString());

    ASSERT_TRUE(program.start({folder, oldId}));
    ASSERT_TRUE(program.waitForText("Open Model Success!", kOpenLimitMs)) << program.tail().toStdString();
    const QString window = screen.windowId("ORVEX");
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(screen.waitForScreen("save-as-opened.png", viewNotBlack(100, 0.5)));

    // The button asks first; Return confirms; the save runs and says so.
    const QString asked = clickForRest(screen, program, controlCentre(program, "saveAsButton"), "message box: ", 30000);
    ASSERT_EQ(asked, QString::fromUtf8("确定将模型另存为新模型吗?")) << program.tail().toStdString();
    QString saved;
    for (int attempt = 0; attempt < 3 && saved.isEmpty(); ++attempt) {
        const int from = program.mark();
        screen.xdo({"key", "Return"});
        saved = waitForRest(program, "save as written: ", from, attempt == 0 ? 30000 : 60000);
    }
    ASSERT_TRUE(saved.endsWith(".kiq")) << program.tail(40).toStdString();
    const QString newId = QFileInfo(saved).completeBaseName();
    EXPECT_TRUE(newId.startsWith("a_b_c_2")) << newId.toStdString();
    EXPECT_NE(newId, oldId);
    for (const char* suffix : {".kiq", ".jpg", ".json"}) EXPECT_TRUE(QFileInfo::exists(folder + newId + suffix)) << suffix;
    ASSERT_TRUE(program.waitForText(QString::fromUtf8("message box: 模型另存为成功"), 60000)) << program.tail().toStdString();
    screen.screenshot("save-as.png");

    DatabaseConnectionCls::instance().setDatabaseFile(data + "/orvex.db");
    QVector<ScanRecordTable> rows;
    ScanRecordTableOps::instance().queryById(rows, newId);
    DatabaseConnectionCls::instance().setDatabaseFile(QString());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value("parent"), oldId);
    EXPECT_EQ(rows.first().value("customerid"), "C001");
    EXPECT_TRUE(program.running());
}
