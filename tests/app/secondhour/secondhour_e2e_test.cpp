// End to end: the second hour of a new user, as the README leads one, with English chosen in
// the settings. Each step is what a person does; what the step found goes into
// build/test-artifacts/second-hour.txt (one "key=value" line a step, written also when a
// step fails), beside the screenshots second-hour-*.png:
//   mtllib_textured    a second scan of the head, "head_scan2.obj", whose "mtllib" line names
//                      "head_scan.mtl", opened from the command line: 1 when it opens with its
//                      texture (skin in the view);
//   cjk_in_english     the client with two scans (support/scanpair.h): 对比分析 › 数据对比
//                      with the later scan, 预览; then 面部分析 › 数据展示 › 预览: the number
//                      of Chinese characters in what the two English report pages show, the
//                      client's own name (typed by the user) left out;
//   point_value_shown  对比分析 › 交叉对比 › 点对比, then a click on the cheek in the large
//                      view: 1 when the distance between the scans there is measured
//                      (second-hour-cross-point.png, -value.png).
//   settings_title_cjk the settings panel (设置): the Chinese characters in what the reports'
//                      title field shows for the stored default title (second-hour-settings.png).
// Then 方案设计 › 描述标签 on the fresh installation says where tags are added
// (second-hour-tags.png).
//   two_scan_no_region_number  基础工具 › 体积 with the other scan, 差异图, a turn of the
//                      view and back, 对比体积 with nothing painted: 1 when a value was shown;
//   auto_set_err_pct   then 自动体积: the first set's error against the raised area (in %),
//                      or auto_set=none_below_size_rule when the run says no set passes the
//                      size rule (second-hour-volume-*.png);
//   skull_register_enabled  颅骨对齐 › 颅骨, the synthetic jaw through 导入上颌, 选点, three
//                      clicks on the scan and three on the jaw: 1 when 配准 becomes possible
//                      and registers (second-hour-skull-*.png).
// The client's later scan has a raised area of about 1 ml (support/volumeroute.h); the
// program is opened on the earlier one and stays open from the reports to the skull.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>

#include "support/headscanfile.h"
#include "support/jawfixture.h"
#include "support/englishui.h"
#include "support/pagecontrols.h"
#include "support/pairprogram.h"
#include "support/programdriver.h"
#include "support/reportpagetext.h"
#include "support/reportpanels.h"
#include "support/skullsteps.h"
#include "support/testsupport.h"
#include "support/volumeroute.h"

using namespace programdriver;
using englishui::chooseEnglish;
using englishui::cjkCount;

using SecondHour = SeededPairTest;

namespace {

// The findings of the walk, written to build/test-artifacts/second-hour.txt when the walk
// ends (also after a failed step): the keys in the order they were first set.
class WalkFindings {
public:
    void set(const QString& key, const QString& value) {
        if (!values_.count(key)) order_ << key;
        values_[key] = value;
    }
    void set(const QString& key, int value) { set(key, QString::number(value)); }
    ~WalkFindings() {
        QFile file(testsupport::artifactsDir() + "/second-hour.txt");
        if (!QDir().mkpath(testsupport::artifactsDir()) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
        for (const QString& key : order_) file.write((key + "=" + values_[key] + "\n").toUtf8());
    }

private:
    QStringList order_;
    std::map<QString, QString> values_;
};

using namespace reportpanels;

// The left cheek of the later scan in the large view of the point comparison.
const QPoint kCheekInLargeView(700, 560);

// Clicks 预览 and waits for the page; saves the screen as `shot` and closes the preview.
// The page's address (empty on failure).
QString previewPage(const Screen& screen, Program& program, QPoint button, const QString& panelEffect,
                    const QString& shot) {
    const Preview preview = openPreview(screen, program, button, panelEffect);
    if (!preview.window.isEmpty()) {
        screen.screenshot(shot);
        closePreview(screen, program, preview.window);
    }
    return preview.page;
}

#ifdef ORVEX_HAVE_WEBENGINE
// The text the page at `path` shows (its title and its body's rendered text), as the
// preview shows it.
QString shownText(const QString& path) {
    reportpagetext::prepareWebEngine();
    QWebEnginePage page;
    if (!reportpagetext::loadPage(page, path)) return QString();
    return reportpagetext::evaluate(page, "document.title + '\\n' + document.body.innerText").toString();
}
#else
// Without the web engine: the texts the page takes from the program's files (values of its
// data file and its title file).
QString shownText(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath() + "/json/";
    QString text;
    for (const char* name : {"data.json", "tableTitle.json"}) {
        QFile file(folder + name);
        if (file.open(QIODevice::ReadOnly)) text += QString::fromUtf8(file.readAll());
    }
    return text;
}
#endif

}  // namespace

TEST_F(SecondHour, WalkInEnglish) {
    WalkFindings findings;

    // ---- a second scan whose material file is named by its "mtllib" line
    {
        Screen screen;
        ASSERT_TRUE(screen.ok());
        Program importer(screen);
        chooseEnglish(importer);
        const QString folder = importer.folder() + "/scans";
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::copy(headscan::folder() + "head_scan.obj", folder + "/head_scan2.obj"));
        for (const char* name : {"head_scan.mtl", "head.jpg"})
            ASSERT_TRUE(QFile::copy(headscan::folder() + name, folder + "/" + name));
        const QString obj = folder + "/head_scan2.obj";
        ASSERT_TRUE(importer.start({obj}));
        ASSERT_TRUE(importer.waitForLine("loadThirdPartyMesh Success!", 0, kOpenLimitMs)) << importer.tail().toStdString();
        const bool textured = importer.output().contains(QRegularExpression(
            "loadMeshFromDisc [^\\n]*head_scan2\\.obj: [0-9]+ vertices, [0-9]+ faces, textured"));
        const bool skin = screen.waitForScreen("second-hour-mtllib.png", showsSkin(60, 0.5));
        findings.set("mtllib_textured", textured && skin ? 1 : 0);
        EXPECT_TRUE(textured) << importer.tail().toStdString();
        EXPECT_TRUE(skin);
        EXPECT_FALSE(importer.output().contains("mtlFile open err!"));
        importer.stop();
    }

