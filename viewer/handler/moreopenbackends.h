#pragma once
// Several models shown at once.
#include <QObject>

class MoreOpenBackends : public QObject {
    Q_OBJECT
public:
    explicit MoreOpenBackends(QObject* parent = nullptr) : QObject(parent) {}
};

// The program-wide instance (never freed).
MoreOpenBackends* getMoreOpenBackends();
