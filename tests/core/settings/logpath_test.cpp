// How the log names a client's files: by the place in the data folder with the client's
// folder hidden, elsewhere with the open client's name and id hidden; a configuration file
// of an earlier installation (plain "%msg") writes client-safe lines too.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <easylogging++.h>

#include "core/system/execontrol.h"
#include "core/system/logpath.h"
#include "core/system/logsetup.h"
#include "support/testsupport.h"

namespace {

struct LogPathCase {
    const char* path;  // "@" stands for the data folder
    const char* shown;
};

const LogPathCase kPathCases[] = {
    {"@/ClientModel/13812345678/K1_DEV1_C1_20240301100000.kiq", "ClientModel/<client>/K1_DEV1_C1_20240301100000.kiq"},
    {"@/ClientModel/13812345678/", "ClientModel/<client>"},
    {"@/ClientModel/0/head_scan_20240301100000.kiq", "ClientModel/<client>/head_scan_20240301100000.kiq"},
    {"@/crashedModel/.kiq", "crashedModel/.kiq"},
    {"@/../elsewhere/ClientModel/x/a.kiq", "/tmp/logpath/elsewhere/ClientModel/<client>/a.kiq"},
    {"/home/u/Pictures/orvex/林晓梅20240301_1.png", "/home/u/Pictures/orvex/<client>20240301_1.png"},
    {"/home/u/Desktop/3dPrinter/林晓梅_20261217131307.stl", "/home/u/Desktop/3dPrinter/<client>_20261217131307.stl"},
    {"/home/u/Desktop/ORVEX/13812345678.txt", "/home/u/Desktop/ORVEX/<client>.txt"},
    {"/home/u/Desktop/ORVEXFiles/head_0.obj", "/home/u/Desktop/ORVEXFiles/head_0.obj"},
    {"", ""},
};

}  // namespace

TEST(LogPath, ClientFilesAreNamedWithoutTheClient) {
    testsupport::clearSettings();
    ExeControl::writeAppSettingValue("dataStorageDirectory", "/tmp/logpath/data/");
    setLoggedClient(QString::fromUtf8("林晓梅"), "13812345678");
    for (const LogPathCase& c : kPathCases) {
        const QString path = QString::fromUtf8(c.path).replace("@", "/tmp/logpath/data");
        EXPECT_EQ(logPath(path), QString::fromUtf8(c.shown)) << c.path;
    }
    // Short ids ("0", the imported meshes' customer) and one-letter names hide nothing.
    setLoggedClient("A", "0");
    EXPECT_EQ(logSafeText("10 faces of A0"), "10 faces of A0");
    setLoggedClient(QString(), QString());
    EXPECT_EQ(logPath("/home/u/Pictures/orvex/林晓梅.png"), QString::fromUtf8("/home/u/Pictures/orvex/林晓梅.png"));
    testsupport::clearSettings();
}

// The log file of a configuration that names "%msg" (an earlier installation's) holds the
// client-safe message.
TEST(LogPath, EveryLogLineHidesTheClient) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString logFile = dir.path() + "/my.log", conf = dir.path() + "/logger_conf.conf";
    QFile f(conf);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QString("* GLOBAL:\n    FORMAT = \"%level %msg\"\n    FILENAME = \"%1\"\n    TO_FILE = true\n"
                    "    TO_STANDARD_OUTPUT = false\n").arg(logFile).toUtf8());
    f.close();
    ASSERT_TRUE(configureLogging(conf));
    setLoggedClient(QString::fromUtf8("林晓梅"), "13812345678");
    LOG(INFO) << "opened /x/ClientModel/13900000057/K1.kiq for " << QString::fromUtf8("林晓梅").toStdString()
              << ", tel 13812345678";
    setLoggedClient(QString(), QString());
    configureTestLogging();
    QFile log(logFile);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(log.readAll()).trimmed(),
              "INFO opened /x/ClientModel/<client>/K1.kiq for <client>, tel <client>");
}
