#pragma once
// Keeps a second copy of the program from running: the first instance listens on a local
// server name; a later one connects to it and ends itself.
#include <QLocalServer>
#include <QObject>

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);

    // True when another instance answers on the name within `timeoutMs`.
    bool hasPrevious(int timeoutMs = 30000);
    // Listens on the name (access for the current user only). A leftover socket of a
    // crashed instance is removed only after a connection to it was refused, so a running
    // but slow instance never loses its name. Returns whether listening succeeded.
    bool listen();
    QString errorString() const;

Q_SIGNALS:
    void newInstanceCreated();

private Q_SLOTS:
    void onNewConnection();

private:
    QLocalServer server;
    QString name;
    bool nameTaken_ = false;
};
