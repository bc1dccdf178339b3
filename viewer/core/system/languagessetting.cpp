/*
 * Gives the rest of the program its settings, its translated messages and a few actions on the
 * machine through one shared object. The setting getters and setters pass straight to ExeControl,
 * which opens the INI file for every call, so they keep no copy of a value. What the object does
 * hold is the language table read by its constructor, a one-shot reconstruction flag and the
 * function that stops the synchronisation program. A new data folder goes through a fixed path:
 * check it, store it, drop the folder chosen for this run, then stop that program.
 */
#include "languagessetting.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStandardPaths>
#include <QUrl>

#include <easylogging++.h>

#include "bodypartchoosebackends.h"
#include "execontrol.h"
#include "filepathfun.h"
#include "logpath.h"
#include "usernotice.h"

namespace {

// Null until the first getLanguagesSetting() call makes the object; nothing here deletes it, so
// the returned pointer stays usable for the rest of the run.
LanguagesSetting* gLanguagesSetting = nullptr;

// killProcessByName() compares this with the executable's file name exactly and case-sensitively,
// so a change of case here would stop nothing.
const char* kSyncProgram = "vizeruzEvi.exe";

// app() reads RZN.ini and dev() reads RZN_700.ini, so a getter and its setter must use the same
// one of the two. The default stands in for a missing value, not for an unreadable one: with
// frameNum stored as "abc", toInt() gives 0 and not the default 18.
QVariant app(const char* name, const QVariant& def) { return ExeControl::readAppSettingValue(name, def); }
QVariant dev(const char* name, const QVariant& def) { return ExeControl::readDeviceSettingValue(name, def); }

// Opens a local file with the desktop's default application (GUI application only).
bool openWithDesktop(const QString& file) {
    // QDesktopServices needs a GUI application; without one this answers false, and the callers
    // report it like any other failure to open.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    // fromLocalFile() keeps characters such as "#" or "%" as part of the file name, where parsing
    // the path as a URL would give them another meaning.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

}  // namespace

LanguagesSetting* getLanguagesSetting() {
    if (!gLanguagesSetting) gLanguagesSetting = new LanguagesSetting;
    return gLanguagesSetting;
}

// The key is itself the readable message, so it is returned when the "msg" zone has no text for it
// or an empty one. A failed load of the language table therefore still leaves every message
// readable.
QString userMessageText(const char* key) {
    const QString k = QString::fromUtf8(key);
    const QString text = getLanguagesSetting()->languagesTransferFronFile(QStringLiteral("msg")).value(k).toString();
    return text.isEmpty() ? k : text;
}

// The leading ":" names a Qt resource inside the program, not a file on disk; "zh-CN" gives
// ":/languages/zh-CN/languages.json".
QString LanguagesSetting::languageTablePath(const QString& language) {
    return ":/languages/" + language + "/languages.json";
}

// The table is loaded here and not again, so a language stored later has no effect on the texts of
// this object. If the table cannot be opened or parsed, m_table stays empty and lookups fall back
// as for a missing zone. The stopper is set before any of the early returns, so changing the data
// folder works without a table too.
LanguagesSetting::LanguagesSetting(QObject* parent)
    : QObject(parent), m_stopProcess([](const QString& name) { ExeControl::killProcessByName(name); }) {
    m_language = getLanguagesTransferMode();
    const QString path = languageTablePath(m_language);
    if (!QFileInfo::exists(path)) LOG(INFO) << "languages Json file no exsits!!!!!!!!!!!!!!!!!";
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return;
    QByteArray bytes = file.readAll();
    // A UTF-8 byte order mark is the three bytes EF BB BF; dropping them lets the parser start at
    // the first character of the JSON text.
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        LOG(ERROR) << "QJsonDocument Err!";
        return;
    }
    // object() gives an empty object when the top level of the document is something else, such as
    // an array.
    m_table = doc.object();
}

// ---------------------------------------------------------------- language tables

QString LanguagesSetting::getLanguagesTransferMode() {
    // Reads the setting afresh, so after a change it can differ from m_language, which holds the
    // language whose table was loaded.
    return dev("Language Mode", QStringLiteral("zh-CN")).toString();
}

// A zone that is missing or is not an object gives an empty object, so callers can look up keys in
// the result without testing it first.
QJsonObject LanguagesSetting::languagesTransferFronFile(const QString& zone) {
    if (zone.isEmpty()) return QJsonObject();
    return m_table.value(zone).toObject();
}

// ---------------------------------------------------------------- generic values

