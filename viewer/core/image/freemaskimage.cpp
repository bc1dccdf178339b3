/*
 * Paints brush strokes into a black RGB picture and writes such pictures as BMP files. The sign of
 * a stroke's width chooses the channel, red for zero or more and green below zero, and its
 * magnitude is the pen width.
 */
#include "freemaskimage.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

#include <easylogging++.h>

#include <cmath>

QImage paintFreeMask(const std::vector<FreeMaskStroke>& strokes, const QSize& size) {
    if (size.isEmpty()) return QImage();
    QImage mask(size, QImage::Format_RGB888);
    mask.fill(QColor(0, 0, 0));
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Red and green strokes add up channel by channel (an adding and a cutting stroke over
    // one pixel keep both).
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    for (const FreeMaskStroke& s : strokes) {
        if (s.points.empty()) continue;
        const QColor colour = s.width < 0.0 ? QColor(0, 255, 0) : QColor(255, 0, 0);
        const double width = std::abs(s.width);
        const QPolygonF line(QVector<QPointF>(s.points.begin(), s.points.end()));
        // Fill and outline overlap along the border; the Plus mode clamps 255 + 255 to 255, so
        // painting twice changes nothing.
        if (s.closed && s.points.size() >= 3) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawPolygon(line, Qt::OddEvenFill);
        }
        // Qt draws a pen of width 0 as a one-pixel line, so a zero width has to skip the outline.
        if (width > 0.0) {
            QPen pen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            // A polyline of one point has no segment to draw; drawPoint with the round cap gives a
            // dot of the brush's width.
            if (s.points.size() == 1)
                painter.drawPoint(s.points.front());
            else if (s.closed)
                painter.drawPolygon(line);
            else
                painter.drawPolyline(line);
        }
    }
    painter.end();
    return mask;
}

bool saveFreeMask(const QImage& mask, const QString& path) {
    if (mask.isNull()) {
        LOG(ERROR) << "saveFreeMask: no mask image to write to " << path.toStdString();
        return false;
    }
    const QImage rgb = mask.format() == QImage::Format_RGB888 ? mask : mask.convertToFormat(QImage::Format_RGB888);
    if (!rgb.save(path, "BMP")) {
        LOG(ERROR) << "saveFreeMask: cannot write the mask image " << path.toStdString();
        return false;
    }
    return true;
}
