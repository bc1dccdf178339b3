/*
 * Scores one face picture with two HTTPS requests: the upload yields an address, and the analysis
 * of that address yields the comment and the score. doScoreBeauty drives the run, and its steps
 * pass results on through members: the settings, imageUrl, the two texts and the scored, cancelled
 * and failure marks. Both requests go through post(), which holds the caller in a local event loop
 * until an answer, a time-out, a cancel or the size limit. A step called on its own needs usable
 * settings first, and the analysis also needs imageUrl.
 */
#include "scorebeautyxiaoice.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>

#include <easylogging++.h>

#include <cmath>

ScoreBeautyXiaoIce* ScoreBeautyXiaoIce::getInstance() {
    static ScoreBeautyXiaoIce* instance = new ScoreBeautyXiaoIce;
    return instance;
}

int ScoreBeautyXiaoIce::displayedScore(double score) {
    // Example: 7.38 gives int(73.8) = 73, then 73 × 0.6 + 40 = 83.8, shown as 83. Check the range
    // before calling: converting a NaN or a value too large for int is undefined behaviour.
    return static_cast<int>(static_cast<int>(score * 10) * 0.6 + 40);
}

void ScoreBeautyXiaoIce::reInitResult() {
    commentText = QString::fromUtf8(kDefaultComment);
    scoreText = QString::fromUtf8(kDefaultScore);
    // An address left from an earlier run would score the previous client's picture.
    imageUrl.clear();
    scored_ = false;
    cancelled_ = false;
    failure_ = ScoreBeautyFailure::None;
}

bool ScoreBeautyXiaoIce::cancelNow() {
    // Once set, the mark stays until reInitResult and the callback is not asked again. It is
    // tested for being set because calling an empty std::function throws.
    if (!cancelled_ && cancelRequested && cancelRequested()) {
        cancelled_ = true;
        LOG(INFO) << "beauty score: the run was cancelled; nothing more sent";
    }
    return cancelled_;
}

void ScoreBeautyXiaoIce::fail(ScoreBeautyFailure failure) {
    // Lets callers add a general reason without losing the exact one: after a TLS error has
    // recorded CertificateUntrusted, a later Unreachable or AnswerUnusable changes nothing.
    if (failure_ == ScoreBeautyFailure::None) failure_ = failure;
}

ScoreBeautyXiaoIce::RunStatus ScoreBeautyXiaoIce::doScoreBeauty(const QString& imagePath) {
    reInitResult();
    settings_ = readScoreBeautySettings();
    if (!settings_.usable) {
        LOG(ERROR) << "beauty score: nothing sent, " << settings_.problem.toStdString();
        fail(settings_.failure);
        return RunStatus::NotConfigured;
    }
    QString path = imagePath;
    // A cancel here leaves failure() at None, while one during the upload ends as AnswerUnusable;
    // cancelled() is what tells a cancel from a failure.
    if (cancelNow()) return RunStatus::Failed;
    // False means only that the file could not be read. A failed request still returns true and
    // shows as the empty imageUrl tested next.
    if (!uploadImage(path)) {
        fail(ScoreBeautyFailure::NoPicture);
        return RunStatus::NoImage;
    }
    if (imageUrl.isEmpty()) {
        LOG(ERROR) << "beauty score: the upload gave no image address, no analysis requested";
        fail(ScoreBeautyFailure::AnswerUnusable);
        return RunStatus::Failed;
    }
    if (cancelNow()) return RunStatus::Failed;
    processBeauty();
    if (!scored_) fail(ScoreBeautyFailure::AnswerUnusable);
    return scored_ ? RunStatus::Scored : RunStatus::Failed;
}

