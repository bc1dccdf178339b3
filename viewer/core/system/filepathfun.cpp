#include "filepathfun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QSettings>
#include <QStandardPaths>

#include <easylogging++.h>

#include "atomicfilewrite.h"
#include "execontrol.h"

QString defaultDataStorageDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/ORVEX/";
}

QString getDataStorageDirectory() {
    const QString value =
        ExeControl::readAppSettingValue("dataStorageDirectory", defaultDataStorageDirectory()).toString();
    QDir dir(value);
    // The scans of the clients live here: folders this program makes are its user's only.
    // A data folder whose parent is missing is not made (a setting may name a drive or a
    // share that is not there now).
    if (!dir.exists() && QFileInfo(QFileInfo(dir.absolutePath()).path()).isDir()) makeOwnerOnlyPath(dir.absolutePath());
    if (dir.exists() && !QFileInfo::exists(dir.absolutePath() + "/ClientModel/"))
        makeOwnerOnlyPath(dir.absolutePath() + "/ClientModel");
    return dir.absolutePath();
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
    QSettings ini(configIniFilePath(), QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    ini.setValue(group + "/" + key, value);
    ini.sync();
}
