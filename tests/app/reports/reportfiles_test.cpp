// The report material: title file, logos, data files of the two reports, and the three
// stores of a scan (doctor note, free text labels, suggestion), over a client with the real
// head scanned twice (support/scanpair.h) and a stand-in render thread.
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/system/bodypartchoosebackends.h"
#include "core/system/execontrol.h"
#include "core/system/filepathfun.h"
#include "core/database/queryops.h"
#include "core/database/scanrecordtable.h"
#include "core/records/jsondocumentcls.h"
#include "core/records/jsonhubs.h"
#include "app/scan/commonbackends.h"
#include "app/scan/moreopenbackends.h"
#include "core/records/doctornote.h"
#include "core/system/languagessetting.h"
#include "support/artifactkeys.h"
#include "app/comparison/contrastanalysis.h"
#include "app/wiring/labeldelegate.h"
#include "app/wiring/viewwiring.h"
#include "render/scene/camera.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"
#include "support/framethread.h"
#include "support/scanpair.h"
#include "support/testsupport.h"
#include "core/report/reportmaterial.h"
#include "reportpair.h"

using reportstest::Alerts;
using reportstest::ReportPair;
using reportstest::readAll;

namespace {

// Report folders in a temporary working folder.
class ReportFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        getContrastAnalysis()->reportWorkingFolder = dir.path();
    }
    void TearDown() override { getContrastAnalysis()->reportWorkingFolder.clear(); }
    QString analysisTitle() const { return dir.path() + "/res/Analysis_Data/json/tableTitle.json"; }
    QString comparisonTitle() const { return dir.path() + "/res/ContrasModel_Data/json/tableTitle.json"; }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(ReportFolder, TitleFileCasesAndFallbacks) {
    ContrastAnalysis* contrast = getContrastAnalysis();
    // No title file yet: the default title and colour.
    EXPECT_EQ(contrast->readTableTitlefromJson(), (QStringList{"颜值规划书", "#24AEAF"}));

    const struct {
        QString title, colour;
        bool written;
        QByteArray fileText;  // the expected text of both title files afterwards
    } cases[] = {
        {"美丽计划书六", "#112233", true,
         "{\n\"tabletitle\":\"美丽计划书六\",\n\"titleColor\":\"#112233\"\n}"},
        {"七个字的标题长", "#445566", false,  // 7 units: ignored, the previous title stays
         "{\n\"tabletitle\":\"美丽计划书六\",\n\"titleColor\":\"#112233\"\n}"},
        {"", "#000000", true, "{\n\"tabletitle\":\"\",\n\"titleColor\":\"#000000\"\n}"},
        {"a\"b\\c", "#FF\"00", true,  // quotes and back slashes are escaped
         "{\n\"tabletitle\":\"a\\\"b\\\\c\",\n\"titleColor\":\"#FF\\\"00\"\n}"},
    };
    QStringList lastWritten;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        contrast->changeTableTitle2Json(c.title, c.colour);
        EXPECT_EQ(readAll(analysisTitle()), c.fileText);
        EXPECT_EQ(readAll(comparisonTitle()), c.fileText);
        if (c.written) lastWritten = QStringList{c.title, c.colour};
        EXPECT_EQ(contrast->readTableTitlefromJson(), lastWritten);
        // The pages read the file as JSON.
        QJsonParseError e;
        QJsonDocument::fromJson(readAll(comparisonTitle()), &e);
        EXPECT_EQ(e.error, QJsonParseError::NoError);
    }
    // A file of the wrong form gives the default of what it lacks: the title is never blank
    // by accident.
    const struct {
        QByteArray text;
        QStringList read;
    } damaged[] = {
        {"{\n\"tabletitle\":\"a\"b\",\n\"titleColor\":\"#1\"\n}", {"颜值规划书", "#24AEAF"}},  // does not parse
        {"[\"标题\", \"#010203\"]", {"颜值规划书", "#24AEAF"}},                                // not an object
        {"{\"tabletitle\": 5, \"titleColor\": \"#010203\"}", {"颜值规划书", "#010203"}},
        {"{\"tabletitle\": \"标题\", \"titleColor\": [1, 2]}", {"标题", "#24AEAF"}},
        {"{\"titleColor\": \"#010203\"}", {"颜值规划书", "#010203"}},
        {"{\"tabletitle\": null, \"titleColor\": true}", {"颜值规划书", "#24AEAF"}},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.text.toStdString());
        QFile broken(analysisTitle());
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write(d.text);
        broken.close();
        EXPECT_EQ(contrast->readTableTitlefromJson(), d.read);
    }
}

