/*
 * Turns field text into a checked number. readTypedNumber parses the text and hands the value to
 * checkTypedNumber, which asks typedNumberInRange and words the refusal twice, once for the user
 * and once for the log. Nothing is kept between calls.
 */
#include "typednumber.h"

#include <QLocale>

#include <cmath>

#include "languagessetting.h"

// Twelve significant digits hide binary rounding: 0.1 + 0.2 gives "0.3".
QString typedNumberText(double value) { return QString::number(value, 'g', 12); }

TypedNumber readTypedNumber(const QString& text, const TypedNumberRange& range) {
    const QString trimmed = text.trimmed();
    bool number = false;
    // The C locale: "." is the decimal point whatever the user's language; no group marks.
    const double value = trimmed.isEmpty() ? 0.0 : QLocale::c().toDouble(trimmed, &number);
    // Text that is no number goes on as NaN, which no range accepts, so both kinds of refusal get
    // their wording in one place.
    TypedNumber r = checkTypedNumber(number ? value : std::nan(""), range);
    if (!r.ok) r.logReason = "\"" + trimmed.toStdString() + "\" " + r.logReason;
    return r;
}

bool typedNumberInRange(double value, const TypedNumberRange& range) {
    if (!std::isfinite(value) || value > range.max) return false;
    return range.minExclusive ? value > range.min : value >= range.min;
}

TypedNumber checkTypedNumber(double value, const TypedNumberRange& range) {
    TypedNumber r;
    const QString low = typedNumberText(range.min), high = typedNumberText(range.max);
    const bool finite = std::isfinite(value);
    if (!typedNumberInRange(value, range)) {
        const bool open = range.max >= kTypedNumberNoUpperBound;
        // For kPrintThickness the user reads the same text for 0 and for 1e39; only the log tells
        // "is not above 0" from "is too large".
        if (open && range.minExclusive) {
            r.reason = userMessageText("请输入大于%1的数字").arg(low);
            r.logReason = !finite            ? std::string("is not a finite number")
                          : value > range.max ? std::string("is too large")
                                              : "is not above " + low.toStdString();
        } else {
            r.reason = userMessageText("请输入%1到%2之间的数字").arg(low, high);
            r.logReason = finite ? "is outside " + low.toStdString() + " .. " + high.toStdString()
                                 : std::string("is not a finite number");
        }
        return r;
    }
    r.ok = true;
    r.value = value;
    return r;
}

// The pointers lead to constants that live for the whole run, so callers may keep them.
const TypedNumberRange* numberFieldRange(const QString& name) {
    if (name == QLatin1String("printThickness")) return &numberfields::kPrintThickness;
    if (name == QLatin1String("injectVolume")) return &numberfields::kInjectVolume;
    if (name == QLatin1String("nicpWeight")) return &numberfields::kNicpWeight;
    return nullptr;
}
