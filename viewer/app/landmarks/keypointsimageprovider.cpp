/*
 * Keeps one picture behind a mutex, so that storing it and answering a request can happen on
 * different threads; the scaling works on a local copy after the lock is released.
 */
#include "keypointsimageprovider.h"

#include <QMutexLocker>

KeyPointsImageProvider::KeyPointsImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

void KeyPointsImageProvider::setImage(const QImage& image) {
    QMutexLocker lock(&mutex_);
    image_ = image;
}

QImage KeyPointsImageProvider::image() const {
    QMutexLocker lock(&mutex_);
    return image_;
}

QImage KeyPointsImageProvider::requestImage(const QString&, QSize* size, const QSize& requestedSize) {
    QImage image = this->image();
    if (image.isNull()) {
        image = QImage(1, 1, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
    }
    // A 400 x 200 picture asked for at 100 x 100 comes back as 100 x 50.
    if (requestedSize.isValid() && !requestedSize.isEmpty())
        image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (size) *size = image.size();
    return image;
}
