// Saving a scan of no customer end to end on the installed program: a copy of the example
// model outside the data folder, its side file holding teaching lines and soft-tissue
// points, opened through the file dialog.
//   - Its cheek trimmed in 1-2 and 删除选中区域 confirmed while the new scan cannot be
//     written: the window says why, and the copy's side file keeps every byte.
//   - 另存为 then makes it a scan of customer "0" that opens again from the records; the
//     status line names the new scan's model file.
//   - A temporary file an interrupted save left in a customer folder is removed at start.
// Pictures: build/test-artifacts/nocustomer-*.png. Keys: work-kept.txt
// (side_file_changed_on_failed_save, no_customer_saveas_reopened).
#include <cmath>
#include <cstdio>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "core/database/queryops.h"
#include "core/database/scanrecordtable.h"
#include "core/mesh/meshoperationcls.h"
#include "support/artifactkeys.h"
#include "support/headscan.h"
#include "support/pagecontrols.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;
using namespace programdriver::toolframe;
using headscan::project;

namespace nocustomer {

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

void moveTo(const Screen& screen, glm::vec2 at) {
    screen.xdo({"mousemove", QString::number(int(std::lround(at.x))), QString::number(int(std::lround(at.y)))});
}

// The side file of the copy: the example's own (when the installation has one) with two
// teaching lines and two soft-tissue points.
QByteArray sideFileWithLinesAndPoints(const QString& installed) {
    QJsonObject root = QJsonDocument::fromJson(bytesOf(installed)).object();
    root["lines"] = QJsonArray{
        QJsonObject{{"color", "#ff0000"}, {"width", 2}, {"pts", "0.1,0.2,1;0.3,0.4,1"}, {"faceIds", "10,11"}},
        QJsonObject{{"color", "#00ff00"}, {"width", 3}, {"pts", "0.5,0.6,1;0.7,0.8,1"}, {"faceIds", "12,13"}}};
    root["SoftTissue"] = QJsonArray{QJsonObject{{"name", "Prn"}, {"face", 100}, {"x", 1.0}, {"y", 2.0}, {"z", 3.0}},
                                    QJsonObject{{"name", "Sn"}, {"face", 120}, {"x", 1.5}, {"y", 2.5}, {"z", 3.5}}};
    return QJsonDocument(root).toJson();
}

}  // namespace nocustomer