QVariant LanguagesSetting::getSettingAppValue(const QString& key, const QVariant& defaultValue) {
    return ExeControl::readAppSettingValue(key, defaultValue);
}
// A missing key gives an invalid QVariant, which lets the caller tell "not stored" from a stored
// value.
QVariant LanguagesSetting::getSettingAppValue(const QString& key) { return getSettingAppValue(key, QVariant()); }
void LanguagesSetting::setSettingAppValue(const QString& key, const QVariant& value) {
    ExeControl::writeAppSettingValue(key, value);
}
double LanguagesSetting::getSettingAppDouble(const QString& key, double defaultValue) {
    return ExeControl::readAppSettingValue(key, defaultValue).toDouble();
}
// Here a missing key and a stored 0 look the same; use the overload with a default where the
// difference matters.
double LanguagesSetting::getSettingAppDouble(const QString& key) { return getSettingAppDouble(key, 0.0); }
void LanguagesSetting::setSettingAppDouble(const QString& key, double value) {
    ExeControl::writeAppSettingValue(key, value);
}
// The "Version" pair works on the device values in RZN_700.ini, the "App" calls above on RZN.ini.
// The same key in both files is two independent values.
QVariant LanguagesSetting::getSettingVersionValue(const QString& key, const QVariant& defaultValue) {
    return ExeControl::readDeviceSettingValue(key, defaultValue);
}
void LanguagesSetting::setSettingVersionValue(const QString& key, const QVariant& value) {
    ExeControl::writeDeviceSettingValue(key, value);
}

// ---------------------------------------------------------------- application values

int LanguagesSetting::getSoftwareThemevalue() { return app("Theme_Setting", 0).toInt(); }
QString LanguagesSetting::getColorForPen() { return app("colorForPen", QStringLiteral("#00ff00")).toString(); }
void LanguagesSetting::setColorForPen(const QString& color) { ExeControl::writeAppSettingValue("colorForPen", color); }
bool LanguagesSetting::getWaterMarkFlag() { return app("isWaterMark", false).toBool(); }
void LanguagesSetting::setWaterMarkFlag(bool on) { ExeControl::writeAppSettingValue("isWaterMark", on); }
bool LanguagesSetting::getMosaicFlag() { return app("isMosaic", false).toBool(); }
void LanguagesSetting::setMosaicFlag(bool on) { ExeControl::writeAppSettingValue("isMosaic", on); }
QString LanguagesSetting::getWaterMarkLebels() { return app("waterMarkLebels", QString()).toString(); }
void LanguagesSetting::setWaterMarkLebels(const QString& text) { ExeControl::writeAppSettingValue("waterMarkLebels", text); }
bool LanguagesSetting::getReLoadKIQ() { return app("reLoadKIQ", false).toBool(); }
void LanguagesSetting::setReLoadKIQ(bool on) { ExeControl::writeAppSettingValue("reLoadKIQ", on); }
bool LanguagesSetting::getSnapshotFlag() { return app("snapshot", QString()).toBool(); }
// The value is written before the signal goes out, so a slot that calls getSnapshotFlag() already
// reads the new state. The signal is sent even when the value has not changed.
void LanguagesSetting::setSnapshotFlag(bool val) {
    ExeControl::writeAppSettingValue("snapshot", val);
    emit switchSnapshot(val);
}
bool LanguagesSetting::isMarkIndexforAllActive() { return app("isMarkIndexforAllActive", false).toBool(); }
bool LanguagesSetting::isRemarksSwitchBtnOn() { return app("isRemarksSwitchBtnOn", false).toBool(); }
// The spelling of these keys, including the different first letters, is part of the stored file:
// altering one here would make an existing value read as missing and bring back the default.
int LanguagesSetting::getSychroWaiting() { return app("sychroWaiting", 25).toInt(); }
int LanguagesSetting::getSychronInterval() { return app("SychroInterval", 5).toInt(); }
void LanguagesSetting::setApplicationImageDirPath(const QString& path) { ExeControl::writeAppSettingValue("ImagePath", path); }

// More than a read: getDataStorageDirectory() may create the folder and its ClientModel
// sub-folder, and it answers the folder of this run when the stored one was set aside at start-up.
QString LanguagesSetting::getDataStoragePath() { return getDataStorageDirectory(); }

