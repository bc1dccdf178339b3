#pragma once
// Serves the key-point display's current picture to QML ("image://wuguan/<id>" or
// "image://chest/<id>"). QML appends a new random number to the address each time the
// picture changes, so that the engine asks again: every id answers the current picture;
// before any picture was published the answer is a transparent 1 x 1 picture. The picture
// is set from the GUI thread and read by the QML engine's threads.
#include <QImage>
#include <QMutex>
#include <QQuickImageProvider>

class KeyPointsImageProvider : public QQuickImageProvider {
public:
    KeyPointsImageProvider();
    void setImage(const QImage& image);
    QImage image() const;
    // The current picture for any id, scaled (keeping its aspect) when a size is requested.
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    mutable QMutex mutex_;
    QImage image_;
};
