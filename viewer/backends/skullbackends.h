#pragma once
// Skull and jaw alignment.
#include <QObject>

class SkullBackends : public QObject {
    Q_OBJECT
public:
    explicit SkullBackends(QObject* parent = nullptr) : QObject(parent) {}
};

// The program-wide instance (never freed).
SkullBackends* getSkullBackends();
