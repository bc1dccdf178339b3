// The small files of the records area: the tool-panel XML, the measurement text file and
// the JSON side files.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTextCodec>
#include <gtest/gtest.h>

#include "core/system/execontrol.h"
#include "core/io/writetxt2disk.h"
#include "core/records/jsondocumentcls.h"
#include "support/testsupport.h"
#include "core/toolpanel/xmleditfortoolpanelmodel.h"

namespace {

// Runs the tool-panel XML editor, the measurement text writer and the JSON side file class on real
// files in a temporary folder. A typical test puts known bytes on disk, makes calls and compares
// what is then on disk byte by byte; readAll answers "<missing>" for a file it cannot open, so an
// absent file differs from an empty one. A refused change shows as a false return plus unchanged
// bytes, in places also an unchanged modification time. Each XML editor lives in its own block, so
// it is gone before the file is read again and the next one loads from disk.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Replaces the whole content, so a test may use one path again. The file is closed on return,
// before the code under test opens it. A failed ASSERT here leaves only this helper; the calling
// test goes on.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Masks out the four read and write bits of group and others and wants none of them set. Owner
// bits and execute bits have no say in the answer.
bool ownerOnly(const QString& path) {
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    return (QFile::permissions(path) & others) == QFile::Permissions();
}

// Two items, each with name-cn as its first child. The byte comparisons below depend on the
// four-space indent and the final newline, and the label matching depends on the order of the
// names.
const QByteArray kPanel =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<channel>\n"
    "    <item>\n"
    "        <name-cn>鼻部</name-cn>\n"
    "        <name-hk>鼻部</name-hk>\n"
    "        <name-us>Nose</name-us>\n"
    "        <icon>nose</icon>\n"
    "        <view>toolViews/1-1.qml</view>\n"
    "    </item>\n"
    "    <item>\n"
    "        <name-cn>眼部</name-cn>\n"
    "        <name-hk>眼部</name-hk>\n"
    "        <name-us>Eyes</name-us>\n"
    "        <icon>eye</icon>\n"
    "        <view>toolViews/1-2.qml</view>\n"
    "    </item>\n"
    "</channel>\n";

// A new fixture object is built for each test, so each has its own empty folder, removed together
// with its files when the fixture is destroyed.
class FilesTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works with an unusable
    // folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString& name) const { return dir.path() + "/" + name; }
    QTemporaryDir dir;
};

}  // namespace

// ---------------------------------------------------------------- tool-panel XML

TEST_F(FilesTest, ToolPanelAddRefusesDuplicateAndWritesCurrentLanguageOnly) {
    const QString file = path("ToolPanelModelMain.xml");
    writeAll(file, kPanel);
    {
        XmlEditforToolPanelModel editor(file);
        ASSERT_TRUE(editor.isLoaded());
        // The label equals the first name of the first item, so the add is refused and the file
        // must keep its bytes.
        EXPECT_FALSE(editor.addItem("鼻部", "nose", "toolViews/1-1.qml", "zh-CN"));
    }
    EXPECT_EQ(readAll(file), kPanel);
    {
        // English labels never match the shipped items (they list name-cn first).
        XmlEditforToolPanelModel editor(file);
        EXPECT_TRUE(editor.addItem("Nose", "nose", "toolViews/1-1.qml", "en-US"));
    }
    // Cuts the 11 bytes of the closing tag line off the panel, appends the new item and closes
    // again. The item goes after the existing ones and carries just name-us, the element for
    // en-US.
    const QByteArray expected = kPanel.left(kPanel.size() - QByteArray("</channel>\n").size()) +
                                "    <item>\n"
                                "        <name-us>Nose</name-us>\n"
                                "        <icon>nose</icon>\n"
                                "        <view>toolViews/1-1.qml</view>\n"
                                "    </item>\n"
                                "</channel>\n";
    EXPECT_EQ(readAll(file), expected);
    {
        XmlEditforToolPanelModel editor(file);  // the added item matches its own label
        // Icon and view differ from the stored item, yet the add is refused: the label alone
        // decides what a duplicate is.
        EXPECT_FALSE(editor.addItem("Nose", "x", "y", "en-US"));
        // 鼻 is only the beginning of the existing 鼻部; the accepted add shows that whole labels are
        // compared.
        EXPECT_TRUE(editor.addItem("鼻", "n", "v", "zh-HK"));
    }
    EXPECT_TRUE(readAll(file).contains("<name-hk>鼻</name-hk>\n        <icon>n</icon>"));
}

