/*
 * Judges names that come from QML by their text alone: one function yields a local path or a
 * reason for refusal, the other two test the ending. None of them looks at the disk, so an
 * accepted path may still name a file that does not exist.
 */
#include "openfilerules.h"

#include <QUrl>

QmlFilePath localPathFromQml(const QString& text) {
    if (text.trimmed().isEmpty()) return {QString(), QStringLiteral("empty path")};
    // A leading "/" or a drive letter means a path, not a URL.
    const bool plainPath = text.startsWith(QLatin1Char('/')) ||
                           (text.size() >= 2 && text.at(1) == QLatin1Char(':') && text.at(0).isLetter() &&
                            (text.size() == 2 || text.at(2) == QLatin1Char('/') || text.at(2) == QLatin1Char('\\')));
    // Parsed as a URL, "C:/a.kiq" would have the scheme "c", which is why plainPath is tested as
    // well.
    const QUrl url(text);
    if (plainPath || url.scheme().isEmpty()) return {text, QString()};
    if (!url.isLocalFile() || !url.host().isEmpty())
        return {QString(), QStringLiteral("not a local file: ") + url.toDisplayString()};
    const QString path = url.toLocalFile();
    if (path.isEmpty()) return {QString(), QStringLiteral("file URL without a path")};
    return {path, QString()};
}

bool hasModelExtension(const QString& path) {
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    // A name without any dot is compared whole and cannot match, since the expected ending
    // contains one.
    const QString extension = dot < 0 ? path : path.mid(dot);
    return extension == QLatin1String(".kiq");
}

bool hasMeshExtension(const QString& path) {
    const QString ending = path.right(4).toLower();
    return ending == QLatin1String(".obj") || ending == QLatin1String(".stl") || ending == QLatin1String(".ply");
}
