// End to end: a client with phone number 13800138000 and the real head scan
// (support/scanpair.h), the QR key and alphabet of the tests in the settings, one face tag in
// the dictionary. 方案设计 › 二维码 shows the client's QR code, which reads back to the
// scrambled code (build/test-artifacts/qr-panel.png, the decoded text in qr-decoded.txt);
// 面部分析 › 数据展示 option 0 shows the courts' reference table in the theme's colours
// (reference-courts.png); 治疗方案 saves an eye plan (plan-overlay.png) and 描述标签 a ticked
// tag, which is then an "archive_tag" row; the eye plan is there again after the scan is
// opened anew (plan-reopened.png).
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include "core/database/archivetagtable.h"
#include "core/database/queryops.h"
#include "core/database/tagdicttable.h"
#include "support/pagecontrols.h"
#include "support/pairprogram.h"
#include "support/programdriver.h"
#include "support/qrdecode.h"
#include "support/scanpair.h"
#include "support/testsupport.h"

using namespace programdriver;

using ConsultPlanViews = SeededPairTest;

namespace {

const QString kPhone = QStringLiteral("13800138000");
const QString kCode = QStringLiteral("iraokL98FNH0J31Ze37nEwu=");
const QString kEyePlan = QStringLiteral("eyelid plan 42");

// The controls of 6-1.qml, 3-5.qml, 6-2.qml and 6-3.qml are found by their names
// (support/pagecontrols.h).

bool openPlanTool(Screen& screen, Program& program, const QString& id, const QString& category) {
    const int index = toolCategories(program).indexOf(category);
    if (index < 0) {
        ADD_FAILURE() << "no category " << category.toStdString();
        return false;
    }
    return toolframe::openToolPanel(screen, program, id, toolframe::categoryButton(index), category);
}

}  // namespace