TEST_F(FilesTest, ToolPanelLabelFollowsTheUiLanguage) {
    const QString file = path("ToolPanelModelMain.xml");
    writeAll(file, kPanel);
    // addItem without a language argument takes it from this device setting, here zh-HK, which
    // leads to a name-hk element.
    ExeControl::writeDeviceSettingValue("Language Mode", "zh-HK");
    {
        XmlEditforToolPanelModel editor(file);
        EXPECT_TRUE(editor.addItem("下巴", "chin", "toolViews/1-3.qml"));
    }
    // The setting is not part of the temporary folder, so it is cleared here to keep zh-HK from
    // reaching later tests. The EXPECT above does not stop the test, so this line runs even if the
    // add fails.
    testsupport::clearSettings();
    EXPECT_TRUE(readAll(file).contains("    <item>\n        <name-hk>下巴</name-hk>\n        <icon>chin</icon>"));
}

TEST_F(FilesTest, ToolPanelDeleteKeepsTheLastItem) {
    const QString file = path("ToolPanelModelMain.xml");
    writeAll(file, kPanel);
    // The time stamp can reveal a rewrite with identical bytes, which comparing the content
    // cannot.
    const qint64 before = QFileInfo(file).lastModified().toMSecsSinceEpoch();
    {
        XmlEditforToolPanelModel editor(file);
        EXPECT_FALSE(editor.deleteItem("Nose"));  // no item has it first
    }
    EXPECT_EQ(readAll(file), kPanel);
    EXPECT_EQ(QFileInfo(file).lastModified().toMSecsSinceEpoch(), before);
    {
        XmlEditforToolPanelModel editor(file);
        EXPECT_TRUE(editor.deleteItem("鼻部"));
    }
    // The expected rest is the two header lines followed by everything from the second item's
    // indent on, so the deleted item must take its own indent and line break with it and leave no
    // blank line.
    const QByteArray single = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<channel>\n" +
                              kPanel.mid(kPanel.indexOf("    <item>\n        <name-cn>眼部"));
    EXPECT_EQ(readAll(file), single);
    {
        XmlEditforToolPanelModel editor(file);
        EXPECT_FALSE(editor.deleteItem("眼部"));  // the last item stays
    }
    EXPECT_EQ(readAll(file), single);
}

TEST_F(FilesTest, ToolPanelMissingOrBrokenFileIsNeverWritten) {
    const QString missing = path("ToolPanelModelMain.xml");
    {
        // The capture has to exist before the editor, because the failure is logged while the
        // constructor runs.
        testsupport::LogCapture log;
        XmlEditforToolPanelModel editor(missing);
        EXPECT_FALSE(editor.isLoaded());
        EXPECT_TRUE(log.contains("ToolPanelModelMain setContent failed."));
        EXPECT_FALSE(editor.addItem("a", "b", "c", "zh-CN"));
        EXPECT_FALSE(editor.deleteItem("a"));
    }
    // An empty result, not "<missing>", proves that the file now exists, and that the refused add
    // and delete put nothing in it.
    EXPECT_EQ(readAll(missing), QByteArray());  // created empty

    const QString broken = path("broken.xml");
    // Neither tag is closed, so parsing fails. The refused add must leave these damaged bytes
    // alone instead of replacing them with a new document.
    writeAll(broken, "<channel><item>");
    {
        XmlEditforToolPanelModel editor(broken);
        EXPECT_FALSE(editor.addItem("a", "b", "c", "zh-CN"));
    }
    EXPECT_EQ(readAll(broken), QByteArray("<channel><item>"));

    {
        testsupport::LogCapture log;
        // The parent folders do not exist, so opening itself fails, and this is logged with a
        // different message from a file that opens but does not parse.
        XmlEditforToolPanelModel editor(path("no/such/folder/ToolPanelModelMain.xml"));
        EXPECT_TRUE(log.contains("ToolPanelModelMain open file failed."));
    }
}

