/*
 * Runs a Python HTTP(S) server as a child process and talks to it through files in a temporary
 * folder. The constructor writes the canned answers as JSON, starts the script and then polls for
 * a port file, whose number completes the base URL. Requests come back through a JSON Lines log
 * that is read anew on each call. A certificate for HTTPS has to be made beforehand, since its
 * file names go on the script's command line.
 */
#include "scoringservicefake.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>

#include "testsupport.h"

namespace testsupport {

namespace {
constexpr int kStartLimitMs = 15000;
}

TestCertificate makeTestCertificate(const QString& folder, const QString& ip, QString* error) {
    TestCertificate c{folder + "/cert-" + ip + ".pem", folder + "/key-" + ip + ".pem"};
    QProcess openssl;
    // -nodes leaves the key without a passphrase, so nothing prompts for one. The address goes
    // into subjectAltName because TLS clients match an IP address there.
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", c.keyFile, "-out",
                              c.certFile, "-days", "2", "-subj", "/CN=" + ip, "-addext", "subjectAltName=IP:" + ip});
    const bool ok = openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit &&
                    openssl.exitCode() == 0 && QFile::exists(c.certFile);
    if (!ok) {
        if (error) *error = "openssl could not make a certificate: " + QString::fromLocal8Bit(openssl.readAllStandardError());
        // Still running means the 60 s wait ran out, so the process is ended before its QProcess
        // goes out of scope.
        if (openssl.state() != QProcess::NotRunning) {
            openssl.kill();
            openssl.waitForFinished(5000);
        }
        // Empty names select plain HTTP in ScoringServiceFake, so a caller that needs HTTPS must
        // check for them first.
        return {};
    }
    return c;
}

ScoringServiceFake::ScoringServiceFake(const TestCertificate& certificate, const FakeAnswer& upload,
                                       const FakeAnswer& process) {
    auto answer = [](const FakeAnswer& a) {
        return QJsonObject{{"status", a.status}, {"body", a.body}, {"delay", a.delaySeconds},
                           {"size", double(a.size)}, {"location", a.location},
                           {"hold_while", a.holdWhileFile}};
    };
    const QString behaviour = dir_.path() + "/behaviour.json";
    QFile b(behaviour);
    b.open(QIODevice::WriteOnly);
    b.write(QJsonDocument(QJsonObject{{"upload", answer(upload)}, {"process", answer(process)}}).toJson());
    // Closing flushes the answers to disk before the script is given the path.
    b.close();
    const QString portFile = dir_.path() + "/port";
    plain_ = certificate.certFile.isEmpty();
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->start("/usr/bin/python3", {testsupport::sourceDir() + "/tests/support/fake_scoring_service.py",
                                         plain_ ? QString("-") : certificate.certFile,
                                         plain_ ? QString("-") : certificate.keyFile, behaviour,
                                         dir_.path() + "/requests.jsonl", portFile});
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kStartLimitMs && process_->state() != QProcess::NotRunning) {
        QFile p(portFile);
        if (p.open(QIODevice::ReadOnly)) {
            port_ = p.readAll().trimmed().toInt();
            return;
        }
        QThread::msleep(20);
    }
    error_ = "the fake scoring service did not start within " + QString::number(kStartLimitMs) + " ms";
}

// The child is ended here, before dir_ is destroyed and removes the folder holding its files.
ScoringServiceFake::~ScoringServiceFake() {
    if (process_ && process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(5000);
    }
}

// The host is a literal address, so a verifying client needs a certificate made for 127.0.0.1.
QString ScoringServiceFake::baseUrl() const {
    return (plain_ ? "http://127.0.0.1:" : "https://127.0.0.1:") + QString::number(port_);
}

QJsonArray ScoringServiceFake::requests() const {
    QJsonArray out;
    QFile f(dir_.path() + "/requests.jsonl");
    if (!f.open(QIODevice::ReadOnly)) return out;
    // A newline after the last record leaves an empty piece, which is skipped.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty()) out.append(QJsonDocument::fromJson(line).object());
    return out;
}

QString recordedHeader(const QJsonObject& request, const QString& name) {
    for (const QJsonValue& h : request.value("headers").toArray()) {
        const QJsonArray pair = h.toArray();
        // The first match wins when a header is repeated.
        if (pair.size() == 2 && pair[0].toString().compare(name, Qt::CaseInsensitive) == 0) return pair[1].toString();
    }
    return {};
}

}  // namespace testsupport
