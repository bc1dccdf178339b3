/*
 * Converts the stroke objects from QML into FreeMaskStroke values, has them painted into an image
 * of the view's size and saves it, returning the result of the save.
 */
#include "maskpainter.h"

#include <QVariantMap>

#include <easylogging++.h>

#include <vector>

#include "core/image/freemaskimage.h"

bool MaskPainter::save(const QVariantList& strokes, int width, int height, const QString& path) {
    if (width <= 0 || height <= 0) {
        LOG(ERROR) << "MaskPainter: view size " << width << " x " << height << "; no mask written";
        return false;
    }
    std::vector<FreeMaskStroke> list;
    for (const QVariant& v : strokes) {
        const QVariantMap m = v.toMap();
        FreeMaskStroke s;
        const QVariantList pts = m.value("points").toList();
        // Two numbers make one point, so [10, 20, 30] yields (10, 20) and the unpaired 30 is
        // ignored.
        for (int i = 0; i + 1 < pts.size(); i += 2) s.points.emplace_back(pts[i].toDouble(), pts[i + 1].toDouble());
        s.width = m.value("width", 0.0).toDouble();
        s.closed = m.value("closed", false).toBool();
        list.push_back(std::move(s));
    }
    const bool ok = saveFreeMask(paintFreeMask(list, QSize(width, height)), path);
    if (ok) LOG(INFO) << "MaskPainter: " << list.size() << " strokes written to " << path.toStdString();
    return ok;
}
