#pragma once
// Chest landmarks, deformation presets, prostheses, contour and depth analysis.
#include <QObject>

class ChestCommonBackends : public QObject {
    Q_OBJECT
public:
    explicit ChestCommonBackends(QObject* parent = nullptr) : QObject(parent) {}
};

// The program-wide instance (never freed).
ChestCommonBackends* getChestCommon();
