/*
 * Reads and writes INI settings, finds and ends the user's processes by executable name, and
 * locates and starts the remote-control tool. The application, device and system values lie in
 * three files under settingsDirectory(); the system file holds the logon shell and the tool's
 * folder. Each access opens its own QSettings, and the process list is read anew from /proc, so a
 * result describes the moment of the call only.
 */
#include "execontrol.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

#include <easylogging++.h>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace ExeControl {

namespace {

// The part before the slash is the INI section, the part after it the key in that section.
const char* kShellKey = "Winlogon/Shell";
const char* kToDeskKey = "ToDesk/InstPath";

QVariant readValue(const QString& file, const QString& name, const QVariant& defaultValue) {
    QSettings settings(file, QSettings::IniFormat);
    // The codec has to be set before any value is accessed; readValue and writeValue must use the
    // same one, or non-ASCII text does not survive the round trip.
    settings.setIniCodec("UTF-8");
    return settings.value(name, defaultValue);
}

void writeValue(const QString& file, const QString& name, const QVariant& value) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSettings settings(file, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    settings.setValue(name, value);
    settings.sync();
}

}  // namespace

QString settingsDirectory() {
    // A non-empty environment value moves all three settings files together; it is looked up again
    // at each call.
    const QString env = qEnvironmentVariable("ORVEX_SETTINGS_DIR");
    if (!env.isEmpty()) return QDir::cleanPath(env);
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
}

QString appSettingsFilePath() { return settingsDirectory() + "/RZN.ini"; }
QString deviceSettingsFilePath() { return settingsDirectory() + "/RZN_700.ini"; }
QString systemSettingsFilePath() { return settingsDirectory() + "/system.ini"; }

QVariant readAppSettingValue(const QString& name, const QVariant& defaultValue) {
    return readValue(appSettingsFilePath(), name, defaultValue);
}

QVariant readDeviceSettingValue(const QString& name, const QVariant& defaultValue) {
    return readValue(deviceSettingsFilePath(), name, defaultValue);
}

void writeAppSettingValue(const QString& name, const QVariant& value) {
    writeValue(appSettingsFilePath(), name, value);
}

void writeDeviceSettingValue(const QString& name, const QVariant& value) {
    writeValue(deviceSettingsFilePath(), name, value);
}

// ---------------------------------------------------------------- processes

QList<qint64> findProcessesByName(const QString& exeName) {
    QList<qint64> pids;
    if (exeName.isEmpty()) return pids;
    // Only processes of the effective user count, and this process is left out, so
    // killProcessByName cannot signal its own caller.
    const uid_t me = geteuid();
    const qint64 self = getpid();
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        // /proc also holds folders that are no processes, such as sys and net; their names fail
        // the number conversion.
        if (!isPid || pid <= 0 || pid == self) continue;
        const QByteArray procDir = QByteArray("/proc/") + entry.toLatin1();
        struct stat st;
        // A failing stat usually means that the process ended after the folder was listed.
        if (::stat(procDir.constData(), &st) != 0 || st.st_uid != me) continue;
        char buf[4096];
        // readlink writes no terminating zero, so the text is built from the returned length n.
        const ssize_t n = ::readlink((procDir + "/exe").constData(), buf, sizeof(buf) - 1);
        if (n <= 0) continue;  // kernel thread, ended, or not ours to read
        QString target = QFile::decodeName(QByteArray(buf, int(n)));
        // An executable replaced on disk while running reads as "<path> (deleted)".
        const QString deleted = QStringLiteral(" (deleted)");
        if (target.endsWith(deleted)) target.chop(deleted.size());
        // The whole file name must match, case included. A script is found under its interpreter's
        // name, because the link names the running binary.
        if (QFileInfo(target).fileName() == exeName) pids << pid;
    }
    return pids;
}

int killProcessByName(const QString& exeName) {
    int signalled = 0;
    for (qint64 pid : findProcessesByName(exeName)) {
        // SIGTERM only asks a process to end, so it may still run when this returns. One that
        // ended since the search makes kill fail and is not counted.
        if (::kill(pid_t(pid), SIGTERM) == 0) {
            LOG(INFO) << exeName.toStdString();
            ++signalled;
        }
    }
    return signalled;
}

// ---------------------------------------------------------------- remote-control tool

QString remoteControlToolPathFor(const QString& instPath) {
    QString folder = instPath;
    // Accepts a folder in Windows notation: "C:\Tools\" with its quotes becomes C:/Tools/, and
    // cleanPath below removes the doubled slash before the program name.
    folder.remove(QLatin1Char('"'));
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (folder.trimmed().isEmpty()) return QString::fromLatin1(kDefaultRemoteControlTool);
    return QDir::cleanPath(folder + "/" + QString::fromLatin1(kRemoteControlExeName));
}

bool getRemoteControlToolPath(QString& path) {
    const QVariant inst = readValue(systemSettingsFilePath(), kToDeskKey, QVariant());
    // The path is filled in even when the result is false, which lets startRemoteControlTool log
    // where it looked.
    path = remoteControlToolPathFor(inst.isValid() ? inst.toString() : QString());
    const QFileInfo info(path);
    return info.isAbsolute() && info.isFile();
}

bool haveRemoteControlTool() {
    QString path;
    return getRemoteControlToolPath(path);
}

bool startRemoteControlTool() {
    QString path;
    if (!getRemoteControlToolPath(path)) {
        LOG(INFO) << "remote-control tool not found: " << path.toStdString();
        return false;
    }
    // The path and the empty argument list go to the system without a shell, so spaces in the path
    // need no quoting. The tool runs in its own folder and outlives this program.
    if (!QProcess::startDetached(path, QStringList(), QFileInfo(path).absolutePath())) {
        LOG(ERROR) << "remote-control tool did not start: " << path.toStdString();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- kiosk lock

QString logonShell() {
    // A missing value reads as the word "error", which keeps it apart from a shell stored as empty
    // text.
    return readValue(systemSettingsFilePath(), kShellKey, QStringLiteral("error")).toString();
}

bool isShellExplorer() { return logonShell() == QLatin1String(kExplorerShell); }

void setLogonShell(const QString& shell) { writeValue(systemSettingsFilePath(), kShellKey, shell); }

QString kioskShellFor(const QString& appDir) {
    QString shell = appDir + QStringLiteral("/") + QString::fromLatin1(kKioskLauncherName);
    shell.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return shell;
}

}  // namespace ExeControl