    // ---- the client's two scans in English (a raised area of about 1 ml on the later one),
    // opened on the earlier scan: the comparison and the analysis reports
    scanpair::Options pair = volumeroute::raisedAreaPair();
    pair.swappedDates = false;
    seed(pair);
    ASSERT_FALSE(HasFatalFailure());
    chooseEnglish(*program_);
    ASSERT_NO_FATAL_FAILURE(startOnEarlierScan("second-hour-plain.png"));
    Screen& screen = *screen_;
    Program& program = *program_;
    const QString res = program.installation().dir() + "/meshdesk/res/";

    ASSERT_NO_FATAL_FAILURE(showDataContrast(screen, program, client->afterIndexDescending()));
    const QString comparisonPage = previewPage(screen, program, preview43(), "data contrast report: preview true",
                                               "second-hour-report-comparison.png");
    EXPECT_TRUE(comparisonPage.endsWith("ContrasModel_US.html")) << comparisonPage.toStdString();

    const int analysis = toolCategories(program).indexOf(QString::fromUtf8("面部分析"));
    ASSERT_GE(analysis, 0);
    const QPoint analysisAt = toolframe::categoryButton(analysis);
    int from = program.mark();
    ASSERT_TRUE(toolframe::openToolPanel(screen, program, "3-5", analysisAt, QString::fromUtf8("面部分析")));
    ASSERT_TRUE(clickUntil(screen, program, analysisAt, "tool list : "));
    EXPECT_TRUE(program.waitForSettled(from));
    const QString analysisPage = previewPage(screen, program, preview35(), "data display report: preview true",
                                             "second-hour-report-analysis.png");
    EXPECT_TRUE(analysisPage.endsWith("Anai_Report_US.html")) << analysisPage.toStdString();

    int cjk = 0;
    for (const QString& page : {res + "ContrasModel_Data/ContrasModel_US.html", res + "Analysis_Data/Anai_Report_US.html"}) {
        QString text = shownText(page);
        ASSERT_FALSE(text.isEmpty()) << page.toStdString();
        // The client's name is the user's own text, shown as typed.
        text.remove(QString::fromUtf8("王五"));
        const int n = cjkCount(text);
        EXPECT_EQ(n, 0) << page.toStdString() << " shows:\n" << text.toStdString();
        cjk += n;
    }
    findings.set("cjk_in_english", cjk);

    // ---- 对比分析 › 交叉对比 › 点对比 with the later scan; a click on the cheek in the large view
    const QPoint comparisonAt = toolframe::categoryButton(toolCategories(program).indexOf(QString::fromUtf8("对比分析")));
    from = program.mark();
    ASSERT_TRUE(toolframe::openToolPanel(screen, program, "4-2", comparisonAt, QString::fromUtf8("对比分析")));
    ASSERT_TRUE(program.waitForLine("scan table: 2 rows, current 1", from));
    ASSERT_TRUE(clickUntil(screen, program, comparisonAt, "tool list : "));
    ASSERT_TRUE(clickControlUntil(screen, program, QString("scanRow%1").arg(client->afterIndexDescending()), "scan chosen: 0"));
    ASSERT_TRUE(clickControlUntil(screen, program, "crossPoint", "cross contrast point: 0", 12000, 5, &from));
    ASSERT_TRUE(program.waitForLine("point comparison shown", from, kOpenLimitMs));
    EXPECT_TRUE(program.waitForSettled(from, 3 * kWaitLimitMs));
    screen.xdo({"mousemove", "1000", "20"});
    screen.screenshot("second-hour-cross-point.png");
    from = program.mark();
    click(screen, kCheekInLargeView);
    const bool measured = program.waitForLine("cross line distance: ", from, kWaitLimitMs);
    screen.xdo({"mousemove", "1000", "20"});
    program.waitForSettled(from, 3 * kWaitLimitMs);
    screen.screenshot("second-hour-cross-point-value.png");
    findings.set("point_value_shown", measured ? 1 : 0);
    EXPECT_TRUE(measured) << program.tail().toStdString();
    ASSERT_TRUE(clickControlUntil(screen, program, "crossClose", "tool panel closed: 4-2", 12000, 5, &from));

