#pragma once
// Brand-image URLs for QML (singleton "QelImg"): the normal or the 4K variant of an image
// served by an image provider or embedded under qrc:/images/.
#include <QObject>
#include <QString>

#include "render/scene/rendersingletons.h"

class QELImageCls : public QObject {
    Q_OBJECT
public:
    // displayMode 0: normal images (the start value); 1: the "_4k" variants.
    explicit QELImageCls(int displayMode = 0, QObject* parent = nullptr);

    // 0: "image://" + fileName + ".png"; 1: "image://" + fileName + "_4k.png"; other: "".
    Q_INVOKABLE QString img(const QString& fileName) const;
    // 1: "qrc:/images/" + fileName + "_4k.png"; other: "qrc:/images/" + fileName + ".png".
    Q_INVOKABLE QString qrcimg(const QString& fileName) const;

    int displayMode() const { return m_displayMode; }

private:
    int m_displayMode;
};

// The program's one instance (app/main/singletons.cpp); made on first use (GUI thread).
QELImageCls* getQELImage();
