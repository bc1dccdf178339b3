#include "filepathfun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <mutex>

#include <easylogging++.h>

#include "atomicfilewrite.h"
#include "execontrol.h"
#include "usernotice.h"

QString defaultDataStorageDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/ORVEX/";
}

namespace {

std::mutex gRunFolderMutex;
QString gRunFolder;  // the data folder of this run when the stored one cannot be used

}  // namespace

QString dataStorageSetting() {
    {
        std::lock_guard<std::mutex> lock(gRunFolderMutex);
        if (!gRunFolder.isEmpty()) return gRunFolder;
    }
    return ExeControl::readAppSettingValue("dataStorageDirectory", defaultDataStorageDirectory()).toString();
}

void useDataStorageDirectoryForThisRun(const QString& folder) {
    std::lock_guard<std::mutex> lock(gRunFolderMutex);
    gRunFolder = folder;
}

namespace {

// `path` (absolute, clean) with its longest existing part resolved through symbolic links;
// the part that does not exist yet is appended as it stands.
QString canonicalPath(const QString& path) {
    QString existing = path;
    QStringList rest;
    while (!QFileInfo::exists(existing)) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash < 0) break;
        rest.prepend(existing.mid(slash + 1));
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
        if (existing == QLatin1String("/")) break;
    }
    QString base = QFileInfo(existing).canonicalFilePath();
    if (base.isEmpty()) base = existing;
    return rest.isEmpty() ? base : QDir::cleanPath(base + QLatin1Char('/') + rest.join(QLatin1Char('/')));
}

bool isSameOrInside(const QString& path, const QString& folder) {
    if (folder.isEmpty()) return false;
    return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

// The program's own folder of the installation at `installationRoot`: the running
// program's folder when it lies there, else "<root>/bin".
QString programFolderOf(const QString& installationRoot) {
    const QString root = QDir::cleanPath(QDir::fromNativeSeparators(installationRoot));
    if (QCoreApplication::instance()) {
        const QString appDir = QDir::cleanPath(QCoreApplication::applicationDirPath());
        if (appRootDirFor(appDir) == root) return appDir;
    }
    return root + QStringLiteral("/bin");
}

}  // namespace

QString dataFolderProblem(const QString& folder, const QString& installationRoot) {
    const QString path = QDir::fromNativeSeparators(folder);
    if (path.trimmed().isEmpty()) return QStringLiteral("no folder is named");
    if (!QDir::isAbsolutePath(path))
        return path.split(QLatin1Char('/')).contains(QStringLiteral(".."))
                   ? QStringLiteral("a relative path through \"..\" (from the working folder inside the installation)")
                   : QStringLiteral("a relative path (it would lie inside the installation)");
    const QString clean = QDir::cleanPath(path);
    const QFileInfo info(clean);
    if (info.exists() && !info.isDir()) return QStringLiteral("a file, not a folder");
    // Compared with links resolved: a link into the program's folder is that folder.
    if (!installationRoot.isEmpty()) {
        const QString programFolder = canonicalPath(programFolderOf(installationRoot));
        if (isSameOrInside(canonicalPath(clean), programFolder))
            return QStringLiteral("the folder lies in the program's folder of the installation (") + programFolder +
                   QStringLiteral("), whose program and examples are never written");
    }
    if (!info.exists()) {
        if (!QFileInfo(info.absolutePath()).isDir()) return QStringLiteral("neither the folder nor its parent folder exists");
        if (!makeOwnerOnlyPath(clean)) return QStringLiteral("the folder cannot be made");
    }
    QTemporaryFile probe(clean + QStringLiteral("/.orvex-write-check-XXXXXX"));
    if (!probe.open()) return QStringLiteral("no file can be written in the folder");
    return QString();
}