TEST_F(FilesTest, ToolPanelKeepsTheDeclaredEncoding) {
    QTextCodec* gbk = QTextCodec::codecForName("GBK");
    if (!gbk) GTEST_SKIP() << "no GBK codec in this Qt build";
    const QString file = path("ToolPanelModelMain.xml");
    const QString xml = "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<channel>\n    <item>\n        "
                        "<name-cn>鼻部</name-cn>\n    </item>\n</channel>\n";
    // The bytes on disk must be GBK to agree with the XML declaration; writing the string as UTF-8
    // would contradict it.
    writeAll(file, gbk->fromUnicode(xml));
    {
        XmlEditforToolPanelModel editor(file);
        EXPECT_TRUE(editor.addItem("眼部", "eye", "v.qml", "zh-CN"));
    }
    const QByteArray bytes = readAll(file);
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"GBK\"?>\n"));
    // Looks for the new label in its GBK bytes; the next check rules out its UTF-8 form, so a
    // mixed-encoding file would fail.
    EXPECT_TRUE(bytes.contains(gbk->fromUnicode("<name-cn>眼部</name-cn>")));
    EXPECT_FALSE(bytes.contains(QString("眼部").toUtf8()));
}

// ---------------------------------------------------------------- measurement text

TEST_F(FilesTest, MeasurementTextIsAppendedByteExact) {
    const QString desktop = dir.path();
    QString header = "\n张三_C001_术前记录_";  // second scan without a doctor note
    QString line1 = QString::number(1.5, 'f', 2);
    // Rounding to two places keeps the sign, so -0.004 becomes "-0.00" and is expected like that
    // in the file.
    QString line2 = QString::number(-0.004, 'f', 2);
    // The ORVEX folder is not made by the test; the first call has to create it. Each call adds
    // its text and one newline, and the order of the calls is the order in the file.
    ASSERT_TRUE(writeTxt2Disk::writePtContrastofNoseParam(header, desktop));
    ASSERT_TRUE(writeTxt2Disk::writePtContrastofNoseParam(line1, desktop));
    ASSERT_TRUE(writeTxt2Disk::writePtContrastofNoseParam(line2, desktop));
    ASSERT_TRUE(writeTxt2Disk::writePtContrastofNoseParam(header, desktop));

    const QString file = desktop + "/ORVEX/定点对比.txt";
    EXPECT_EQ(writeTxt2Disk::filePath(desktop), file);
    // The header brings its own leading newline and gets another at its end. After "-0.00\n" the
    // second header therefore leaves one blank line between the two scans.
    const QByteArray expected = "\n\xE5\xBC\xA0\xE4\xB8\x89_C001_\xE6\x9C\xAF\xE5\x89\x8D\xE8\xAE\xB0\xE5\xBD\x95_\n"
                                "1.50\n-0.00\n"
                                "\n\xE5\xBC\xA0\xE4\xB8\x89_C001_\xE6\x9C\xAF\xE5\x89\x8D\xE8\xAE\xB0\xE5\xBD\x95_\n";
    EXPECT_EQ(readAll(file), expected);
    // The name on disk is UTF-8.
    EXPECT_EQ(QDir(desktop + "/ORVEX").entryList(QDir::Files), QStringList{"定点对比.txt"});
    EXPECT_EQ(QFile::encodeName(writeTxt2Disk::fileName()), QByteArray("\xE5\xAE\x9A\xE7\x82\xB9\xE5\xAF\xB9\xE6\xAF\x94.txt"));
    EXPECT_TRUE(ownerOnly(file));
}

