/*
 * Keeps pictures by id behind one mutex and hands them out scaled to the requested size with their
 * proportions kept.
 */
#include "image_process/keypointsimageprovider.h"

#include <QMutexLocker>

KeyPointsImageProvider::KeyPointsImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

void KeyPointsImageProvider::setImage(const QString& id, const QImage& image) {
    QMutexLocker lock(&mutex_);
    images_.insert(id, image);
}

QImage KeyPointsImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    QImage image;
    {
        QMutexLocker lock(&mutex_);
        // The implicitly shared copy lets the slow scaling run outside the lock. An unknown id
        // gives a null image, replaced below by one transparent pixel.
        image = images_.value(id);
    }
    if (image.isNull()) {
        image = QImage(1, 1, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
    }
    if (requestedSize.isValid() && !requestedSize.isEmpty())
        image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (size) *size = image.size();
    return image;
}
