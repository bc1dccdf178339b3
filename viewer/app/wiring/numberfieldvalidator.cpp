/*
 * Each check looks up the range named by the field and lets the typed-number reader judge the
 * text, so the state and the refusal reason always agree.
 */
#include "numberfieldvalidator.h"

#include <easylogging++.h>

#include "core/system/typednumber.h"

NumberFieldValidator::NumberFieldValidator(QObject* parent) : QValidator(parent) {}

void NumberFieldValidator::setField(const QString& field) {
    if (field == field_) return;
    // An unknown name is logged but still stored; reasonFor() then finds no range and takes every
    // text.
    if (!numberFieldRange(field)) LOG(ERROR) << "NumberFieldValidator: no number field \"" << field.toStdString() << "\"";
    field_ = field;
    emit fieldChanged();
    emit changed();
}

QValidator::State NumberFieldValidator::validate(QString& input, int&) const {
    return reasonFor(input).isEmpty() ? Acceptable : Intermediate;
}

QString NumberFieldValidator::reasonFor(const QString& text) const {
    const TypedNumberRange* range = numberFieldRange(field_);
    if (!range) return QString();
    const TypedNumber n = readTypedNumber(text, *range);
    return n.ok ? QString() : n.reason;
}