TEST_F(FilesTest, MeasurementTextReportsAFolderItCannotUse) {
    // A plain file takes the name ORVEX, so a folder of that name can be neither created nor used,
    // and the write must return false.
    writeAll(path("ORVEX"), "a file where the folder should be");
    testsupport::LogCapture log;
    QString text = "1.00";
    EXPECT_FALSE(writeTxt2Disk::writePtContrastofNoseParam(text, dir.path()));
    EXPECT_TRUE(log.contains("writeTxt2Disk::writePtContrastofNoseParam Err!\t"));
    EXPECT_TRUE(log.contains("定点对比.txt"));
}

// ---------------------------------------------------------------- JSON side files

TEST_F(FilesTest, SideFileCreatedFromTemplate) {
    JsonDocumentCls json;
    const QString file = path("a_b_c_20240101101010.json");
    ASSERT_TRUE(json.ensureJsonFile(file));
    const QByteArray bytes = readAll(file);
    EXPECT_EQ(bytes, json.templateText().toUtf8());
    // A file created from the template is compact JSON on one line, unlike a completed one, which
    // is indented.
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_TRUE(ownerOnly(file));
    EXPECT_EQ(json.getSubValue(file, "ClientInfo", "gender"), QJsonValue(""));
    // getKeys and valueOf take no path: they answer from the document held in the object. Keys
    // come out sorted, as QJsonObject keeps them, not in the order of the text.
    EXPECT_EQ(json.getKeys(), (QStringList{"ClientInfo", "Plan"}));
    const QJsonObject plan = json.valueOf("Plan").toObject();
    EXPECT_EQ(plan.keys(), (QStringList{"ChestSurgery", "EyeSurgery", "FaceSurgery", "MouthSurgery", "NoseSurgery"}));
    EXPECT_EQ(json.valueOf("ClientInfo").toObject().keys(),
              (QStringList{"birthday", "counselorname", "doctor", "gender", "id", "name", "projectno", "tel"}));
    // Complete already: not rewritten.
    const qint64 before = QFileInfo(file).lastModified().toMSecsSinceEpoch();
    // The second call finds both top-level keys present, so bytes and modification time must stay
    // the same.
    ASSERT_TRUE(json.ensureJsonFile(file));
    EXPECT_EQ(readAll(file), bytes);
    EXPECT_EQ(QFileInfo(file).lastModified().toMSecsSinceEpoch(), before);
}

TEST_F(FilesTest, PartialSideFilesAreCompletedWithoutTouchingOtherKeys) {
    // Each case lists the sorted top-level keys expected after completion. In the third, Plan
    // already exists with EyeSurgery alone.
    const struct {
        const char* content;
        QStringList keys;
    } cases[] = {
        {"{\"DoctorNote\": \"keep me\"}", {"ClientInfo", "DoctorNote", "Plan"}},
        {"{\"DoctorNote\": \"keep me\", \"FrontViewXAxis\": \"0.5\"}", {"ClientInfo", "DoctorNote", "FrontViewXAxis", "Plan"}},
        {"{\"DoctorNote\": \"keep me\", \"Plan\": {\"EyeSurgery\": \"x\"}}", {"ClientInfo", "DoctorNote", "Plan"}},
    };
    for (const auto& c : cases) {
        // A new object for each case keeps the previous document in memory from affecting the
        // result, while the file itself is overwritten under the same name.
        JsonDocumentCls json;
        const QString file = path("partial.json");
        writeAll(file, c.content);
        const QJsonObject before = QJsonDocument::fromJson(c.content).object();
        ASSERT_TRUE(json.ensureJsonFile(file)) << c.content;
        // Loads what was really written, since getKeys and valueOf below look at the object's
        // document and not at a path.
        ASSERT_TRUE(json.loadJsonFile(file));
        EXPECT_EQ(json.getKeys(), c.keys) << c.content;
        // Compares whole values, so completion works at the top level only: in the third case Plan
        // must still hold just EyeSurgery, without the other four surgeries of the template.
        for (const QString& key : before.keys()) EXPECT_EQ(json.valueOf(key), before.value(key)) << c.content;
        EXPECT_EQ(json.getSubValue(file, "ClientInfo", "tel"), QJsonValue(""));
        EXPECT_TRUE(readAll(file).startsWith("{\n    \""));  // indented JSON
    }
}

