// Writes the generated images of the analysis views into <output folder>:
//   images/colorBar.png                  the contour-line colour bar: 20 × 864, the colour
//                                        ramp of colorbarDatas.png (column 0, 256 rows)
//                                        stretched to 864 rows, row 0 = ramp row 0
//   images/dataMeasure/<gender>/*.png    plain line drawings of the analysis options
//                                        (front face outline with the option's lines), for
//                                        both genders "男" and "女"
//   images/waterMark.png                 the watermark pattern: 4096 × 2160, black, a
//                                        white dashed diamond lattice of 583 × 540 cells
//                                        (one diamond per cell, corners at the cell's edge
//                                        midpoints) and white lines along the top and left
//   images/waterMarkLogo.png             the watermark logos: 144 × 144 with alpha, a
//   images/waterMarkEduLogo.png          ring with the edition's mark
//   images/wuguan/<male|female>/nonekeypoint_<face|rightEye|leftEye|nose|mouth>.png
//                                        the key-point pictures: 240 × 240, white, grey
//                                        line drawings through the marker positions of the
//                                        landmarks each picture shows
//   images/wuguan/nonekeypoint_face.png  the plane-mode face: the female face with lines
//                                        through the eight plane-mode points
//   images/chest/chest-1.jpg, chest-2.jpg  240 × 240 torso outlines through the chest marks
//   images/agencyLogo.png                240 × 80, the program's agency logo
// Usage: make_analysis_images <colorbarDatas.png> <output folder>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "core/image/keypointpictures.h"

namespace {

bool writeColourBar(const QString& rampPath, const QString& out) {
    const QImage ramp = QImage(rampPath).convertToFormat(QImage::Format_RGB32);
    if (ramp.isNull() || ramp.height() < 2) {
        std::fprintf(stderr, "make_analysis_images: cannot read %s\n", qPrintable(rampPath));
        return false;
    }
    QImage bar(20, 864, QImage::Format_RGB32);
    for (int row = 0; row < bar.height(); ++row) {
        // Linear stretch: row centres of the bar onto the ramp's rows.
        const double t = (row + 0.5) / bar.height() * ramp.height() - 0.5;
        const int r0 = qBound(0, int(std::floor(t)), ramp.height() - 1), r1 = qMin(r0 + 1, ramp.height() - 1);
        const double w = qBound(0.0, t - r0, 1.0);
        const QColor a = ramp.pixelColor(0, r0), b = ramp.pixelColor(0, r1);
        const QColor c(int(std::lround(a.red() * (1 - w) + b.red() * w)), int(std::lround(a.green() * (1 - w) + b.green() * w)),
                       int(std::lround(a.blue() * (1 - w) + b.blue() * w)));
        for (int x = 0; x < bar.width(); ++x) bar.setPixelColor(x, row, c);
    }
    return bar.save(out, "PNG");
}

using Drawing = std::function<void(QPainter&)>;

// A 200 × 240 picture: a face outline with eyes, brows, nose and mouth in grey and the
// option's own lines in the accent colour.
QImage picture(bool male, const Drawing& accent, bool profile = false) {
    QImage image(200, 240, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(200, 200, 200), 3));
    if (profile) {
        QPainterPath face;
        face.moveTo(120, 20);
        face.cubicTo(60, 20, 60, 80, 70, 100);
        face.lineTo(50, 130);
        face.lineTo(72, 140);
        face.cubicTo(60, 160, 70, 180, 80, 200);
        face.cubicTo(90, 220, 120, 225, 140, 220);
        p.drawPath(face);
    } else {
        p.drawEllipse(QRectF(40, 20, 120, male ? 190 : 180));
        p.drawLine(70, 95, 90, 95);
        p.drawLine(110, 95, 130, 95);
        p.drawArc(QRectF(65, 75, 30, 14), 30 * 16, 120 * 16);
        p.drawArc(QRectF(105, 75, 30, 14), 30 * 16, 120 * 16);
        p.drawLine(100, 100, 94, 140);
        p.drawLine(94, 140, 106, 140);
        p.drawArc(QRectF(80, 160, 40, 16), 200 * 16, 140 * 16);
    }
    p.setPen(QPen(QColor(40, 160, 255), 3));
    accent(p);
    p.end();
    return image;
}

QImage waterMarkPattern() {
    const int width = 4096, height = 2160, cellW = 583, cellH = 540;
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(0, 0, 0, 255));
    QPainter p(&image);
    QPen pen(QColor(255, 255, 255), 2);
    pen.setDashPattern({10, 6});
    p.setPen(pen);
    for (int j = 0; j * cellH < height; ++j)
        for (int i = 0; i * cellW < width; ++i) {
            const double x = i * cellW, y = j * cellH;
            const QPointF top(x + cellW / 2.0, y), right(x + cellW, y + cellH / 2.0), bottom(x + cellW / 2.0, y + cellH),
                left(x, y + cellH / 2.0);
            p.drawPolygon(QPolygonF({top, right, bottom, left}));
        }
    p.end();
    // Solid one-pixel edges along the top row and the left column.
    for (int x = 0; x < width; ++x) image.setPixelColor(x, 0, QColor(255, 255, 255));
    for (int y = 0; y < height; ++y) image.setPixelColor(0, y, QColor(255, 255, 255));
    return image;
}

