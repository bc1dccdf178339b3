#pragma once
// Why a mesh file (OBJ, STL, PLY) the user chose could not be imported, in the user's
// language: what the file system says about it, else that its content is not a mesh the
// readers take (their own reason is in the log).
#include <QString>

// The reason for `path` (a local file path), a text of the language tables:
//   "模型文件不存在"       no such file (or an empty path)
//   "模型路径是文件夹"     a folder
//   "不支持的模型文件类型" not .obj, .stl or .ply (any case)
//   "没有读取权限"         the file cannot be opened for reading
//   "文件是空的"           0 bytes
//   "模型文件格式错误"     otherwise: the content is not a mesh the readers take
QString meshFileProblemText(const QString& path);
