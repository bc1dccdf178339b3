// End to end: what a new user meets with the installation's examples, as the README leads
// one. What each test found goes into build/test-artifacts/third-hour.txt (one
// "key=value" line each, written also when a step fails; the tests may run side by side and
// share the file), beside the screenshots third-hour-b-*.png:
//   example_saveas_inside_install  English chosen, the example head, 另存为 and the
//                      confirmation: the number of files the save created or changed inside
//                      the installation (0: it is refused and says so);
//   automatch_failure_reported     then 颅骨对齐 › 颅骨: the sample skull, registered to the
//                      head by three pairs of clicks, 自动匹配: 1 when a refinement that
//                      stopped at its iteration limit is reported as such (never as a match);
//   cjk_in_english     the Chinese characters in the messages and alerts the English walk
//                      showed, and in the turn pad's and the inject panel's hints;
//   skin_views_enabled_on_example  the skin example (bin/kiq/skin) opened as the README says,
//                      皮肤分析 › 皮肤检测: 1 when the panel analyses its texture (the views
//                      run and a spot count is shown);
//   chest_category_on_example  the chest example (bin/kiq/chest) opened as the README says:
//                      1 when the category 胸部工具 is offered and lists its tools.
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>

#include "support/englishui.h"
#include "support/pagecontrols.h"
#include "support/programdriver.h"
#include "support/skullsteps.h"
#include "support/testsupport.h"

using namespace programdriver;
using englishui::chooseEnglish;
using englishui::cjkCount;

namespace {

using NewUserExamples = ProgramOnScreenTest;

// One finding into build/test-artifacts/third-hour.txt: the key's line replaced (or
// added), the others kept; under a lock, since the tests may run at the same time.
void recordFinding(const QString& key, int value) {
    testsupport::updateReport(testsupport::artifactsDir() + "/third-hour.txt", key + "=" + QString::number(value));
}

// The findings of one test, recorded when it ends (also after a failed step).
class Findings {
public:
    void set(const QString& key, int value) { values_[key] = value; }
    ~Findings() {
        for (const auto& [key, value] : values_) recordFinding(key, value);
    }

private:
    std::map<QString, int> values_;
};

// The texts of the lines after `from` that start (after the log's prefix) with one of the
// heads: what the messages boxes and alerts showed.
QStringList shownTexts(Program& program, int from, const QStringList& heads) {
    QStringList texts;
    for (const QString& line : program.output().mid(from).split('\n'))
        for (const QString& head : heads) {
            const int at = line.indexOf(head);
            if (at >= 0) texts << line.mid(at + head.size()).trimmed();
        }
    return texts;
}

// The program started on the installation's example `name` (bin/kiq/<folder>/<name>.kiq
// and .jpg) as the README opens it, with the body-part code `code`: open and its tool
// categories listed.
void startOnInstalledExample(Program& program, const QString& folder, const QString& name, const char* code) {
    const QString base = program.installation().dir() + "/bin/kiq/" + folder + "/" + name;
    ASSERT_TRUE(QFile::exists(base + ".kiq")) << "the installation has no " << name.toStdString();
    ASSERT_TRUE(program.start({base + ".kiq", base + ".jpg", "orvex", code}));
    ASSERT_TRUE(program.waitForLine("Open Model Success!", 0, kOpenLimitMs)) << program.tail().toStdString();
    ASSERT_TRUE(program.waitForLine("tool categories: "));
}

// Size and time of change of every file below `root`, by path.
std::map<QString, QString> filesBelow(const QString& root) {
    std::map<QString, QString> files;
    for (QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QFileInfo info(it.next());
        if (info.absolutePath().endsWith("/bin/logs")) continue;  // the log grows as the program runs
        files[info.absoluteFilePath()] =
            QString("%1 %2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
    }
    return files;
}

// Files created or changed between two listings.
int changedFiles(const std::map<QString, QString>& before, const std::map<QString, QString>& after,
                 QStringList* which) {
    int n = 0;
    for (const auto& [path, stamp] : after) {
        const auto was = before.find(path);
        if (was != before.end() && was->second == stamp) continue;
        ++n;
        *which << path;
    }
    return n;
}

// Pixels of the turn pad's hint grey (#8a949c) in `area`.
int hintGreyPixels(const QImage& image, QRect area) {
    area &= image.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            n += std::abs(qRed(p) - 0x8a) <= 24 && std::abs(qGreen(p) - 0x94) <= 24 && std::abs(qBlue(p) - 0x9c) <= 24;
        }
    return n;
}

}  // namespace