// A ring with a mark inside: a cross for the standard logo, a book (two pages) for the
// education edition. Shapes only: no fonts are needed.
QImage waterMarkLogo(bool education, const QColor& colour) {
    QImage image(144, 144, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 8));
    p.drawEllipse(QRectF(8, 8, 128, 128));
    if (education) {
        p.drawLine(QPointF(72, 52), QPointF(72, 100));
        p.drawLine(QPointF(72, 52), QPointF(40, 44));
        p.drawLine(QPointF(72, 52), QPointF(104, 44));
        p.drawLine(QPointF(40, 44), QPointF(40, 92));
        p.drawLine(QPointF(104, 44), QPointF(104, 92));
        p.drawLine(QPointF(40, 92), QPointF(72, 100));
        p.drawLine(QPointF(104, 92), QPointF(72, 100));
    } else {
        p.drawLine(QPointF(46, 46), QPointF(98, 98));
        p.drawLine(QPointF(98, 46), QPointF(46, 98));
    }
    p.end();
    return image;
}

// ---------------------------------------------------------------- key-point pictures

const QColor kLine(150, 150, 150);

QImage whiteSquare() {
    QImage image(240, 240, QImage::Format_ARGB32);
    image.fill(Qt::white);
    return image;
}

// Lines through the positions of landmark runs [first, last] (closed: back to the first).
void drawRun(QPainter& p, const std::array<QPoint, keypointpictures::kLandmarkCount>& at, int first, int last,
             bool closed) {
    QPolygon line;
    for (int k = first; k <= last; ++k) line << at[static_cast<size_t>(k)];
    if (closed) line << at[static_cast<size_t>(first)];
    p.drawPolyline(line);
}

QImage featureDrawing(int index, bool male) {
    const auto& at = keypointpictures::landmarkPositions(male);
    QImage image = whiteSquare();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kLine, 2));
    switch (index) {
    case 0:  // jaw line, and the head's top through the forehead point
        drawRun(p, at, 0, 16, false);
        p.drawPolyline(QPolygon() << at[0] << at[68] << at[16]);
        break;
    case 1:  // right brow and eye
        drawRun(p, at, 17, 21, false);
        drawRun(p, at, 36, 41, true);
        break;
    case 2:  // left brow and eye
        drawRun(p, at, 22, 26, false);
        drawRun(p, at, 42, 47, true);
        break;
    case 3:  // bridge, tip and nostrils
        drawRun(p, at, 27, 30, false);
        drawRun(p, at, 31, 35, false);
        p.drawLine(at[30], at[69]);
        p.drawLine(at[69], at[33]);
        break;
    case 4:  // outer and inner lips
        drawRun(p, at, 48, 59, true);
        drawRun(p, at, 60, 67, true);
        break;
    default: break;
    }
    p.end();
    return image;
}

QImage planeModeDrawing() {
    QImage image = featureDrawing(0, false);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kLine, 1, Qt::DashLine));
    const auto& at = keypointpictures::planeModePositions();
    QPolygon line;
    for (const QPoint& q : at) line << q;
    p.drawPolyline(line);
    p.end();
    return image;
}

QImage chestDrawing(bool withCentre) {
    QImage image = whiteSquare().convertToFormat(QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kLine, 2));
    const auto& at = keypointpictures::chestMarkPositions();
    // Shoulders and sides, the two breasts round marks 1..4, the sternal notch at mark 0.
    p.drawPolyline(QPolygon() << QPoint(20, 40) << QPoint(80, 40) << at[0] << QPoint(144, 40) << QPoint(220, 40));
    p.drawLine(40, 40, 45, 230);
    p.drawLine(200, 40, 195, 230);
    p.drawArc(QRect(at[1].x() - 15, at[1].y() - 20, 40, at[3].y() - at[1].y() + 30), 180 * 16, 180 * 16);
    p.drawArc(QRect(at[2].x() - 25, at[2].y() - 20, 40, at[4].y() - at[2].y() + 30), 180 * 16, 180 * 16);
    p.drawLine(at[1], at[3]);
    p.drawLine(at[2], at[4]);
    if (withCentre) p.drawLine(at[0], QPoint(at[0].x(), 220));
    p.end();
    return image;
}

QImage agencyLogo() {
    QImage image(240, 80, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 124, 195), 4));
    p.drawEllipse(QRectF(12, 12, 56, 56));
    p.drawLine(40, 20, 40, 60);
    p.drawLine(20, 40, 60, 40);
    p.setPen(QPen(QColor(120, 120, 120), 6));
    p.drawLine(84, 30, 228, 30);
    p.drawLine(84, 52, 190, 52);
    p.end();
    return image;
}