bool LanguagesSetting::setDataStoragePath(const QString& path) {
    const QString local = path.startsWith(QLatin1String("file:")) ? QUrl(path).toLocalFile() : path;
    const QFileInfo info(local);
    // The same checks as the stored folder's at start-up, on a folder that exists.
    const QString problem = info.isAbsolute() && info.isDir()
                                ? dataFolderProblem(QDir::cleanPath(info.absoluteFilePath()), getAppRootDirPath())
                                : QStringLiteral("no folder the user may write to");
    if (local.isEmpty() || !problem.isEmpty()) {
        LOG(ERROR) << "data storage path refused (" << problem.toStdString() << "): " << logPathStr(local);
        noticeUser("数据存储路径无效", 3);
        return false;
    }
    QString folder = QDir::cleanPath(info.absoluteFilePath());
    // cleanPath() leaves a trailing "/" on the root alone. Chopped, "/" becomes empty and is
    // stored as "/ORVEX/" instead of "//ORVEX/"; "/data/" is already "/data" here and is stored as
    // "/data/ORVEX/".
    if (folder.endsWith(QLatin1Char('/'))) folder.chop(1);  // the root folder
    storeDataStorageFolder(folder);
    LOG(INFO) << "data storage path set: " << logPathStr(folder + "/ORVEX");
    return true;
}

// Stores the same value as defaultDataStorageDirectory(), which the start-up check accepts without
// testing the folder, so no check is made here either.
void LanguagesSetting::setDefaultDataStoragePath() {
    storeDataStorageFolder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    LOG(INFO) << "data storage path set to the default";
}

// `folder` comes without a trailing "/". The setting is written before the override is emptied;
// the other way round, a thread asking for the data folder in between would get the old stored
// one. The "ORVEX" folder is not made here but by the next getDataStorageDirectory() call. An
// empty stopper is skipped.
void LanguagesSetting::storeDataStorageFolder(const QString& folder) {
    ExeControl::writeAppSettingValue("dataStorageDirectory", folder + "/ORVEX/");
    useDataStorageDirectoryForThisRun(QString());  // a folder chosen now replaces one of start-up
    if (m_stopProcess) m_stopProcess(QString::fromLatin1(kSyncProgram));
}

// ---------------------------------------------------------------- device values

