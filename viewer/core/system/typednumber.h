#pragma once
// A number the user typed into a field (a thickness, height, radius, volume, count): the
// text must be one finite decimal number (blanks around it allowed, no unit, no "inf" or
// "nan") inside the field's range: the values the thing can be made with (a usual range,
// where a field has one, is only advice: the facade logs a value outside it and uses it).
// Facades check the text with readTypedNumber before they write anything; the field's
// validator in QML (NumberFieldValidator, the same range) marks the same texts as not
// acceptable while they are typed.
#include <QString>

#include <limits>
#include <string>

struct TypedNumberRange {
    double min = 0.0;           // smallest value taken (inclusive, or exclusive with minExclusive)
    double max = 0.0;           // largest value taken (inclusive)
    bool minExclusive = false;  // min itself is refused: the value must lie above it
};

// The largest value a field read into a float can hold: the fields without an upper bound
// take every finite number up to this.
inline constexpr double kTypedNumberNoUpperBound = double(std::numeric_limits<float>::max());

struct TypedNumber {
    bool ok = false;
    double value = 0.0;     // the number when ok
    QString reason;         // when refused: why, in the user's language
    std::string logReason;  // when refused: why, for the log (English)
};

// Reads `text` as a number of `range`. Refused (ok false, reason set): empty text, text that
// is not exactly one number, a number that is not finite or outside the range. The reason
// names the range ("a number from 1 to 10", or "a number above 0" for a range without an
// upper bound).
TypedNumber readTypedNumber(const QString& text, const TypedNumberRange& range);
// The same check for a number QML has already read from a field (NaN and infinities refused).
TypedNumber checkTypedNumber(double value, const TypedNumberRange& range);

// True when `value` lies inside `range` (the usual range of a field: a value outside it is
// logged, not refused).
bool typedNumberInRange(double value, const TypedNumberRange& range);

// The shortest text of `value` for messages ("10", "0.5").
QString typedNumberText(double value);

// The number fields of the program and their ranges; QML's NumberFieldValidator names them.
namespace numberfields {
// 壁厚(mm) of the export panel: the wall of the 3D-print shell and the slab of the sagittal
// section print (mm). Any thickness above 0 makes a shell or a slab; 1 to 10 mm is the usual
// range (kPrintThicknessUsual), outside it "input value maybe invalid" is logged and the value
// used.
inline constexpr TypedNumberRange kPrintThickness{0.0, kTypedNumberNoUpperBound, true};
inline constexpr TypedNumberRange kPrintThicknessUsual{1.0, 10.0};
// 注射量(ml) of the injection panel (ml; negative takes volume away).
inline constexpr TypedNumberRange kInjectVolume{-100.0, 100.0};
// The stiffness and landmark weights (alpha, gamma) of the skull view's NICP step: any
// weight above 0.
inline constexpr TypedNumberRange kNicpWeight{0.0, kTypedNumberNoUpperBound, true};
}  // namespace numberfields

// The range of the field named `name` ("printThickness", "injectVolume", "nicpWeight");
// null for another name.
const TypedNumberRange* numberFieldRange(const QString& name);
