#include "singleinstance.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include <algorithm>

#include <easylogging++.h>

namespace {
constexpr char kAnswer[] = "ok";
constexpr char kConfirm[] = "go";
// How long a client that confirmed waits for the server to close (it has handed over by
// then; this only lets the server read the confirmation before the client's end).
constexpr int kCloseWaitMs = 2000;

int remainingMs(const QDeadlineTimer& deadline) { return static_cast<int>(std::max<qint64>(0, deadline.remainingTime())); }
}

SingleInstance::SingleInstance(const QString& n, QObject* parent) : QObject(parent), name(n) {
    server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

bool SingleInstance::hasPrevious(int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(name, QIODevice::ReadWrite);
    return socket.waitForConnected(timeoutMs);
}

bool SingleInstance::listen() {
    // With access options set, QLocalServer binds a fresh socket and renames it over the
    // name, silently taking it from a live owner. So look first: a name that answers
    // belongs to a running instance; one that refuses is a leftover of a crashed one.
    QLocalSocket probe;
    probe.connectToServer(name, QIODevice::ReadWrite);
    if (probe.waitForConnected(1000)) {
        probe.abort();
        nameTaken_ = true;
        return false;
    }
    if (probe.error() == QLocalSocket::ConnectionRefusedError) QLocalServer::removeServer(name);
    return server.listen(name);
}

QString SingleInstance::errorString() const {
    if (nameTaken_ && !server.isListening()) return QStringLiteral("the name is served by a running instance");
    return server.errorString();
}

bool SingleInstance::handOver(const QString& workingFolder, const QStringList& args, QString* why, int timeoutMs,
                              const QList<int>& undecodable) {
    auto fail = [why](const QString& reason) {
        if (why) *why = reason;
        return false;
    };
    QByteArray body;
    {
        QDataStream out(&body, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_15);
        out << workingFolder << args;
        if (!undecodable.isEmpty()) out << undecodable;
    }
    if (static_cast<quint64>(body.size()) > kMaxHandOverBytes) return fail(QStringLiteral("the command line is too long"));
    QByteArray message(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(body.size()), message.data());
    message += body;

    // One limit for the whole exchange: once it has run out, this start gives up and
    // does not confirm, so the running instance drops the request.
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(name, QIODevice::ReadWrite);
    if (!socket.waitForConnected(remainingMs(deadline)))
        return fail(QStringLiteral("no running instance answers: ") + socket.errorString());
    socket.write(message);
    while (socket.bytesToWrite() > 0)
        if (deadline.hasExpired() || !socket.waitForBytesWritten(remainingMs(deadline))) {
            socket.abort();
            return fail(QStringLiteral("cannot send within %1 ms: ").arg(timeoutMs) + socket.errorString());
        }
    QByteArray answer;
    while (answer.size() < 2) {
        if (socket.bytesAvailable() == 0 && (deadline.hasExpired() || !socket.waitForReadyRead(remainingMs(deadline)))) {
            socket.abort();  // withdrawn: no "go" follows
            return fail(QStringLiteral("the running instance did not answer within %1 ms").arg(timeoutMs));
        }
        answer += socket.read(2 - answer.size());
    }
    if (answer != kAnswer || deadline.hasExpired()) {
        socket.abort();
        return fail(answer != kAnswer ? QStringLiteral("unexpected answer from the running instance")
                                      : QStringLiteral("the running instance did not answer within %1 ms").arg(timeoutMs));
    }
    socket.write(kConfirm, 2);
    if (!socket.waitForBytesWritten(std::max(remainingMs(deadline), 1000)) && socket.bytesToWrite() > 0) {
        socket.abort();
        return fail(QStringLiteral("cannot confirm: ") + socket.errorString());
    }
    // Handed over. The server closes once it has read the confirmation.
    if (socket.state() == QLocalSocket::ConnectedState) socket.waitForDisconnected(kCloseWaitMs);
    return true;
}

void SingleInstance::onNewConnection() {
    while (QLocalSocket* s = server.nextPendingConnection()) {
        pending_.insert(s, QByteArray());
        connect(s, &QLocalSocket::readyRead, this, [this, s] {
            if (answered_.contains(s)) readConfirmation(s);
            else readFrom(s);
        });
        connect(s, &QLocalSocket::disconnected, this, [this, s] {
            // Bytes of a request whose sender left before it was answered: dropped.
            if (pending_.contains(s) && (!pending_.value(s).isEmpty() || s->bytesAvailable() > 0))
                LOG(WARNING) << "a command line handed over by a later start is not acted on: the later start left"
                                " before it was answered";
            pending_.remove(s);
            // A confirmation may have come with the close: it is read before the withdrawal.
            if (answered_.contains(s)) readConfirmation(s);
            if (answered_.contains(s)) withdraw(s, "the later start closed the connection without confirming");
            s->deleteLater();
        });
        // A check for a running instance connects and leaves at once; it may be gone already.
        if (s->state() != QLocalSocket::ConnectedState) {
            pending_.remove(s);
            s->deleteLater();
        } else if (s->bytesAvailable() > 0) {
            readFrom(s);
        }
    }
    Q_EMIT newInstanceCreated();
}

void SingleInstance::readFrom(QLocalSocket* s) {
    auto it = pending_.find(s);
    if (it == pending_.end()) return;
    QByteArray& bytes = it.value();
    bytes += s->readAll();
    if (bytes.size() < 4) return;
    const quint32 size = qFromBigEndian<quint32>(bytes.constData());
    if (size > kMaxHandOverBytes) {  // not one of ours
        pending_.erase(it);
        s->abort();
        return;
    }
    if (static_cast<quint64>(bytes.size()) < 4ull + size) return;
    QDataStream in(bytes.mid(4, static_cast<int>(size)));
    in.setVersion(QDataStream::Qt_5_15);
    QString workingFolder;
    QStringList args;
    in >> workingFolder >> args;
    QList<int> undecodable;
    if (in.status() == QDataStream::Ok && !in.atEnd()) in >> undecodable;
    pending_.erase(it);
    if (in.status() != QDataStream::Ok) {
        s->abort();
        return;
    }
    // Answered, not acted on: the later start confirms or withdraws (see the header).
    answered_.insert(s, Answered{workingFolder, args, undecodable, QByteArray()});
    s->write(kAnswer, 2);
    s->flush();
    QPointer<QLocalSocket> guard(s);
    QTimer::singleShot(kConfirmLimitMs, this, [this, guard] {
        if (!guard || !answered_.contains(guard.data())) return;
        // Bytes that came while this instance was held up count first.
        readConfirmation(guard.data());
        if (answered_.contains(guard.data())) {
            withdraw(guard.data(), "no confirmation from the later start");
            guard->abort();
        }
    });
    if (s->bytesAvailable() > 0) readConfirmation(s);
}

void SingleInstance::readConfirmation(QLocalSocket* s) {
    auto it = answered_.find(s);
    if (it == answered_.end()) return;
    Answered& a = it.value();
    if (s->isOpen() && s->bytesAvailable() > 0) a.confirmation += s->read(2 - a.confirmation.size());
    if (a.confirmation.size() < 2) return;
    if (a.confirmation != kConfirm) {
        withdraw(s, "the later start sent something else than its confirmation");
        s->abort();
        return;
    }
    const Answered confirmed = a;
    answered_.erase(it);
    if (s->state() == QLocalSocket::ConnectedState) s->disconnectFromServer();
    Q_EMIT commandLineHandedOver(confirmed.workingFolder, confirmed.args, confirmed.undecodable);
}

void SingleInstance::withdraw(QLocalSocket* s, const char* why) {
    if (!answered_.remove(s)) return;
    LOG(WARNING) << "a command line handed over by a later start is not acted on: " << why;
}
