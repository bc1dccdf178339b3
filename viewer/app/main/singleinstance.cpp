#include "singleinstance.h"

#include <QDataStream>
#include <QLocalSocket>
#include <QtEndian>

namespace {
constexpr char kAnswer[] = "ok";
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

    QLocalSocket socket;
    socket.connectToServer(name, QIODevice::ReadWrite);
    if (!socket.waitForConnected(timeoutMs)) return fail(QStringLiteral("no running instance answers: ") + socket.errorString());
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs)) return fail(QStringLiteral("cannot send: ") + socket.errorString());
    QByteArray answer;
    while (answer.size() < 2) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(timeoutMs))
            return fail(QStringLiteral("the running instance did not answer within %1 ms").arg(timeoutMs));
        answer += socket.read(2 - answer.size());
    }
    if (answer != kAnswer) return fail(QStringLiteral("unexpected answer from the running instance"));
    socket.disconnectFromServer();
    return true;
}

void SingleInstance::onNewConnection() {
    while (QLocalSocket* s = server.nextPendingConnection()) {
        pending_.insert(s, QByteArray());
        connect(s, &QLocalSocket::readyRead, this, [this, s] { readFrom(s); });
        connect(s, &QLocalSocket::disconnected, this, [this, s] {
            pending_.remove(s);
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
    s->write(kAnswer, 2);
    s->flush();
    s->disconnectFromServer();
    Q_EMIT commandLineHandedOver(workingFolder, args, undecodable);
}
