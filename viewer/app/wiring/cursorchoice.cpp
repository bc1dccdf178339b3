/*
 * Turns cursor names into a CursorChoice, a plain description from which cursor() builds the
 * QCursor when asked. Names are compared exactly, and any name without a standard shape becomes a
 * picture path without a check that the picture exists.
 */
#include "cursorchoice.h"

#include <QPixmap>
#include <QStringList>

namespace {
CursorChoice standardCursor(Qt::CursorShape shape) {
    CursorChoice c;
    c.shape = shape;
    return c;
}

CursorChoice pictureCursor(const QString& name, int hotX, int hotY) {
    CursorChoice c;
    c.standard = false;
    c.resource = QStringLiteral(":/images/cur/") + name + QStringLiteral(".cur");
    c.hotX = hotX;
    c.hotY = hotY;
    return c;
}
}  // namespace

QCursor CursorChoice::cursor() const {
    if (standard) return QCursor(shape);
    return QCursor(QPixmap(resource), hotX, hotY);
}

// The item and window name sets differ: "default" is an arrow here but a picture in
// windowCursorFor, while "ArrowCursor" gives ":/images/cur/ArrowCursor.cur" here.
CursorChoice itemCursorFor(const QString& name, int hotX, int hotY) {
    if (name == QLatin1String("default")) return standardCursor(Qt::ArrowCursor);
    if (name == QString::fromUtf8("选点")) return standardCursor(Qt::PointingHandCursor);
    if (name == QString::fromUtf8("选点ing")) return standardCursor(Qt::ClosedHandCursor);
    if (name == QLatin1String("WaitCursor")) return standardCursor(Qt::WaitCursor);
    if (name == QLatin1String("SizeVerCursor")) return standardCursor(Qt::SizeVerCursor);
    if (name == QLatin1String("BlankCursor")) return standardCursor(Qt::BlankCursor);
    return pictureCursor(name, hotX, hotY);
}

CursorChoice windowCursorFor(const QString& name, int hotX, int hotY) {
    if (name == QLatin1String("ArrowCursor")) return standardCursor(Qt::ArrowCursor);
    if (name == QLatin1String("WaitCursor")) return standardCursor(Qt::WaitCursor);
    return pictureCursor(name, hotX, hotY);
}

const QStringList& cursorPictureNames() {
    // Split at single spaces, so the blank ending the first literal is needed: without it
    // "祛痘_pressed" and "祛斑" would join into one name.
    static const QStringList names = QString::fromUtf8(
        "圆形选 矩形选 线形选 截面距离 投影距离 直线距离 角度 文字标注 擦除 画笔 画笔_pressed 祛痘 祛痘_pressed "
        "祛斑 旋转 移动 缩放 injector_nor injector_push").split(QLatin1Char(' '));
    return names;
}