TEST_F(ConsultPlanViews, QRCodeReferenceTablePlanAndTags) {
    Screen& screen = *screen_;
    Program& program = *program_;
    scanpair::Options options;
    options.customer = kPhone;
    ASSERT_NO_FATAL_FAILURE(seed(options));
    // One face tag in the dictionary (the seed left the connection at the client's database).
    ASSERT_TRUE(TagDictTableOps::instance().ensureTable());
    ASSERT_TRUE(ArchiveTagTableOps::instance().ensureTable());
    TagDictTable faceTag;
    faceTag.setValue("id", "t1");
    faceTag.setValue("name", QStringLiteral("方脸"));
    faceTag.setValue("type", "1");
    ASSERT_TRUE(faceTag.insertIntoTable(TagDictTable::tableName()));
    {
        QSettings app(program.folder() + "/settings/RZN.ini", QSettings::IniFormat);
        app.setValue("QRCodeKey", "ABCDE12345678");
        app.setValue("QRCodeAlphabet", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ");
        app.sync();
    }
    const QString plan = QString::fromUtf8("方案设计");
    ASSERT_NO_FATAL_FAILURE(startOnEarlierScan(QString())) << program.tail().toStdString();

    // 二维码: the picture reads back to the client's code string; the phone number is not logged.
    int from = program.mark();
    ASSERT_TRUE(openPlanTool(screen, program, "6-1", plan));
    ASSERT_TRUE(program.waitForText("qr code shown", kWaitLimitMs, from));
    screen.xdo({"mousemove", "1900", "900"});
    QString decoded;
    const QRect qrPicture = controlRect(program, "qrPicture");
    screenUntil(screen, "qr-panel.png", [&](const QImage& s) {
        decoded = testsupport::decodeQRCode(s.copy(qrPicture));
        return decoded == kCode;
    });
    {
        QFile out(testsupport::artifactsDir() + "/qr-decoded.txt");
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(decoded.toUtf8() + "\n");
    }
    EXPECT_EQ(decoded, kCode);
    EXPECT_FALSE(program.output().contains(QStringLiteral("ORVEX_") + kPhone));

    // 数据展示, option 0: the courts' table below the options, its header row in the theme's
    // title colour and its first value row in the item colour.
    ASSERT_TRUE(openPlanTool(screen, program, "3-5", QString::fromUtf8("面部分析")));
    ASSERT_TRUE(clickControlUntil(screen, program, "analysisOption0", "reference table: option 0", 20000, 5, &from));
    const QPoint table = controlRect(program, "referenceTable").topLeft();
    screen.xdo({"mousemove", "1900", "900"});
    const QImage courts = screenUntil(screen, "reference-courts.png", [&](const QImage& s) {
        return (s.pixel(table + QPoint(268, 60)) & 0xffffff) == 0x2d6a9f &&
               (s.pixel(table + QPoint(268, 100)) & 0xffffff) == 0x3a4654;
    });
    EXPECT_EQ(courts.pixel(table + QPoint(268, 60)) & 0xffffff, 0x2d6a9fu);
    EXPECT_EQ(courts.pixel(table + QPoint(268, 100)) & 0xffffff, 0x3a4654u);
    EXPECT_EQ(courts.pixel(table + QPoint(268, 180)) & 0xffffff, 0x3a4654u);

    // 治疗方案: the client's gender from the scan's side file beside the title; the eye plan
    // typed and saved; the overlay shows it.
    from = program.mark();
    ASSERT_TRUE(openPlanTool(screen, program, "6-2", plan));
    EXPECT_TRUE(program.waitForLine(QString::fromUtf8("plan client gender: 女"), from));
    EXPECT_FALSE(controlRect(program, "planClientGender").isEmpty());
    ASSERT_TRUE(clickControlUntil(screen, program, "planArea3", "plan area: Eye"));
    bool saved = false;
    for (int attempt = 0; attempt < 3 && !saved; ++attempt) {
        click(screen, controlCentre(program, "planText"));
        screen.xdo({"key", "ctrl+a"});
        screen.xdo({"type", "--delay", "20", kEyePlan});
        from = program.mark();
        click(screen, controlCentre(program, "planSave"));
        saved = program.waitForText(QStringLiteral("plan saved: Eye (%1 characters)").arg(kEyePlan.size()), 20000, from);
    }
    ASSERT_TRUE(saved) << program.tail().toStdString();
    EXPECT_TRUE(program.waitForText(QString::fromUtf8("alert shown: 方案已保存"), kWaitLimitMs, from));
    screen.xdo({"mousemove", "1900", "900"});
    screen.screenshot("plan-overlay.png");

    // 描述标签: the face tag ticked and saved is a row of the record.
    ASSERT_TRUE(openPlanTool(screen, program, "6-3", plan));
    ASSERT_TRUE(program.waitForText("description tags: 1 0 0 0", kWaitLimitMs));
    ASSERT_TRUE(clickControlUntil(screen, program, "tag0_0", "description tag 0 0: true", 30000, 1));
    ASSERT_TRUE(clickControlUntil(screen, program, "tagsSave", "description tags saved"));
    program.stop();
    DatabaseConnectionCls::instance().setDatabaseFile(client->dataDir + "/orvex.db");
    QVector<ArchiveTagTable> links;
    EXPECT_TRUE(ArchiveTagTableOps::instance().queryByArchiveId(links, client->beforeId));
    DatabaseConnectionCls::instance().setDatabaseFile(QString());
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links[0].value("tag_id"), "t1");

    // The scan opened anew: the eye plan is read back from its side file.
    ASSERT_NO_FATAL_FAILURE(startOnEarlierScan(QString())) << program.tail().toStdString();
    from = program.mark();
    ASSERT_TRUE(openPlanTool(screen, program, "6-2", plan));
    ASSERT_TRUE(clickControlUntil(screen, program, "planArea3",
                                  QStringLiteral("plan area: Eye (%1 characters)").arg(kEyePlan.size()), 12000, 5, &from));
    screen.xdo({"mousemove", "1900", "900"});
    screen.screenshot("plan-reopened.png");
    EXPECT_TRUE(program.running());
}
