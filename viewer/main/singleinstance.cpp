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
    if (server.listen(name)) return true;
    if (server.serverError() != QAbstractSocket::AddressInUseError) return false;
    // The name is taken. Only a socket that nobody serves may be removed.
    QLocalSocket probe;
    probe.connectToServer(name, QIODevice::ReadWrite);
    if (probe.waitForConnected(1000)) return false;  // a live instance owns it
    if (probe.error() != QLocalSocket::ConnectionRefusedError) return false;
    QLocalServer::removeServer(name);
    return server.listen(name);
}

QString SingleInstance::errorString() const { return server.errorString(); }

void SingleInstance::onNewConnection() {
    // A later instance only probes the name; its connection carries nothing. Drop it so
    // the pending queue never fills up.
    while (QLocalSocket* s = server.nextPendingConnection()) s->deleteLater();
    Q_EMIT newInstanceCreated();
}
