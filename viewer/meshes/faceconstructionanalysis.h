#pragma once
// Facial proportions: shape, forehead, eyes, nose, mouth, chin, scores and suggestions.
#include <QObject>

class FaceConstructionAnalysis : public QObject {
    Q_OBJECT
public:
    explicit FaceConstructionAnalysis(QObject* parent = nullptr) : QObject(parent) {}
};

// The program-wide instance (never freed).
FaceConstructionAnalysis* getFaceConstructionAnalysis();
