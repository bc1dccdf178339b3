#pragma once
// Treatment plan and description tags.
#include <QObject>

class BeautyPrescriptionBackens : public QObject {
    Q_OBJECT
public:
    explicit BeautyPrescriptionBackens(QObject* parent = nullptr) : QObject(parent) {}
};

// The program-wide instance (never freed).
BeautyPrescriptionBackens* getBeautyPrescription();
