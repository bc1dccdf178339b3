#pragma once
// A number the user typed into a field (a thickness, height, radius, volume, count): the
// text must be one finite decimal number (blanks around it allowed, no unit, no "inf" or
// "nan") inside the field's range. Facades check the text with readTypedNumber before they
// write anything; the field's validator in QML (NumberFieldValidator, the same range) marks
// the same texts as not acceptable while they are typed.
#include <QString>

#include <string>

struct TypedNumberRange {
    double min = 0.0;  // smallest value taken (inclusive)
    double max = 0.0;  // largest value taken (inclusive)
};

struct TypedNumber {
    bool ok = false;
    double value = 0.0;     // the number when ok
    QString reason;         // when refused: why, in the user's language
    std::string logReason;  // when refused: why, for the log (English)
};

// Reads `text` as a number of `range`. Refused (ok false, reason set): empty text, text that
// is not exactly one number, a number that is not finite or outside the range.
TypedNumber readTypedNumber(const QString& text, const TypedNumberRange& range);
// The same check for a number QML has already read from a field (NaN and infinities refused).
TypedNumber checkTypedNumber(double value, const TypedNumberRange& range);

// The shortest text of `value` for messages ("10", "0.5").
QString typedNumberText(double value);

// The number fields of the program and their ranges; QML's NumberFieldValidator names them.
namespace numberfields {
// 壁厚(mm) of the export panel: the wall of the 3D-print shell and the slab of the sagittal
// section print (mm).
inline constexpr TypedNumberRange kPrintThickness{1.0, 10.0};
// 注射量(ml) of the injection panel (ml; negative takes volume away).
inline constexpr TypedNumberRange kInjectVolume{-100.0, 100.0};
// The stiffness and landmark weights (alpha, gamma) of the skull view's NICP step.
inline constexpr TypedNumberRange kNicpWeight{0.001, 1000.0};
}  // namespace numberfields

// The range of the field named `name` ("printThickness", "injectVolume", "nicpWeight");
// null for another name.
const TypedNumberRange* numberFieldRange(const QString& name);
