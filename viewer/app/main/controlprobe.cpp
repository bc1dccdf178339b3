/*
 * Answers lines of text on a local socket with the screen place of a named item. The server
 * belongs to the window, and each connection handles its own lines as they arrive. Every request
 * searches the item trees afresh, so an answer reflects the items as they are at that moment and
 * nothing is cached between requests.
 */
#include "controlprobe.h"

#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <easylogging++.h>

namespace {

// The visible items named `name` below `item`, depth first.
void collectVisible(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
    // Hiding an item hides its children in Qt Quick, so the whole branch can be left out.
    if (!item || !item->isVisible()) return;
    if (item->objectName() == name) found << item;
    for (QQuickItem* child : item->childItems()) collectVisible(child, name, found);
}

QByteArray answer(QQuickWindow* window, const QByteArray& request) {
    const QList<QByteArray> words = request.trimmed().split(' ');
    const QString name = QString::fromUtf8(words.value(0));
    // A second word that is no number gives 0, the first match.
    const int k = words.size() > 1 ? words[1].toInt() : 0;
    QList<QQuickItem*> found;
    if (name.isEmpty()) return "none 0\n";
    // The main window first, then the other shown windows (report preview, dialogs).
    if (window) collectVisible(window->contentItem(), name, found);
    for (QWindow* other : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(other);
        if (quick && quick != window && quick->isVisible()) collectVisible(quick->contentItem(), name, found);
    }
    // With two matches, k = 2 answers "none 2".
    if (k < 0 || k >= found.size()) return "none " + QByteArray::number(found.size()) + "\n";
    QQuickItem* item = found[k];
    const QPointF topLeft = item->mapToGlobal(QPointF(0, 0));
    return QByteArray::number(qRound(topLeft.x())) + ' ' + QByteArray::number(qRound(topLeft.y())) + ' ' +
           QByteArray::number(qRound(item->width())) + ' ' + QByteArray::number(qRound(item->height())) + ' ' +
           QByteArray::number(found.size()) + "\n";
}

}  // namespace

void installControlProbe(QQuickWindow* window) {
    const QString path = qEnvironmentVariable("ORVEX_CONTROL_PROBE");
    if (path.isEmpty() || !window) return;
    auto* server = new QLocalServer(window);
    // A socket left by a copy that was killed (a test stops the program and starts it again
    // in the same folder) would refuse the listener.
    QLocalServer::removeServer(path);
    if (!server->listen(path)) {
        LOG(ERROR) << "control probe: cannot listen at " << path.toStdString() << ": "
                   << server->errorString().toStdString();
        return;
    }
    // Goes null when the window is destroyed, and the search then skips it.
    QPointer<QQuickWindow> target(window);
    QObject::connect(server, &QLocalServer::newConnection, server, [server, target] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // A signal may bring half a line or several lines. Half a line stays in the socket
            // until its end arrives; several are answered in order.
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, target] {
                while (socket->canReadLine()) socket->write(answer(target.data(), socket->readLine()));
                socket->flush();
            });
        }
    });
    LOG(INFO) << "control probe listening: " << path.toStdString();
}
