// Several programs on one database file: four processes (this test executable started
// again as workers) add and remove scan-tag links at the same time on a fresh file; every
// change and its journal row arrives, none is refused as "database is locked".
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <gtest/gtest.h>

#include "core/database/archivetagtable.h"
#include "core/database/scanrecordtable.h"
#include "recordstestutil.h"

using recordstest::DatabaseTest;
using recordstest::rawRows;

namespace {

constexpr int kWorkers = 4;
constexpr int kLinksPerWorker = 200;  // 200 inserts and 100 deletes: 300 changes a worker

QString workerScan(int worker) { return QStringLiteral("cust_dev_%1_20240101101010").arg(worker); }

}  // namespace

// The worker: started by the test below with the database file and its number in the
// environment. Adds links 0..199 of its scan and removes every even one right after the
// odd one that follows it; each change must succeed.
TEST(DISABLED_RecordsWorker, ChangesLinksOnASharedFile) {
    const QString file = qEnvironmentVariable("ORVEX_RECORDS_WORKER_DB");
    const int worker = qEnvironmentVariableIntValue("ORVEX_RECORDS_WORKER_ID");
    ASSERT_FALSE(file.isEmpty());
    DatabaseConnectionCls::instance().setDatabaseFile(file);
    ArchiveTagTableOps& links = ArchiveTagTableOps::instance();
    ScanRecordTableOps::instance();
    int failures = 0;
    for (int i = 0; i < kLinksPerWorker; ++i) {
        ArchiveTagTable link;
        link.setValue(QStringLiteral("archive_id"), workerScan(worker));
        link.setValue(QStringLiteral("tag_id"), QString::number(i));
        if (!links.insertRecord(link)) ++failures;
        if (i % 2 == 1 && !links.deleteRecord(workerScan(worker), QString::number(i - 1))) ++failures;
    }
    EXPECT_EQ(failures, 0);
}

TEST_F(DatabaseTest, FourProcessesChangingLinksLoseNothing) {
    QProcess workers[kWorkers];
    for (int w = 0; w < kWorkers; ++w) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ORVEX_RECORDS_WORKER_DB", dbFile);
        env.insert("ORVEX_RECORDS_WORKER_ID", QString::number(w));
        env.insert("ORVEX_TEST_LOG", "1");  // a refused change shows its reason
        workers[w].setProcessEnvironment(env);
        workers[w].setProcessChannelMode(QProcess::MergedChannels);
        workers[w].start(QFile::symLinkTarget("/proc/self/exe"),
                         {"--gtest_also_run_disabled_tests", "--gtest_filter=DISABLED_RecordsWorker.*"});
    }
    for (int w = 0; w < kWorkers; ++w) {
        ASSERT_TRUE(workers[w].waitForStarted(10000));
        const bool ended = workers[w].waitForFinished(300000);
        const QString output = QString::fromUtf8(workers[w].readAll());
        ASSERT_TRUE(ended) << "worker " << w << " did not end in 300 s";
        EXPECT_EQ(workers[w].exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(workers[w].exitCode(), 0) << output.right(4000).toStdString();
    }
    // Each worker keeps its 100 odd links; 800 inserts and 400 deletes are journalled.
    QStringList expected;
    for (int w = 0; w < kWorkers; ++w) expected << QStringLiteral("%1|100").arg(workerScan(w));
    EXPECT_EQ(rawRows(dbFile, "select archive_id, count(*) from archive_tag where cast(tag_id as integer) % 2 = 1 "
                              "group by archive_id order by archive_id"),
              expected);
    EXPECT_EQ(rawRows(dbFile, "select count(*) from archive_tag"), QStringList{"400"});
    EXPECT_EQ(rawRows(dbFile, "select type, count(*) from operation group by type order by type"),
              (QStringList{"delete|400", "insert|800"}));
    // Every table exists once, created by whichever worker came first.
    EXPECT_EQ(rawRows(dbFile, "select count(*) from sqlite_master where type = 'table' and name in "
                              "('archive', 'archive_tag', 'operation')"),
              QStringList{"3"});
}
