#pragma once
// The mask image of a region painted over the 3D view: an 8-bit three-channel picture of
// the view's size in device pixels, rows as shown (row 0 the top row), red 255 inside the
// painted region and 0 elsewhere (green and blue 0). The clip passes read red above 0.1
// as inside.
//
// A painted region is a list of strokes in device pixels: a brush stroke covers the
// pixels within half its width of its polyline (round ends and joins); a closed stroke
// covers its outline's inside (even-odd rule) and its outline drawn with the brush.
// Painted without antialiasing, so every pixel is either inside or outside.
#include <QImage>
#include <QPointF>
#include <QSize>
#include <QString>

#include <vector>

struct FreeMaskStroke {
    std::vector<QPointF> points;  // device pixels, x right, y down from the view's top left
    double width = 40.0;          // brush width, device pixels (0: a closed outline only;
                                  // negative: a cutting stroke of brush width |width|)
    bool closed = false;          // fill the outline
};

// The mask of `strokes` at `size` (Format_RGB888). An empty size gives a null image.
QImage paintFreeMask(const std::vector<FreeMaskStroke>& strokes, const QSize& size);

// Writes the mask as a 24-bit BMP (any format is converted first). False (logged) when
// the image is null or the file cannot be written.
bool saveFreeMask(const QImage& mask, const QString& path);
