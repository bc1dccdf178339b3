/*
 * Reads the variant text from the device settings and keeps it in one shared object, made on the
 * first request.
 */
#include "softwaretypecls.h"

#include <QStringList>

#include "execontrol.h"

namespace {
SoftWareTypeCls* gSoftWareType = nullptr;
}

SoftWareTypeCls* getSoftWareType() {
    if (!gSoftWareType) gSoftWareType = new SoftWareTypeCls;
    return gSoftWareType;
}

SoftWareTypeCls::SoftWareTypeCls(QObject* parent) : QObject(parent), m_variant(readVariant()) {}

QString SoftWareTypeCls::readVariant() {
    static const QStringList known = {"standard", "scan",      "a2scan", "realtime",
                                      "education", "transform", "oral"};
    // Blanks around the stored text are dropped before the lookup, but case counts: " scan " gives
    // "scan", "Scan" gives "standard".
    const QString v =
        ExeControl::readDeviceSettingValue(kVariantValueName, QStringLiteral("standard")).toString().trimmed();
    return known.contains(v) ? v : QStringLiteral("standard");
}
