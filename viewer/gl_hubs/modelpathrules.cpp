/*
 * Decides whether a text may serve as a file name and whether a path falls under an allowed
 * folder, and derives texture names. The folder test resolves both sides to absolute form before
 * comparing them as text, so links and relative spellings don't affect the outcome. The name check
 * and the folder check are independent, and neither calls the other.
 */
#include "gl_hubs/modelpathrules.h"

#include "common/filepathfun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
constexpr int kMaxIdLength = 128;

// Works on single UTF-16 units, so a letter outside the basic plane arrives as two surrogate
// halves and is refused.
bool isAllowedIdChar(QChar c) {
    if (c.isLetterOrNumber()) return true;
    switch (c.unicode()) {
    case '_':
    case '-':
    case '.':
    case '(':
    case ')':
    case ' ':
        return true;
    default:
        return false;
    }
}
}  // namespace

bool isSafePathId(const QString& id) {
    if (id.isEmpty() || id.size() > kMaxIdLength) return false;
    if (id.front() == QLatin1Char('.') || id.front() == QLatin1Char(' ')) return false;
    for (const QChar c : id)
        if (!isAllowedIdChar(c)) return false;
    return true;
}

QString resolvedPath(const QString& path) {
    QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    // Walk up to the longest part that exists and resolve it; keep the rest as text.
    QString existing = absolute;
    QStringList rest;
    // If only /data/a exists, /data/a/new/x.kiq leaves existing at /data/a and rest as new, x.kiq;
    // prepending keeps that order.
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash < 0) break;
        rest.prepend(existing.mid(slash + 1));
        // A slash at position 0 means the parent is the root, which left(0) would turn into an
        // empty text.
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
    QString base = QFileInfo(existing).canonicalFilePath();
    // canonicalFilePath is empty for a path that doesn't exist, so the unresolved text is used
    // instead.
    if (base.isEmpty()) base = existing;
    if (rest.isEmpty()) return base;
    return QDir::cleanPath(base + QLatin1Char('/') + rest.join(QLatin1Char('/')));
}

bool isPathInside(const QString& path, const QString& root) {
    if (path.isEmpty() || root.isEmpty()) return false;
    const QString p = resolvedPath(path);
    const QString r = resolvedPath(root);
    if (p == r) return true;
    // The closing slash stops /data/kiq2 from counting as inside /data/kiq.
    const QString prefix = r.endsWith(QLatin1Char('/')) ? r : r + QLatin1Char('/');
    return p.startsWith(prefix);
}

QStringList modelRootFolders() {
    return {getDataStorageDirectory(), QCoreApplication::applicationDirPath() + QStringLiteral("/kiq")};
}

bool isInsideModelRoots(const QString& path) {
    for (const QString& root : modelRootFolders())
        if (isPathInside(path, root)) return true;
    return false;
}

QString hubTexturePath(const QString& modelPath) {
    // For example, face.kiq gives face.jpg, while face.obj gives face.obj.jpg.
    const int at = modelPath.indexOf(QLatin1String(".kiq"));
    return (at < 0 ? modelPath : modelPath.left(at)) + QStringLiteral(".jpg");
}
