#pragma once
// The one door of QML (singleton "LanguagesSetting" in module "UIBackend") and of the
// program code to the UI language tables, the persistent settings (viewer/core/system/execontrol.h),
// the data folder, the kiosk lock, the remote-control tool, the log file and the update
// history.
//
// Language tables: resources ":/languages/<lang>/languages.json" for "zh-CN", "zh-HK" and
// "en-US" (UTF-8, a byte-order mark is accepted). One JSON object of zones; each zone maps
// a simplified-Chinese source text to the text shown. The table of the UI language is read
// once when an instance is made; a language change shows after a restart.
//
// Settings are never cached: every getter reads its one value with its built-in default,
// every setter writes its one value. Short-lived instances may be made on any thread to
// call a getter; the singleton (getLanguagesSetting) lives on the GUI thread.
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>

#include "coresingletons.h"

class LanguagesSetting : public QObject {
    Q_OBJECT

public:
    explicit LanguagesSetting(QObject* parent = nullptr);

    // Resource path of a language's table.
    static QString languageTablePath(const QString& language);

    // ------------------------------------------------------------ language tables
    // The UI language: device value "Language Mode", default "zh-CN".
    Q_INVOKABLE QString getLanguagesTransferMode();
    // The language of the loaded table (the UI language when this instance was made; a
    // later change of "Language Mode" shows after a restart).
    Q_INVOKABLE QString loadedLanguage() const { return m_language; }
    // The zone of the loaded table; empty when `zone` is empty or no zone of the table.
    Q_INVOKABLE QJsonObject languagesTransferFronFile(const QString& zone);

    // ------------------------------------------------------------ generic values
    Q_INVOKABLE QVariant getSettingAppValue(const QString& key, const QVariant& defaultValue);
    Q_INVOKABLE QVariant getSettingAppValue(const QString& key);  // default: invalid QVariant
    Q_INVOKABLE void setSettingAppValue(const QString& key, const QVariant& value);
    Q_INVOKABLE double getSettingAppDouble(const QString& key, double defaultValue);
    Q_INVOKABLE double getSettingAppDouble(const QString& key);  // default 0
    Q_INVOKABLE void setSettingAppDouble(const QString& key, double value);
    Q_INVOKABLE QVariant getSettingVersionValue(const QString& key, const QVariant& defaultValue);
    Q_INVOKABLE void setSettingVersionValue(const QString& key, const QVariant& value);

    // ------------------------------------------------------------ application values
    Q_INVOKABLE int getSoftwareThemevalue();        // "Theme_Setting", 0
    Q_INVOKABLE QString getColorForPen();           // "colorForPen", "#00ff00"
    Q_INVOKABLE void setColorForPen(const QString& color);
    Q_INVOKABLE bool getWaterMarkFlag();            // "isWaterMark", false
    Q_INVOKABLE void setWaterMarkFlag(bool on);
    Q_INVOKABLE bool getMosaicFlag();               // "isMosaic", false
    Q_INVOKABLE void setMosaicFlag(bool on);
    Q_INVOKABLE QString getWaterMarkLebels();       // "waterMarkLebels", ""
    Q_INVOKABLE void setWaterMarkLebels(const QString& text);
    Q_INVOKABLE bool getReLoadKIQ();                // "reLoadKIQ", false
    Q_INVOKABLE void setReLoadKIQ(bool on);
    Q_INVOKABLE bool getSnapshotFlag();             // "snapshot", "" (false)
    Q_INVOKABLE void setSnapshotFlag(bool val);     // then emits switchSnapshot(val)
    Q_INVOKABLE bool isMarkIndexforAllActive();     // "isMarkIndexforAllActive", false
    Q_INVOKABLE bool isRemarksSwitchBtnOn();        // "isRemarksSwitchBtnOn", false
    Q_INVOKABLE int getSychroWaiting();             // "sychroWaiting", 25
    Q_INVOKABLE int getSychronInterval();           // "SychroInterval", 5
    Q_INVOKABLE void setApplicationImageDirPath(const QString& path);  // "ImagePath"

    // The data folder (created when missing), "/" separators, no trailing "/".
    Q_INVOKABLE QString getDataStoragePath();
    // "dataStorageDirectory" := path + "/ORVEX/", then stops every "vizeruzEvi.exe".
    // `path` comes from the folder dialog: a local path or a "file:" URL, which must name an
    // existing folder the user may write to (absolute, cleaned of "." and ".."); anything
    // else is refused (logged, the user told "数据存储路径无效") and the folder stays.
    // Returns whether the folder was taken.
    Q_INVOKABLE bool setDataStoragePath(const QString& path);
    // The same with the user's Documents folder as path (taken as it is).
    Q_INVOKABLE void setDefaultDataStoragePath();