TEST_F(FilesTest, UnparsableSideFileStaysByteIdentical) {
    JsonDocumentCls json;
    const QString file = path("broken.json");
    // The text breaks off after "Plan": and cannot be parsed. It holds a note and a phone number
    // so that the log check below has something to look for.
    const QByteArray content = "{\"DoctorNote\": \"secret note 13912345678\", \"Plan\": ";
    writeAll(file, content);
    testsupport::LogCapture log;
    EXPECT_FALSE(json.ensureJsonFile(file));
    EXPECT_FALSE(json.mergeDefaultKeys(file));
    EXPECT_FALSE(json.setSubValue(file, "ClientInfo", "gender", "F"));
    EXPECT_FALSE(json.setValue(file, "FrontViewXAxis", "0.5"));
    EXPECT_FALSE(json.removeSubValue(file, "Plan", "EyeSurgery"));
    EXPECT_EQ(readAll(file), content);
    EXPECT_TRUE(log.contains("broken.json"));
    // The log may name the file but must not quote its content, because side files hold client
    // data.
    for (const QString& line : log.lines()) EXPECT_FALSE(line.contains("secret") || line.contains("13912345678"));
    // Getters answer their defaults.
    EXPECT_FALSE(json.getVariant(file, "DoctorNote").isValid());
    EXPECT_EQ(json.getValue(file, "DoctorNote"), QJsonValue(QJsonArray()));
}