// In English, on the example head: the turn pad's hints and the inject panel's hint stay in
// their places; 另存为 is refused, says why in English and writes nothing into the
// installation; the sample skull registered by three pairs and 自动匹配 say, in English,
// when the refinement did not converge.
TEST_F(NewUserExamples, SaveAsAndSkullMatchingOfTheExampleInEnglish) {
    Findings findings;
    Screen& screen = *screen_;
    Program& program = *program_;
    chooseEnglish(program);
    const QString window = startOnExampleModel(screen, program);
    ASSERT_FALSE(window.isEmpty());
    const int started = 0;
    int cjk = 0;

    // ---- the turn pad: the hints inside their fields (the pad's background left of them)
    const QRect field = controlRect(program, "turnHorizontalField");
    ASSERT_FALSE(field.isEmpty());
    const QImage pad = screen.screenshot("third-hour-b-turnpad.png");
    // The field's frame lies 4 pixels around the input; left of it only the pad.
    const QRect leftOfField(field.left() - 4 - 14, field.top(), 12, field.height());
    EXPECT_EQ(hintGreyPixels(pad, leftOfField), 0) << "the hint \"Horizontal\" runs out of its field";
    EXPECT_GT(hintGreyPixels(pad, field), 10) << "no hint drawn in the field";

    // ---- the inject panel: its hint above the radius text
    const int simulation = toolCategories(program).indexOf(QString::fromUtf8("模拟整形"));
    ASSERT_GE(simulation, 0);
    ASSERT_TRUE(toolframe::openToolPanel(screen, program, "2-5", toolframe::categoryButton(simulation),
                                         QString::fromUtf8("模拟整形")));
    const QRect hint = controlRect(program, "injectHint");
    const QRect radius = controlRect(program, "injectRadiusText");
    ASSERT_FALSE(hint.isEmpty());
    ASSERT_FALSE(radius.isEmpty());
    screen.screenshot("third-hour-b-inject.png");
    EXPECT_LE(hint.bottom(), radius.top()) << "the hint (to row " << hint.bottom() << ") runs into \"Radius\" (from row "
                                           << radius.top() << ")";

    // ---- 另存为 of the example
    const QString installation = program.installation().dir();
    const std::map<QString, QString> before = filesBelow(installation);
    int from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, controlCentre(program, "saveAsButton"), "message box: ", 12000, 5, &from));
    program.waitForIdleGui();
    const QImage question = screen.screenshot("third-hour-b-saveas-question.png");
    int confirmed = -1;
    for (int attempt = 0; attempt < 3 && confirmed < 0; ++attempt) {
        const int mark = program.mark();
        if (!screen.waitForFocus(window)) break;
        screen.xdo({"key", "Return"});
        if (program.waitForLine("save as refused", mark, attempt == 0 ? 30000 : 60000)) confirmed = mark;
    }
    ASSERT_GE(confirmed, 0) << program.tail(40).toStdString();
    const QString told = program.restAfter("message box: ", program.output().indexOf("save as refused", confirmed));
    // The box's text changes from the question to the refusal (the box lies in the middle).
    EXPECT_TRUE(screen.waitForScreen("third-hour-b-saveas.png",
                                     areaDiffersFrom(question, "the question", QRect(760, 460, 400, 160), 0.5)));
    EXPECT_TRUE(told.contains("example model")) << told.toStdString();
    EXPECT_FALSE(program.output().mid(confirmed).contains("save as written")) << program.tail(40).toStdString();
    QStringList which;
    const int changed = changedFiles(before, filesBelow(installation), &which);
    findings.set("example_saveas_inside_install", changed);
    EXPECT_EQ(changed, 0) << which.join('\n').toStdString();
    // The message box closes with Return.
    screen.xdo({"key", "Return"});
    program.waitForIdleGui();

    // ---- 颅骨对齐 › 颅骨: the sample skull, three pairs, 配准, then 自动匹配
    const QString samples = installation + "/bin/kiq/skull";
    ASSERT_TRUE(skullsteps::openPanelAndLoad(screen, program, "skullLoadSkull", samples + "/skull.obj",
                                             "skull: load 0 ok", "third-hour-b-skull", "Import mesh"));
    const QRect area = screen.windowArea(window);
    ASSERT_FALSE(area.isEmpty());
    ASSERT_TRUE(skullsteps::clickPairs(screen, program, area, controlCentre(program, "skullMatch"),
                                       "skull: matching on slot 0", skullsteps::isSkin, skullsteps::isLit,
                                       "third-hour-b-skull"));
    ASSERT_TRUE(clickControlUntil(screen, program, "skullRegister", "skull: register ok slot 0", 12000, 5, &from))
        << program.tail().toStdString();
    program.waitForSettled(from);
    ASSERT_TRUE(clickControlUntil(screen, program, "skullAutoMatch", "skull: auto match ", 60000, 2, &from))
        << program.tail().toStdString();
    const QString result = program.restAfter("skull: auto match ", from);
    program.waitForSettled(from);
    screen.screenshot("third-hour-b-automatch.png");
    const QString after = program.output().mid(from);
    const bool stoppedAtLimit = after.contains("without converging");
    const QString alert = program.restAfter("alert shown: ", from, result == "ok" ? 0 : kWaitLimitMs);
    std::printf("auto match: %s; refinement stopped at its limit: %d; alert: %s\n", result.toUtf8().constData(),
                int(stoppedAtLimit), alert.toUtf8().constData());
    // The example head and the sample skull registered by hand: the refinement ends far off
    // (the case a new user met; whether it stopped at its limit or converged, its error is
    // what decides); it is never reported as a match, and the alert names the error.
    const bool reported = result == "failed" &&
                          (alert.contains("did not converge") || alert.contains("error too large")) &&
                          alert.contains(" mm") && !after.contains("auto match ok");
    findings.set("automatch_failure_reported", reported ? 1 : 0);
    EXPECT_TRUE(reported) << "result " << result.toStdString() << ", alert " << alert.toStdString();

    // ---- what the walk showed in English
    for (const QString& text : shownTexts(program, started, {"message box: ", "alert shown: ", "alert held: "})) {
        const int n = cjkCount(text);
        EXPECT_EQ(n, 0) << text.toStdString();
        cjk += n;
    }
    findings.set("cjk_in_english", cjk);
    EXPECT_TRUE(program.running());
}

