#pragma once
// Whether a file can be opened as a scan, found before anything of the shown scan changes:
// the file exists, is a file, can be read, is of a kind the program opens and its header
// reads as that kind. Only the header (or, for OBJ, the first lines) is read; the full read
// of the opening may still refuse the rest of the file.
//
// Kinds, by the path's ending: ".kiq" and the crash backup's ".kiqe" (exact case) are model
// streams (core/io/modelstream.h); ".obj", ".stl", ".ply" (any case) meshes of another
// format. A route that knows its file is a model stream whatever its name (the scanning
// software's form of the command line) asks for ModelStream.
#include <QString>

#include <string>
#include <vector>

enum class ModelFileKind {
    ByName,       // what the ending says; any other ending is refused
    ModelStream,  // a model stream, whatever the ending
};

struct ModelFileCheck {
    // A key of the language tables (the "msg" table): empty when the file can be opened;
    // otherwise one of "模型文件不存在", "模型路径是文件夹", "没有读取权限", "文件是空的",
    // "不支持的模型文件类型", "模型文件格式错误".
    const char* reasonKey = "";
    // For the log, in English; for "模型文件格式错误" what is wrong with the header, in the
    // words the model reader uses (so that the user's detail text matches the reader's).
    std::string detail;
    // A model stream that can be opened: its landmark slots (vertex indices, 0 = not set)
    // as the file holds them; empty for other kinds.
    std::vector<int> landmarks;
    bool ok() const { return reasonKey[0] == '\0'; }
};

// The check of `path` (a local file path). Reads at most the first 4 MiB of the file.
ModelFileCheck checkModelFile(const QString& path, ModelFileKind kind = ModelFileKind::ByName);
