// The JSON side files from several threads at once: the scan's side file and the analysis
// selection file ("config.json") read and written through the shared document by three
// threads, as the soft-tissue job, the analysis panel and the render thread's teaching
// lines do. Every read sees its own file, no change is lost, and both files are intact
// JSON afterwards.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/records/jsondocumentcls.h"

namespace {

constexpr int kRounds = 150;

QJsonObject parsedFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QJsonObject();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
    return error.error == QJsonParseError::NoError ? doc.object() : QJsonObject{{"unparsable", true}};
}

}  // namespace

TEST(SideFileThreads, ReadersAndWritersOfTwoFilesOnThreeThreads) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString side = dir.path() + "/S_1_c_20240101101010.json";
    const QString config = dir.path() + "/config.json";
    JsonDocumentCls& doc = JsonDocumentCls::instance();
    ASSERT_TRUE(doc.ensureJsonFile(side));
    ASSERT_TRUE(doc.setValue(side, "file", "side"));
    ASSERT_TRUE(doc.setValue(config, "file", "config"));

    std::atomic<int> wrongReads{0}, failedWrites{0};
    // Thread 1 (the job): writes its keys into the side file, reads the selection file.
    // Thread 2 (the panel): writes the selection file, reads the side file's sub-values.
    // Thread 3 (the render thread): writes the side file's other keys through sub-values and
    // loads the selection file into a document of its own.
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (!doc.setArray(side, QString("job%1").arg(i), QJsonArray{i, i + 1})) ++failedWrites;
            if (doc.getVariant(config, "file").toString() != "config") ++wrongReads;
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (!doc.setSubValue(config, "allDataAnaItemsSetting", QString("sel%1").arg(i), QString::number(i)))
                ++failedWrites;
            if (doc.getSubValue(side, "ClientInfo", "tel") != QJsonValue("")) ++wrongReads;
            if (doc.getValue(side, "file").toString() != "side") ++wrongReads;
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (!doc.setSubValue(side, "Plan", QString("note%1").arg(i), QString::number(i))) ++failedWrites;
            JsonDocumentCls own;
            if (!own.loadJsonFile(config) || own.valueOf("file").toString() != "config") ++wrongReads;
            if (doc.getVariant(side, "file").toString() != "side") ++wrongReads;
        }
    });
    for (std::thread& t : threads) t.join();

    EXPECT_EQ(wrongReads.load(), 0);
    EXPECT_EQ(failedWrites.load(), 0);
    const QJsonObject sideRoot = parsedFile(side), configRoot = parsedFile(config);
    EXPECT_EQ(sideRoot.value("file").toString(), "side");
    EXPECT_EQ(configRoot.value("file").toString(), "config");
    // No change lost: every key each writer wrote is in its file, nothing of the other file.
    const QJsonObject plan = sideRoot.value("Plan").toObject();
    const QJsonObject selections = configRoot.value("allDataAnaItemsSetting").toObject();
    for (int i = 0; i < kRounds; ++i) {
        EXPECT_EQ(sideRoot.value(QString("job%1").arg(i)).toArray(), (QJsonArray{i, i + 1})) << i;
        EXPECT_EQ(plan.value(QString("note%1").arg(i)).toString(), QString::number(i)) << i;
        EXPECT_EQ(selections.value(QString("sel%1").arg(i)).toString(), QString::number(i)) << i;
    }
    EXPECT_TRUE(plan.contains("EyeSurgery")) << "the template members stay";
    EXPECT_FALSE(configRoot.contains("Plan"));
    EXPECT_FALSE(configRoot.contains("job0"));
    EXPECT_FALSE(sideRoot.contains("allDataAnaItemsSetting"));
}