bool LanguagesSetting::getAutoPrinteQRCode() { return dev("Auto Print", false).toBool(); }
int LanguagesSetting::getColorImageAutoExposureTimeUpperLimit() { return dev("colorImageAutoExposureTimeUpperLimit", 20000).toInt(); }
int LanguagesSetting::getAutoExposureTime() { return dev("colorImageAutoExposureTimeUpperLimit", 6000).toInt(); }
int LanguagesSetting::getExposureTime() { return dev("exposureTime", 800).toInt(); }
bool LanguagesSetting::getFlashOnAlways() { return dev("flashOnAlways", true).toBool(); }
bool LanguagesSetting::getBgDetect() { return dev("bgDetect", false).toBool(); }
double LanguagesSetting::getBgRelax() { return dev("bgRelax", 40.0).toDouble(); }
double LanguagesSetting::getBgSampleRange() { return dev("bgSampleRange", 400.0).toDouble(); }
QString LanguagesSetting::getCalibParaPathName() { return dev("calibParaPathName", QStringLiteral("paraRT.txt")).toString(); }
QString LanguagesSetting::getLeftCalibParaPathName() { return dev("leftCalibParaPathName", QStringLiteral("paraRT0.txt")).toString(); }
QString LanguagesSetting::getMidCalibParaPathName() { return dev("midCalibParaPathName", QStringLiteral("paraRT1.txt")).toString(); }
QString LanguagesSetting::getRightCalibParaPathName() { return dev("rightCalibParaPathName", QStringLiteral("paraRT1.txt")).toString(); }
QString LanguagesSetting::getLeftImgsPathName() { return dev("leftImgsPathName", QStringLiteral("frame0_0")).toString(); }
QString LanguagesSetting::getMidImgsPathName() { return dev("midImgsPathName", QStringLiteral("frame0_1")).toString(); }
QString LanguagesSetting::getRightImgsPathName() { return dev("rightImgsPathName", QStringLiteral("frame0_1")).toString(); }
QString LanguagesSetting::getLeftTextureImg() { return dev("leftTextureImg", QStringLiteral("Mesh0.jpg")).toString(); }
QString LanguagesSetting::getMidTextureImg() { return dev("midTextureImg", QStringLiteral("frame0_1\\Mesh1.jpg")).toString(); }
QString LanguagesSetting::getRightTextureImg() { return dev("rightTextureImg", QStringLiteral("Mesh1.jpg")).toString(); }
bool LanguagesSetting::getChangePos() { return dev("changePos", true).toBool(); }
bool LanguagesSetting::getChangePos1() { return dev("changePos1", true).toBool(); }
bool LanguagesSetting::getChangePos2() { return dev("changePos2", true).toBool(); }
bool LanguagesSetting::getCloseHole() { return dev("closeHole", false).toBool(); }
int LanguagesSetting::getCollectionNum() { return dev("collectionNum", 20).toInt(); }
void LanguagesSetting::setCollectionNum(int n) { ExeControl::writeDeviceSettingValue("collectionNum", n); }
bool LanguagesSetting::isConsecutiveCollection() { return dev("consecutiveCollection", false).toBool(); }
void LanguagesSetting::setConsecutiveCollection(bool on) { ExeControl::writeDeviceSettingValue("consecutiveCollection", on); }
// The default is text, as a value read from an INI file is; toInt() turns either into a number,
// here 5.
int LanguagesSetting::getDelayMillisecondforPixelTransform() { return dev("delayMillisecondforPixelTransform", QStringLiteral("5")).toInt(); }
int LanguagesSetting::getDepthReconValue() { return dev("depthReconValue", 8).toInt(); }
// The two clip limits are read separately and returned as stored, without comparing them. With
// neither stored, the range is 700 to 1000.
int LanguagesSetting::getDistanceClipmin() { return dev("distanceClipmin", 700).toInt(); }
int LanguagesSetting::getDistanceClipmax() { return dev("distanceClipmax", 1000).toInt(); }
int LanguagesSetting::getFrameNum() { return dev("frameNum", 18).toInt(); }
// The face type is asked on each call, so the default follows a change of type: 20.0 when
// isMFaceType() is true, otherwise 10.0. A stored width overrides both.
double LanguagesSetting::getFuseWidth() {
    return dev("fuseWidth", BodyPartChooseBackends::isMFaceType() ? 20.0 : 10.0).toDouble();
}
int LanguagesSetting::getICPNum() { return dev("icpNum", 1).toInt(); }
bool LanguagesSetting::getIsCamConvert() { return dev("isCamConvert", true).toBool(); }
bool LanguagesSetting::getIsClip() { return dev("isClip", true).toBool(); }
bool LanguagesSetting::getIsFreeTxtWeight() { return dev("isFreeTxtWeight", false).toBool(); }
bool LanguagesSetting::getIsHandleEye() { return dev("isHandleEye", false).toBool(); }
bool LanguagesSetting::getIsRefineMesh() { return dev("isRefineMesh", true).toBool(); }
bool LanguagesSetting::getIsSaveAsc() { return dev("isSaveAsc", false).toBool(); }
bool LanguagesSetting::getIsSciUse() { return dev("isSciUse", false).toBool(); }
QString LanguagesSetting::getLinearOrder() { return dev("linearOrder", QStringLiteral("Type 1")).toString(); }
QString LanguagesSetting::getLivingViewType() { return dev("livingViewType", QStringLiteral("frame")).toString(); }
int LanguagesSetting::getMaxShresholdVal() { return dev("maxShresholdVal", 255).toInt(); }
int LanguagesSetting::getMinShresholdVal() { return dev("minShresholdVal", 10).toInt(); }
bool LanguagesSetting::getNeedHistMatch() { return dev("needHistMatch", false).toBool(); }
bool LanguagesSetting::getNeedSaveOBJ() { return dev("needSaveOBJ", false).toBool(); }
bool LanguagesSetting::getNeedSmooth() { return dev("needSmooth", false).toBool(); }
int LanguagesSetting::getRandomSimplifyRmPercentage() { return dev("randomSimplifyRmPercentage", 80).toInt(); }
// Kept as text, unlike the numeric settings around it, so getter and setter pass the stored string
// through without conversion.
QString LanguagesSetting::getReconFrameIndex() { return dev("reconFrameIndex", QStringLiteral("0")).toString(); }
void LanguagesSetting::setReconFrameIndex(const QString& index) { ExeControl::writeDeviceSettingValue("reconFrameIndex", index); }
int LanguagesSetting::getReconStrategyType() { return dev("reconStrategyType", 0).toInt(); }
void LanguagesSetting::setReconStrategyType(int type) { ExeControl::writeDeviceSettingValue("reconStrategyType", type); }
QString LanguagesSetting::getReconType() { return dev("reconType", QStringLiteral("poissonRecon")).toString(); }
int LanguagesSetting::getRemoveOutliersK() { return dev("removeOutliersK", 16).toInt(); }
QString LanguagesSetting::getRobotIpSettingValue() { return dev("robotIp", QString::fromLatin1(kDefaultRobotIp)).toString(); }
bool LanguagesSetting::getSoftwareRobotSettingValue() { return dev("robotSetting", false).toBool(); }
int LanguagesSetting::getSearchRange() { return dev("searchRange", 70).toInt(); }
int LanguagesSetting::getSmoothPointSetK() { return dev("smoothPointSetK", 32).toInt(); }
double LanguagesSetting::getTrimReconValue() { return dev("trimReconValue", 4.5).toDouble(); }

