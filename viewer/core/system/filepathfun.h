#pragma once
// Where the program keeps its files, and small file chores. All paths use "/".
//
//   data folder          application value "dataStorageDirectory"; default the user's
//                        Documents folder + "/ORVEX/"
//   client model folder  data folder + "/ClientModel/" (one sub-folder per client id)
//   installation root    the parent of the application folder (the executable's folder)
//   INI file             data folder + "/orvexConfig.ini", read by the client-management
//                        program
// Every function is reentrant (GUI thread and worker jobs).
#include <QString>

// Default of "dataStorageDirectory": the Documents folder + "/ORVEX/".
QString defaultDataStorageDirectory();

// The data folder, with "/" separators and no trailing "/". Creates it and then its
// "ClientModel" sub-folder when missing, owner-only (0700); a stored folder whose parent is
// missing stays missing, the default one is made with its missing parents (owner-only).
QString getDataStorageDirectory();

// The data folder as stored ("dataStorageDirectory", or the default), unless this run uses
// another one (useDataStorageDirectoryForThisRun).
QString dataStorageSetting();
// Makes `folder` the data folder of this run without changing the setting; an empty one
// returns to the setting. Any thread.
void useDataStorageDirectoryForThisRun(const QString& folder);

// Why `folder` cannot be the data folder, for the log (English); empty when it can. The
// checks of the folder dialog and more: an absolute path (cleaned of ".."), not a file,
// not in the program's folder of the installation at `installationRoot` (the running
// program's folder, or "<root>/bin"), compared with symbolic links resolved, so that the
// program and its examples are never written; and a folder (made, owner only, when it is
// missing and its parent is there) in which a file can be made and removed. Any other
// folder is used, one elsewhere inside the installation root too.
QString dataFolderProblem(const QString& folder, const QString& installationRoot);

// At start-up: the stored data folder checked with dataFolderProblem. An unusable one is
// logged and named to the user ("数据存储路径无法使用" with the folder and the default), and
// the default folder is used for this run; the setting is kept, so a drive that is back at
// the next start is used again. Returns whether the stored folder is used.
bool checkStoredDataFolderAtStart(const QString& installationRoot);

// The installation root: the parent folder of `appDir` ("/opt/orvex/bin" gives
// "/opt/orvex"). "/" separators, no trailing "/".
QString appRootDirFor(const QString& appDir);
// appRootDirFor(QCoreApplication::applicationDirPath()). Files under it are joined with
// "/" ("<root>/bin/logs/myeasylog.log", "<root>/meshdesk/res/...").
QString getAppRootDirPath();

// Number of regular files in `folder` whose base name (QFileInfo::baseName) starts with
// `prefix` and whose suffix equals `suffix` (case-sensitive). Folders are not counted.
int countFilesWithPrefixAndSuffix(const QString& folder, const QString& prefix, const QString& suffix);

// Copies one file. Every "\" of `destination` becomes "/". Identical paths: true without
// copying. Missing source: false. An existing destination is replaced only when
// `overwrite`; otherwise the copy fails and the destination stays unchanged.
bool copyFileToPath(const QString& source, const QString& destination, bool overwrite);

// True when `path` names an existing regular file.
bool isFileExist(const QString& path);

// Adds the font file to the application's font database and returns its first family
// name; empty when the file cannot be read, holds no font, or no GUI application exists.
QString loadFontFamilyFromFiles(const QString& fontFile);

// Writes group/key = value into the data folder's "/orvexConfig.ini" (created when
// missing). Failures are not reported.
void writeConfigIniValue(const QString& group, const QString& key, const QString& value);
// The INI file writeConfigIniValue writes to.
QString configIniFilePath();
