/*
 * Builds the paths of both report folders and reads or writes the files the report pages load from
 * them. Data and title texts go through writeDataFile, which creates the folder and replaces the
 * file atomically, while logos go through imagemarks. Reading is tolerant: a missing or damaged
 * title file yields default values instead of an error. The functions hold no state of their own,
 * and write failures come back as false.
 */
#include "reportmaterial.h"
#include "core/system/logpath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <easylogging++.h>

#include "core/system/atomicfilewrite.h"
#include "core/records/jsondocumentcls.h"
#include "core/image/imagemarks.h"

namespace reportmaterial {

namespace {

// `text` as a JSON string literal, quotes included.
QByteArray jsonString(const QString& text) {
    // The text is wrapped in an array because a JSON document has an array or object at its root.
    // Compact output adds no spaces or line feed, so cutting one character from each end leaves
    // the literal: a"b becomes ["a\"b"] and then "a\"b".
    QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // "[" + literal + "]"
    return array.mid(1, array.size() - 2);
}

}  // namespace

QString reportFolder(const QString& workingFolder, Report report) {
    return workingFolder + (report == Report::Analysis ? QStringLiteral("/res/Analysis_Data")
                                                       : QStringLiteral("/res/ContrasModel_Data"));
}

QString dataFilePath(const QString& workingFolder, Report report) {
    return reportFolder(workingFolder, report) + QStringLiteral("/json/data.json");
}

QString titleFilePath(const QString& workingFolder, Report report) {
    return reportFolder(workingFolder, report) + QStringLiteral("/json/tableTitle.json");
}

QString logoFilePath(const QString& workingFolder, Report report) {
    return reportFolder(workingFolder, report) + QStringLiteral("/img/logo.png");
}

bool writeDataFile(const QString& path, const QString& text) {
    // The folder must exist before the atomic write, so it is made first and a failure ends the
    // call with the old file untouched.
    const QString folder = QFileInfo(path).absolutePath();
    if (!makeOwnerOnlyPath(folder)) {
        LOG(ERROR) << "report: cannot make the folder " << folder.toStdString();
        return false;
    }
    QString error;
    if (!writeFileAtomically(path, text.toUtf8(), &error)) {
        LOG(ERROR) << "report: cannot write " << path.toStdString() << ": " << error.toStdString();
        return false;
    }
    return true;
}

ReportTitle defaultReportTitle() { return {QStringLiteral("颜值规划书"), QStringLiteral("#24AEAF")}; }

QByteArray titleFileText(const QString& title, const QString& colour) {
    return QByteArrayLiteral("{\n\"tabletitle\":") + jsonString(title) + QByteArrayLiteral(",\n\"titleColor\":") +
           jsonString(colour) + QByteArrayLiteral("\n}");
}

ReportTitle readTitleFile(const QString& path) {
    const ReportTitle fallback = defaultReportTitle();
    QFile file(path);
    // Silent on purpose of the fallback: an installation whose title was never stored has no file,
    // and that is no error worth a log line.
    if (!file.open(QIODevice::ReadOnly)) return fallback;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        LOG(WARNING) << "report: the title file " << logPathStr(path) << " does not parse; the default title is shown";
        return fallback;
    }
    const QJsonObject root = doc.object();
    // Each member falls back separately, so a bad colour does not discard a good title. An empty
    // string is still a string and is returned as stored.
    auto stringOf = [&](const char* key, const QString& otherwise) {
        const QJsonValue v = root.value(QLatin1String(key));
        if (v.isString()) return v.toString();
        LOG(WARNING) << "report: \"" << key << "\" of the title file is " << (v.isUndefined() ? "missing" : "not a text")
                     << "; the default is shown";
        return otherwise;
    };
    return {stringOf("tabletitle", fallback.title), stringOf("titleColor", fallback.colour)};
}

bool writeTitleFiles(const QString& workingFolder, const QString& title, const QString& colour) {
    // Checked before any write, so a title that is too long changes neither report.
    if (title.size() > kMaxTitleLength) return false;
    const QByteArray text = titleFileText(title, colour);
    const QString analysis = titleFilePath(workingFolder, Report::Analysis);
    // A failure here leaves the comparison file alone. If only the second write fails, the result
    // is also false, but the analysis report already has the new title.
    if (!writeDataFile(analysis, QString::fromUtf8(text))) return false;
    return writeDataFile(titleFilePath(workingFolder, Report::Comparison), QString::fromUtf8(text));
}

bool installReportLogos(const QString& workingFolder, const QString& chosen) {
    const QString source = imagemarks::localPathOfChosenFile(chosen);
    if (source.isEmpty()) {
        LOG(ERROR) << "report logo: the chosen file is not a local file";
        return false;
    }
    bool ok = true;
    // The install call stands left of "&& ok" so that the second logo is still tried after the
    // first one failed; the other order would skip it.
    for (Report report : {Report::Analysis, Report::Comparison})
        ok = imagemarks::installLogoFile(source, logoFilePath(workingFolder, report)) && ok;
    return ok;
}

// The search is case-sensitive and drops everything from the match on: "a.kiq" and "a.kiq.bak"
// both give "a.json", while "a.stl", having no match, gives "a.stl.json".
QString sideFileOfModelFile(const QString& modelPath) {
    const int cut = modelPath.indexOf(QLatin1String(".kiq"));
    return (cut < 0 ? modelPath : modelPath.left(cut)) + QStringLiteral(".json");
}

QStringList freeTextLabels(const QString& sideFile) {
    QStringList labels;
    if (sideFile.isEmpty() || !QFileInfo(sideFile).isFile()) return labels;
    const QJsonArray array = JsonDocumentCls::instance().getArray(sideFile, QStringLiteral("txtlabelfree"));
    for (const QJsonValue& item : array) {
        // An item that is not an object, or whose "text" is not a string, comes out as an empty
        // text and is dropped by the next test.
        const QString text = item.toObject().value(QLatin1String("text")).toString();
        if (!text.isEmpty()) labels << text;
    }
    return labels;
}

// Only the last extension is removed, so "a.b.html" keeps "a.b". The time has a resolution of one
// second, so two prints of one page within the same second get the same path.
QString printedPdfPath(const QString& folder, const QString& page, const QDateTime& when) {
    return folder + QLatin1Char('/') + QFileInfo(page).completeBaseName() + QLatin1Char('_') +
           when.toString(QStringLiteral("yyyyMMddhhmmss")) + QStringLiteral(".pdf");
}

}  // namespace reportmaterial
