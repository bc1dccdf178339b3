#pragma once
// Resets the view state when a tool panel closes.
#include <QObject>

class LeftToolPlugInBackends : public QObject {
    Q_OBJECT
public:
    explicit LeftToolPlugInBackends(QObject* parent = nullptr) : QObject(parent) {}
};

// The program-wide instance (never freed).
LeftToolPlugInBackends* getLeftToolPlugIn();
