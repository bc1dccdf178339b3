#pragma once
// Key-point and reference pictures with the QR code picture.
#include <QObject>

class KeyPointsImageProvider;

class CFaceKeyPointsDisplay : public QObject {
    Q_OBJECT
public:
    explicit CFaceKeyPointsDisplay(QObject* parent = nullptr);

    // The image provider start-up adds to the QML engine ("chest" or "wuguan"). The engine
    // owns it from then on; this object keeps using it for its pictures.
    KeyPointsImageProvider* imageProvider() const { return provider_; }

private:
    KeyPointsImageProvider* provider_;
};

// The program-wide instance (never freed).
CFaceKeyPointsDisplay* getFaceKeyPointsDisplay();
