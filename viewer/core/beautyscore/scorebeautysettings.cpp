#include "scorebeautysettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include "core/system/atomicfilewrite.h"
#include "core/system/execontrol.h"

#include <easylogging++.h>

#include <string>

namespace {

bool matches(const QByteArray& value, const char* pattern) {
    const QRegularExpression re(QString::fromLatin1(pattern));
    return re.match(QString::fromLatin1(value)).hasMatch();
}

// The file holds the service's cookie values: nobody but its owner may read or change it.
void restrictToOwner(const QString& path) {
    QFile file(path);
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (!file.exists() || !(file.permissions() & others)) return;
    const bool done = file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    LOG(WARNING) << "beauty score: " << path.toStdString() << " was open to other accounts; "
                 << (done ? std::string("made owner-only (0600)")
                          : "it could not be made owner-only: " + file.errorString().toStdString());
}

}  // namespace

const char* scoreBeautyFailureText(ScoreBeautyFailure failure) {
    switch (failure) {
    case ScoreBeautyFailure::None: return "";
    case ScoreBeautyFailure::NotConfigured: return "未配置评分服务，未发送任何内容。";
    case ScoreBeautyFailure::NotHttps: return "评分服务地址必须以 https:// 开头，未发送任何内容。";
    case ScoreBeautyFailure::CaFileWithoutCertificate: return "CaFile 中没有可用的证书，未发送任何内容。";
    case ScoreBeautyFailure::NoPicture: return "人脸照片未能准备好，未发送任何内容。";
    case ScoreBeautyFailure::CertificateUntrusted: return "评分服务的证书不受信任，已中止。";
    case ScoreBeautyFailure::HostNameMismatch: return "评分服务的证书与主机名不符，已中止。";
    case ScoreBeautyFailure::TimedOut: return "评分服务未及时应答。";
    case ScoreBeautyFailure::Unreachable: return "无法连接评分服务。";
    case ScoreBeautyFailure::Redirected: return "评分服务要求转到其他地址，未跟随。";
    case ScoreBeautyFailure::AnswerTooLarge: return "评分服务的应答过大，已中止。";
    case ScoreBeautyFailure::AnswerUnusable: return "评分服务的应答无法使用。";
    case ScoreBeautyFailure::ScoreInvalid: return "评分服务给出的分数无效。";
    }
    return "";
}

QString scoreBeautySettingsFilePath() {
    return ExeControl::settingsDirectory() + QStringLiteral("/beautyScore.ini");
}

void validateScoreBeautySettings(ScoreBeautySettings& s) {
    s.usable = false;
    s.failure = ScoreBeautyFailure::NotConfigured;
    if (!s.baseUrl.isValid() || s.baseUrl.host().isEmpty()) {
        s.problem = QStringLiteral("BaseUrl is missing or not a URL");
        return;
    }
    if (s.baseUrl.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        s.problem = QStringLiteral("BaseUrl is not an https URL");
        s.failure = ScoreBeautyFailure::NotHttps;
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
    if (!s.caFile.isEmpty() && !QFileInfo(s.caFile).isReadable()) {
        s.problem = QStringLiteral("CaFile cannot be read: ") + s.caFile;
        s.failure = ScoreBeautyFailure::CaFileWithoutCertificate;
        return;
    }
    s.problem.clear();
    s.failure = ScoreBeautyFailure::None;
    s.usable = true;
}

ScoreBeautySettings readScoreBeautySettings() {
    ScoreBeautySettings s;
    const QString path = scoreBeautySettingsFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    createOwnerOnlyFileIfMissing(path);
    restrictToOwner(path);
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
    if (base.isEmpty()) {
        s.problem = QStringLiteral("no scoring service configured in ") + path;
        return s;
    }
    validateScoreBeautySettings(s);
    return s;
}

QByteArray scoreBeautyCookieHeader(const ScoreBeautySettings& s) {
    const QByteArray logInfoJson =
        QByteArrayLiteral("{\"pageName\":\"PageNotFound\",\"tid\":\"") + s.logInfoToken + QByteArrayLiteral("\"}");
    // Letters and digits stay as they are; braces, quotes, colons and commas are encoded.
    const QByteArray logInfo = logInfoJson.toPercentEncoding();
    return QByteArrayLiteral("cpid=") + s.cpid + QByteArrayLiteral("; salt=") + s.salt +
           QByteArrayLiteral("; logInfo=") + logInfo;
}
