/*
 * Appends one line of text to the measurement file and builds the paths that this needs. The
 * folder path and the file path come from the same helper, so the folder that is created and the
 * file that is opened stay together.
 */
#include "writetxt2disk.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTextStream>

#include <easylogging++.h>

#include "core/system/atomicfilewrite.h"

namespace {
QString folderPath(const QString& desktopFolder) {
    const QString desktop = desktopFolder.isEmpty()
                                ? QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
                                : desktopFolder;
    return desktop + QStringLiteral("/ORVEX/");
}
}  // namespace

QString writeTxt2Disk::fileName() { return QStringLiteral("定点对比.txt"); }

QString writeTxt2Disk::filePath(const QString& desktopFolder) {
    // QDir drops the trailing slash of the folder path, so exactly one separator precedes the
    // name.
    return QDir(folderPath(desktopFolder)).path() + QLatin1Char('/') + fileName();
}

bool writeTxt2Disk::writePtContrastofNoseParam(QString& text, const QString& desktopFolder) {
    const QString folder = folderPath(desktopFolder);
    makeOwnerOnlyPath(folder);
    const QString path = filePath(desktopFolder);
    QFile file(path);
    if (!openForOwnerOnlyAppend(file)) {
        LOG(ERROR) << "writeTxt2Disk::writePtContrastofNoseParam Err!\t" << QDir::toNativeSeparators(path).toStdString();
        return false;
    }
    QTextStream stream(&file);
    // The codec must be set before the first write; text already streamed would keep the earlier
    // encoding.
    stream.setCodec("UTF-8");
    stream << text << '\n';
    stream.flush();
    file.close();
    return true;
}
