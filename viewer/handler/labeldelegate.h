#pragma once
// Signal-only object through which program code creates, moves and removes screen labels
// and shows alert messages in QML.
#include <QObject>

class labelDelegate : public QObject {
    Q_OBJECT
public:
    explicit labelDelegate(QObject* parent = nullptr) : QObject(parent) {}
};

// The program-wide instance (never freed).
labelDelegate* getLabelDelegate();
