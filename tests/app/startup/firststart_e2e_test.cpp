// The first start of a new user, end to end on the installed program: a home folder where
// nothing exists yet (no data folder, no Desktop), the scan named by a path relative to the
// folder the program is started in, as the README writes it. The scan opens and the start
// logs no error (build/test-artifacts/first-start.txt).
#include <QDir>
#include <QFile>
#include <QSettings>

#include <cstdio>

#include <gtest/gtest.h>

#include "support/headscan.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;

TEST(FirstStart, AScanByARelativePathOnAnEmptyHomeOpensWithoutErrors) {
    ORVEX_REQUIRE_PROGRAM_AND_SCAN();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    Program program(screen);
    // An empty home: the data folder is the default one, which does not exist yet.
    const QString home = program.folder() + "/home";
    ASSERT_TRUE(QDir().mkpath(home));
    const QString data = home + "/Documents/ORVEX/";
    {
        QSettings app(program.folder() + "/settings/RZN.ini", QSettings::IniFormat);
        app.setValue("dataStorageDirectory", data);
        app.sync();
    }
    program.setEnv("HOME", home);
    // The scan staged beside a working folder of the user's; the program is started there
    // with "../scans/head_scan.obj".
    const QString scans = program.folder() + "/scans", work = program.folder() + "/work";
    ASSERT_TRUE(QDir().mkpath(work));
    ASSERT_TRUE(QDir().mkpath(scans));
    ASSERT_FALSE(headscan::stageForImport(scans).isEmpty());
    program.setStartFolder(work);
    ASSERT_TRUE(program.start({"../scans/head_scan.obj"}));
    ASSERT_TRUE(program.waitForText("loadThirdPartyMesh Success!", kWaitLimitMs)) << program.tail().toStdString();
    ASSERT_TRUE(program.waitForText("main window shown", kWaitLimitMs));
    const QString out = program.output();
    EXPECT_TRUE(out.contains(scans + "/head_scan.obj")) << "the path was taken from the start folder";
    EXPECT_FALSE(out.contains("does not exist; nothing opened"));
    EXPECT_FALSE(out.contains("cannot create the database file")) << program.tail().toStdString();
    EXPECT_FALSE(out.contains("cannot open the database file"));
    EXPECT_TRUE(QFile::exists(data + "orvex.db") || !out.contains("orvex.db"));
    // No error line at all.
    QStringList errors;
    for (const QString& line : out.split('\n'))
        if (line.contains(" ERROR ")) errors << line;
    std::printf("[ first start ] %d error lines:\n%s\n", int(errors.size()), qPrintable(errors.join('\n')));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    QFile report(testsupport::artifactsDir() + "/first-start.txt");
    if (report.open(QIODevice::WriteOnly | QIODevice::Text))
        report.write(QString("relative_path_opened=%1\ndatabase_errors=%2\nerror_lines=%3\n")
                         .arg(out.contains("loadThirdPartyMesh Success!") ? 1 : 0)
                         .arg(out.count("cannot create the database file") + out.count("cannot open the database file"))
                         .arg(errors.size())
                         .toUtf8());
}