bool ScoreBeautyXiaoIce::post(const char* pathAndQuery, const QByteArray& contentType, const QByteArray& body,
                              int timeoutMs, QByteArray& data) {
    if (!settings_.usable) {
        LOG(ERROR) << "beauty score: nothing sent, " << settings_.problem.toStdString();
        return false;
    }
    if (cancelNow()) return false;
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!settings_.caFile.isEmpty()) {
        // The validation only tested that the file can be read; here it must yield a certificate.
        // These authorities then replace the default ones for this request instead of adding to
        // them.
        const QList<QSslCertificate> cas = QSslCertificate::fromPath(settings_.caFile, QSsl::Pem);
        if (cas.isEmpty()) {
            LOG(ERROR) << "beauty score: no certificate in the CA file " << settings_.caFile.toStdString()
                       << ", nothing sent";
            fail(ScoreBeautyFailure::CaFileWithoutCertificate);
            return false;
        }
        ssl.setCaCertificates(cas);
    }

    QUrl url = settings_.baseUrl.resolved(QUrl(QString::fromLatin1(pathAndQuery)));
    QNetworkRequest request(url);
    request.setSslConfiguration(ssl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    // The manager below is new for each call and its cookie jar is empty, so cookies set by the
    // upload's answer are not sent with the analysis.
    request.setRawHeader("Cookie", scoreBeautyCookieHeader(settings_));
    // Redirects are not followed: the answer 3xx itself is the result (a failure).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    bool tooLarge = false;  // set by the reply's signals (before the manager: outlives it)
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // The manager owns its replies: they go with it when this call returns.
    QNetworkAccessManager manager;
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    // TLS errors are reported and end the request; they are never ignored.
    QObject::connect(&manager, &QNetworkAccessManager::sslErrors,
                     [this](QNetworkReply*, const QList<QSslError>& errors) {
                         for (const QSslError& e : errors) {
                             LOG(ERROR) << "beauty score: TLS error: " << e.errorString().toStdString();
                             fail(e.error() == QSslError::HostNameMismatch ? ScoreBeautyFailure::HostNameMismatch
                                                                           : ScoreBeautyFailure::CertificateUntrusted);
                         }
                     });

    QNetworkReply* reply = manager.post(request, body);
    // An answer that announces or brings more than the limit is aborted as it arrives.
    auto limit = [reply, &tooLarge](qint64 size) {
        // The limit is 256 × 1024 = 262144 bytes: an answer of exactly that size passes, one of
        // 262145 is aborted. Testing tooLarge first keeps signals that arrive after the abort from
        // logging and aborting again.
        if (tooLarge || size <= kMaxAnswerBytes) return;
        tooLarge = true;
        LOG(ERROR) << "beauty score: the answer is longer than " << kMaxAnswerBytes << " bytes (" << size
                   << " announced or received); aborted";
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, [reply, limit] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid()) limit(length.toLongLong());
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, [limit](qint64 received, qint64) { limit(received); });
    // The owner's cancel ends the wait at once.
    QTimer cancelPoll;
    QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [this, &loop] {
        if (cancelNow()) loop.quit();
    });
    if (cancelRequested) cancelPoll.start(kCancelPollMs);
    timer.start(timeoutMs);
    // The loop also runs the thread's other events, so their handlers must not start another run
    // on this object meanwhile. The test is needed because a quit() before exec() is lost: a reply
    // that had already finished could wait for the time-out.
    if (!reply->isFinished()) loop.exec();
    cancelPoll.stop();
    if (cancelled_ && !reply->isFinished()) {
        QObject::disconnect(&manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
        reply->abort();
        return false;
    }

    // Nothing above stops the single-shot timer, so an inactive one has fired. This test has to
    // stay before timer.stop().
    if (!timer.isActive()) {
        QObject::disconnect(&manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
        reply->abort();
        LOG(INFO) << "connect failed: TIME OUT.....";
        fail(ScoreBeautyFailure::TimedOut);
        return false;
    }
    timer.stop();
    // Has to come before requestFinished: the abort leaves an error on the reply, which for a
    // status of 200 would be recorded there as Unreachable.
    if (tooLarge) {
        fail(ScoreBeautyFailure::AnswerTooLarge);
        return false;
    }
    return requestFinished(data, reply);
}

bool ScoreBeautyXiaoIce::uploadImage(QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LOG(INFO) << "img do not exists!";
        return false;
    }
    // Base64 makes 4 characters of every 3 bytes, so a picture of 300000 bytes becomes a body of
    // 400000, which has to go out and be answered within kUploadTimeoutMs.
    const QByteArray body = file.readAll().toBase64();
    file.close();
    QByteArray data;
    if (post("/api/image/UploadBase64?exp=0", QByteArrayLiteral("application/x-www-form-urlencoded"), body,
             kUploadTimeoutMs, data)) {
        getUploadImageReplyResult(data, imageUrl);
    }
    return true;
}

void ScoreBeautyXiaoIce::processBeauty() {
    const QString createTime = QDateTime::currentDateTime().toString(QStringLiteral("yyMMddhhmmss"));
    QJsonObject content;
    content.insert(QStringLiteral("imageUrl"), imageUrl);
    // QJsonObject writes its keys in sorted order, which is the order the service expects:
    // "Content", "CreateTime", "MsgId".
    QJsonObject root;
    root.insert(QStringLiteral("Content"), content);
    root.insert(QStringLiteral("CreateTime"), createTime);
    root.insert(QStringLiteral("MsgId"), createTime + QStringLiteral("876"));
    const QByteArray body = QJsonDocument(root).toJson(QJsonDocument::Indented);

    QByteArray data;
    if (post("/api/imageAnalyze/Process?service=beauty", QByteArrayLiteral("application/json;charset=UTF-8"), body,
             kProcessTimeoutMs, data)) {
        getBeautyProcessReplyResult(data);
    }
}