// ---------------------------------------------------------------- reconstruction flag

void LanguagesSetting::setFisrtOpenFromRecon(bool on) { m_openedFromRecon = on; }

// Reading clears the flag: after setFisrtOpenFromRecon(true) the first call answers true and the
// next one false. Call it once per opening and keep the result. The flag lives in memory and does
// not survive a restart.
bool LanguagesSetting::useFisrtOpenFromRecon() {
    const bool was = m_openedFromRecon;
    m_openedFromRecon = false;
    return was;
}

// ---------------------------------------------------------------- machine and companions

void LanguagesSetting::checkNetWorkOnline() {
    // Returns at once; the answer arrives later as a signal, which needs a running event loop.
    // Passing `this` as context drops the answer if the object is destroyed first. True means that
    // the host name was resolved, as no connection to the host is tried.
    QHostInfo::lookupHost(QString::fromLatin1(kOnlineCheckHost), this, [this](const QHostInfo& info) {
        emit checkOnlineSingal(info.error() == QHostInfo::NoError);
    });
}

// The comparison is exact, so even "Explorer.exe" counts as locked.
bool LanguagesSetting::isDsektopLocked() { return !ExeControl::isShellExplorer(); }

// Locking from "/opt/orvex/bin" stores "\opt\orvex\bin\UninterruptedORVEX.exe". Unlocking must
// store kExplorerShell unchanged, since isDsektopLocked() tests for exactly that text.
void LanguagesSetting::setDsektopLocked(bool locked) {
    ExeControl::setLogonShell(locked ? ExeControl::kioskShellFor(QCoreApplication::applicationDirPath())
                                     : QString::fromLatin1(ExeControl::kExplorerShell));
}

// Without an argument this unlocks; it neither locks nor toggles.
void LanguagesSetting::setDsektopLocked() { setDsektopLocked(false); }

bool LanguagesSetting::haveRemoteControl() { return ExeControl::haveRemoteControlTool(); }

// The path is looked up first so that a missing tool can be named to the user.
// startRemoteControlTool() finds the path again by itself; the one here serves the log. A tool
// that is there but does not start is logged without a notice.
void LanguagesSetting::openRemoteControl() {
    QString path;
    if (!ExeControl::getRemoteControlToolPath(path)) {
        noticeUser("未找到远程控制工具");
        return;
    }
    if (ExeControl::startRemoteControlTool())
        LOG(INFO) << "openRemoteControl:\t" << path.toStdString();
    else
        LOG(INFO) << "openRemoteControl Err!";
}

void LanguagesSetting::openEasyLogFile() {
    // The "bin" folder is fixed here: for a program in "/opt/orvex/bin" the root is "/opt/orvex"
    // and the file "/opt/orvex/bin/logs/myeasylog.log".
    const QString file = getAppRootDirPath() + "/bin/logs/myeasylog.log";
    if (openWithDesktop(file)) return;
    LOG(ERROR) << "openEasyLogFile Err! " << logPathStr(file);
    noticeUser("无法打开文件", 3);
}

bool LanguagesSetting::haveUpdateHisory() { return QFileInfo::exists(getAppRootDirPath() + "/updateLog.pdf"); }

// Does not call haveUpdateHisory() itself; a caller that wants to offer the document only when it
// exists has to ask first.
void LanguagesSetting::openUpdateHisory() {
    if (openWithDesktop(getAppRootDirPath() + "/updateLog.pdf")) return;
    LOG(ERROR) << "openUpdateHisory Err!";
    noticeUser("无法打开文件", 3);
}

// Replaces the killProcessByName() call set by the constructor, for example to record the name
// instead of signalling a process. An empty function turns the stopping off.
void LanguagesSetting::setProcessStopper(std::function<void(const QString&)> stopper) {
    m_stopProcess = std::move(stopper);
}
