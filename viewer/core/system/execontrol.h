#pragma once
// The program's persistent settings and its dealings with other programs of the
// installation: the synchronisation program "vizeruzEvi.exe", the remote-control tool and
// the kiosk launcher "UninterruptedORVEX.exe".
//
// Settings live in INI files (UTF-8) in the settings folder:
//   "RZN.ini"      application values (display, watermark, storage, cached transforms)
//   "RZN_700.ini"  device values (UI language, printing, scanner and reconstruction)
//   "system.ini"   values that belong to the machine rather than to this program:
//                    [Winlogon] Shell    the logon shell of the kiosk lock
//                    [ToDesk]   InstPath the remote-control tool's install folder
// The settings folder is $ORVEX_SETTINGS_DIR when that is set (tests use a private
// folder), otherwise QStandardPaths::AppConfigLocation. Every read and write opens its own
// QSettings object and closes it again: nothing is cached, a change made by another
// program is seen by the next read, and the functions may be called from any thread.
#include <QList>
#include <QString>
#include <QVariant>

namespace ExeControl {

// ---------------------------------------------------------------- settings files
// The settings folder (no trailing "/"); created on the first write.
QString settingsDirectory();
QString appSettingsFilePath();     // settingsDirectory() + "/RZN.ini"
QString deviceSettingsFilePath();  // settingsDirectory() + "/RZN_700.ini"
QString systemSettingsFilePath();  // settingsDirectory() + "/system.ini"

// One value of the application values; `defaultValue` when the value is missing.
QVariant readAppSettingValue(const QString& name, const QVariant& defaultValue);
// One value of the device values; `defaultValue` when the value is missing.
QVariant readDeviceSettingValue(const QString& name, const QVariant& defaultValue);
// Writes one application value. A refused write (read-only folder) goes unreported.
void writeAppSettingValue(const QString& name, const QVariant& value);
// Writes one device value. A refused write goes unreported.
void writeDeviceSettingValue(const QString& name, const QVariant& value);

// ---------------------------------------------------------------- processes
// Process ids of the running processes of the current user whose executable file name
// (base name of /proc/<pid>/exe) equals `exeName` exactly (case-sensitive). This process
// itself is never listed.
QList<qint64> findProcessesByName(const QString& exeName);

// Sends SIGTERM to every process that findProcessesByName(exeName) lists and logs each
// name it stops. Processes of other users are never signalled; a process that has ended
// meanwhile is skipped. Returns the number of processes signalled.
int killProcessByName(const QString& exeName);

// ---------------------------------------------------------------- remote-control tool
// Executable name inside the tool's install folder.
inline constexpr const char* kRemoteControlExeName = "ToDesk.exe";
// The tool's executable when no install folder is configured.
inline constexpr const char* kDefaultRemoteControlTool = "/opt/ToDesk/ToDesk.exe";

// Executable path for an install-folder value as stored in [ToDesk] InstPath: double
// quotes removed, "\" turned into "/", kRemoteControlExeName appended. An empty value
// gives kDefaultRemoteControlTool.
QString remoteControlToolPathFor(const QString& instPath);

// `path` := the tool's executable (from [ToDesk] InstPath, or the default). True when that
// is an absolute path to an existing file.
bool getRemoteControlToolPath(QString& path);
bool haveRemoteControlTool();

// Starts the tool as its own detached process: its absolute path and an empty argument
// list, no shell, no URL opener. False (logged) when the tool is missing or does not start.
bool startRemoteControlTool();

// ---------------------------------------------------------------- kiosk lock
inline constexpr const char* kExplorerShell = "explorer.exe";
inline constexpr const char* kKioskLauncherName = "UninterruptedORVEX.exe";

// The logon shell value ([Winlogon] Shell); "error" when it is missing.
QString logonShell();
// True when the logon shell is exactly "explorer.exe" (so a missing value means locked).
bool isShellExplorer();
// Writes the logon shell value. Nothing else on the machine changes.
void setLogonShell(const QString& shell);
// The shell value that locks the desktop: appDir + "/" + "UninterruptedORVEX.exe" with
// every "/" turned into "\" (the form the kiosk launcher's peers read).
QString kioskShellFor(const QString& appDir);

}  // namespace ExeControl