bool ScoreBeautyXiaoIce::requestFinished(QByteArray& data, QNetworkReply* reply) {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) LOG(INFO) << "status code=" << status.toInt();
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    LOG(INFO) << "reason " << reason.toStdString();
    // Without an HTTP answer the variant is invalid and toInt() gives 0. That matches neither a
    // 3xx code nor the status test, so the case ends at the error test below as Unreachable.
    const int code = status.toInt();
    if (reply->error() != QNetworkReply::NoError) LOG(INFO) << "Failed: " << reply->errorString().toStdString();
    // An answer with a status: the service was reached, what it said is the reason.
    if ((code >= 300 && code < 400) || reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid()) {
        LOG(ERROR) << "beauty score: the service answered with a redirect (status " << code
                   << "); redirects are not followed";
        fail(ScoreBeautyFailure::Redirected);
        return false;
    }
    // Qt reports a status such as 404 as a reply error too. Testing the status first records
    // AnswerUnusable; the other order would make it Unreachable.
    if (status.isValid() && code != 200) {
        LOG(ERROR) << "beauty score: the service answered with status " << code;
        fail(ScoreBeautyFailure::AnswerUnusable);
        return false;
    }
    if (reply->error() != QNetworkReply::NoError) {
        fail(ScoreBeautyFailure::Unreachable);
        return false;
    }
    // Asks for one byte more than allowed, so that an answer of exactly the limit can be told from
    // a longer one.
    data = reply->read(kMaxAnswerBytes + 1);
    if (data.size() > kMaxAnswerBytes) {
        LOG(ERROR) << "beauty score: the answer is longer than " << kMaxAnswerBytes << " bytes; not read";
        data.clear();
        fail(ScoreBeautyFailure::AnswerTooLarge);
        return false;
    }
    return true;
}

bool ScoreBeautyXiaoIce::getUploadImageReplyResult(QByteArray& data, QString& url) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (doc.isNull() || error.error != QJsonParseError::NoError || !doc.isObject()) return false;
    const QJsonObject obj = doc.object();
    if (obj.isEmpty()) return false;
    // Missing or non-text members give empty strings: an object without Host and Url returns true
    // with an empty url, and doScoreBeauty then stops the run.
    url = obj.value(QStringLiteral("Host")).toString() + obj.value(QStringLiteral("Url")).toString();
    return true;
}

bool ScoreBeautyXiaoIce::getBeautyProcessReplyResult(QByteArray& data) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        LOG(ERROR) << "beauty score: the answer is not a JSON object (" << error.errorString().toStdString()
                   << " at " << error.offset << ")";
        fail(ScoreBeautyFailure::AnswerUnusable);
        return false;
    }
    // Absent levels become empty objects, so an answer without content or metadata ends at the
    // score test below and needs no tests of its own.
    const QJsonObject content = doc.object().value(QStringLiteral("content")).toObject();
    const QJsonObject metadata = content.value(QStringLiteral("metadata")).toObject();
    const QJsonValue text = content.value(QStringLiteral("text"));
    const QJsonValue score = metadata.value(QStringLiteral("score"));
    if (!score.isDouble()) {
        // No score is no result: the default texts stay (a comment is still shown).
        if (text.isString()) commentText = text.toString();
        LOG(ERROR) << "beauty score: the answer holds no score";
        fail(ScoreBeautyFailure::AnswerUnusable);
        return false;
    }
    // 0..10 is shown as 40..100; anything else (huge values would not even fit an int) is
    // not a score of this service.
    const double s = score.toDouble();
    if (!std::isfinite(s) || s < 0.0 || s > 10.0) {
        LOG(ERROR) << "beauty score: refused the score " << s << " of the answer (not within 0 to 10)";
        fail(ScoreBeautyFailure::ScoreInvalid);
        return false;
    }
    // The texts are set only after the range check, so a refused score leaves both defaults. Once
    // there is a score, an answer without a text makes commentText empty. The mark scored_ is what
    // doScoreBeauty turns into RunStatus::Scored.
    commentText = text.toString();
    scoreText = QString::number(displayedScore(score.toDouble()));
    scored_ = true;
    LOG(INFO) << "score:\t" << scoreText.toStdString();
    return true;
}