TEST_F(FilesTest, SideFileGettersAndSetters) {
    JsonDocumentCls json;
    const QString file = path("side.json");
    ASSERT_TRUE(json.ensureJsonFile(file));

    // The getters differ in what they answer for something absent: getVariant gives an invalid
    // variant, getValue an empty array and getSubValue a JSON null. Callers have to test for the
    // right one.
    EXPECT_FALSE(json.getVariant(file, "FrontViewXAxis").isValid());
    EXPECT_EQ(json.getValue(file, "lines"), QJsonValue(QJsonArray()));
    EXPECT_TRUE(json.getArray(file, "Plan").isEmpty());  // not an array
    EXPECT_EQ(json.getSubValue(file, "Plan", "Nothing"), QJsonValue(QJsonValue::Null));
    EXPECT_EQ(json.getSubValue(file, "Nothing", "x"), QJsonValue(QJsonValue::Null));

    EXPECT_TRUE(json.setValue(file, "FrontViewXAxis", "0.5"));
    EXPECT_EQ(json.getVariant(file, "FrontViewXAxis").toString(), "0.5");
    EXPECT_TRUE(json.setArray(file, "lines", QJsonArray{1, 2}));
    EXPECT_EQ(json.getArray(file, "lines"), (QJsonArray{1, 2}));

    EXPECT_TRUE(json.setValue(file, "DoctorNote", "note"));
    EXPECT_TRUE(json.setSubValue(file, "DoctorNote", "text", "n2"));  // a string becomes an object
    EXPECT_EQ(json.getValue(file, "DoctorNote"), QJsonValue(QJsonObject{{"text", "n2"}}));
    EXPECT_TRUE(json.setSubValue(file, "Plan", "EyeSurgery", "double eyelid"));
    EXPECT_EQ(json.getSubValue(file, "Plan", "EyeSurgery"), QJsonValue("double eyelid"));
    // Setting one member of Plan must leave its siblings as the template made them.
    EXPECT_EQ(json.getSubValue(file, "Plan", "NoseSurgery"), QJsonValue(""));

    const QByteArray before = readAll(file);
    // Removing an absent member returns false and leaves the file's bytes as they were.
    EXPECT_FALSE(json.removeSubValue(file, "Plan", "Nothing"));
    EXPECT_EQ(readAll(file), before);
    EXPECT_TRUE(json.removeSubValue(file, "Plan", "EyeSurgery"));
    // Null means the member is gone; an empty string would mean that it is still there with the
    // template's value.
    EXPECT_EQ(json.getSubValue(file, "Plan", "EyeSurgery"), QJsonValue(QJsonValue::Null));

    // This path works in memory: load, change with insertValue, then save. Without saveJsonFile
    // the note would not reach the file.
    ASSERT_TRUE(json.loadJsonFile(file));
    const QStringList keys = json.getKeys();
    // An empty key counts as success but adds nothing, so a true result does not prove that the
    // document changed.
    EXPECT_TRUE(json.insertValue("", "ignored"));
    EXPECT_EQ(json.getKeys(), keys);
    EXPECT_TRUE(json.insertValue("DoctorNote", "final"));
    ASSERT_TRUE(json.saveJsonFile(file));
    EXPECT_EQ(json.getVariant(file, "DoctorNote").toString(), "final");

    // A missing file gets just the member; a file that cannot be written reports it.
    const QString fresh = path("fresh.json");
    // No template is used here: the new file holds only ClientInfo with name, without Plan or the
    // other client fields, and it starts as owner-only.
    EXPECT_TRUE(json.setSubValue(fresh, "ClientInfo", "name", "A"));
    EXPECT_EQ(QJsonDocument::fromJson(readAll(fresh)).object(),
              (QJsonObject{{"ClientInfo", QJsonObject{{"name", "A"}}}}));
    EXPECT_TRUE(ownerOnly(fresh));
    // Missing parent folders are not created by setValue or ensureJsonFile; both return false.
    EXPECT_FALSE(json.setValue(path("no/folder/x.json"), "a", "b"));
    EXPECT_FALSE(json.ensureJsonFile(path("no/folder/x.json")));
}

// A side file that an earlier version (or a copy) left readable to all: written with the
// client's identity it becomes the owner's only; written without, its mode stays.
TEST_F(FilesTest, SideFileWrittenWithIdentityBecomesOwnerOnly) {
    struct Case {
        const char* what;
        const char* key;
        QString value;
        bool ownerOnlyAfter;
    };
    // A non-empty name, tel or id counts as identity and tightens the mode. A counselor's name
    // does not, and neither does an empty client name, so the value matters as well as the key.
    const Case cases[] = {
        {"name", "name", QString::fromUtf8("王小红"), true},
        {"phone", "tel", "13800001111", true},
        {"identity number", "id", "110101199003070011", true},
        {"counselor only", "counselorname", "Li", false},
        {"empty name", "name", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JsonDocumentCls json;
        // The first and last case share the key name and so the same file, which the first case
        // leaves owner-only.
        const QString file = path(QString("identity-%1.json").arg(c.key));
        writeAll(file, json.templateText().toUtf8());
        // Overwriting content does not reset the mode, so it is set for each case. Group and
        // others can read at this point, so ownerOnly would answer false; it turns true only if
        // setSubValue changes the mode.
        ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        ASSERT_TRUE(json.setSubValue(file, "ClientInfo", c.key, c.value));
        EXPECT_EQ(json.getSubValue(file, "ClientInfo", c.key), QJsonValue(c.value));
        EXPECT_EQ(ownerOnly(file), c.ownerOnlyAfter);
    }
}
