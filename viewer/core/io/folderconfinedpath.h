#pragma once
// A file named inside a mesh file (a texture of a material file) is looked for in the mesh
// file's folder only.
#include <QString>

// The file `name` (a path relative to `folder`; "\" counts as "/") inside `folder`, or an
// empty string when the name is empty or absolute or leads out of the folder (".." or a
// symbolic link whose target lies outside).
QString fileInsideFolder(const QString& folder, QString name);
