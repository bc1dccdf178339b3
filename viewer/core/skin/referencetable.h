#pragma once
// The reference-value tables of the analysis panel: each measured value of the three courts,
// the five eyes or the seven facial angles beside its reference value, as a picture.
//
// Picture: 270 px wide, 40 px a row (title row, header row, one row per value and a clear
// row below them), ARGB32,
// pixels origin top-left. It starts fully transparent (red 74, green 76, blue 90, alpha 0);
// the header row (y 40..79) is filled with the title colour, the data rows starting at
// y 80, 160, 240 and 320 with the item colour; the title row and the rows between stay
// transparent. Texts are white, font "PingFang SC Medium" (its stand-in here): the title
// 20 px medium with its left edge at x 5 and centred on y 20; every cell text 16 px,
// centred on its cell's centre (x 45 label, 135 value, 225 reference; y 60 headers,
// 100 + 40 i row i). Captions only for "zh-CN", "zh-HK" and "en-US"; values and references
// for every language. Numbers with two decimals.
//
// GUI thread (or any thread while a QGuiApplication exists: fonts).
#include <QColor>
#include <QImage>
#include <QString>

#include <vector>

namespace referencetable {

// The table kinds by the argument of the display's setReferenceImage.
enum class Kind { ThreeCourts = 0, FiveEyes = 1, Angles = 6 };

struct Colours {
    QColor title;  // header row; invalid (unset): opaque black
    QColor item;   // shaded data rows; invalid (unset): opaque black
};

// Rows and height of a table: 3 rows and 240 px, 5 and 320 px, 7 and 400 px.
int rowCount(Kind kind);
int height(Kind kind);

// The table of `values` (court heights and eye widths in mm, angles in degrees, in the row
// order of the landmark overlay). Courts and eyes: the reference of every row is the mean
// of all values. Angles: fixed reference texts. A row beyond the values shows its label
// and (angles) its reference only; values beyond the rows are not drawn.
QImage draw(Kind kind, const std::vector<double>& values, const QString& language, const Colours& colours);

}  // namespace referencetable
