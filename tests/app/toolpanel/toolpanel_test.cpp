// Tool-panel models, categories, the custom tool list and the companion-program rules.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/system/companionprogram.h"
#include "core/system/execontrol.h"
#include "core/system/languagessetting.h"
#include "app/scan/commonbackends.h"
#include "app/wiring/toolpanelframe.h"
#include "support/testsupport.h"
#include "core/toolpanel/toolcategories.h"
#include "core/toolpanel/toolpanelmodel.h"

namespace {

// A file that cannot be opened reads as empty, so a missing file and an empty one look the same to
// the caller.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole content. The file is closed when f goes out of scope, so the bytes are on
// hand for whatever reads the path next. A failed ASSERT leaves only this helper, not the calling
// test.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Runs the body with the working folder switched to a fresh temporary folder.
class WorkingFolder {
public:
    // The old folder is saved in the initialiser list, before the body switches away from it.
    WorkingFolder() : previous_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
    // Runs before the members are destroyed, so the process has left the temporary folder by the
    // time dir_ removes it.
    ~WorkingFolder() { QDir::setCurrent(previous_); }
    // Built from the temporary folder's own path, so it does not depend on the current folder.
    QString file(const QString& name) const { return dir_.path() + "/" + name; }

private:
    QTemporaryDir dir_;
    QString previous_;
};

// ---------------------------------------------------------------- companion program

TEST(CompanionProgram, VariantFlagsGiveTheArgument) {
    struct Case { bool scan, realTime; const char* argument; };
    // All four combinations of the flags. Scan is decided first: with both flags set the argument
    // is still "ScanType", and "XAV" is what remains when neither is set.
    const Case cases[] = {
        {true, false, "ScanType"}, {true, true, "ScanType"}, {false, true, "RT"}, {false, false, "XAV"}};
    for (const Case& c : cases)
        EXPECT_EQ(CompanionProgram::cmsArgumentFor(c.scan, c.realTime), QString(c.argument))
            << c.scan << " " << c.realTime;
}

TEST(CompanionProgram, ProgramIsAlwaysAnAbsolutePath) {
    struct Case { const char* root; const char* configured; const char* path; };
    // An absolute configured path wins after its outer spaces are trimmed and its ".." parts
    // resolved, so "  /srv/cms/../cms/cms.exe " gives "/srv/cms/cms.exe". An empty or relative one
    // falls back to bin/cms.exe under the installation root.
    const Case cases[] = {
        {"/opt/orvex", "", "/opt/orvex/bin/cms.exe"},
        {"/opt/orvex", "/srv/cms/cms.exe", "/srv/cms/cms.exe"},
        {"/opt/orvex", "  /srv/cms/../cms/cms.exe ", "/srv/cms/cms.exe"},
        {"/opt/orvex", "cms.exe", "/opt/orvex/bin/cms.exe"},          // a bare name is never searched on PATH
        {"/opt/orvex", "bin/cms.exe", "/opt/orvex/bin/cms.exe"},      // nor a relative one
        {"/opt/my orvex", "", "/opt/my orvex/bin/cms.exe"},           // spaces stay (argument lists, no shell)
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompanionProgram::cmsProgramPathFor(c.root, c.configured), QString(c.path)) << c.configured;
}

TEST(CompanionProgram, OnlyDutyOneIsADoctor) {
    // The text is compared as it stands, neither trimmed nor read as a number: " 1" and "01" would
    // both count as 1 otherwise.
    const std::pair<const char*, bool> cases[] = {{"1", true},   {"0", false},  {"", false}, {" 1", false},
                                                  {"1 ", false}, {"01", false}, {"2", false}};
    for (const auto& c : cases) EXPECT_EQ(CompanionProgram::isDoctorDutyText(c.first), c.second) << '"' << c.first << '"';
    // Without a signed-in user the facade answers false and empty texts.
    EXPECT_FALSE(getBackends()->isDoctorDuty());
    EXPECT_TRUE(getBackends()->getCustomerName().isEmpty());
    EXPECT_TRUE(getBackends()->getPhoneNum().isEmpty());
}

TEST(CompanionProgram, AgencyLogoIsLookedForInTheDataFolder) {
    QTemporaryDir data;
    ExeControl::writeAppSettingValue("dataStorageDirectory", data.path() + "/");
    // Asked once before the file exists, so the later true can only come from the file. It also
    // shows that the answer is looked up again on each call and not remembered.
    EXPECT_FALSE(getBackends()->isAgencyLogoExsits());
    writeAll(data.path() + "/AgencyLogo.png", "x");
    EXPECT_TRUE(getBackends()->isAgencyLogoExsits());
    // The stored folder disappears with this test, so the setting must not stay behind for the
    // next one.
    testsupport::clearSettings();
}

// ---------------------------------------------------------------- main-page items

const char* kTwoItems =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<channel>\n"
    "    <item>\n        <name-cn>测量点</name-cn>\n        <name-hk>測量點</name-hk>\n"
    "        <name-us>Measuring Point</name-us>\n        <icon>measuringPoint</icon>\n"
    "        <view>toolViews/1-1.qml</view>\n    </item>\n"
    "    <item>\n        <name-cn>长度</name-cn>\n        <name-hk>長度</name-hk>\n"
    "        <name-us>Length</name-us>\n        <icon>length</icon>\n        <view>toolViews/3-1.qml</view>\n    </item>\n"
    "</channel>\n";

// Reads the list back through the same reader the program uses. Each view is reported as existing,
// so the result depends on the file's content and not on which views are embedded.
QStringList firstLabels(const QString& path) {
    QStringList labels;
    for (const ToolPanelItem& item : readToolPanelModelFile(path, "zh-CN", [](const QString&) { return true; }).items)
        labels << item.firstLabel;
    return labels;
}

// The steps share one file and build on each other, so their order matters. Starting from two
// names, the list grows to three, ignores a duplicate and an unknown name, and shrinks to one,
// which then cannot be deleted.
TEST(MainPageItems, AddAndDeleteOnTheWorkingFolderList) {
    ExeControl::writeDeviceSettingValue("Language Mode", "zh-CN");
    struct Step {
        const char* what;
        bool add;
        const char* name;
        const char* view;
        QStringList expected;  // first labels afterwards; empty: the file is unchanged
    };
    // The empty lists mark the refused steps. In the last one the list holds only "长度": deleting
    // it is refused and the item stays, so an empty list here does not mean an empty file.
    const Step steps[] = {
        {"add a new tool", true, "体积", "toolViews/3-4.qml", {"测量点", "长度", "体积"}},
        {"add a name already heading an item", true, "长度", "toolViews/3-1.qml", {}},
        {"delete an unknown name", false, "鼻部", "", {}},
        {"delete a name", false, "测量点", "", {"长度", "体积"}},
        {"delete another", false, "体积", "", {"长度"}},
        {"delete the last item", false, "长度", "", {}},
    };
    // The backend calls below take no path and work on the list in the current folder, so this
    // switch has to come before them.
    WorkingFolder folder;
    const QString path = folder.file("ToolPanelModelMain.xml");
    writeAll(path, kTwoItems);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Whole bytes are kept, so a refused step fails the test even if it merely wrote the same
        // items back in another layout.
        const QByteArray before = readAll(path);
        if (s.add) getBackends()->addItem2MainPage(QString::fromUtf8(s.name), "icon", s.view);
        else getBackends()->deleteItem2MainPage(QString::fromUtf8(s.name));
        if (s.expected.isEmpty()) {
            EXPECT_EQ(readAll(path), before);
        } else {
            QStringList expected;
            for (const QString& e : s.expected) expected << e;
            EXPECT_EQ(firstLabels(path), expected);
        }
    }
    // The added item carries the label of the UI language only.
    EXPECT_TRUE(readAll(path).startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    // Language Mode was stored for this test only; later tests start without it.
    testsupport::clearSettings();
}

// A custom list an English user stored before the tool "Cephalometrics" was renamed holds
// its old label "Cephalome-trics": the list shows the current name, the tool button's label
// (the current name) still finds the item for removal, and adding the tool again is refused
// as already listed.
TEST(MainPageItems, AStoredListWithTheOldEnglishNameStillMatches) {
    // The stored list has English names only, and both the lookup by label and the label of an
    // added item follow this setting.
    ExeControl::writeDeviceSettingValue("Language Mode", "en-US");
    const QByteArray stored =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<channel>\n"
        "    <item>\n        <name-us>Cephalome-trics</name-us>\n        <icon>cephalometrics</icon>\n"
        "        <view>toolViews/1-5.qml</view>\n    </item>\n"
        "    <item>\n        <name-us>Length</name-us>\n        <icon>length</icon>\n"
        "        <view>toolViews/3-1.qml</view>\n    </item>\n"
        "</channel>\n";
    struct Step {
        const char* what;
        bool add;
        const char* label;
        QStringList expected;  // labels shown afterwards
    };
    // The same list goes through all the steps. The stored "Cephalome-trics" is shown as
    // "Cephalometrics" from the start, the second step leaves two items instead of three, and the
    // third takes out the renamed one and leaves "Length".
    const Step steps[] = {
        {"read", false, nullptr, {"Cephalometrics", "Length"}},
        {"add the renamed tool again", true, "Cephalometrics", {"Cephalometrics", "Length"}},
        {"remove it by its current label", false, "Cephalometrics", {"Length"}},
    };
    WorkingFolder folder;
    const QString path = folder.file("ToolPanelModelMain.xml");
    writeAll(path, stored);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // A null label marks the step that only reads: both branches are skipped and the list is
        // checked as it was stored.
        if (s.label && s.add) getBackends()->addItem2MainPage(QString::fromUtf8(s.label), "cephalometrics", "toolViews/1-5.qml");
        else if (s.label) getBackends()->deleteItem2MainPage(QString::fromUtf8(s.label));
        QStringList shown, first;
        // Read from the file again after each step, so the checks see what was stored and not a
        // state held in memory.
        for (const ToolPanelItem& item : readToolPanelModelFile(path, "en-US", [](const QString&) { return true; }).items) {
            shown << item.label;
            first << item.firstLabel;
        }
        EXPECT_EQ(shown, s.expected);
        // The first label has to be renamed as well as the shown one: a caller that compares it
        // with the button's label would otherwise miss the old item.
        EXPECT_EQ(first, s.expected);
    }
    // Only the outdated name is translated; the current name and an unrelated one come back
    // unchanged, so applying the mapping twice does no harm.
    EXPECT_EQ(currentToolLabel("Cephalome-trics"), "Cephalometrics");
    EXPECT_EQ(currentToolLabel("Cephalometrics"), "Cephalometrics");
    EXPECT_EQ(currentToolLabel("Length"), "Length");
    testsupport::clearSettings();
}

