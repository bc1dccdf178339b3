/*
 * Screens ids before they become file names and works out where side files and textures lie. An id
 * is reduced to its first problem, which is then turned into user text. Paths are compared only
 * after links are resolved, and both the root test and the choice of a user's side file rest on
 * that comparison. The two side-file functions also change the disk: they make folders and copy
 * files, and report trouble in the log while returning an empty string or a path that may have no
 * file behind it.
 */
#include "modelpathrules.h"

#include "core/system/atomicfilewrite.h"
#include "core/system/filepathfun.h"
#include "core/system/languagessetting.h"
#include "core/system/logpath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <easylogging++.h>

#include <easylogging++.h>

namespace {
// Format characters such as U+202E (right-to-left override) are invisible but change how a name
// reads, so they are refused along with control characters.
bool isRefusedIdChar(QChar c) {
    if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) return true;
    switch (c.unicode()) {
    case '/':
    case '\\':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
    case '%':
        return true;
    default:
        return false;
    }
}
}  // namespace

PathIdProblem pathIdProblem(const QString& id) {
    PathIdProblem p;
    // Empty must be tested first, because front() below needs at least one character. Length
    // counts UTF-8 bytes, not characters: 78 Chinese characters of 3 bytes make 234 and pass, 79
    // make 237 and are too long.
    if (id.isEmpty()) {
        p.kind = PathIdProblem::Empty;
    } else if (id.toUtf8().size() > kMaxPathIdBytes) {
        p.kind = PathIdProblem::TooLong;
    } else if (id.front() == QLatin1Char('.') || id.front().isSpace()) {
        p.kind = PathIdProblem::LeadingDot;
    } else {
        for (const QChar c : id) {
            if (!isRefusedIdChar(c)) continue;
            p.kind = PathIdProblem::Character;
            p.character = c;
            break;
        }
    }
    return p;
}

bool isSafePathId(const QString& id) { return pathIdProblem(id).kind == PathIdProblem::None; }

QString pathIdProblemText(const PathIdProblem& problem) {
    switch (problem.kind) {
    case PathIdProblem::None: return QString();
    case PathIdProblem::Empty: return userMessageText("文件名为空");
    case PathIdProblem::TooLong: return userMessageText("文件名过长");
    case PathIdProblem::LeadingDot: return userMessageText("文件名不能以点或空格开头");
    case PathIdProblem::Character: break;
    }
    const QChar c = problem.character;
    // An invisible character would show as nothing between quotes, so its code is given instead: a
    // line feed reads U+000A.
    const QString shown = c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
                              ? QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper()
                              : QStringLiteral("\u201c") + c + QStringLiteral("\u201d");
    return userMessageText("文件名中不能使用的字符：%1").arg(shown);
}
QString pathIdRefusal(const QString& id) { return id + QStringLiteral(": ") + pathIdProblemText(pathIdProblem(id)); }

QString resolvedPath(const QString& path) {
    QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    // Walk up to the longest part that exists and resolve it; keep the rest as text.
    QString existing = absolute;
    QStringList rest;
    // With only /data existing, /data/a/b.json leaves `existing` at /data and `rest` as a, b.json;
    // prepending keeps the order. A slash at index 0 stops at "/" rather than at an empty string.
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash < 0) break;
        rest.prepend(existing.mid(slash + 1));
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
    QString base = QFileInfo(existing).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist, so the unresolved text stands
    // in.
    if (base.isEmpty()) base = existing;
    if (rest.isEmpty()) return base;
    return QDir::cleanPath(base + QLatin1Char('/') + rest.join(QLatin1Char('/')));
}

bool isPathInside(const QString& path, const QString& root) {
    if (path.isEmpty() || root.isEmpty()) return false;
    const QString p = resolvedPath(path);
    const QString r = resolvedPath(root);
    if (p == r) return true;
    // The closing slash keeps /data/scans2 from counting as inside /data/scans; the root "/"
    // already has one.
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

QString userSideFilePath(const QString& sideFile) {
    const QString install = QCoreApplication::applicationDirPath();
    if (sideFile.isEmpty() || !isPathInside(sideFile, install)) return sideFile;
    // Both sides are resolved as in isPathInside, so the result has no leading "..":
    // /opt/app/kiq/a.json under /opt/app gives kiq/a.json, and the copy goes to
    // examples/kiq/a.json.
    const QString below = QDir(resolvedPath(install)).relativeFilePath(resolvedPath(sideFile));
    // The data folder first (made owner-only when missing), then its "examples" folders.
    const QString data = getDataStorageDirectory();
    const QString own = data + QStringLiteral("/examples/") + below;
    if (isPathInside(own, install)) {
        // A data folder in the program's folder (refused at start-up and in the settings)
        // would have the user's copy written into the installation: none is used.
        LOG(ERROR) << "side file: the data folder " << data.toStdString()
                   << " lies in the program's folder; the example's side file is neither copied nor written";
        return QString();
    }
    // An existing copy is never overwritten, so what the user saved in it stays. When neither file
    // exists, no folder is made and only the path is returned.
    if (!QFileInfo::exists(own) && QFileInfo::exists(sideFile)) {
        // A data folder that could not be made (its parent is missing) is not made here either.
        if (!QFileInfo(data).isDir()) {
            LOG(ERROR) << "side file: the data folder " << data.toStdString() << " is missing; no copy of "
                       << below.toStdString() << " is made";
            // The user's path is returned even without a copy, so a caller never falls back to
            // writing the installation's file.
            return own;
        }
        if (!makeOwnerOnlyPath(QFileInfo(own).absolutePath())) {
            LOG(ERROR) << "side file: cannot make the folder " << QFileInfo(own).absolutePath().toStdString();
            return own;
        }
        // Written with the client's data later: the user's copy is owner-only from the start.
        if (QFile::copy(sideFile, own)) QFile::setPermissions(own, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return own;
}

QString importSideFilePath(const QString& customerId, const QString& fileName, const QString& stored) {
    // Made on first use, removed with everything in it when the process ends.
    static QTemporaryDir imports(QDir::tempPath() + QStringLiteral("/orvex-imports-XXXXXX"));
    if (!imports.isValid()) {
        LOG(ERROR) << "import side file: no temporary folder (" << imports.errorString().toStdString()
                   << "); the import has no side file";
        return QString();
    }
    const QString folder = imports.path() + QLatin1Char('/') + customerId;
    if (!QDir().mkpath(folder)) {
        LOG(ERROR) << "import side file: cannot create " << logPathStr(folder) << "; the import has no side file";
        return QString();
    }
    const QString path = folder + QLatin1Char('/') + fileName + QStringLiteral(".json");
    if (!stored.isEmpty() && QFileInfo(stored).isFile()) {
        // QFile::copy does not overwrite, so an earlier copy has to go first. If the copy then
        // fails, the path is still returned, with no file there.
        QFile::remove(path);
        if (!QFile::copy(stored, path))
            LOG(ERROR) << "import side file: cannot copy " << logPathStr(stored) << " to " << logPathStr(path);
    }
    return path;
}

QString hubTexturePath(const QString& modelPath) {
    // The search is case-sensitive and also matches the start of ".kiqe": scan.kiqe gives
    // scan.jpg, while mesh.obj gives mesh.obj.jpg.
    const int at = modelPath.indexOf(QLatin1String(".kiq"));
    return (at < 0 ? modelPath : modelPath.left(at)) + QStringLiteral(".jpg");
}
