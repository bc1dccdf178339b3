#pragma once
// Skin and texture analysis.
#include <QObject>

class SkinAnalysisBackendsCls : public QObject {
    Q_OBJECT
public:
    explicit SkinAnalysisBackendsCls(QObject* parent = nullptr) : QObject(parent) {}
};

// The program-wide instance (never freed).
SkinAnalysisBackendsCls* getSkinAnalysis();
