// The log holds customer data: its folder and file are owner-only, whether the program
// creates them or finds them from an earlier run with wider permissions.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <easylogging++.h>

#include <sys/stat.h>

#include "core/system/logsetup.h"

namespace {

int modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

struct Case {
    const char* name;
    bool folderExists;  // the logs folder (and file) exist from before, readable by all
};

class LogPermissions : public ::testing::TestWithParam<Case> {
protected:
    void TearDown() override { configureTestLogging(); }
};

}  // namespace

TEST_P(LogPermissions, FolderIsOwnerOnlyAndFileIsOwnerOnly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString logs = dir.path() + "/bin/logs";
    const QString logFile = logs + "/myeasylog.log";
    const QString conf = dir.path() + "/logger_conf.conf";
    if (GetParam().folderExists) {
        ASSERT_TRUE(QDir().mkpath(logs));
        ASSERT_EQ(::chmod(QFile::encodeName(logs).constData(), 0755), 0);
        QFile old(logFile);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("earlier run\n");
        old.close();
        ASSERT_EQ(::chmod(QFile::encodeName(logFile).constData(), 0644), 0);
    }
    ASSERT_TRUE(writeDefaultLoggingConf(conf, logFile));
    ASSERT_TRUE(configureLogging(conf));
    LOG(INFO) << "scan of a customer";

    EXPECT_EQ(modeOf(logs), 0700);
    EXPECT_EQ(modeOf(logFile), 0600);
    QFile f(logFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("scan of a customer"));
    if (GetParam().folderExists) EXPECT_TRUE(text.startsWith("earlier run\n"));  // appended, not replaced
}

INSTANTIATE_TEST_SUITE_P(, LogPermissions,
                         ::testing::Values(Case{"Fresh", false}, Case{"FromAnEarlierRun", true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The installation names its log file relative to the program's folder: the lines go to the
// "logs" folder beside the configuration file, whatever folder the process runs in.
TEST(LogFileName, ARelativeFileIsTakenFromTheConfigurationsFolder) {
    QTemporaryDir install, elsewhere;
    ASSERT_TRUE(install.isValid() && elsewhere.isValid());
    const QString conf = install.path() + "/bin/logger_conf.conf";
    ASSERT_TRUE(QDir().mkpath(install.path() + "/bin"));
    ASSERT_TRUE(writeDefaultLoggingConf(conf, "logs/myeasylog.log"));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    const bool read = configureLogging(conf);
    LOG(INFO) << "a line of the moved installation";
    QDir::setCurrent(before);
    configureTestLogging();
    ASSERT_TRUE(read);
    QFile f(install.path() + "/bin/logs/myeasylog.log");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "no log file beside the configuration";
    EXPECT_TRUE(f.readAll().contains("a line of the moved installation"));
    EXPECT_FALSE(QFileInfo::exists(elsewhere.path() + "/logs")) << "nothing below the start folder";
    EXPECT_EQ(modeOf(install.path() + "/bin/logs"), 0700);
}
