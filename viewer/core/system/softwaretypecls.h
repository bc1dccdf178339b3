#pragma once
// The installation's product variant (QML singleton "SoftWareType"), read once when the
// object is made and constant for the run.
//
// Storage: the device value "softwareVariant" (RZN_700.ini), a text naming one variant:
//   "standard" (default; also any unknown text), "scan", "a2scan", "realtime",
//   "education", "transform", "oral".
// Each flag below is true when the variant is the one it names.
#include <QObject>
#include <QString>

#include "coresingletons.h"

class SoftWareTypeCls : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool RealTimeType READ realTimeType CONSTANT)
    Q_PROPERTY(bool ScanType READ scanType CONSTANT)
    Q_PROPERTY(bool a2ScanType READ a2ScanType CONSTANT)
    Q_PROPERTY(bool educationType READ educationType CONSTANT)
    Q_PROPERTY(bool TransformType READ transformType CONSTANT)
    Q_PROPERTY(bool OralType READ oralType CONSTANT)
    Q_PROPERTY(QString versionStr READ versionStr CONSTANT)

public:
    // Value name of the variant among the device values, and the program's version text.
    static constexpr const char* kVariantValueName = "softwareVariant";
    static constexpr const char* kVersion = "1.0.0";

    explicit SoftWareTypeCls(QObject* parent = nullptr);

    // The variant text as read at construction ("standard" when unset or unknown).
    QString variant() const { return m_variant; }
    bool realTimeType() const { return m_variant == QLatin1String("realtime"); }
    bool scanType() const { return m_variant == QLatin1String("scan"); }
    bool a2ScanType() const { return m_variant == QLatin1String("a2scan"); }
    bool educationType() const { return m_variant == QLatin1String("education"); }
    bool transformType() const { return m_variant == QLatin1String("transform"); }
    bool oralType() const { return m_variant == QLatin1String("oral"); }
    QString versionStr() const { return QString::fromLatin1(kVersion); }

    // The variant the device settings name now (reads the settings each call).
    static QString readVariant();

private:
    QString m_variant;
};
