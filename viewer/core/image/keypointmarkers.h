#pragma once
// Key-point markers on a picture: filled circles of radius 3 px (8-connected outline, no
// sub-pixel shift), opaque blue (0, 124, 195) for a key point, pink (239, 155, 160) for the
// selected one. Positions are pixels, origin at the top-left corner; a marker partly or
// wholly outside the picture is clipped.
#include <QColor>
#include <QImage>
#include <QPoint>

#include <vector>

struct KeyPointMarker {
    QPoint at;
    bool selected = false;  // pink instead of blue
};

constexpr int kKeyPointMarkerRadius = 3;
QColor keyPointMarkerColour(bool selected);

// A 32-bit ARGB copy of `picture` with the markers drawn in order (later ones on top). A
// null picture stays null.
QImage drawKeyPointMarkers(const QImage& picture, const std::vector<KeyPointMarker>& markers);
