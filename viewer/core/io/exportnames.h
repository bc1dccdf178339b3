#pragma once
// File names of the mesh exports (OBJ, STL, 3D print, section print).
//
// Names typed by people (customer names) become one plain file-name component, so that an
// export never leaves its folder; and an export never replaces an earlier one.
#include <QString>
#include <QStringList>

namespace ExportNames {

// `name` reduced to one safe file-name component: path separators, control and reserved
// characters ("/\:*?"<>|") and format characters become "_", leading dots "_", blanks at
// both ends trimmed, at most 100 characters. An empty result stays empty.
QString safeFileComponent(const QString& name);

// Base name (no folder, no suffix) of the next export of `name` into `folder`:
//   stem = safeFileComponent(name), or that of `fallback` without its file suffix when
//          that is empty (a mesh of another format has its file name as id);
//   n    = number of files in `folder` whose base name begins with stem and whose suffix
//          is `suffix` (case-sensitive, sub-folders not counted);
//   stem when n is 0, else stem + "_" + n; when a file stem[_k] + "." + s exists for any s
//   of `occupied` (suffix included or not), k steps on (n + 1, n + 2, ...) until none does.
// Li, Li_1, Li_2: with Li_1 deleted (two files counted) the next one is Li_3, not Li_2.
QString nextExportBaseName(const QString& folder, const QString& name, const QString& fallback,
                           const QString& suffix, const QStringList& occupied = QStringList());

// Makes the empty file "<folder>/<base>.<suffix>", or "<base>_1.<suffix>", "<base>_2.<suffix>"
// ... when that name is taken, and returns its absolute path: the export then writes over
// it, and two exports named in the same second never share a file. `base` is used as it
// stands (a safe file-name component). Empty, with a log line, when the folder does not
// take a new file or no free name is found.
QString reserveExportFile(const QString& folder, const QString& base, const QString& suffix);

// The user's desktop (meshHooks().desktopFolder when set, else the Desktop location).
QString desktopFolder();
// The mesh export folder: desktopFolder() + "/ORVEXFiles/".
QString exportFilesFolder();

}  // namespace ExportNames