    // ------------------------------------------------------------ device values
    Q_INVOKABLE bool getAutoPrinteQRCode();                       // "Auto Print", false
    Q_INVOKABLE int getColorImageAutoExposureTimeUpperLimit();    // 20000
    Q_INVOKABLE int getAutoExposureTime();  // the same value name, default 6000
    Q_INVOKABLE int getExposureTime();                            // 800
    Q_INVOKABLE bool getFlashOnAlways();                          // true
    Q_INVOKABLE bool getBgDetect();                               // false
    Q_INVOKABLE double getBgRelax();                              // 40
    Q_INVOKABLE double getBgSampleRange();                        // 400
    Q_INVOKABLE QString getCalibParaPathName();                   // "paraRT.txt"
    Q_INVOKABLE QString getLeftCalibParaPathName();               // "paraRT0.txt"
    Q_INVOKABLE QString getMidCalibParaPathName();                // "paraRT1.txt"
    Q_INVOKABLE QString getRightCalibParaPathName();              // "paraRT1.txt"
    Q_INVOKABLE QString getLeftImgsPathName();                    // "frame0_0"
    Q_INVOKABLE QString getMidImgsPathName();                     // "frame0_1"
    Q_INVOKABLE QString getRightImgsPathName();                   // "frame0_1"
    Q_INVOKABLE QString getLeftTextureImg();                      // "Mesh0.jpg"
    Q_INVOKABLE QString getMidTextureImg();                       // "frame0_1\\Mesh1.jpg"
    Q_INVOKABLE QString getRightTextureImg();                     // "Mesh1.jpg"
    Q_INVOKABLE bool getChangePos();                              // true
    Q_INVOKABLE bool getChangePos1();                             // true
    Q_INVOKABLE bool getChangePos2();                             // true
    Q_INVOKABLE bool getCloseHole();                              // false
    Q_INVOKABLE int getCollectionNum();                           // 20
    Q_INVOKABLE void setCollectionNum(int n);
    Q_INVOKABLE bool isConsecutiveCollection();                   // false
    Q_INVOKABLE void setConsecutiveCollection(bool on);
    Q_INVOKABLE int getDelayMillisecondforPixelTransform();       // "5"
    Q_INVOKABLE int getDepthReconValue();                         // 8
    Q_INVOKABLE int getDistanceClipmin();                         // 700
    Q_INVOKABLE int getDistanceClipmax();                         // 1000
    Q_INVOKABLE int getFrameNum();                                // 18
    Q_INVOKABLE double getFuseWidth();  // 20 for the M-face body types, else 10
    Q_INVOKABLE int getICPNum();                                  // "icpNum", 1
    Q_INVOKABLE bool getIsCamConvert();                           // true
    Q_INVOKABLE bool getIsClip();                                 // true
    Q_INVOKABLE bool getIsFreeTxtWeight();                        // false
    Q_INVOKABLE bool getIsHandleEye();                            // false
    Q_INVOKABLE bool getIsRefineMesh();                           // true
    Q_INVOKABLE bool getIsSaveAsc();                              // false
    Q_INVOKABLE bool getIsSciUse();                               // false
    Q_INVOKABLE QString getLinearOrder();                         // "Type 1"
    Q_INVOKABLE QString getLivingViewType();                      // "frame"
    Q_INVOKABLE int getMaxShresholdVal();                         // 255
    Q_INVOKABLE int getMinShresholdVal();                         // 10
    Q_INVOKABLE bool getNeedHistMatch();                          // false
    Q_INVOKABLE bool getNeedSaveOBJ();                            // false
    Q_INVOKABLE bool getNeedSmooth();                             // false
    Q_INVOKABLE int getRandomSimplifyRmPercentage();              // 80
    Q_INVOKABLE QString getReconFrameIndex();                     // "0"
    Q_INVOKABLE void setReconFrameIndex(const QString& index);
    Q_INVOKABLE int getReconStrategyType();                       // 0
    Q_INVOKABLE void setReconStrategyType(int type);
    Q_INVOKABLE QString getReconType();                           // "poissonRecon"
    Q_INVOKABLE int getRemoveOutliersK();                         // 16
    Q_INVOKABLE QString getRobotIpSettingValue();                 // "robotIp", kDefaultRobotIp
    Q_INVOKABLE bool getSoftwareRobotSettingValue();              // "robotSetting", false
    Q_INVOKABLE int getSearchRange();                             // 70
    Q_INVOKABLE int getSmoothPointSetK();                         // 32
    Q_INVOKABLE double getTrimReconValue();                       // 4.5

    static constexpr const char* kDefaultRobotIp = "192.168.1.100";

    // ------------------------------------------------------------ reconstruction flag
    // Set by start-up when the scan was opened after a reconstruction.
    void setFisrtOpenFromRecon(bool on);
    // Returns the flag and clears it (true at most once per setting).
    Q_INVOKABLE bool useFisrtOpenFromRecon();

    // ------------------------------------------------------------ machine and companions
    // Resolves kOnlineCheckHost asynchronously; emits checkOnlineSingal when done.
    Q_INVOKABLE void checkNetWorkOnline();
    static constexpr const char* kOnlineCheckHost = "www.baidu.com";
    // True when the logon shell is not "explorer.exe".
    Q_INVOKABLE bool isDsektopLocked();
    // Locking makes the kiosk launcher beside the executable the logon shell; unlocking
    // (also the form without argument) writes "explorer.exe".
    Q_INVOKABLE void setDsektopLocked(bool locked);
    Q_INVOKABLE void setDsektopLocked();
    Q_INVOKABLE bool haveRemoteControl();
    Q_INVOKABLE void openRemoteControl();
    // Opens installation root + "/bin/logs/myeasylog.log" with the desktop's default viewer.
    Q_INVOKABLE void openEasyLogFile();
    // Whether installation root + "/updateLog.pdf" exists; opening it with the default viewer.
    Q_INVOKABLE bool haveUpdateHisory();
    Q_INVOKABLE void openUpdateHisory();

    // Replaces how setDataStoragePath stops the synchronisation program (default:
    // ExeControl::killProcessByName). Tests pass a recorder so that no process is signalled.
    void setProcessStopper(std::function<void(const QString&)> stopper);

signals:
    void checkOnlineSingal(bool host);
    void switchSnapshot(bool flag);

private:
    // Writes the data folder below `folder` and stops the synchronisation program.
    void storeDataStorageFolder(const QString& folder);

    QJsonObject m_table;
    QString m_language;
    bool m_openedFromRecon = false;
    std::function<void(const QString&)> m_stopProcess;
};

// The entry `key` of the "msg" table in the user's language; the key itself (the zh-CN
// text) when the table has no such entry.
QString userMessageText(const char* key);