// The skin example as the README opens it: the skin views analyse its texture.
TEST_F(NewUserExamples, SkinViewsOpenOnTheSkinExample) {
    Findings findings;
    Screen& screen = *screen_;
    Program& program = *program_;
    ASSERT_NO_FATAL_FAILURE(startOnInstalledExample(program, "skin", "skin_example", "1"));
    int skin = -1;
    ASSERT_TRUE(findCategory(program, QString::fromUtf8("皮肤分析"), &skin));
    int from = program.mark();
    ASSERT_TRUE(toolframe::openToolPanel(screen, program, "5-1", toolframe::categoryButton(skin),
                                         QString::fromUtf8("皮肤分析")));
    const bool analysed = static_cast<bool>(program.waitForLine("detectSkinColor: ", from));
    from = program.mark();
    const bool viewRan = analysed && clickControlUntil(screen, program, "detectPimples",
                                                       "detectPimples: texture uploaded", 30000, 3, &from);
    if (viewRan) {
        const QRegularExpression spots("detectPimples: ([0-9]+) spots in ([0-9]+) regions");
        program.waitFor([&](const QString& out) { return spots.match(out, from).hasMatch(); }, kWaitLimitMs);
        std::printf("pimples: %s\n", spots.match(program.output(), from).captured(0).toUtf8().constData());
        program.waitForSettled(from);
    }
    screen.screenshot("third-hour-b-skin.png");
    findings.set("skin_views_enabled_on_example", analysed && viewRan ? 1 : 0);
    EXPECT_TRUE(analysed) << program.tail().toStdString();
    EXPECT_TRUE(viewRan) << program.tail().toStdString();
    EXPECT_TRUE(clickControlUntil(screen, program, "closeSkinAnalysis", "tool panel closed: 5-1"));
    EXPECT_TRUE(program.running());
}

// The chest example as the README opens it: the chest category and its tools.
TEST_F(NewUserExamples, ChestCategoryShowsForTheChestExample) {
    Findings findings;
    Screen& screen = *screen_;
    Program& program = *program_;
    ASSERT_NO_FATAL_FAILURE(startOnInstalledExample(program, "chest", "chest_example", "2"));
    ASSERT_TRUE(screen.waitForScreen("third-hour-b-chest.png", viewNotBlack(60, 0.5)));
    int chest = -1;
    const bool offered = static_cast<bool>(findCategory(program, QString::fromUtf8("胸部工具"), &chest));
    QStringList tools;
    if (offered) tools = openToolList(screen, program, toolframe::categoryButton(chest), QString::fromUtf8("胸部工具"));
    for (QString& t : tools) t.remove('!');
    screen.screenshot("third-hour-b-chest-tools.png");
    const bool listed = tools.contains("C1-1-1") && tools.contains("C6-1");
    findings.set("chest_category_on_example", offered && listed ? 1 : 0);
    EXPECT_TRUE(offered) << program.tail().toStdString();
    EXPECT_TRUE(listed) << tools.join(' ').toStdString();
    EXPECT_TRUE(program.running());
}
