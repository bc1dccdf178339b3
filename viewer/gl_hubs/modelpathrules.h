#pragma once
// Checks for the names and folders that the model hub turns into file paths.
//
// Customer ids, scan record ids and mesh file names come from the command line, from the
// database (written by other programs) and from the crash record; the hub builds the paths
// of model, texture and side files from them and writes side files and the ini record
// there. Every such text passes these checks first; a refused text is logged by the caller
// and nothing is opened or written.
#include <QString>
#include <QStringList>

// True when `id` can stand as one file-name component: 1..128 characters, each a letter or
// digit (any script), '_', '-', '.', '(', ')' or a blank; not starting with '.' or a blank
// (so never "." or ".."), no separators, no control characters.
bool isSafePathId(const QString& id);

// `path` made absolute (relative to the current folder), with its existing part resolved
// through symbolic links and "." / ".." removed; the part that does not exist yet is
// appended cleaned. No trailing "/" (except for the root itself).
QString resolvedPath(const QString& path);

// True when `path` lies inside `root` (or is `root`) after both are resolved.
bool isPathInside(const QString& path, const QString& root);

// The folders under which the hub opens scans and writes side files: the data folder
// (getDataStorageDirectory) and the installation's example-model folder (application
// folder + "/kiq").
QStringList modelRootFolders();

// True when `path` lies inside one of modelRootFolders().
bool isInsideModelRoots(const QString& path);

// The hub's texture rule: the text before the first ".kiq" of `modelPath` (all of it when
// there is none) followed by ".jpg".
QString hubTexturePath(const QString& modelPath);
