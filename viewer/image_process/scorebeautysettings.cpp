/*
 * Reads the scoring service's settings from an INI file, checks them and builds the cookie header
 * from them. Reading fills every field first and then runs the validation, which either marks the
 * settings usable or leaves the reason in `problem`. The cookie builder does no checks of its own,
 * so it expects settings that passed.
 */
#include "image_process/scorebeautysettings.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include "common/atomicfilewrite.h"
#include "common/execontrol.h"

namespace {

bool matches(const QByteArray& value, const char* pattern) {
    const QRegularExpression re(QString::fromLatin1(pattern));
    return re.match(QString::fromLatin1(value)).hasMatch();
}

}  // namespace

QString scoreBeautySettingsFilePath() {
    return ExeControl::settingsDirectory() + QStringLiteral("/beautyScore.ini");
}

// The checks stop at the first failure, so `problem` names one fault at a time. `usable` is
// cleared at the start and set only after the last check.
void validateScoreBeautySettings(ScoreBeautySettings& s) {
    s.usable = false;
    if (!s.baseUrl.isValid() || s.baseUrl.host().isEmpty()) {
        s.problem = QStringLiteral("BaseUrl is missing or not a URL");
        return;
    }
    if (s.baseUrl.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        s.problem = QStringLiteral("BaseUrl is not an https URL");
        return;
    }
    if (!s.baseUrl.userInfo().isEmpty() || s.baseUrl.hasQuery() || s.baseUrl.hasFragment()) {
        s.problem = QStringLiteral("BaseUrl may hold only scheme, host and port");
        return;
    }
    if (!matches(s.cpid, "^[A-Za-z0-9+/=]{46}$")) {
        s.problem = QStringLiteral("Cpid is missing or not 46 Base64 characters");
        return;
    }
    if (!matches(s.salt, "^[0-9A-F]{32}$")) {
        s.problem = QStringLiteral("Salt is missing or not 32 upper-case hexadecimal digits");
        return;
    }
    if (!matches(s.logInfoToken, "^[0-9a-f]{32}$")) {
        s.problem = QStringLiteral("LogInfo is missing or not 32 lower-case hexadecimal digits");
        return;
    }
    // An empty CaFile is allowed; a path that is given must be readable.
    if (!s.caFile.isEmpty() && !QFileInfo(s.caFile).isReadable()) {
        s.problem = QStringLiteral("CaFile cannot be read: ") + s.caFile;
        return;
    }
    s.problem.clear();
    s.usable = true;
}

ScoreBeautySettings readScoreBeautySettings() {
    ScoreBeautySettings s;
    const QString path = scoreBeautySettingsFilePath();
    // The folder has to exist before a file can be created in it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    createOwnerOnlyFileIfMissing(path);
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("BeautyScore"));
    const QString base = ini.value(QStringLiteral("BaseUrl")).toString().trimmed();
    s.baseUrl = QUrl(base, QUrl::StrictMode);
    // Only the origin is used; a trailing "/" is harmless.
    if (s.baseUrl.path() == QLatin1String("/")) s.baseUrl.setPath(QString());
    if (!s.baseUrl.path().isEmpty()) s.baseUrl = QUrl();
    s.caFile = ini.value(QStringLiteral("CaFile")).toString().trimmed();
    s.cpid = ini.value(QStringLiteral("Cpid")).toString().trimmed().toLatin1();
    s.salt = ini.value(QStringLiteral("Salt")).toString().trimmed().toLatin1();
    s.logInfoToken = ini.value(QStringLiteral("LogInfo")).toString().trimmed().toLatin1();
    ini.endGroup();
    // Tells a service that was never set up from one with a malformed address.
    if (base.isEmpty()) {
        s.problem = QStringLiteral("no scoring service configured in ") + path;
        return s;
    }
    validateScoreBeautySettings(s);
    return s;
}

// Only the JSON part is percent-encoded, its opening `{"` becoming `%7B%22`. The cpid and salt go
// in unchanged, and the validated patterns admit no semicolon that would end a cookie value early.
QByteArray scoreBeautyCookieHeader(const ScoreBeautySettings& s) {
    const QByteArray logInfoJson =
        QByteArrayLiteral("{\"pageName\":\"PageNotFound\",\"tid\":\"") + s.logInfoToken + QByteArrayLiteral("\"}");
    // Letters and digits stay as they are; braces, quotes, colons and commas are encoded.
    const QByteArray logInfo = logInfoJson.toPercentEncoding();
    return QByteArrayLiteral("cpid=") + s.cpid + QByteArrayLiteral("; salt=") + s.salt +
           QByteArrayLiteral("; logInfo=") + logInfo;
}
