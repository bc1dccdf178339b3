#pragma once
// The undo stack exposed to QML.
#include <QObject>

class undoBackends : public QObject {
    Q_OBJECT
public:
    explicit undoBackends(QObject* parent = nullptr) : QObject(parent) {}
};

// The program-wide instance (never freed).
undoBackends* getUndoBackends();
