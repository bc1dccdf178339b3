#pragma once
// Rules that turn what QML hands to the facade's open route (a dropped URL, a file-dialog
// URL or a plain path) into the path of a model file the program may open.
#include <QString>

// A file named by QML, as a local path.
struct QmlFilePath {
    QString path;     // local path ("/" separators); empty when refused
    QString refusal;  // why it was refused (for the log); empty when accepted
    bool ok() const { return refusal.isEmpty(); }
};

// "file:" URLs become local paths through QUrl::toLocalFile (so "file:///home/a.kiq" gives
// "/home/a.kiq", percent-escapes decoded); a text without a URL scheme is taken as a path
// as it stands. Other URLs (http:, qrc:, a file URL with a host, ...) and empty texts are
// refused: only files on this machine are opened.
QmlFilePath localPathFromQml(const QString& text);

// True when the part of `path` from its last "." to the end is exactly ".kiq" (the model
// format; case-sensitive, so "a.KIQ" and "a.obj" are not model files).
bool hasModelExtension(const QString& path);

// True when the last four characters of `path` are ".obj", ".stl" or ".ply" in any case:
// the mesh formats the import reads ("a.OBJ" is one, "a.obj.bak" is not).
bool hasMeshExtension(const QString& path);