// The check box of the analysis item buttons: a 24 x 24 rounded square outline, with a
// tick when on.
QImage checkBox(bool on) {
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(235, 240, 245), 2));
    p.setBrush(on ? QColor(40, 140, 230) : Qt::transparent);
    p.drawRoundedRect(QRectF(2, 2, 20, 20), 3, 3);
    if (on) p.drawPolyline(QPolygonF({QPointF(6, 12), QPointF(10, 17), QPointF(18, 7)}));
    return image;
}

bool writeKeyPointPictures(const QString& out) {
    std::vector<std::pair<QString, QImage>> files;
    for (bool male : {true, false}) {
        const QString dir = out + "/images/wuguan/" + (male ? "male" : "female");
        QDir().mkpath(dir);
        for (int i = 0; i < keypointpictures::kFeaturePictureCount; ++i)
            files.emplace_back(dir + keypointpictures::featurePicture(i)->file, featureDrawing(i, male));
    }
    QDir().mkpath(out + "/images/chest");
    files.emplace_back(out + "/images/wuguan/nonekeypoint_face.png", planeModeDrawing());
    files.emplace_back(out + "/images/chest/chest-1.jpg", chestDrawing(false));
    files.emplace_back(out + "/images/chest/chest-2.jpg", chestDrawing(true));
    files.emplace_back(out + "/images/agencyLogo.png", agencyLogo());
    for (const auto& f : files)
        if (!f.second.save(f.first)) {
            std::fprintf(stderr, "make_analysis_images: cannot write %s\n", qPrintable(f.first));
            return false;
        }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_analysis_images <colorbarDatas.png> <output folder>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(out + "/images");
    if (!writeColourBar(QString::fromLocal8Bit(argv[1]), out + "/images/colorBar.png")) return 1;
    const std::vector<std::pair<const char*, Drawing>> options = {
        {"front.png", [](QPainter&) {}},
        {"santing.png", [](QPainter& p) { for (int y : {40, 80, 145, 205}) p.drawLine(20, y, 180, y); }},
        {"wuyan.png", [](QPainter& p) { for (int x : {40, 70, 90, 110, 130, 160}) p.drawLine(x, 60, x, 130); }},
        {"yanjing.png", [](QPainter& p) { p.drawLine(70, 105, 90, 105); p.drawLine(110, 105, 130, 105); }},
        {"meimao.png", [](QPainter& p) { p.drawLine(62, 70, 98, 70); p.drawLine(102, 70, 138, 70); }},
        {"bizi.png", [](QPainter& p) { p.drawLine(88, 150, 112, 150); p.drawLine(100, 95, 100, 145); }},
        {"zuiba.png", [](QPainter& p) { p.drawLine(78, 168, 122, 168); }},
        {"jiaodu.png", [](QPainter& p) { p.drawLine(60, 60, 100, 140); p.drawLine(100, 140, 140, 60); }},
        {"shendu.png", [](QPainter& p) { p.drawEllipse(QRectF(75, 100, 50, 50)); }},
        {"dengaoxian.png", [](QPainter& p) { for (int r : {10, 25, 40}) p.drawEllipse(QPointF(100, 130), r, r * 1.2); }},
        {"bijidi.png", [](QPainter& p) { p.drawLine(60, 130, 140, 130); }},
        {"shenmeipingmian.png", [](QPainter& p) { p.drawLine(40, 140, 150, 215); }},
    };
    for (const char* gender : {"男", "女"}) {
        const QString dir = out + "/images/dataMeasure/" + QString::fromUtf8(gender);
        QDir().mkpath(dir);
        const bool male = QString::fromUtf8(gender) == QStringLiteral("男");
        for (const auto& o : options) {
            const bool profile = QString(o.first) == "shenmeipingmian.png" || QString(o.first) == "bijidi.png";
            if (!picture(male, o.second, profile).save(dir + "/" + o.first, "PNG")) {
                std::fprintf(stderr, "make_analysis_images: cannot write %s\n", qPrintable(dir + "/" + o.first));
                return 1;
            }
        }
    }
    const std::vector<std::pair<QString, QImage>> marks = {
        {out + "/images/waterMark.png", waterMarkPattern()},
        {out + "/images/waterMarkLogo.png", waterMarkLogo(false, QColor(255, 255, 255))},
        {out + "/images/waterMarkEduLogo.png", waterMarkLogo(true, QColor(255, 220, 120))},
        {out + "/images/icons/rectCheckBoxOn.png", checkBox(true)},
        {out + "/images/icons/rectCheckBoxOff.png", checkBox(false)},
    };
    QDir().mkpath(out + "/images/icons");
    for (const auto& m : marks)
        if (!m.second.save(m.first, "PNG")) {
            std::fprintf(stderr, "make_analysis_images: cannot write %s\n", qPrintable(m.first));
            return 1;
        }
    if (!writeKeyPointPictures(out)) return 1;
    return 0;
}
