#pragma once
// The validator of a QML field that takes a number (QML type NumberFieldValidator of module
// "UIBackend"): `field` names the field's range (core/system/typednumber.h). A text the
// facade would take is Acceptable; any other text is Intermediate, never Invalid, so the
// field keeps what the person typed (its acceptableInput is false, the view marks it) and
// the facade's refusal can say why (reasonFor).
#include <QString>
#include <QValidator>

class NumberFieldValidator : public QValidator {
    Q_OBJECT
    Q_PROPERTY(QString field READ field WRITE setField NOTIFY fieldChanged)
public:
    explicit NumberFieldValidator(QObject* parent = nullptr);

    QString field() const { return field_; }
    void setField(const QString& field);

    State validate(QString& input, int& pos) const override;
    // Why `text` is refused, in the user's language; empty when it is taken.
    Q_INVOKABLE QString reasonFor(const QString& text) const;

signals:
    void fieldChanged();

private:
    QString field_;
};
