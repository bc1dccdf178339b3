#pragma once
// Client of the outside beauty-scoring service. One run uploads a face picture as Base64
// text, asks the service to analyse the uploaded picture and turns the answer into a
// comment and a displayed score (40 to 100).
//
// Protocol (both requests are HTTPS POSTs to the configured service, with the cookies
// "cpid", "salt" and "logInfo" in this order; see scorebeautysettings.h):
//   "/api/image/UploadBase64?exp=0"            Content-Type "application/x-www-form-urlencoded",
//                                              body: Base64 of the picture file;
//                                              answer {"Host": h, "Url": u}: the address h + u
//   "/api/imageAnalyze/Process?service=beauty"  Content-Type "application/json;charset=UTF-8",
//                                              body: indented JSON {"Content": {"imageUrl": a},
//                                              "CreateTime": "yyMMddhhmmss", "MsgId": CreateTime + "876"};
//                                              answer {"content": {"text": comment,
//                                              "metadata": {"score": s}}}, s in 0..10
// The upload waits at most 3000 ms, the analysis at most 5000 ms. The peer is verified
// (system trust store or the configured CA file, host name included); a TLS error ends
// the request. Nothing is sent without a usable configuration.
//
// What the service sends back is not trusted: redirects are never followed (an answer
// 3xx is a failure: the request would otherwise leave the configured origin, perhaps for
// plain http); an answer longer than kMaxAnswerBytes is aborted as it arrives; a score
// that is not a finite number within 0..10 is refused; the comment is plain text to be
// shown as such (the view never interprets markup in it). Every failure keeps the default
// texts and names its reason in `failure` and in the log.
//
// The client runs on the calling thread with local event loops; one run at a time.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

#include "scorebeautysettings.h"

class QNetworkReply;

class ScoreBeautyXiaoIce : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kDefaultComment = "啊喔....不小心开了个小差~~";
    static constexpr const char* kDefaultScore = "出错了";
    static constexpr int kUploadTimeoutMs = 3000;
    static constexpr int kProcessTimeoutMs = 5000;
    // Longest answer read (either request): the service's answers are a few hundred bytes.
    static constexpr qint64 kMaxAnswerBytes = 256 * 1024;

    // How a run ended.
    enum class RunStatus {
        Scored,         // the service gave a score; scoreText/commentText hold it
        NotConfigured,  // no usable configuration: nothing was sent
        NoImage,        // the picture could not be read: nothing was sent
        Failed,         // sent, but no score came back (defaults kept)
    };

    // The one client of the program, created on first use and never deleted.
    static ScoreBeautyXiaoIce* getInstance();

    ScoreBeautyXiaoIce() = default;

    // One complete run on the picture file `imagePath`: resets the results (and the image
    // address of an earlier run), reads the configuration, uploads, and asks for the
    // analysis only when the upload gave an address.
    RunStatus doScoreBeauty(const QString& imagePath);

    // Uploads the file; false (logged "img do not exists!") when it cannot be read. Sets
    // `imageUrl` from a successful answer.
    bool uploadImage(QString& path);
    // Sends the analysis request for `imageUrl` and reads the answer.
    void processBeauty();
    // Logs the reply's status and reason; data := the body when the reply is an HTTP 200
    // without error (then true).
    bool requestFinished(QByteArray& data, QNetworkReply* reply);
    // url := "Host" + "Url" of a non-empty JSON object; false otherwise (url unchanged).
    bool getUploadImageReplyResult(QByteArray& data, QString& url);
    // Reads comment and score from the analysis answer; true when it held a numeric
    // "score" within 0..10. Without one the default score stays (the comment is taken from
    // "text" when present); a score that is not finite or out of range is refused and
    // both default texts stay.
    bool getBeautyProcessReplyResult(QByteArray& data);
    // Default comment and score, no image address, no failure.
    void reInitResult();
    // Why the last run gave no score (None after a score); the first failure of a run wins.
    ScoreBeautyFailure failure() const { return failure_; }

    // Uses `settings` for the next requests instead of reading the settings file (tests of
    // the single steps); doScoreBeauty always reads the file.
    void useSettings(const ScoreBeautySettings& settings) { settings_ = settings; }

    // displayed score = int(int(score × 10) × 0.6 + 40), each conversion truncating.
    static int displayedScore(double score);

    // Asked every kCancelPollMs while a request waits (and before each request): true ends
    // the run at once, the request aborted and nothing more sent (the job's owner cancelled
    // it). Unset: never.
    std::function<bool()> cancelRequested;
    static constexpr int kCancelPollMs = 50;
    // True when the last run ended because cancelRequested said so.
    bool cancelled() const { return cancelled_; }

    QString imageUrl;
    QString commentText = QString::fromUtf8(kDefaultComment);
    QString scoreText = QString::fromUtf8(kDefaultScore);

private:
    // POSTs `body` to the service's `pathAndQuery`; waits at most `timeoutMs`. data := the
    // answer's body on HTTP 200. False on time-out, TLS or network error, other status.
    bool post(const char* pathAndQuery, const QByteArray& contentType, const QByteArray& body,
              int timeoutMs, QByteArray& data);

    // Records the first failure of a run.
    void fail(ScoreBeautyFailure failure);

    ScoreBeautySettings settings_;
    bool scored_ = false;
    bool cancelled_ = false;
    bool cancelNow();
    ScoreBeautyFailure failure_ = ScoreBeautyFailure::None;
};