TEST(SaveAsNoCustomer, AFailedRemovalKeepsTheSideFileAndSaveAsMakesAScanOfCustomerZero) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    const QString data = program.dataFolder();

    // A save killed before its record left a temporary model file in a customer folder.
    const QString leftover = data + "/ClientModel/C9/.saving-a_b_c_20200101000000.kiq";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(leftover).absolutePath()));
    ASSERT_TRUE(nocustomer::writeFile(leftover, "half a model"));

    // The copy outside the data folder, with its side file.
    const QString outside = program.folder() + "/outside/";
    const QString copy = outside + "example.kiq", side = outside + "example.json";
    QDir().mkpath(outside);
    ASSERT_TRUE(QFile::copy(installDir() + "/bin/kiq/example.kiq", copy));
    ASSERT_TRUE(QFile::copy(installDir() + "/bin/kiq/example.jpg", outside + "example.jpg"));
    ASSERT_TRUE(nocustomer::writeFile(side, nocustomer::sideFileWithLinesAndPoints(installDir() + "/bin/kiq/example.json")));
    MeshOperationCls example;
    ASSERT_TRUE(example.loadDtStream(copy.toLocal8Bit().toStdString()));
    example.setViewMode(1);
    ASSERT_GE(example.fmiCoords.size(), 70u);

    // The new scan's customer folder cannot be made: a file stands in its place.
    const QString zero = data + "/ClientModel/0";
    ASSERT_TRUE(nocustomer::writeFile(zero, "not a folder"));

    ASSERT_TRUE(program.start({}));
    ASSERT_TRUE(program.waitForText("Open Model Success!", kOpenLimitMs)) << program.tail().toStdString();
    // The start-up pass removed the leftover and said so.
    EXPECT_TRUE(program.waitForText("was left by an interrupted save; removed", kWaitLimitMs)) << program.tail().toStdString();
    EXPECT_FALSE(QFileInfo::exists(leftover));
    const QString window = screen.windowId("ORVEX");
    ASSERT_FALSE(window.isEmpty());
    const QSize view = screen.windowSize(window);

    int from = program.mark();
    ASSERT_TRUE(openThroughDialog(screen, window, copy, "nocustomer"));
    ASSERT_TRUE(program.waitForText("current file located in :" + copy, kWaitLimitMs, from));
    from = program.mark();
    ASSERT_TRUE(program.waitForLine("openFile: " + copy + " shown", from, kOpenLimitMs)) << program.tail().toStdString();
    ASSERT_TRUE(program.waitForSettled(from));
    ASSERT_TRUE(screen.waitForScreen("nocustomer-opened.png", viewNotBlack(100, 0.5)));

    // 1-2 › 修剪: a short stroke across the cheek, applied with Enter.
    ASSERT_TRUE(openToolPanel(screen, program, "1-2"));
    ASSERT_TRUE(clickControlUntil(screen, program, "trimSwitch", "mouse mode: 修剪"));
    const glm::vec2 cheek = 0.5f * (project(example.fmiCoords[3], example.modelMatrix, view) +
                                    project(example.fmiCoords[31], example.modelMatrix, view));
    const glm::vec2 a = cheek - glm::vec2(20, 0), b = cheek + glm::vec2(20, 0);
    bool previewed = false;
    for (int attempt = 0; attempt < 10 && !previewed; ++attempt) {
        from = program.mark();
        nocustomer::moveTo(screen, a);
        screen.xdo({"mousedown", "1"});
        for (int i = 1; i <= 8; ++i) nocustomer::moveTo(screen, a + (b - a) * (float(i) / 8.0f));
        screen.xdo({"mouseup", "1"});
        previewed = program.waitForText("freeFaceClip: trim previewed", 20000, from);
    }
    ASSERT_TRUE(previewed) << program.tail().toStdString();
    ASSERT_TRUE(keyUntil(screen, program, window, "Return", "faces trimmed", 8000, 15)) << program.tail().toStdString();

    // 删除选中区域, confirmed: the faces go, the save fails, the window says why.
    const QByteArray sideBefore = nocustomer::bytesOf(side);
    ASSERT_FALSE(sideBefore.isEmpty());
    const QImage noBox = screen.grab();
    ASSERT_TRUE(clickControlUntil(screen, program, "removeSelection",
                                  QString::fromUtf8("message box: 确定删除选中的区域吗?")))
        << program.tail().toStdString();
    bool failed = false;
    for (int attempt = 0; attempt < 3 && !failed; ++attempt) {
        from = program.mark();
        screen.xdo({"key", "Return"});
        failed = program.waitForText(QString::fromUtf8("message box: 模型另存为失败，模型未保存"), 30000, from);
    }
    ASSERT_TRUE(failed) << program.tail(40).toStdString();
    EXPECT_GE(program.output().indexOf("applyRemovement: faces "), 0);
    // The reason follows on the message's next line, in the window's language.
    const QString told = program.restAfter(QString::fromUtf8("模型另存为失败，模型未保存\n"), from, 5000);
    EXPECT_FALSE(told.trimmed().isEmpty()) << program.tail(40).toStdString();
    EXPECT_TRUE(program.waitForText("applyRemovement: the scan was not saved", kWaitLimitMs, from))
        << program.tail(40).toStdString();
    // The message box over the middle of the window.
    EXPECT_TRUE(screen.waitForScreen("nocustomer-removal-failed.png",
                                     areaDiffersFrom(noBox, "the window before", QRect(760, 440, 400, 200))));
    const bool sideChanged = nocustomer::bytesOf(side) != sideBefore;
    EXPECT_FALSE(sideChanged) << "the side file of the scan that could not be saved changed";
    EXPECT_TRUE(QFileInfo(zero).isFile());
    EXPECT_EQ(QDir(data + "/ClientModel").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"0", "C9"}));
    from = program.mark();
    screen.xdo({"key", "Return"});  // the message box

    // 另存为 once the folder can be made: a scan of customer "0".
    ASSERT_TRUE(QFile::remove(zero));
    const QImage statusBefore = screen.grab();
    ASSERT_TRUE(clickControlUntil(screen, program, "saveAsButton",
                                  QString::fromUtf8("message box: 确定将模型另存为新模型吗?"), 12000, 5, &from))
        << program.tail().toStdString();
    QString saved;
    for (int attempt = 0; attempt < 3 && saved.isEmpty(); ++attempt) {
        from = program.mark();
        screen.xdo({"key", "Return"});
        saved = program.restAfter("save as written: ", from, attempt == 0 ? 30000 : 60000);
    }
    ASSERT_TRUE(saved.endsWith(".kiq")) << program.tail(40).toStdString();
    ASSERT_TRUE(program.waitForText(QString::fromUtf8("message box: 模型另存为成功"), 60000, from))
        << program.tail().toStdString();
    // The status line names the new scan's model file, as the log writes it.
    EXPECT_TRUE(program.waitForText("status line: " + saved, kWaitLimitMs, from)) << program.tail(40).toStdString();
    EXPECT_TRUE(screen.waitForScreen("nocustomer-saved.png", areaDiffersFrom(statusBefore, "the status line before",
                                                                            QRect(0, 1052, 1000, 28), 1.0)));
    const QString file = program.dataFile(saved, "0");
    const QString newId = QFileInfo(file).completeBaseName();
    EXPECT_EQ(QFileInfo(file).absolutePath(), data + "/ClientModel/0");
    EXPECT_TRUE(newId.startsWith("example_2")) << newId.toStdString();
    for (const char* suffix : {".kiq", ".jpg", ".json"})
        EXPECT_TRUE(QFileInfo::exists(data + "/ClientModel/0/" + newId + suffix)) << suffix;
    EXPECT_EQ(nocustomer::bytesOf(side), sideBefore) << "save as leaves the copy's side file as it was";
    // The new scan's side file carries the copy's lines and points.
    const QJsonObject copied =
        QJsonDocument::fromJson(nocustomer::bytesOf(data + "/ClientModel/0/" + newId + ".json")).object();
    const QJsonObject original = QJsonDocument::fromJson(sideBefore).object();
    for (const char* key : {"lines", "SoftTissue"}) {
        EXPECT_FALSE(original.value(key).toArray().isEmpty()) << key;
        EXPECT_EQ(copied.value(key), original.value(key)) << key;
    }

    DatabaseConnectionCls::instance().setDatabaseFile(data + "/orvex.db");
    QVector<ScanRecordTable> rows;
    ScanRecordTableOps::instance().queryById(rows, newId);
    DatabaseConnectionCls::instance().setDatabaseFile(QString());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value("customerid"), "0");
    EXPECT_EQ(rows.first().value("parent"), "example");

    // Opened again as a stored scan.
    program.stop();
    ASSERT_TRUE(program.start({data + "/ClientModel/0/", newId}));
    from = program.mark();
    const bool reopened = program.waitForText("Open Model Success!", kOpenLimitMs, from);
    EXPECT_TRUE(reopened) << program.tail().toStdString();
    EXPECT_TRUE(screen.waitForScreen("nocustomer-reopened.png", viewNotBlack(100, 0.5)));
    EXPECT_TRUE(program.running());

    artifactkeys::write("work-kept", "saveasnocustomer",
                        {{"side_file_changed_on_failed_save", sideChanged ? "1" : "0"},
                         {"no_customer_saveas_reopened", reopened && rows.size() == 1 ? "1" : "0"}});
}
