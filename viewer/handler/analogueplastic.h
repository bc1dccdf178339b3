#pragma once
// Face-part reshaping, injections, make-up and before/after view.
#include <QObject>

class AnaloguePlastic : public QObject {
    Q_OBJECT
public:
    explicit AnaloguePlastic(QObject* parent = nullptr) : QObject(parent) {}
};

// The program-wide instance (never freed).
AnaloguePlastic* getAnaloguePlastic();
