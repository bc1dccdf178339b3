/*
 * Reads the scoring service's address and cookie values from an INI file, checks them and turns
 * them into a cookie header or into failure texts for the user. Reading first narrows the file's
 * permissions, then fills a ScoreBeautySettings and hands it to the validation, which stops at the
 * first kind of fault and describes it in problem, failure and named. That struct carries
 * everything between the functions. Build the cookie header only from settings marked usable,
 * because it inserts the values unchecked.
 */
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
    // Only the group and other bits decide: mode 0644 is changed to 0600 and logged, while 0600 or
    // 0700 is left as it is without a log entry. A missing file returns here too.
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
    case ScoreBeautyFailure::BaseUrlInvalid: return "评分服务地址 BaseUrl 无效，未发送任何内容。";
    // This text and the next one end in a colon, so that the names from scoreBeautyNamedSettings
    // can follow.
    case ScoreBeautyFailure::SettingsMissing: return "评分服务设置缺少以下值，未发送任何内容：";
    case ScoreBeautyFailure::SettingsWrongForm: return "评分服务设置中以下值的格式不对，未发送任何内容：";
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
    // Starts from the failed state, so that every early return below leaves usable false. The
    // names are cleared because a second check of the same struct would otherwise add to the old
    // ones.
    s.usable = false;
    s.named.clear();
    s.failure = ScoreBeautyFailure::NotConfigured;
    if (s.baseUrl.isEmpty()) {
        s.problem = QStringLiteral("BaseUrl is missing");
        s.named << QStringLiteral("BaseUrl");
        return;
    }
    if (!s.baseUrl.isValid() || s.baseUrl.host().isEmpty()) {
        s.problem = QStringLiteral("BaseUrl is not an address with a host");
        s.failure = ScoreBeautyFailure::BaseUrlInvalid;
        s.named << QStringLiteral("BaseUrl");
        return;
    }
    if (s.baseUrl.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        s.problem = QStringLiteral("BaseUrl is not an https URL");
        s.failure = ScoreBeautyFailure::NotHttps;
        s.named << QStringLiteral("BaseUrl");
        return;
    }
    // A path is not refused here: readScoreBeautySettings logs and drops it before this check.
    // User, query and fragment are not dropped there, so they end as BaseUrlInvalid.
    if (!s.baseUrl.userInfo().isEmpty() || s.baseUrl.hasQuery() || s.baseUrl.hasFragment()) {
        s.problem = QStringLiteral("BaseUrl may hold only scheme, host, port and path");
        s.failure = ScoreBeautyFailure::BaseUrlInvalid;
        s.named << QStringLiteral("BaseUrl");
        return;
    }
    // The cookie values: every missing one is named, else every one of the wrong form.
    struct Cookie {
        const char* key;
        const QByteArray& value;
        const char* pattern;
        const char* form;
    };
    const Cookie cookies[] = {
        {"Cpid", s.cpid, "^[A-Za-z0-9+/=]{46}$", "46 Base64 characters"},
        {"Salt", s.salt, "^[0-9A-F]{32}$", "32 upper-case hexadecimal digits"},
        {"LogInfo", s.logInfoToken, "^[0-9a-f]{32}$", "32 lower-case hexadecimal digits"},
    };
    QStringList missing, wrong, wrongWhy;
    for (const Cookie& c : cookies) {
        // An empty value counts as missing, not as wrong too. With Cpid empty and Salt written
        // with lower-case letters, missing holds Cpid and wrong holds Salt; the test of missing
        // returns first, so the user hears of Cpid now and of Salt only on a later read.
        if (c.value.isEmpty())
            missing << QString::fromLatin1(c.key);
        else if (!matches(c.value, c.pattern)) {
            wrong << QString::fromLatin1(c.key);
            wrongWhy << QString::fromLatin1(c.key) + QStringLiteral(" is not ") + QString::fromLatin1(c.form);
        }
    }
    if (!missing.isEmpty()) {
        s.problem = QStringLiteral("missing in the settings: ") + missing.join(QStringLiteral(", "));
        s.failure = ScoreBeautyFailure::SettingsMissing;
        s.named = missing;
        return;
    }
    if (!wrong.isEmpty()) {
        s.problem = wrongWhy.join(QStringLiteral("; "));
        s.failure = ScoreBeautyFailure::SettingsWrongForm;
        s.named = wrong;
        return;
    }
    // Only readability is tested; whether the file holds a certificate shows when a request loads
    // it. An empty CaFile is valid and skips the test.
    if (!s.caFile.isEmpty() && !QFileInfo(s.caFile).isReadable()) {
        s.problem = QStringLiteral("CaFile cannot be read: ") + s.caFile;
        s.failure = ScoreBeautyFailure::CaFileWithoutCertificate;
        s.named << QStringLiteral("CaFile");
        return;
    }
    s.problem.clear();
    s.failure = ScoreBeautyFailure::None;
    s.usable = true;
}