    // ---- 设置: the reports' title field shows the stored default title in English
    from = program.mark();
    ASSERT_TRUE(clickControlUntil(screen, program, "settingsButton", "tool panel opened: 0-1", 12000, 5, &from));
    const QString titleShown = program.restAfter("report title field shows: ", from);
    program.waitForIdleGui();
    screen.screenshot("second-hour-settings.png");
    findings.set("settings_title_cjk", cjkCount(titleShown));
    EXPECT_EQ(titleShown, "Aesthetic plan");

    // ---- 方案设计 › 描述标签 with no tag in the dictionary: the groups say where tags are added
    const int plan = toolCategories(program).indexOf(QString::fromUtf8("方案设计"));
    ASSERT_GE(plan, 0);
    from = program.mark();
    ASSERT_TRUE(toolframe::openToolPanel(screen, program, "6-3", toolframe::categoryButton(plan),
                                         QString::fromUtf8("方案设计")));
    EXPECT_TRUE(program.waitForText("description tags: none yet, added in the client management", kWaitLimitMs, from));
    program.waitForIdleGui();
    screen.screenshot("second-hour-tags.png");

    // ---- 基础工具 › 体积 with the other scan: 差异图, a look around, 对比体积 with nothing
    // painted, 自动体积
    volumeroute::RaisedAreaRoute route;
    ASSERT_NO_FATAL_FAILURE(
        volumeroute::walkToTheSets(screen, program, client->afterIndexDescending(), route, "second-hour-volume"));
    const double truthMl = client->truth.bumpVolumeMm3 / 1000.0;
    findings.set("two_scan_no_region_number", route.numberShown ? 1 : 0);
    const auto [autoKey, autoValue] = volumeroute::autoSetFinding(route, truthMl);
    findings.set(autoKey, autoValue);
    EXPECT_FALSE(route.numberShown) << "a value was shown for a two-scan volume without a region";
    if (route.setsMl.empty())
        EXPECT_TRUE(route.run.contains("(size rule)")) << "no set and no word why: " << program.tail().toStdString();
    else
        EXPECT_NEAR(route.setsMl[0], truthMl, 0.03 * truthMl) << "ml";
    ASSERT_TRUE(clickControlUntil(screen, program, "volumeClose", "tool panel closed: 3-4", 12000, 5, &from));
    EXPECT_TRUE(program.waitForSettled(from));

    // ---- 颅骨对齐 › 颅骨: a jaw through the panel's dialog, 选点 (the scan left, the jaw right),
    // three clicks on each side: 配准 becomes possible, and registers
    const QString jaws = program.folder() + "/jaws";
    ASSERT_TRUE(jawfix::writeJawFiles(jaws));
    ASSERT_TRUE(skullsteps::openPanelAndLoad(screen, program, "skullLoadUpper", jaws + "/jaw.obj", "skull: load 1 ok",
                                             "second-hour-skull", "Import mesh"));
    const QRect area = screen.windowArea(window);
    ASSERT_FALSE(area.isEmpty());
    from = program.mark();
    EXPECT_TRUE(skullsteps::clickPairs(screen, program, area, controlCentre(program, "skullMatch"),
                                       "skull: matching on slot 1", skullsteps::isSkin, skullsteps::isLit,
                                       "second-hour-skull"));
    const bool enabled = static_cast<bool>(program.waitForLine("skull: register button enabled", from));
    const bool registered =
        enabled && clickControlUntil(screen, program, "skullRegister", "skull: register ok", 12000, 5, &from);
    findings.set("skull_register_enabled", enabled && registered ? 1 : 0);
    EXPECT_TRUE(enabled) << program.tail().toStdString();
    EXPECT_TRUE(registered) << program.tail().toStdString();
    program.waitForSettled(from);
    screen.screenshot("second-hour-skull-registered.png");
    EXPECT_TRUE(program.running());
}
