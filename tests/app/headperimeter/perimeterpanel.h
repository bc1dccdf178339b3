#pragma once
// The head perimeter panel's buttons in the driven window (1920 x 1080): the tool list's
// buttons (x 96..320, 52 pixels apart) and the panel's buttons (panel from x 320, its view
// from y 100; buttons 200 x 34 from x 20, every 42 pixels from y 20).
#include <QPoint>

namespace perimeterpanel {

enum Row { kPlace = 0, kMeasure = 1, kExport = 2 };
inline QPoint button(int row) { return {440, 137 + 42 * row}; }

}  // namespace perimeterpanel
