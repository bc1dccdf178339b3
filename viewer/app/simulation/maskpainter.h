#pragma once
// QML type "MaskPainter" (module "UIBackend" 1.0): writes the region painted on the mask
// canvas (resources/MaskCanvas.qml) as a mask image file (core/image/freemaskimage.h).
#include <QObject>
#include <QString>
#include <QVariantList>

class MaskPainter : public QObject {
    Q_OBJECT
public:
    explicit MaskPainter(QObject* parent = nullptr) : QObject(parent) {}

    // strokes: a list of objects {points: [x0, y0, x1, y1, ...], width, closed} in device
    // pixels of the view (x right, y down); width × height: the view in device pixels.
    // Relative paths are taken from the working folder. False (logged) for an empty size
    // or a file that cannot be written.
    Q_INVOKABLE bool save(const QVariantList& strokes, int width, int height, const QString& path);
};
