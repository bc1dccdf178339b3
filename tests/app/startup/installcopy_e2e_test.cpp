// The installation and the data folder, end to end on the installed program:
// - a copy of the installation that was moved away from where it was made logs into its own
//   "bin/logs/", and its first start in a home without Documents makes the data folder and
//   everything in it owner-only (build/test-artifacts/work-kept.txt, bounded.txt);
// - a data folder inside the installation root is used (a client's scan handed over there
//   opens, its side file with the client's data becomes owner-only), a link into the
//   program's folder is refused, a link to the installation root is used; none of them
//   writes into the installation's examples.
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/database/queryops.h"
#include "core/records/jsondocumentcls.h"
#include "support/artifactkeys.h"
#include "support/headscan.h"
#include "support/programdriver.h"
#include "support/scanpair.h"
#include "support/testsupport.h"

using namespace programdriver;

namespace {

int modeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 07777);
}

// Every folder and file under `root` (and `root` itself) that is open to anyone but the
// owner: "path mode" lines.
QStringList notOwnerOnlyUnder(const QString& root) {
    QStringList found;
    auto check = [&](const QString& path) {
        const QFileInfo info(path);
        if (info.isSymLink()) return;
        const int mode = modeOf(path);
        const bool ok = info.isDir() ? mode == 0700 : (mode & 077) == 0;
        if (!ok) found << QString("%1 %2").arg(path).arg(mode, 4, 8, QLatin1Char('0'));
    };
    check(root);
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) check(it.next());
    return found;
}

// The files under `folder` and their checksums.
QMap<QString, QByteArray> checksums(const QString& folder) {
    QMap<QString, QByteArray> sums;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        sums.insert(QDir(folder).relativeFilePath(path),
                    f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex()
                                                : QByteArray("<unreadable>"));
    }
    return sums;
}

// What the data folder holds, found inside the program's folder `bin`.
QStringList dataTracesIn(const QString& bin) {
    QStringList found;
    QDirIterator it(bin, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = it.fileName();
        if (name == "orvex.db" || name == "ClientModel" || name == "crashedModel" || name == "orvexConfig.ini" ||
            name == "examples" || name.startsWith(".orvex-write-check"))
            found << path;
    }
    return found;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Waits until `done` holds (false when `limitMs` ran out or the process ended). The
// process's output is read meanwhile into `output` (a full pipe would stop it).
bool waitUntil(QProcess& process, QString& output, const std::function<bool()>& done, int limitMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < limitMs) {
        process.waitForReadyRead(100);  // between looks only; the loop ends on the condition
        output += QString::fromUtf8(process.readAll());
        if (done()) return true;
        if (process.state() != QProcess::Running) return done();
    }
    return done();
}

}  // namespace

