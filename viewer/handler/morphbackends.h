#pragma once
// Measurements, free masks, morph and clip tools, mirror plane.
#include <QObject>

class morphBackends : public QObject {
    Q_OBJECT
public:
    explicit morphBackends(QObject* parent = nullptr) : QObject(parent) {}
};

// The program-wide instance (never freed).
morphBackends* getMorphBackends();
