#pragma once
// A loopback HTTPS stand-in for the beauty-scoring service (fake_scoring_service.py run by
// /usr/bin/python3), with certificates made for the run by openssl.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class QProcess;

namespace testsupport {

// A self-signed certificate (usable as its own CA) for one IP address, with its key.
struct TestCertificate {
    QString certFile;
    QString keyFile;
};
// Makes the certificate for `ip` (subjectAltName IP:<ip>) in `folder`; empty files names
// and a failure message in `error` when openssl fails.
TestCertificate makeTestCertificate(const QString& folder, const QString& ip, QString* error);

// One answer of the fake: HTTP status, body and a delay before it; optionally the body
// padded with blanks to `size` bytes and a Location header.
struct FakeAnswer {
    int status = 200;
    QString body;
    double delaySeconds = 0;
    qint64 size = 0;
    QString location;
    // While this file exists (at most 60 s) the answer waits: a test holds an answer back
    // until the program has done something else, then removes the file.
    QString holdWhileFile;
};

class ScoringServiceFake {
public:
    // Starts the fake on 127.0.0.1 (a free port) serving `certificate` (plain HTTP when its
    // files are empty); `upload` answers the upload path, `process` the analysis path.
    // started() says whether it listens.
    ScoringServiceFake(const TestCertificate& certificate, const FakeAnswer& upload, const FakeAnswer& process);
    ~ScoringServiceFake();

    bool started() const { return port_ > 0; }
    QString startError() const { return error_; }
    int port() const { return port_; }
    QString baseUrl() const;  // "https://127.0.0.1:<port>" ("http://" when plain)

    // The requests read so far, oldest first: objects with "method", "path", "headers"
    // (an array of [name, value] in the order sent) and "body".
    QJsonArray requests() const;

private:
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
    bool plain_ = false;
    QString error_;
};

// The value of header `name` (case-insensitive) of a recorded request; empty when absent.
QString recordedHeader(const QJsonObject& request, const QString& name);

}  // namespace testsupport