bool checkStoredDataFolderAtStart(const QString& installationRoot) {
    const QVariant stored = ExeControl::readAppSettingValue("dataStorageDirectory", QVariant());
    const QString fallback = defaultDataStorageDirectory();
    if (!stored.isValid() || QDir::cleanPath(stored.toString()) == QDir::cleanPath(fallback)) return true;
    const QString problem = dataFolderProblem(stored.toString(), installationRoot);
    if (problem.isEmpty()) return true;
    LOG(ERROR) << "data folder: the stored folder \"" << stored.toString().toStdString() << "\" cannot be used ("
               << problem.toStdString() << "); this run uses the default folder " << fallback.toStdString();
    useDataStorageDirectoryForThisRun(fallback);
    noticeUser("数据存储路径无法使用：%1，已改用默认路径：%2", {stored.toString(), QDir::cleanPath(fallback)}, 3);
    return false;
}

QString getDataStorageDirectory() {
    const QString value = dataStorageSetting();
    QDir dir(value);
    const QString folder = dir.absolutePath();
    // The scans of the clients live here: folders this program makes are its user's only,
    // the data folder itself first, then what lies in it. A stored data folder whose parent
    // is missing is not made (a setting may name a drive or a share that is not there now);
    // the default one is, with its missing parents (a new account may have no Documents).
    if (!dir.exists()) {
        const bool isDefault = QDir::cleanPath(value) == QDir::cleanPath(defaultDataStorageDirectory());
        if (isDefault || QFileInfo(QFileInfo(folder).path()).isDir()) makeOwnerOnlyPath(folder);
    }
    if (dir.exists() && !QFileInfo::exists(folder + "/ClientModel/")) makeOwnerOnlyPath(folder + "/ClientModel");
    return folder;
}

QString appRootDirFor(const QString& appDir) {
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(appDir));
    const int cut = clean.lastIndexOf('/');
    if (cut <= 0) return QStringLiteral("/");
    return clean.left(cut);
}

QString getAppRootDirPath() { return appRootDirFor(QCoreApplication::applicationDirPath()); }

int countFilesWithPrefixAndSuffix(const QString& folder, const QString& prefix, const QString& suffix) {
    int count = 0;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo& fi : entries) {
        if (fi.baseName().startsWith(prefix, Qt::CaseSensitive) && fi.suffix() == suffix) ++count;
    }
    return count;
}

bool copyFileToPath(const QString& source, const QString& destination, bool overwrite) {
    QString dest = destination;
    dest.replace('\\', '/');
    if (source == dest) {
        LOG(INFO) << "copyFileToPath(): the same path!";
        return true;
    }
    if (!QFileInfo::exists(source)) {
        LOG(INFO) << "copyFileToPath(): sourceDir do not exists!";
        return false;
    }
    if (overwrite && QFileInfo::exists(dest)) QFile::remove(dest);
    return QFile::copy(source, dest);
}

bool isFileExist(const QString& path) { return QFileInfo(path).isFile(); }

QString loadFontFamilyFromFiles(const QString& fontFile) {
    QFile file(fontFile);
    if (!file.open(QIODevice::ReadOnly)) {
        LOG(INFO) << "Open font file error";
        return QString();
    }
    const QByteArray data = file.readAll();
    // The font database needs a GUI application; without one there is nothing to add to.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        LOG(ERROR) << "loadFontFamilyFromFiles: no GUI application, font not added: " << fontFile.toStdString();
        return QString();
    }
    const int id = QFontDatabase::addApplicationFontFromData(data);
    if (id < 0) return QString();
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.first();
}

QString configIniFilePath() { return getDataStorageDirectory() + "/orvexConfig.ini"; }

void writeConfigIniValue(const QString& group, const QString& key, const QString& value) {
    // It holds the client's id (often a phone number): the owner's only, also when an
    // earlier version made it readable to all. The settings writer replaces the file with
    // one of the same mode.
    const QString path = configIniFilePath();
    createOwnerOnlyFileIfMissing(path);
    restrictFileToOwner(path);
    QSettings ini(path, QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    ini.setValue(group + "/" + key, value);
    ini.sync();
    restrictFileToOwner(path);
}