ScoreBeautySettings readScoreBeautySettings() {
    ScoreBeautySettings s;
    const QString path = scoreBeautySettingsFilePath();
    // The order matters: the folder has to exist before the file can be created in it, and the
    // permissions are narrowed before QSettings reads the values.
    QDir().mkpath(QFileInfo(path).absolutePath());
    createOwnerOnlyFileIfMissing(path);
    restrictToOwner(path);
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("BeautyScore"));
    const QString base = ini.value(QStringLiteral("BaseUrl")).toString().trimmed();
    s.baseUrl = QUrl(base, QUrl::StrictMode);
    // Only the origin is used: the requests name the service's own paths on that host.
    if (!s.baseUrl.path().isEmpty() && s.baseUrl.path() != QLatin1String("/"))
        LOG(INFO) << "beauty score: the path " << s.baseUrl.path().toStdString()
                  << " of BaseUrl is not used; the requests go to the service's paths on its host";
    s.baseUrl.setPath(QString());
    s.caFile = ini.value(QStringLiteral("CaFile")).toString().trimmed();
    // A missing key yields an empty string, which the validation reports as missing. Trimming
    // keeps blanks around a value from failing its pattern.
    s.cpid = ini.value(QStringLiteral("Cpid")).toString().trimmed().toLatin1();
    s.salt = ini.value(QStringLiteral("Salt")).toString().trimmed().toLatin1();
    s.logInfoToken = ini.value(QStringLiteral("LogInfo")).toString().trimmed().toLatin1();
    ini.endGroup();
    // Returns before the validation so that problem can name the file; usable false and failure
    // NotConfigured are already the struct's defaults.
    if (base.isEmpty()) {
        s.problem = QStringLiteral("no scoring service configured (BaseUrl) in ") + path;
        s.named << QStringLiteral("BaseUrl");
        return s;
    }
    validateScoreBeautySettings(s);
    return s;
}

QByteArray scoreBeautyCookieHeader(const ScoreBeautySettings& s) {
    // For a token t the encoded part reads
    // %7B%22pageName%22%3A%22PageNotFound%22%2C%22tid%22%3A%22t%22%7D. Quotes and commas are not
    // allowed in a cookie value, so the JSON cannot go out raw. The token needs no JSON escaping
    // because its validated form has only hexadecimal digits.
    const QByteArray logInfoJson =
        QByteArrayLiteral("{\"pageName\":\"PageNotFound\",\"tid\":\"") + s.logInfoToken + QByteArrayLiteral("\"}");
    // Letters and digits stay as they are; braces, quotes, colons and commas are encoded.
    const QByteArray logInfo = logInfoJson.toPercentEncoding();
    return QByteArrayLiteral("cpid=") + s.cpid + QByteArrayLiteral("; salt=") + s.salt +
           QByteArrayLiteral("; logInfo=") + logInfo;
}

QString scoreBeautyNamedSettings(const ScoreBeautySettings& s) { return s.named.join(QStringLiteral(", ")); }
