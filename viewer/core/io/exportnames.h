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

// The user's desktop (meshHooks().desktopFolder when set, else the Desktop location).
QString desktopFolder();
// The mesh export folder: desktopFolder() + "/ORVEXFiles/".
QString exportFilesFolder();

}  // namespace ExportNames
