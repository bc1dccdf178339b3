/*
 * Works out the client-management program's path and variant argument and reads the doctor mark;
 * it starts nothing itself.
 */
#include "companionprogram.h"

#include <QDir>

#include "execontrol.h"
#include "filepathfun.h"

namespace CompanionProgram {

QString cmsArgumentFor(bool scanType, bool realTimeType) {
    // The scan variant wins when both flags are set.
    if (scanType) return QStringLiteral("ScanType");
    if (realTimeType) return QStringLiteral("RT");
    return QStringLiteral("XAV");
}

QString cmsProgramPathFor(const QString& installRoot, const QString& configured) {
    const QString value = configured.trimmed();
    // A relative value is passed over: tools/cms.exe with root /opt/x gives /opt/x/bin/cms.exe.
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
    return QDir::cleanPath(installRoot + QStringLiteral("/bin/") + QLatin1String(kCmsExeName));
}

QString cmsProgramPath() {
    const QString configured =
        ExeControl::readAppSettingValue(QString::fromLatin1(kCmsPathSetting), QString()).toString();
    return cmsProgramPathFor(getAppRootDirPath(), configured);
}

bool isDoctorDutyText(const QString& duty) { return duty == QLatin1String("1"); }

}  // namespace CompanionProgram
