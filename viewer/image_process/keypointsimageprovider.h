#pragma once
// Serves the key-point and reference pictures to QML ("image://wuguan/<id>" or
// "image://chest/<id>"). Pictures are set from the GUI thread and read by the QML engine.
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QQuickImageProvider>

class KeyPointsImageProvider : public QQuickImageProvider {
public:
    KeyPointsImageProvider();
    void setImage(const QString& id, const QImage& image);
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    QMutex mutex_;
    QHash<QString, QImage> images_;
};