TEST(MainPageItems, MissingListIsCreatedFromTheDefault) {
    WorkingFolder folder;
    // The temporary folder is empty at this point, so the list has to be created by this call.
    ASSERT_TRUE(ToolPanelFrame::ensureCustomModel(QDir::currentPath()));
    const ToolPanelModelRead read =
        readToolPanelModelFile(folder.file("ToolPanelModelMain.xml"), "en-US", [](const QString&) { return true; });
    ASSERT_TRUE(read.parsed);
    // Only a lower limit, so the default list may change without breaking this test.
    EXPECT_GE(read.items.size(), 1);
    // An existing list is left as it is.
    writeAll(folder.file("ToolPanelModelMain.xml"), kTwoItems);
    // The call reports success for an existing list too; the byte comparison below shows that it
    // did not write to it.
    ASSERT_TRUE(ToolPanelFrame::ensureCustomModel(QDir::currentPath()));
    EXPECT_EQ(readAll(folder.file("ToolPanelModelMain.xml")), QByteArray(kTwoItems));
}

// ---------------------------------------------------------------- view names

TEST(ToolViewNames, OnlyPlainEmbeddedNamesAreAccepted) {
    // The id is the file name without ".qml", taken from a bare name or from one directly under
    // toolViews/, with or without a resource prefix. An empty result means refusal: other folders
    // and schemes, "..", a subfolder, a space, an empty name and a suffix other than lower-case
    // ".qml" all end there.
    const std::pair<const char*, const char*> cases[] = {
        {"toolViews/1-1.qml", "1-1"},
        {"toolViews/4-3_1.qml", "4-3_1"},
        {"qrc:/toolViews/C3-4.qml", "C3-4"},
        {":/toolViews/0-1.qml", "0-1"},
        {"2-2.qml", "2-2"},
        {"file:///tmp/x.qml", ""},
        {"/tmp/x.qml", ""},
        {"toolViews/../main.qml", ""},
        {"toolViews/a b.qml", ""},
        {"toolViews/x.qml.js", ""},
        {"toolViews/.qml", ""},
        {"http://example.org/toolViews/1-1.qml", ""},
        {"qrc:/toolViews/sub/1-1.qml", ""},
        {"toolViews/1-1.QML", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(toolIdOfView(c.first), QString(c.second)) << c.first;
    EXPECT_EQ(toolViewUrl("1-1"), QString("qrc:/toolViews/1-1.qml"));
    // The way back from id to URL checks the id again, so a path part such as "../x" gives an
    // empty URL instead of one outside toolViews.
    EXPECT_TRUE(toolViewUrl("../x").isEmpty());
    EXPECT_TRUE(embeddedToolViewExists("0-1"));    // the settings panel
    EXPECT_FALSE(embeddedToolViewExists("9-9"));
}

TEST(ToolPanelModels, LabelsByLanguageAndUnsafeOrMissingViewsDisabled) {
    // One item with all three names and an accepted view, one with an English name and a
    // well-formed view that does not exist, and one with a Chinese name and a view outside the
    // program.
    const QByteArray xml =
        "<channel>"
        "<item><name-cn>甲</name-cn><name-hk>乙</name-hk><name-us>A</name-us><icon>a</icon><view>toolViews/1-1.qml</view></item>"
        "<item><name-us>Only English</name-us><icon>b</icon><view>toolViews/9-9.qml</view></item>"
        "<item><name-cn>外部</name-cn><icon>c</icon><view>file:///tmp/x.qml</view></item>"
        "</channel>";
    // Stands in for the check of the embedded views, so the result does not change when views are
    // added to the program.
    const auto exists = [](const QString& id) { return id == "1-1"; };
    struct Case { const char* language; const char* labels[3]; };
    const Case cases[] = {{"zh-CN", {"甲", "Only English", "外部"}},
                          {"zh-HK", {"乙", "Only English", "外部"}},
                          {"en-US", {"A", "Only English", "外部"}}};
    // A label missing in the wanted language is taken from a name the item does have: "Only
    // English" also appears under zh-CN, and "外部" also under en-US. No tool ends up without a
    // caption.
    for (const Case& c : cases) {
        const ToolPanelModelRead read = parseToolPanelModel(xml, c.language, exists);
        ASSERT_TRUE(read.parsed);
        ASSERT_EQ(read.items.size(), 3);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(read.items[i].label, QString::fromUtf8(c.labels[i])) << c.language << i;
    }
    const ToolPanelModelRead read = parseToolPanelModel(xml, "zh-CN", exists);
    EXPECT_EQ(read.items[0].url, QString("qrc:/toolViews/1-1.qml"));
    EXPECT_TRUE(read.items[0].enabled());
    // A well-formed name keeps its id even when the view is missing, so the tool is disabled but
    // still known. The outside file gets no id at all, and it alone is reported in rejectedViews.
    EXPECT_EQ(read.items[1].id, QString("9-9"));
    EXPECT_FALSE(read.items[1].enabled());  // no such view
    EXPECT_TRUE(read.items[2].id.isEmpty());
    EXPECT_FALSE(read.items[2].enabled());  // never loaded
    EXPECT_EQ(read.rejectedViews, QStringList{"file:///tmp/x.qml"});
    // The text stops inside an open element. This must be reported as a failed read and not pass
    // for a list without tools.
    EXPECT_FALSE(parseToolPanelModel("<channel><item>", "zh-CN").parsed);

    // A face-only tool is left out for chest scans.
    const ToolPanelModelRead plan = parseToolPanelModel(
        "<channel><item><name-us>Plan</name-us><view>toolViews/6-2.qml</view></item>"
        "<item><name-us>Tags</name-us><view>toolViews/6-3.qml</view><faceOnly/></item></channel>",
        "en-US", [](const QString&) { return true; });
    // The reader keeps both tools and only marks the second through its empty faceOnly element;
    // leaving it out is the job of toolsForBodyPart.
    ASSERT_EQ(plan.items.size(), 2);
    EXPECT_FALSE(plan.items[0].faceOnly);
    EXPECT_TRUE(plan.items[1].faceOnly);
    // The flag is true for a chest scan. With false both tools remain; with true 6-3 is dropped
    // and 6-2 stays.
    EXPECT_EQ(toolsForBodyPart(plan.items, false).size(), 2);
    const QVector<ToolPanelItem> chest = toolsForBodyPart(plan.items, true);
    ASSERT_EQ(chest.size(), 1);
    EXPECT_EQ(chest[0].id, QString("6-2"));
}

// ---------------------------------------------------------------- embedded models

// The tools every installation offers, by id: English title, category.
struct ExpectedTool { const char* id; const char* title; const char* category; };
// Serves two tests: the embedded models must hold every row under this title and category, and a
// face scan must show every category named here. Models may hold further tools, so a new tool does
// not have to be entered for the tests to pass, but a renamed or moved one must be changed here.
const ExpectedTool kTools[] = {
    {"1-1", "Measuring Point", "基础工具"}, {"1-2", "Mesh Clip", "基础工具"},
    {"1-3", "Morph", "基础工具"},
    {"1-4", "Skull", "颅骨对齐"},           {"1-5", "Cephalometrics", "面部分析"},
    {"2-1", "Face", "模拟整形"},            {"2-2", "Eye", "模拟整形"},
    {"2-3", "Nose", "模拟整形"},            {"2-4", "Mouth", "模拟整形"},
    {"2-5", "Inject", "模拟整形"},          {"3-1", "Length", "基础工具"},
    {"3-4", "Volume", "基础工具"},          {"3-5", "Data Display", "面部分析"},
    {"3-7", "Data Analysis", "面部分析"},    {"3-8", "Defect Analysis", "面部分析"},
    {"4-1", "Split Contrast", "对比分析"},  {"4-2", "Cross Contrast", "对比分析"},
    {"4-3", "Data Contrast", "对比分析"},   {"4-7", "Texture Track", "对比分析"},
    {"0-2", "Export", "基础工具"},          {"0-3", "Capture & Film", "基础工具"},
    {"5-1", "Skin Analysis", "皮肤分析"},     {"5-2", "Texture Retouch", "皮肤分析"},
    {"5-3", "Texture Beauty", "皮肤分析"},   {"5-4", "Teaching", "皮肤分析"},
    {"5-5", "Beauty Score", "皮肤分析"},
    {"6-1", "QR Code", "方案设计"},         {"6-2", "Treatment Plan", "方案设计"},
    {"6-3", "Description Tags", "方案设计"},
};

TEST(ToolPanelModels, EmbeddedModelsListEveryToolOnceWithItsTitles) {
    // Filled from the models first and compared with the table afterwards, which also catches a
    // tool listed in two categories.
    std::map<QString, QString> categoryOf;  // id -> category key
    for (const ToolCategory& c : allToolCategories()) {
        // The Custom list may repeat tools of the other categories, so it would break the rule
        // that each id occurs once.
        if (c.custom) continue;
        const auto all = [](const QString&) { return true; };
        // The same file is read once per language. The items keep the file's order, so index i is
        // the same tool in all three results.
        const ToolPanelModelRead us = readToolPanelModelFile(c.modelFile, "en-US", all);
        const ToolPanelModelRead cn = readToolPanelModelFile(c.modelFile, "zh-CN", all);
        const ToolPanelModelRead hk = readToolPanelModelFile(c.modelFile, "zh-HK", all);
        ASSERT_TRUE(us.parsed) << c.modelFile.toStdString();
        for (int i = 0; i < us.items.size(); ++i) {
            const ToolPanelItem& item = us.items[i];
            EXPECT_FALSE(item.id.isEmpty()) << item.view.toStdString();
            // emplace does not overwrite: for an id already in the map, second is false and the
            // check names the tool.
            EXPECT_TRUE(categoryOf.emplace(item.id, c.key).second) << "twice: " << item.id.toStdString();
            EXPECT_FALSE(cn.items[i].label.isEmpty());
            EXPECT_FALSE(hk.items[i].label.isEmpty());
            // A missing Chinese name would be replaced by the English one and so would not be
            // empty. Comparing the two labels catches that case.
            EXPECT_NE(cn.items[i].label, item.label);
        }
    }
    for (const ExpectedTool& t : kTools) {
        // Stops the test before operator[] below, which would silently insert an empty category
        // for an unknown id.
        ASSERT_EQ(categoryOf.count(t.id), 1u) << t.id;
        EXPECT_EQ(categoryOf[t.id], QString::fromUtf8(t.category)) << t.id;
        const QVector<ToolCategory>& all = allToolCategories();
        // Goes back to the model of the category found above and compares the English title.
        // Whether the view exists does not matter for a label, so the default check is used.
        for (const ToolCategory& c : all)
            if (c.key == categoryOf[t.id])
                for (const ToolPanelItem& item : readToolPanelModelFile(c.modelFile, "en-US").items)
                    if (item.id == t.id) EXPECT_EQ(item.label, QString(t.title));
    }
}

TEST(ToolCategories, VariantAndBodyPartChooseTheCategories) {
    // Gives every category a tool, so that only the variant and the body part decide what is
    // shown.
    const auto everyOneHasTools = [](const ToolCategory&) { return 1; };
    struct Case {
        const char* what;
        ToolCategoryContext context;
        std::vector<const char*> keys;
    };
    // The context holds the scan flag, the real-time flag and the body part. The variant outranks
    // the body part: the scan station gets only the basic tools and Custom although its body part
    // is that of the chest scan. The chest and hip categories each appear for their own body part
    // alone.
    const Case cases[] = {
        {"standard face scan", {false, false, 1},
         {"基础工具", "面部分析", "模拟整形", "对比分析", "皮肤分析", "颅骨对齐", "方案设计", "自定义"}},
        {"standard M-face scan", {false, false, 6},
         {"基础工具", "面部分析", "模拟整形", "对比分析", "皮肤分析", "颅骨对齐", "方案设计", "自定义"}},
        {"chest scan", {false, false, 2}, {"基础工具", "对比分析", "胸部工具", "方案设计", "自定义"}},
        {"hip scan", {false, false, 3}, {"基础工具", "对比分析", "臀部工具", "自定义"}},
        {"scan station", {true, false, 2}, {"基础工具", "自定义"}},
        {"real-time variant", {false, true, 1}, {"基础工具", "自定义"}},
    };
    for (const Case& c : cases) {
        QStringList expected, got;
        for (const char* k : c.keys) expected << QString::fromUtf8(k);
        for (const ToolCategory& cat : visibleToolCategories(c.context, everyOneHasTools)) got << cat.key;
        // The lists are compared as a whole, so the order in the bar is checked too, with Custom
        // last.
        EXPECT_EQ(got, expected) << c.what;
    }
    // A category without tools is left out; Custom stays even when empty.
    QStringList got;
    // Only the simulation category reports a tool. Custom reports 0 here like the others and is
    // still expected in the result.
    for (const ToolCategory& cat : visibleToolCategories({false, false, 1}, [](const ToolCategory& c) {
             return c.key == QString::fromUtf8("模拟整形") ? 1 : 0;
         }))
        got << cat.key;
    EXPECT_EQ(got, (QStringList{QString::fromUtf8("模拟整形"), QString::fromUtf8("自定义")}));
    // The embedded models: a face scan of the standard variant shows the categories that
    // hold the tools of the table above.
    got.clear();
    // Now the real number of items in each model decides, instead of a made-up one.
    for (const ToolCategory& cat : visibleToolCategories({false, false, 1}, [](const ToolCategory& c) {
             return readToolPanelModelFile(c.modelFile, "zh-CN").items.size();
         }))
        got << cat.key;
    // Checks that each category of the table is present and leaves room for others.
    for (const ExpectedTool& t : kTools) EXPECT_TRUE(got.contains(QString::fromUtf8(t.category))) << t.category;

    // Every category's name is a "main" text of each language table.
    for (const char* language : {"zh-CN", "zh-HK", "en-US"}) {
        // Stored before the LanguagesSetting object below is built, so that the new object works
        // with this language.
        ExeControl::writeDeviceSettingValue("Language Mode", language);
        const QJsonObject main = LanguagesSetting().languagesTransferFronFile("main");
        // The category key doubles as the key of its text. All categories are checked, including
        // the chest and hip ones that a face scan does not show, so a new category needs an entry
        // in all three tables.
        for (const ToolCategory& c : allToolCategories())
            EXPECT_FALSE(main.value(c.key).toString().isEmpty()) << language << " " << c.key.toStdString();
    }
    // The loop leaves en-US stored, which must not reach the tests after this one.
    testsupport::clearSettings();
}

}  // namespace