// A copy of the installation, moved away from the folder it was copied to (that folder is
// gone), started by hand in a home without Documents: its log lines reach its own
// "bin/logs/myeasylog.log", and the default data folder, its parents and everything the
// program makes in it are owner-only.
TEST(InstallationCopy, LogsIntoItsOwnFolderAndStartsOwnerOnly) {
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    // Beside the shared installation (one file system), which is only read.
    const QString parent = installDir() + "/../test-installations";
    ASSERT_TRUE(QDir().mkpath(parent));
    QTemporaryDir scratch(parent + "/copy-XXXXXX");
    ASSERT_TRUE(scratch.isValid());
    const QString first = scratch.path() + "/first", moved = scratch.path() + "/moved";
    QProcess cp;
    cp.start("cp", {"-a", installDir(), first});
    ASSERT_TRUE(cp.waitForFinished(120000) && cp.exitCode() == 0) << cp.readAllStandardError().toStdString();
    ASSERT_TRUE(QDir(first + "/bin/logs").removeRecursively());
    ASSERT_TRUE(QDir().rename(first, moved)) << "the copy is moved; its first folder is gone";
    ASSERT_FALSE(QFileInfo::exists(first));
    const QString log = moved + "/bin/logs/myeasylog.log";

    const QString home = scratch.path() + "/home", settings = scratch.path() + "/settings",
                  tmp = scratch.path() + "/tmp", runtime = scratch.path() + "/runtime", start = scratch.path() + "/start";
    for (const QString& d : {home, settings, tmp, runtime, start}) ASSERT_TRUE(QDir().mkpath(d));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_FALSE(QFileInfo::exists(home + "/Documents"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", screen.display());
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("ORVEX_SETTINGS_DIR", settings);  // empty: the default data folder
    env.insert("TMPDIR", tmp);
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QSG_RENDER_LOOP", "threaded");
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime + "/no-session-bus");
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setWorkingDirectory(start);  // started from a folder of its own, as by hand
    program.start(moved + "/bin/ORVEX", QStringList());
    ASSERT_TRUE(program.waitForStarted(10000));
    QString output;
    auto tail = [&] {
        output += QString::fromUtf8(program.readAll());
        return output.right(3000).toStdString();
    };

    const bool logged = waitUntil(program, output, [&] { return readAll(log).contains("main window shown"); }, kOpenLimitMs);
    EXPECT_TRUE(logged) << "no line in " << log.toStdString() << "\n" << tail();
    const QString data = home + "/Documents/ORVEX";
    const QString ownExample = PrivateInstallation::exampleSideFileIn(data);
    EXPECT_TRUE(waitUntil(program, output, [&] { return readAll(log).contains("Open Model Success!"); }, kOpenLimitMs)) << tail();
    EXPECT_TRUE(QFileInfo::exists(ownExample)) << tail();
    EXPECT_TRUE(QFileInfo(data + "/ClientModel").isDir());
    EXPECT_FALSE(QFileInfo::exists(start + "/logs")) << "no log below the start folder";
    EXPECT_EQ(program.state(), QProcess::Running) << tail();
    program.terminate();
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished(5000);
    }
    tail();
    EXPECT_EQ(modeOf(moved + "/bin/logs"), 0700);
    EXPECT_EQ(modeOf(log), 0600);

    const QStringList wide = notOwnerOnlyUnder(home + "/Documents");
    EXPECT_EQ(wide, QStringList()) << "open to others";
    QStringList made;
    QDirIterator it(home + "/Documents", QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        made << QString("%1 %2").arg(QDir(home).relativeFilePath(path)).arg(modeOf(path), 4, 8, QLatin1Char('0'));
    }
    std::printf("[ first start ] made under the home's Documents:\n%s\n", qPrintable(made.join('\n')));
    artifactkeys::write("work-kept", "installcopy", {{"copied_install_logs_own", logged ? "1" : "0"}});
    artifactkeys::write("bounded", "firststart-modes",
                        {{"first_start_modes_owner_only",
                          QFileInfo::exists(ownExample) && wide.isEmpty() ? "1" : "0"}});
}

