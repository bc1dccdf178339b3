/*
 * Joins a fixed prefix, the caller's name and a suffix chosen by the mode set at construction.
 */
#include "qelimagecls.h"

namespace {
QELImageCls* gQELImage = nullptr;
}

QELImageCls* getQELImage() {
    // Takes the default mode 0, so QML gets the normal images from this instance.
    if (!gQELImage) gQELImage = new QELImageCls;
    return gQELImage;
}

QELImageCls::QELImageCls(int displayMode, QObject* parent) : QObject(parent), m_displayMode(displayMode) {}

QString QELImageCls::img(const QString& fileName) const {
    if (m_displayMode == 0) return "image://" + fileName + ".png";
    if (m_displayMode == 1) return "image://" + fileName + "_4k.png";
    return QString();
}

QString QELImageCls::qrcimg(const QString& fileName) const {
    if (m_displayMode == 1) return "qrc:/images/" + fileName + "_4k.png";
    return "qrc:/images/" + fileName + ".png";
}
