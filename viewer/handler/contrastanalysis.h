#pragma once
// Comparison of two scans: alignment, difference, split and cross views, report data.
#include <QObject>

class ContrastAnalysis : public QObject {
    Q_OBJECT
public:
    explicit ContrastAnalysis(QObject* parent = nullptr) : QObject(parent) {}

    int previewSlotCount = 5;  // extra models the preview list holds
};

// The program-wide instance (never freed).
ContrastAnalysis* getContrastAnalysis();
