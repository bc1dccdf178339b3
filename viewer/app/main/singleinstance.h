#pragma once
// Keeps a second copy of the program from running: the first instance listens on a local
// server name; a later one connects to it and ends itself. A later start that names
// something to open hands its command line (arguments and working folder) to the running
// instance over the same connection before it ends.
//
// Hand-over message (client -> server): a big-endian u32 byte count, then that many bytes
// of a QDataStream (Qt 5.15 format) holding the working folder (QString) and the arguments
// (QStringList), then, when some arguments' bytes were no UTF-8 text, their indices
// (QList<int>; absent otherwise, as older senders write it); at most kMaxHandOverBytes.
//
// Both sides agree on one outcome, each within its own time limit:
//  1. the server answers the two bytes "ok" once it has the whole message (it acts on
//     nothing yet);
//  2. the client, when the "ok" came within its limit, confirms with the two bytes "go"
//     and counts the command line as handed over; a client that gave up (no "ok" within
//     its limit) closes the connection without confirming and tells the person;
//  3. the server acts (commandLineHandedOver) only on a message confirmed with "go". A
//     connection that closes, or sends anything else, or sends nothing within
//     kConfirmLimitMs of the "ok", withdraws it: nothing is opened. The limit is longer
//     than any client's, and bytes that arrived before it ran out are read first, so a
//     confirmation that was sent is never missed by a server that was held up meanwhile.
// A request left in the socket by a client that gave up while the server did not answer
// (the server was stopped or busy) is therefore never acted on later. A connection that
// sends nothing (a plain check for a running instance) is simply closed.
#include <QByteArray>
#include <QHash>
#include <QLocalServer>
#include <QObject>
#include <QStringList>

class QLocalSocket;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr quint32 kMaxHandOverBytes = 1u << 20;
    // How long the server waits for the client's "go" after its "ok" (longer than the
    // client's own limit, 10 s in main).
    static constexpr int kConfirmLimitMs = 30000;

    explicit SingleInstance(const QString& name, QObject* parent = nullptr);

    // True when another instance answers on the name within `timeoutMs`.
    bool hasPrevious(int timeoutMs = 30000);
    // Listens on the name (access for the current user only). A leftover socket of a
    // crashed instance is removed only after a connection to it was refused, so a running
    // but slow instance never loses its name. Returns whether listening succeeded.
    bool listen();
    QString errorString() const;

    // Hands `args` (with the folder relative paths in them are taken from) to the
    // instance listening on the name: sends them, waits for its "ok" and confirms, all
    // within `timeoutMs`. False, with the reason in `why`, when no instance took them; the
    // running instance then acts on nothing of this request.
    bool handOver(const QString& workingFolder, const QStringList& args, QString* why, int timeoutMs = 10000,
                  const QList<int>& undecodable = {});

Q_SIGNALS:
    void newInstanceCreated();
    // A later start handed over its command line (GUI thread of the listening instance).
    // `undecodable`: indices of arguments whose bytes were no UTF-8 text (see the message).
    void commandLineHandedOver(const QString& workingFolder, const QStringList& args, const QList<int>& undecodable);

private Q_SLOTS:
    void onNewConnection();

private:
    void readFrom(QLocalSocket* socket);
    // The "go" (or not) of a connection whose message was answered with "ok".
    void readConfirmation(QLocalSocket* socket);
    void withdraw(QLocalSocket* socket, const char* why);

    struct Answered {  // a message answered with "ok", waiting for the client's "go"
        QString workingFolder;
        QStringList args;
        QList<int> undecodable;
        QByteArray confirmation;  // bytes of the "go" received so far
    };

    QLocalServer server;
    QString name;
    bool nameTaken_ = false;
    QHash<QLocalSocket*, QByteArray> pending_;  // bytes received so far, per connection
    QHash<QLocalSocket*, Answered> answered_;   // answered, not yet confirmed
};