TEST_F(ReportFolder, LogoIsTakenOnlyFromAReadablePicture) {
    ContrastAnalysis* contrast = getContrastAnalysis();
    QTemporaryDir source;
    QImage red(64, 48, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const QString redPath = source.filePath("标志 red.png");
    ASSERT_TRUE(red.save(redPath));
    const QString logos[] = {dir.path() + "/res/Analysis_Data/img/logo.png",
                             dir.path() + "/res/ContrasModel_Data/img/logo.png"};
    Alerts alerts;
    contrast->copyImgFile2LocalForAna(QString());  // nothing
    EXPECT_FALSE(QFile::exists(logos[0]));
    // The file dialog's URL (a space and Chinese characters in the name).
    contrast->copyImgFile2LocalForAna(QUrl::fromLocalFile(redPath).toString());
    for (const QString& logo : logos) EXPECT_EQ(QImage(logo).pixelColor(3, 3), QColor(Qt::red)) << logo.toStdString();
    // Not a picture, a missing file: refused, the old logos stay, the user is told.
    QFile text(source.filePath("note.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    contrast->copyImgFile2LocalForAna(QUrl::fromLocalFile(text.fileName()).toString());
    contrast->copyImgFile2LocalForAna(source.filePath("missing.png"));
    ASSERT_EQ(alerts.texts.size(), 2u);
    EXPECT_EQ(alerts.texts[0], QStringLiteral("所选图片无法读取。"));
    for (const QString& logo : logos) {
        EXPECT_EQ(QImage(logo).pixelColor(3, 3), QColor(Qt::red));
        EXPECT_FALSE(QFile::exists(logo + ".new"));
    }
}

TEST_F(ReportFolder, WithoutAScanNoReportIsWritten) {
    if (getRenderHubs()->currentModel()) GTEST_SKIP() << "a scan of an earlier test is open";
    ContrastAnalysis* contrast = getContrastAnalysis();
    Alerts alerts;
    EXPECT_FALSE(contrast->anaFaceData());  // at once, no wait for an analysis that cannot come
    EXPECT_FALSE(contrast->contarastDiffModelsData());
    EXPECT_FALSE(QFile::exists(dir.path() + "/res/Analysis_Data/json/data.json"));
    EXPECT_FALSE(QFile::exists(dir.path() + "/res/ContrasModel_Data/json/data.json"));
    EXPECT_EQ(alerts.texts, (std::vector<QString>{"请先打开一个扫描。", "请先选择对比的模型。"}));
}

TEST(ReportMaterial, SideFileOfAModelFile) {
    EXPECT_EQ(reportmaterial::sideFileOfModelFile("/d/ClientModel/1/a.kiq"), "/d/ClientModel/1/a.json");
    EXPECT_EQ(reportmaterial::sideFileOfModelFile("/d/x.kiq/a.kiq"), "/d/x.json");  // cut at the first
    EXPECT_EQ(reportmaterial::sideFileOfModelFile("/d/a"), "/d/a.json");
}

// ---------------------------------------------------------------- with a client's scans


TEST_F(ReportPair, DoctorNoteIsKeptAndNeverLogged) {
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    ContrastAnalysis* contrast = getContrastAnalysis();
    const QString side = jsonHubs::getInstance()->getJsonPath();
    const QString note = QStringLiteral("左侧鼻唇沟注射 1ml，\"两周\"后复诊");
    testsupport::LogCapture log;
    contrast->saveDoctorsNote2Json(note);
    EXPECT_EQ(contrast->readDoctorsNote2Json(), note);
    EXPECT_EQ(JsonDocumentCls::instance().getVariant(side, "DoctorNote").toString(), note);
    // An empty note changes nothing: the side file stays byte for byte.
    const QByteArray before = readAll(side);
    contrast->saveDoctorsNote2Json(QString());
    EXPECT_EQ(readAll(side), before);
    EXPECT_EQ(contrast->readDoctorsNote2Json(), note);
    contrast->saveNote2JsonAndUpdate(QStringLiteral("other"));  // no effect
    EXPECT_EQ(readAll(side), before);
    EXPECT_TRUE(log.contains("jsonpath " + side));
    for (const QString& line : log.lines()) EXPECT_FALSE(line.contains(QStringLiteral("鼻唇沟"))) << line.toStdString();
}

// Above the limit of 64 KB a note is refused on save (the side file keeps its note, the
// user and the log are told), and one found in a side file is read cut, with the notice.
TEST_F(ReportPair, DoctorNoteAboveTheLimit) {
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    ContrastAnalysis* contrast = getContrastAnalysis();
    const QString side = jsonHubs::getInstance()->getJsonPath();
    const QString kept = QStringLiteral("复诊两周");
    ASSERT_TRUE(contrast->saveDoctorsNote2Json(kept));
    const QByteArray before = readAll(side);
    {
        Alerts alerts;
        testsupport::LogCapture log;
        EXPECT_FALSE(contrast->saveDoctorsNote2Json(QString(kDoctorNoteMaxBytes + 1, QChar('n'))));
        EXPECT_EQ(readAll(side), before);
        EXPECT_EQ(alerts.texts, std::vector<QString>{userMessageText("医生备注超过64KB，未保存。")});
        EXPECT_TRUE(log.contains("doctor note not saved: 65537 bytes, above the limit of 65536"));
        // At the limit it is stored.
        EXPECT_TRUE(contrast->saveDoctorsNote2Json(QString(kDoctorNoteMaxBytes, QChar('n'))));
        EXPECT_EQ(contrast->readDoctorsNote2Json().size(), kDoctorNoteMaxBytes);
        EXPECT_EQ(contrast->doctorNoteCutNotice(), QString());
    }
    // 2 MB written into the side file by another program: read cut to the limit, with the notice.
    const QString huge = QString(2 * 1024 * 1024, QChar('m'));
    ASSERT_TRUE(JsonDocumentCls::instance().setValue(side, "DoctorNote", huge));
    testsupport::LogCapture log;
    const QString shown = contrast->readDoctorsNote2Json();
    EXPECT_EQ(shown, huge.left(kDoctorNoteMaxBytes));
    EXPECT_EQ(contrast->doctorNoteCutNotice(), userMessageText("医生备注超过64KB，只显示前64KB，不可修改。"));
    EXPECT_FALSE(contrast->doctorNoteCutNotice().isEmpty());
    EXPECT_TRUE(log.contains("doctor note of 2097152 bytes in the side file: shown cut to 65536 bytes"));
    // The model caption's note is cut the same way.
    QVariantList caption;
    auto c = QObject::connect(getMoreOpenBackends(), &MoreOpenBackends::modelNameRenderinQml,
                              [&caption](QVariantList vars) { caption = vars; });
    getMoreOpenBackends()->dispalyModelInfoOnQml();
    QObject::disconnect(c);
    ASSERT_EQ(caption.size(), 4);
    EXPECT_LE(caption[2].toString().toUtf8().size(), kDoctorNoteMaxBytes);
    // The next read of a short note has no notice.
    ASSERT_TRUE(contrast->saveDoctorsNote2Json(kept));
    EXPECT_EQ(contrast->readDoctorsNote2Json(), kept);
    EXPECT_EQ(contrast->doctorNoteCutNotice(), QString());
    EXPECT_TRUE(artifactkeys::write("bounded", "doctor-note", {{"note_over_limit_refused", HasFailure() ? "0" : "1"}}));
}

TEST_F(ReportPair, FreeTextLabelsOfAScanInTheList) {
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    ContrastAnalysis* contrast = getContrastAnalysis();
    const int after = client_.afterIndexDescending();
    const QString side = client_.folder + client_.afterId + ".json";
    EXPECT_TRUE(contrast->readModelMarkingfromJson(QString::number(after)).isEmpty());  // no key yet
    auto label = [](const QString& t) { return QJsonObject{{"text", t}, {"x", 1}}; };
    const struct {
        QJsonArray labels;
        QStringList expected;
    } cases[] = {
        {QJsonArray{label("眼袋"), label(""), label("<b>法令纹</b>")}, {"眼袋", "<b>法令纹</b>"}},
        {QJsonArray{label(""), label("")}, {}},
        {QJsonArray{}, {}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(JsonDocumentCls::instance().setArray(side, "txtlabelfree", c.labels));
        EXPECT_EQ(contrast->readModelMarkingfromJson(QString::number(after)), c.expected);
    }
    ASSERT_TRUE(JsonDocumentCls::instance().setValue(side, "txtlabelfree", QStringLiteral("not an array")));
    EXPECT_TRUE(contrast->readModelMarkingfromJson(QString::number(after)).isEmpty());
    for (const char* index : {"2", "-1", "x", ""}) EXPECT_TRUE(contrast->readModelMarkingfromJson(index).isEmpty()) << index;
}

TEST_F(ReportPair, SuggestionReadsBackVerbatim) {
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    ContrastAnalysis* contrast = getContrastAnalysis();
    std::vector<QString> emitted;
    auto c = QObject::connect(contrast, &ContrastAnalysis::getSuggestsignal, contrast,
                              [&](QString s) { emitted.push_back(s); });
    contrast->getSuggestInfofromDB();
    const QString texts[] = {QStringLiteral("'; DROP TABLE archive; --"),
                             QStringLiteral("建议：\"三个月\"后再做 'B' \\ 方案")};
    testsupport::LogCapture log;
    for (const QString& t : texts) {
        contrast->setSuggestInfotoDB(t);
        contrast->getSuggestInfofromDB();
    }
    QObject::disconnect(c);
    ASSERT_EQ(emitted.size(), 3u);
    EXPECT_EQ(emitted[0], QString());
    EXPECT_EQ(emitted[1], texts[0]);
    EXPECT_EQ(emitted[2], texts[1]);
    QVector<ScanRecordTable> rows;
    ASSERT_TRUE(ScanRecordTableOps::instance().queryByCustomerOrderByCreateDate(rows, scanpair::kCustomer, true));
    EXPECT_EQ(rows.size(), 2);  // the table is whole
    for (const QString& line : log.lines()) EXPECT_FALSE(line.contains(QStringLiteral("三个月"))) << line.toStdString();
}

TEST_F(ReportPair, DataFilesHoldTheMarkRenderersText) {
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    ContrastAnalysis* contrast = getContrastAnalysis();
    Alerts alerts;
    // Before the face analysis ran: a time-out, the user is told, no data file.
    getBackends()->setFaceAnalysisFlag(false);
    contrast->reportLimits.analysisMs = 300;
    EXPECT_FALSE(contrast->anaFaceData());
    EXPECT_FALSE(QFile::exists(dataFile("Analysis_Data")));
    ASSERT_EQ(alerts.texts.size(), 1u);
    EXPECT_EQ(alerts.texts[0], QStringLiteral("报告生成超时，未写入报告。"));
    contrast->reportLimits = ContrastAnalysis::ReportWaitLimits();
    getBackends()->initAnaRickettsOffScreen();
    ASSERT_TRUE(contrast->anaFaceData());
    EXPECT_EQ(QString::fromUtf8(readAll(dataFile("Analysis_Data"))), getMarkRender()->faceAnalysisDataJson());

    // A comparison without a second scan: nothing written, the user is told.
    EXPECT_FALSE(contrast->contarastDiffModelsData());
    EXPECT_FALSE(QFile::exists(dataFile("ContrasModel_Data")));
    EXPECT_EQ(alerts.texts.size(), 2u);
    ASSERT_TRUE(jsonHubs::getInstance()->loadDiffMeshByIndex(client_.afterIndexDescending()));
    ASSERT_TRUE(waitFor([] { return getRenderHubs()->isIdle(); }));
    ASSERT_TRUE(contrast->printDiffModelsReport());
    const QString text = QString::fromUtf8(readAll(dataFile("ContrasModel_Data")));
    EXPECT_EQ(text, getMarkRender()->diffModelsDataJson());
    QJsonParseError e;
    const QJsonObject data = QJsonDocument::fromJson(text.toUtf8(), &e).object();
    EXPECT_EQ(e.error, QJsonParseError::NoError);
    // Both scans' values are there: the later scan's analysis is computed for the report.
    for (const char* key : {"threecourt", "threecourt-com", "nose", "nose-com"}) {
        int numbers = 0;
        for (const QJsonValue& v : data.value(key).toArray()) numbers += v.isDouble() ? 1 : 0;
        EXPECT_GT(numbers, 0) << key << " holds no value: " << text.toStdString();
    }
}

// Handing a report page to printing: the page printer gets the page and a dated PDF path in
// the PDF folder (made when missing); without a page or without a printer the user is told
// and nothing is handed over; the printer's outcomes are told to the user.
TEST_F(ReportFolder, APageGoesToThePrinterWithItsPdfPath) {
    ContrastAnalysis* contrast = getContrastAnalysis();
    const QString pdfFolder = dir.path() + "/pdf/out";
    contrast->reportPdfFolderOverride = pdfFolder;
    std::vector<std::pair<QString, QString>> handed;
    contrast->reportPagePrinter = [&](const QString& page, const QString& pdf) { handed.push_back({page, pdf}); };
    Alerts alerts;

    const QString page = dir.path() + "/Anai_Report_CN.html";
    EXPECT_TRUE(contrast->printReportPage(page));
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].first, page);
    EXPECT_TRUE(QDir(pdfFolder).exists());
    // The folders made for the person's reports are theirs only (0700).
    for (const QString& made : {dir.path() + "/pdf", pdfFolder})
        EXPECT_EQ(QFileInfo(made).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) << made.toStdString();
    const QString name = QFileInfo(handed[0].second).fileName();
    EXPECT_EQ(QFileInfo(handed[0].second).absolutePath(), pdfFolder);
    EXPECT_TRUE(QRegularExpression("^Anai_Report_CN_20[0-9]{12}\\.pdf$").match(name).hasMatch()) << name.toStdString();
    EXPECT_TRUE(alerts.texts.empty());

    EXPECT_FALSE(contrast->printReportPage(QString()));  // no page for the language
    contrast->reportPagePrinter = nullptr;
    EXPECT_FALSE(contrast->printReportPage(page));       // a build without the page printer
    EXPECT_EQ(handed.size(), 1u);
    ASSERT_EQ(alerts.texts.size(), 2u);
    EXPECT_EQ(alerts.texts[0], QStringLiteral("报告打印失败。"));
    EXPECT_EQ(alerts.texts[1], QStringLiteral("此版本无法打印报告。"));

    contrast->reportPrintDone(true, "/tmp/x/Anai_Report_CN_20261217130509.pdf", QString());
    contrast->reportPrintDone(true, "Office printer", QString());
    contrast->reportPrintDone(false, QString(), QString());  // the dialog was cancelled: nothing said
    contrast->reportPrintDone(false, QString(), "the page did not load");
    EXPECT_EQ(alerts.texts, (std::vector<QString>{QStringLiteral("报告打印失败。"), QStringLiteral("此版本无法打印报告。"),
                                                  QStringLiteral("报告已保存为PDF：/tmp/x/Anai_Report_CN_20261217130509.pdf"),
                                                  QStringLiteral("报告已发送到打印机。"), QStringLiteral("报告打印失败。")}));
    contrast->reportPdfFolderOverride.clear();
}
