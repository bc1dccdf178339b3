#pragma once
// The client-management program of the installation ("cms.exe") and the facts about the
// signed-in user that go with handing the desk back to it.
//
// The program is always started by an absolute path with an argument list (QProcess, no
// shell, no PATH search): the application value "cmsProgramPath" when it holds an absolute
// path, else the installation root + "/bin/cms.exe".
#include <QString>
#include <QStringList>

namespace CompanionProgram {

inline constexpr const char* kCmsExeName = "cms.exe";
inline constexpr const char* kCmsPathSetting = "cmsProgramPath";

// The argument that tells the client-management program the product variant:
// "ScanType" for the scan variant, "RT" for the real-time variant, "XAV" otherwise.
QString cmsArgumentFor(bool scanType, bool realTimeType);

// The program's path: `configured` when it is an absolute path, else installRoot +
// "/bin/cms.exe". Never a bare name.
QString cmsProgramPathFor(const QString& installRoot, const QString& configured);
// The same for this installation (getAppRootDirPath and the application value).
QString cmsProgramPath();

// True when the duty string marks a doctor: exactly "1".
bool isDoctorDutyText(const QString& duty);

}  // namespace CompanionProgram
