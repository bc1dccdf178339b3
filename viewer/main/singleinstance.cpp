#include "main/singleinstance.h"

#include <QLocalSocket>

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

void SingleInstance::onNewConnection() {
    // A later instance only probes the name; its connection carries nothing. Drop it so
    // the pending queue never fills up.
    while (QLocalSocket* s = server.nextPendingConnection()) s->deleteLater();
    Q_EMIT newInstanceCreated();
}