// A data folder inside the installation root (not its program folder) is used: a client's
// scan stored there is opened as the client-management program hands it over, and its side
// file, left readable to all by an earlier version, is owner-only once the client's data is
// written into it. A link into the program's folder is refused (this run uses the default
// folder); a link to the installation root is used. The installation's examples stay as
// they were (checksums) and nothing of the data folder appears in the program's folder.
TEST(InstallationCopy, DataFolderInsideTheInstallation) {
    ORVEX_REQUIRE_PROGRAM_AND_SCAN();
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    bool insideUsed = false, kiqWritten = false;
    int sideFileMode = -1;

    // ---- a folder inside the installation root, with a client's scan
    {
        Program program(screen);
        const QString inst = program.installation().dir();
        const QString home = program.folder() + "/home";
        ASSERT_TRUE(QDir().mkpath(home + "/Documents"));
        program.setEnv("HOME", home);
        const QString data = inst + "/userdata/ORVEX";
        ASSERT_TRUE(QDir().mkpath(inst + "/userdata"));
        {
            QSettings app(program.folder() + "/settings/RZN.ini", QSettings::IniFormat);
            app.setValue("dataStorageDirectory", data + "/");
            app.sync();
        }
        QString error;
        const std::optional<scanpair::Client> client = scanpair::seed(data, {}, &error);
        ASSERT_TRUE(client) << error.toStdString();
        DatabaseConnectionCls::instance().setDatabaseFile(QString());
        // The side file as an earlier version left it: the template, readable to all.
        const QString side = client->folder + client->beforeId + ".json";
        {
            QFile f(side);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(JsonDocumentCls().templateText().toUtf8());
        }
        ASSERT_TRUE(QFile::setPermissions(side, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        const QMap<QString, QByteArray> before = checksums(inst + "/bin/kiq");
        ASSERT_FALSE(before.isEmpty());

        const int from = program.mark();
        ASSERT_TRUE(program.start({client->folder, client->beforeId}));
        ASSERT_TRUE(program.waitForLine("Open Model Success!", from, kOpenLimitMs)) << program.tail().toStdString();
        ASSERT_TRUE(program.waitForText("main window shown", kWaitLimitMs, from));
        EXPECT_FALSE(program.output().contains("cannot be used (")) << program.tail().toStdString();
        EXPECT_FALSE(program.output().contains("is not inside the data folder"));
        insideUsed = !program.output().contains("cannot be used (") && QFileInfo(data + "/ClientModel").isDir();
        QElapsedTimer t;
        t.start();
        while (!readAll(side).contains(scanpair::kCustomer.toUtf8()) && t.elapsed() < kWaitLimitMs)
            QThread::msleep(100);  // between looks only; the loop ends when the data is written
        EXPECT_TRUE(readAll(side).contains(scanpair::kCustomer.toUtf8())) << "the client's data not in the side file";
        sideFileMode = modeOf(side);
        EXPECT_EQ(sideFileMode, 0600);
        EXPECT_TRUE(program.running());
        program.stop();
        EXPECT_EQ(checksums(inst + "/bin/kiq"), before) << "the installation's examples were written";
        kiqWritten = kiqWritten || checksums(inst + "/bin/kiq") != before;
        EXPECT_EQ(dataTracesIn(inst + "/bin"), QStringList());
    }

    // ---- links: into the program's folder (refused), to the installation root (used)
    struct Case {
        const char* name;
        QString target;  // below the installation
        QString stored;  // below the link
        bool used;
    };
    const Case cases[] = {
        {"link-to-bin", "/bin", "/", false},
        {"link-to-installation", "", "/ORVEX/", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program program(screen);
        const QString inst = program.installation().dir();
        const QString home = program.folder() + "/home";
        ASSERT_TRUE(QDir().mkpath(home + "/Documents"));
        program.setEnv("HOME", home);
        const QString link = program.folder() + "/link";
        ASSERT_TRUE(QFile::link(inst + c.target, link));
        const QString stored = link + c.stored;
        {
            QSettings app(program.folder() + "/settings/RZN.ini", QSettings::IniFormat);
            app.setValue("dataStorageDirectory", stored);
            app.sync();
        }
        const QMap<QString, QByteArray> before = checksums(inst + "/bin/kiq");
        ASSERT_TRUE(program.start({}));
        if (!c.used) {
            EXPECT_TRUE(program.waitForText("cannot be used (", kWaitLimitMs)) << program.tail().toStdString();
            EXPECT_TRUE(program.output().contains("the program's folder"));
            const QString box = screen.shownWindowId(QString::fromUtf8("温馨提示"));
            if (!box.isEmpty()) EXPECT_TRUE(screen.dismiss(box, QString::fromUtf8("温馨提示")));
        }
        ASSERT_TRUE(program.waitForText("Open Model Success!", kOpenLimitMs)) << program.tail().toStdString();
        ASSERT_TRUE(program.waitForText("main window shown", kWaitLimitMs));
        const QString data = c.used ? QDir::cleanPath(stored) : home + "/Documents/ORVEX";
        EXPECT_TRUE(QFileInfo(data + "/ClientModel").isDir());
        const QString ownExample = PrivateInstallation::exampleSideFileIn(data);
        QElapsedTimer t;
        t.start();
        while (!QFileInfo::exists(ownExample) && t.elapsed() < kWaitLimitMs) QThread::msleep(100);  // until copied
        EXPECT_TRUE(QFileInfo::exists(ownExample)) << ownExample.toStdString();
        EXPECT_FALSE(program.output().contains("cannot be used (") && c.used) << program.tail().toStdString();
        EXPECT_TRUE(program.running());
        program.stop();
        EXPECT_EQ(checksums(inst + "/bin/kiq"), before) << "the installation's examples were written";
        kiqWritten = kiqWritten || checksums(inst + "/bin/kiq") != before;
        EXPECT_EQ(dataTracesIn(inst + "/bin"), QStringList());
    }

    artifactkeys::write("bounded", "datafolder-install",
                        {{"identity_side_file_mode", QString::number(sideFileMode, 8)},
                         {"data_folder_inside_install_used", insideUsed ? "1" : "0"},
                         {"install_kiq_written", kiqWritten ? "1" : "0"}});
}
