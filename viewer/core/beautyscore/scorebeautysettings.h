#pragma once
// Where the beauty-scoring service is and how the program identifies itself to it. These
// values belong to the installation, not to the program: they are read from
// "beautyScore.ini" in the settings folder (ExeControl::settingsDirectory()), group
// [BeautyScore]:
//
//   BaseUrl  "https://host[:port]" of the scoring service; any other scheme is refused. A
//            path after the host ("https://host/score") is allowed and not used: the
//            requests go to the service's own paths on that host (logged once per read)
//   CaFile   optional PEM file of the certificate authorities trusted for the service;
//            without it the system's trust store is used
//   Cpid     value of the "cpid" cookie: 46 characters of the Base64 alphabet
//   Salt     value of the "salt" cookie: 32 upper-case hexadecimal digits
//   LogInfo  the token of the "logInfo" cookie: 32 lower-case hexadecimal digits
//
// The cookie values are secrets: the file is created empty and owner-only (0600) when it is
// missing, an existing file open to other accounts is made owner-only, and no value is ever
// logged.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

// Why a scoring run gave no score, as the user is told. Each has a text of the "beautyScore"
// language zone (scoreBeautyFailureText).
enum class ScoreBeautyFailure {
    None,
    NotConfigured,              // no BaseUrl
    NotHttps,                   // BaseUrl is not an https address
    BaseUrlInvalid,             // BaseUrl is no address with a host, or holds user, query or fragment
    SettingsMissing,            // cookie values missing (named in `ScoreBeautySettings::named`)
    SettingsWrongForm,          // cookie values not of their form (named as well)
    CaFileWithoutCertificate,   // CaFile unreadable or holding no PEM certificate
    NoPicture,                  // the face picture could not be prepared or read
    CertificateUntrusted,       // the service's certificate is not trusted
    HostNameMismatch,           // the certificate is for another host name
    TimedOut,                   // no answer within the time limit
    Unreachable,                // any other network or TLS failure
    Redirected,                 // the service answered with a redirect (never followed)
    AnswerTooLarge,             // the answer grew past the size limit (aborted)
    AnswerUnusable,             // HTTP status other than 200, not JSON, no address, no score
    ScoreInvalid,               // a score not finite or outside 0..10 (shown 40..100)
};
// The Chinese source text of `failure` (the key of its entry in the "beautyScore" zone);
// empty for None.
const char* scoreBeautyFailureText(ScoreBeautyFailure failure);

struct ScoreBeautySettings {
    QUrl baseUrl;       // https URL of the service (no path), valid only when `usable`
    QString caFile;     // empty: the system trust store
    QByteArray cpid;    // cookie values as sent
    QByteArray salt;
    QByteArray logInfoToken;
    bool usable = false;  // every value present and of its form
    QString problem;      // why not usable (names keys, never values)
    QStringList named;    // the settings at fault ("Cpid", "Salt", "LogInfo"), for the user
    ScoreBeautyFailure failure = ScoreBeautyFailure::NotConfigured;  // None when usable
};

// The settings file: settingsDirectory() + "/beautyScore.ini".
QString scoreBeautySettingsFilePath();

// Reads and checks the settings file (creating it empty and 0600 when missing). A file
// that other accounts may read or write is made owner-only (0600) first, with a warning in
// the log (which never holds the values).
ScoreBeautySettings readScoreBeautySettings();

// Checks the values of `s` (scheme, cookie forms, CA file readable) and sets `usable`,
// `problem`, `failure` and `named`: every missing cookie value is named, else every one of
// the wrong form. Exposed for tests.
void validateScoreBeautySettings(ScoreBeautySettings& s);

// The cookie header value: "cpid=<cpid>; salt=<salt>; logInfo=<encoded>", where <encoded>
// is the percent-encoded compact JSON {"pageName":"PageNotFound","tid":"<token>"}.
QByteArray scoreBeautyCookieHeader(const ScoreBeautySettings& s);

// What the user is told about settings that stop a run: the failure's text key and the
// settings it names (", "-separated; empty when it names none).
QString scoreBeautyNamedSettings(const ScoreBeautySettings& s);
