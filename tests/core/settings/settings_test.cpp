// Persistent settings, storage locations, body-part flags and the product variant.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>

#include "core/system/bodypartchoosebackends.h"
#include "core/system/execontrol.h"
#include "core/system/filepathfun.h"
#include "core/system/languagessetting.h"
#include "core/system/softwaretypecls.h"
#include "support/testsupport.h"

namespace {

using Getter = std::function<QVariant(LanguagesSetting&)>;
// One row of the defaults table. The name is printed when a row fails and is not used to look
// anything up; the getter alone decides which setting is read.
struct DefaultCase {
    const char* name;
    Getter get;
    QVariant expected;
};
// Wraps the result in a QVariant so that getters returning bool, int, double and QString fit one
// table. It suits only getters without arguments; the RTMat00 row writes out its own lambda
// because it has to pass a value name.
#define G(fn) [](LanguagesSetting& s) { return QVariant(s.fn()); }

// Defaults with no settings file at all.
const DefaultCase kDefaults[] = {
    {"Language Mode", G(getLanguagesTransferMode), "zh-CN"},
    {"Theme_Setting", G(getSoftwareThemevalue), 0},
    {"colorForPen", G(getColorForPen), "#00ff00"},
    {"isWaterMark", G(getWaterMarkFlag), false},
    {"isMosaic", G(getMosaicFlag), false},
    {"waterMarkLebels", G(getWaterMarkLebels), ""},
    {"reLoadKIQ", G(getReLoadKIQ), false},
    {"snapshot", G(getSnapshotFlag), false},
    {"isMarkIndexforAllActive", G(isMarkIndexforAllActive), false},
    {"isRemarksSwitchBtnOn", G(isRemarksSwitchBtnOn), false},
    {"sychroWaiting", G(getSychroWaiting), 25},
    {"SychroInterval", G(getSychronInterval), 5},
    {"Auto Print", G(getAutoPrinteQRCode), false},
    {"exposure upper limit", G(getColorImageAutoExposureTimeUpperLimit), 20000},
    {"exposure upper limit (auto)", G(getAutoExposureTime), 6000},
    {"exposureTime", G(getExposureTime), 800},
    {"flashOnAlways", G(getFlashOnAlways), true},
    {"bgDetect", G(getBgDetect), false},
    {"bgRelax", G(getBgRelax), 40.0},
    {"bgSampleRange", G(getBgSampleRange), 400.0},
    {"calibParaPathName", G(getCalibParaPathName), "paraRT.txt"},
    {"leftCalibParaPathName", G(getLeftCalibParaPathName), "paraRT0.txt"},
    {"midCalibParaPathName", G(getMidCalibParaPathName), "paraRT1.txt"},
    {"rightCalibParaPathName", G(getRightCalibParaPathName), "paraRT1.txt"},
    {"leftImgsPathName", G(getLeftImgsPathName), "frame0_0"},
    {"midImgsPathName", G(getMidImgsPathName), "frame0_1"},
    {"rightImgsPathName", G(getRightImgsPathName), "frame0_1"},
    {"leftTextureImg", G(getLeftTextureImg), "Mesh0.jpg"},
    {"midTextureImg", G(getMidTextureImg), "frame0_1\\Mesh1.jpg"},
    {"rightTextureImg", G(getRightTextureImg), "Mesh1.jpg"},
    {"changePos", G(getChangePos), true},
    {"changePos1", G(getChangePos1), true},
    {"changePos2", G(getChangePos2), true},
    {"closeHole", G(getCloseHole), false},
    {"collectionNum", G(getCollectionNum), 20},
    {"consecutiveCollection", G(isConsecutiveCollection), false},
    {"delayMillisecondforPixelTransform", G(getDelayMillisecondforPixelTransform), 5},
    {"depthReconValue", G(getDepthReconValue), 8},
    {"distanceClipmin", G(getDistanceClipmin), 700},
    {"distanceClipmax", G(getDistanceClipmax), 1000},
    {"frameNum", G(getFrameNum), 18},
    {"icpNum", G(getICPNum), 1},
    {"isCamConvert", G(getIsCamConvert), true},
    {"isClip", G(getIsClip), true},
    {"isFreeTxtWeight", G(getIsFreeTxtWeight), false},
    {"isHandleEye", G(getIsHandleEye), false},
    {"isRefineMesh", G(getIsRefineMesh), true},
    {"isSaveAsc", G(getIsSaveAsc), false},
    {"isSciUse", G(getIsSciUse), false},
    {"linearOrder", G(getLinearOrder), "Type 1"},
    {"livingViewType", G(getLivingViewType), "frame"},
    {"maxShresholdVal", G(getMaxShresholdVal), 255},
    {"minShresholdVal", G(getMinShresholdVal), 10},
    {"needHistMatch", G(getNeedHistMatch), false},
    {"needSaveOBJ", G(getNeedSaveOBJ), false},
    {"needSmooth", G(getNeedSmooth), false},
    {"randomSimplifyRmPercentage", G(getRandomSimplifyRmPercentage), 80},
    {"reconFrameIndex", G(getReconFrameIndex), "0"},
    {"reconStrategyType", G(getReconStrategyType), 0},
    {"reconType", G(getReconType), "poissonRecon"},
    {"removeOutliersK", G(getRemoveOutliersK), 16},
    {"robotSetting", G(getSoftwareRobotSettingValue), false},
    {"searchRange", G(getSearchRange), 70},
    {"smoothPointSetK", G(getSmoothPointSetK), 32},
    {"trimReconValue", G(getTrimReconValue), 4.5},
    {"RTMat00 (generic double)", [](LanguagesSetting& s) { return QVariant(s.getSettingAppDouble("RTMat00")); }, 0.0},
};

class Settings : public ::testing::Test {
protected:
    // The settings files and the body-part code outlive a single test, the code being set through
    // a static method. Each test of this fixture therefore starts from no stored values and code
    // 1.
    void SetUp() override {
        testsupport::clearSettings();
        BodyPartChooseBackends::setQelReconType(1);
    }
    // Repeated after the test for the sake of tests outside this fixture: BodyPartFlags expects
    // code 1 at its start and would fail on a code left over from here.
    void TearDown() override {
        testsupport::clearSettings();
        BodyPartChooseBackends::setQelReconType(1);
    }
    // A settings object that never signals processes.
    std::unique_ptr<LanguagesSetting> make() {
        auto s = std::make_unique<LanguagesSetting>();
        // The lambda replaces the real stopping of a process by noting its name. It keeps a
        // pointer to the fixture, so an object from make() must not outlive the test that asked
        // for it.
        s->setProcessStopper([this](const QString& name) { stopped << name; });
        return s;
    }
    // Names given to the stopper, in call order. All objects made in one test add to the same
    // list, and it starts empty because gtest builds a new fixture for each test.
    QStringList stopped;
};

TEST_F(Settings, DefaultsWithoutSettingsFiles) {
    // A leftover file could supply stored values that pass for defaults, so the test stops here
    // instead of comparing them.
    ASSERT_FALSE(QFile::exists(ExeControl::appSettingsFilePath()));
    ASSERT_FALSE(QFile::exists(ExeControl::deviceSettingsFilePath()));
    auto s = make();
    // EXPECT rather than ASSERT, so one wrong default does not hide the others; the row's name
    // tells which one failed.
    for (const auto& c : kDefaults) EXPECT_EQ(c.get(*s), c.expected) << c.name;
}

TEST_F(Settings, SettersRoundTripAndReadsAreNotCached) {
    auto s = make();
    s->setColorForPen("#123456");
    s->setWaterMarkFlag(true);
    s->setMosaicFlag(true);
    s->setWaterMarkLebels(QString::fromUtf8("仅供咨询 ORVEX"));
    s->setReLoadKIQ(true);
    s->setCollectionNum(7);
    s->setConsecutiveCollection(true);
    s->setReconFrameIndex("3");
    s->setReconStrategyType(2);
    s->setSettingAppDouble("RTMat21", -0.125);
    s->setSettingAppValue("Ruler Lines", "1,2;3,4");
    // Written through the generic setter and read below through getLanguagesTransferMode, which
    // ties the value name "Language Mode" to that getter.
    s->setSettingVersionValue("Language Mode", "en-US");

    auto t = make();  // a fresh instance reads the files again
    EXPECT_EQ(t->getColorForPen(), "#123456");
    EXPECT_TRUE(t->getWaterMarkFlag());
    EXPECT_TRUE(t->getMosaicFlag());
    EXPECT_EQ(t->getWaterMarkLebels(), QString::fromUtf8("仅供咨询 ORVEX"));
    EXPECT_TRUE(t->getReLoadKIQ());
    EXPECT_EQ(t->getCollectionNum(), 7);
    EXPECT_TRUE(t->isConsecutiveCollection());
    EXPECT_EQ(t->getReconFrameIndex(), "3");
    EXPECT_EQ(t->getReconStrategyType(), 2);
    // The fallback 9.0 differs from the stored -0.125, so a value that was not found could not
    // pass unnoticed.
    EXPECT_DOUBLE_EQ(t->getSettingAppDouble("RTMat21", 9.0), -0.125);
    EXPECT_EQ(t->getSettingAppValue("Ruler Lines").toString(), "1,2;3,4");
    EXPECT_EQ(t->getLanguagesTransferMode(), "en-US");
    // A name that was never stored gives an invalid QVariant, which lets a caller tell "not set"
    // from a stored empty text.
    EXPECT_FALSE(t->getSettingAppValue("no such value").isValid());

    // Another program changes a value: the next read sees it.
    {
        // The inner block matters: QSettings writes pending changes at the latest in its
        // destructor, so the value is in the file before the read below. It is stored as the text
        // "2.75" and the getter has to convert it.
        QSettings other(ExeControl::deviceSettingsFilePath(), QSettings::IniFormat);
        other.setValue("trimReconValue", "2.75");
    }
    // Read through the first object, which was built before the other program's change.
    EXPECT_DOUBLE_EQ(s->getTrimReconValue(), 2.75);
}

// Two getters read one stored value and differ only in their fallback, 6000 and 20000. Once 1234
// is stored both return it, so a change meant for one of them also reaches the other.
TEST_F(Settings, SharedValueNameHasTwoDefaults) {
    auto s = make();
    EXPECT_EQ(s->getAutoExposureTime(), 6000);
    EXPECT_EQ(s->getColorImageAutoExposureTimeUpperLimit(), 20000);
    s->setSettingVersionValue("colorImageAutoExposureTimeUpperLimit", 1234);
    EXPECT_EQ(s->getAutoExposureTime(), 1234);
    EXPECT_EQ(s->getColorImageAutoExposureTimeUpperLimit(), 1234);
}

// The same object is asked under each code, so the default is worked out at the time of the call
// and not when the object is built. Codes 0, 6 and 7 give 20; the other listed codes, the unknown
// -1 among them, give 10.
TEST_F(Settings, FuseWidthDefaultFollowsBodyPartCode) {
    auto s = make();
    const std::pair<int, double> cases[] = {{0, 20}, {1, 10}, {2, 10}, {3, 10}, {4, 10}, {5, 10},
                                            {6, 20}, {7, 20}, {8, 10}, {-1, 10}};
    for (const auto& c : cases) {
        BodyPartChooseBackends::setQelReconType(c.first);
        EXPECT_DOUBLE_EQ(s->getFuseWidth(), c.second) << "code " << c.first;
    }
    // A stored width wins over the code's default. The loop ended with code -1, whose default of
    // 10 would show if the stored 12.5 were ignored.
    s->setSettingVersionValue("fuseWidth", 12.5);
    EXPECT_DOUBLE_EQ(s->getFuseWidth(), 12.5);
}

TEST_F(Settings, SnapshotTextTrueAndSwitchSignal) {
    auto s = make();
    EXPECT_FALSE(s->getSnapshotFlag());
    // Stored as text and not as a bool: the getter has to accept the word "true" as well.
    s->setSettingAppValue("snapshot", QStringLiteral("true"));
    EXPECT_TRUE(s->getSnapshotFlag());

    QList<bool> emitted;
    // Connected only after the generic write above, so the list holds just what the two
    // setSnapshotFlag calls emit: one signal each, carrying the new value.
    QObject::connect(s.get(), &LanguagesSetting::switchSnapshot, [&](bool f) { emitted << f; });
    s->setSnapshotFlag(false);
    EXPECT_FALSE(s->getSnapshotFlag());
    s->setSnapshotFlag(true);
    EXPECT_TRUE(s->getSnapshotFlag());
    EXPECT_EQ(emitted, (QList<bool>{false, true}));
}

// Reading the flag also clears it: after one set to true the first read gives true and the second
// false. A caller that needs the answer twice must keep it.
TEST_F(Settings, ReconstructionFlagIsUsedOnce) {
    auto s = make();
    EXPECT_FALSE(s->useFisrtOpenFromRecon());
    s->setFisrtOpenFromRecon(true);
    EXPECT_TRUE(s->useFisrtOpenFromRecon());
    EXPECT_FALSE(s->useFisrtOpenFromRecon());
}

TEST_F(Settings, DataFolderSuffixAndCreation) {
    QTemporaryDir tmp;
    auto s = make();
    // The chosen folder is the parent: "/ORVEX/" is appended to it and stored with the trailing
    // slash, while getDataStoragePath returns the path without that slash.
    s->setDataStoragePath(tmp.path());
    EXPECT_EQ(ExeControl::readAppSettingValue("dataStorageDirectory", {}).toString(), tmp.path() + "/ORVEX/");
    EXPECT_EQ(stopped, QStringList{"vizeruzEvi.exe"});  // stopped after every write
    // The same folder again: the write is not skipped for an unchanged value, so the stopper is
    // called a second time.
    s->setDataStoragePath(tmp.path());
    EXPECT_EQ(stopped.size(), 2);

    const QString data = s->getDataStoragePath();
    EXPECT_EQ(data, tmp.path() + "/ORVEX");
    // Nothing in the test makes this folder; asking for the data path creates it along with the
    // data folder.
    EXPECT_TRUE(QFileInfo(data + "/ClientModel").isDir());

    // A data folder whose parent is missing stays missing.
    s->setSettingAppValue("dataStorageDirectory", tmp.path() + "/missing/ORVEX/");
    // Only the data folder itself may be created, not the levels above it. The value was written
    // with the generic setter because setDataStoragePath refuses a folder that does not exist.
    EXPECT_FALSE(QFileInfo::exists(getDataStorageDirectory()));
}

// The folder the settings panel's folder dialog hands over: a path or a "file:" URL of an
// existing folder the user may write to is taken (cleaned); anything else is refused, the
// stored folder stays and the synchronisation program is not stopped.
TEST_F(Settings, DataFolderFromTheDialogIsChecked) {
    QTemporaryDir tmp;
    ASSERT_TRUE(QDir(tmp.path()).mkpath("chosen/sub"));
    QFile file(tmp.path() + "/a-file");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QDir(tmp.path()).mkpath("readonly"));
    QFile::setPermissions(tmp.path() + "/readonly", QFile::ReadOwner | QFile::ExeOwner);
    // Permission bits do not stop root, for whom the folder counts as writable. The last case
    // takes its expected result from this measurement, so the test holds for both kinds of user.
    const bool rootWritesAnywhere = QFileInfo(tmp.path() + "/readonly").isWritable();
    struct Case { QString given; QString stored; };  // stored: empty when refused
    const QString chosen = tmp.path() + "/chosen";
    const Case cases[] = {
        {chosen, chosen + "/ORVEX/"},
        {chosen + "/", chosen + "/ORVEX/"},
        {chosen + "/sub/..", chosen + "/ORVEX/"},
        {QUrl::fromLocalFile(chosen).toString(), chosen + "/ORVEX/"},
        {"", ""},
        {"chosen", ""},                        // relative
        {"../chosen", ""},
        {tmp.path() + "/missing", ""},
        {tmp.path() + "/a-file", ""},          // not a folder
        {"file:relative/folder", ""},
        {"http://example.org/folder", ""},
        {tmp.path() + "/readonly", rootWritesAnywhere ? tmp.path() + "/readonly/ORVEX/" : ""},
    };
    auto s = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        // Written directly and anew for each case. A refused folder must leave exactly this value;
        // without the reset, the folder accepted by an earlier case would still be stored.
        ExeControl::writeAppSettingValue("dataStorageDirectory", "/kept/ORVEX/");
        stopped.clear();
        testsupport::LogCapture log;
        // The return value has to agree with the stored setting: true when the folder was taken,
        // false when the old one stays.
        EXPECT_EQ(s->setDataStoragePath(c.given), !c.stored.isEmpty());
        const QString expected = c.stored.isEmpty() ? QString("/kept/ORVEX/") : c.stored;
        EXPECT_EQ(ExeControl::readAppSettingValue("dataStorageDirectory", {}).toString(), expected);
        // The program is stopped once for an accepted folder and not at all for a refused one,
        // where nothing has changed for it.
        EXPECT_EQ(stopped.size(), c.stored.isEmpty() ? 0 : 1);
        if (c.stored.isEmpty()) EXPECT_TRUE(log.contains("data storage path refused")) << log.lines().join("\n").toStdString();
    }
    QFile::setPermissions(tmp.path() + "/readonly", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(Settings, DefaultDataFolderIsDocumentsOrvex) {
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME"), oldXdg = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    // The desktop's user-dirs.dirs, looked up below XDG_CONFIG_HOME, can name another documents
    // folder. With the variable unset and a fresh HOME the expected place is simply
    // home/Documents.
    qunsetenv("XDG_CONFIG_HOME");
    // Needed because a data folder is not created when its parent is missing.
    QDir(home.path()).mkpath("Documents");

    // SetUp has cleared the settings, so no stored folder takes part and the default is used and
    // created.
    const QString data = getDataStorageDirectory();
    EXPECT_EQ(data, home.path() + "/Documents/ORVEX");
    EXPECT_TRUE(QFileInfo(data + "/ClientModel").isDir());

    auto s = make();
    // Unlike the read above, this stores the default as a setting, in the same form as a chosen
    // folder, with the trailing slash.
    s->setDefaultDataStoragePath();
    EXPECT_EQ(ExeControl::readAppSettingValue("dataStorageDirectory", {}).toString(),
              home.path() + "/Documents/ORVEX/");

    // The environment belongs to the whole process, so later tests would otherwise look into a
    // temporary home that is gone.
    qputenv("HOME", oldHome);
    if (!oldXdg.isEmpty()) qputenv("XDG_CONFIG_HOME", oldXdg);
}

// The data folder stored in the settings, checked at start-up: one that cannot be used is
// logged (named) and this run uses the default folder, the setting kept; nothing is made
// inside the installation (a relative value would resolve against its working folder
// "meshdesk", where the program runs).
TEST_F(Settings, StoredDataFolderIsCheckedAtStart) {
    QTemporaryDir tmp, home;
    const QByteArray oldHome = qgetenv("HOME");
    // The fallback lies in the user's documents folder; with HOME moved, the refused cases create
    // it in the temporary home.
    qputenv("HOME", home.path().toUtf8());
    ASSERT_TRUE(QDir(home.path()).mkpath("Documents"));
    const QString installation = tmp.path() + "/installation";
    // Becomes the working folder below and has to stay empty through all cases.
    ASSERT_TRUE(QDir().mkpath(installation + "/meshdesk"));
    // The program's folder with an example's side file, a folder of the user's inside the
    // installation root, and links to the program's folder, its examples and the root.
    ASSERT_TRUE(QDir().mkpath(installation + "/bin/kiq"));
    // Shows that the installation root is not forbidden as a whole: a data folder below "data" is
    // accepted, one below "bin" is not.
    ASSERT_TRUE(QDir().mkpath(installation + "/data"));
    {
        QFile example(installation + "/bin/kiq/example.json");
        ASSERT_TRUE(example.open(QIODevice::WriteOnly));
        example.write("{}");
    }
    // The links make a plain comparison of path texts insufficient: "to-bin/ORVEX/" does not
    // contain the program folder's path yet has to be refused, while "to-installation/ORVEX/" has
    // to be accepted.
    ASSERT_TRUE(QFile::link(installation + "/bin", tmp.path() + "/to-bin"));
    ASSERT_TRUE(QFile::link(installation + "/bin/kiq", tmp.path() + "/to-kiq"));
    ASSERT_TRUE(QFile::link(installation, tmp.path() + "/to-installation"));
    // Lists everything below "bin", hidden entries and subfolders included, so that a stray file
    // at any depth changes the result.
    const auto programFolderEntries = [&] {
        QStringList all;
        QDirIterator it(installation + "/bin", QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) all << it.next();
        return all;
    };
    const QStringList programFolderBefore = programFolderEntries();
    ASSERT_TRUE(QDir().mkpath(tmp.path() + "/readonly"));
    ASSERT_TRUE(QDir().mkpath(tmp.path() + "/good"));
    QFile file(tmp.path() + "/a-file");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A folder no file can be made in, also for root (who writes into a mode-0500 folder).
    QFile::setPermissions(tmp.path() + "/readonly", QFile::ReadOwner | QFile::ExeOwner);
    // For root the mode 0500 folder still counts as writable, so the case then uses a kernel file
    // system that takes no new files.
    const QString unwritable = QFileInfo(tmp.path() + "/readonly").isWritable() ? QString("/sys/kernel/") : tmp.path() + "/readonly/";
    // "used" is the expected return value of the start-up check. "reason" is a piece of the logged
    // explanation and is looked at only for refused folders, hence empty for the accepted ones.
    struct Case { QString stored; bool used; const char* reason; };
    const Case cases[] = {
        {tmp.path() + "/good/ORVEX/", true, ""},
        {"ORVEX/", false, "a relative path"},
        {"../ORVEX/", false, "through \"..\""},
        {tmp.path() + "/a-file", false, "a file, not a folder"},
        {unwritable, false, "no file can be written"},
        {installation + "/data/ORVEX/", true, ""},
        {tmp.path() + "/to-installation/ORVEX/", true, ""},
        {installation + "/bin/ORVEX/", false, "the program's folder"},
        {tmp.path() + "/to-bin/", false, "the program's folder"},
        {tmp.path() + "/to-bin/ORVEX/", false, "the program's folder"},
        {tmp.path() + "/to-kiq/", false, "the program's folder"},
        {installation + "/missing/ORVEX/", false, "nor its parent folder exists"},
        {tmp.path() + "/missing/ORVEX/", false, "nor its parent folder exists"},
    };
    const QString launch = QDir::currentPath();
    // Relative values resolve from here: "ORVEX/" would land in "meshdesk" itself and "../ORVEX/"
    // in the installation root.
    ASSERT_TRUE(QDir::setCurrent(installation + "/meshdesk"));
    // Cleaned because getDataStorageDirectory returns its path without a trailing slash. Computed
    // after the change of HOME, so it points into the temporary home.
    const QString fallback = QDir::cleanPath(defaultDataStorageDirectory());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        // Written past the checks of setDataStoragePath, as a hand-edited or older settings file
        // would hold it.
        ExeControl::writeAppSettingValue("dataStorageDirectory", c.stored);
        testsupport::LogCapture log;
        EXPECT_EQ(checkStoredDataFolderAtStart(installation), c.used);
        EXPECT_EQ(ExeControl::readAppSettingValue("dataStorageDirectory", {}).toString(), c.stored) << "the setting is kept";
        const QString data = getDataStorageDirectory();
        if (c.used) {
            // cleanPath tidies the text but does not resolve links, so for
            // "to-installation/ORVEX/" the returned path still goes through the link: links are
            // followed for the check, not for the result.
            EXPECT_EQ(data, QDir::cleanPath(c.stored));
            EXPECT_TRUE(QFileInfo(data + "/ClientModel").isDir());
        } else {
            EXPECT_EQ(data, fallback);
            EXPECT_TRUE(QFileInfo(fallback + "/ClientModel").isDir());
            EXPECT_TRUE(log.contains("cannot be used (")) << log.lines().join("\n").toStdString();
            EXPECT_TRUE(log.contains(c.reason)) << log.lines().join("\n").toStdString();
            EXPECT_TRUE(log.contains(c.stored)) << "the folder is named";
        }
        EXPECT_EQ(QDir(installation + "/meshdesk").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 0);
        EXPECT_EQ(programFolderEntries(), programFolderBefore) << "nothing made in the program's folder";
        // Refusing a folder with a missing parent must not create that parent either.
        EXPECT_FALSE(QFileInfo::exists(installation + "/missing"));
        // Resets the folder of this run between cases, so that the fallback taken for a refused
        // folder cannot stand in for the next case's own.
        useDataStorageDirectoryForThisRun(QString());
    }
    // A folder chosen in the dialog replaces the default of this run.
    ExeControl::writeAppSettingValue("dataStorageDirectory", "ORVEX/");
    // The fallback is in force from here on and is deliberately not reset, so the next steps show
    // that a successful setDataStoragePath ends it.
    EXPECT_FALSE(checkStoredDataFolderAtStart(installation));
    auto s = make();
    ASSERT_TRUE(QDir().mkpath(tmp.path() + "/chosen"));
    EXPECT_TRUE(s->setDataStoragePath(tmp.path() + "/chosen"));
    EXPECT_EQ(getDataStorageDirectory(), tmp.path() + "/chosen/ORVEX");
    // The working folder is shared by the whole process and lies inside the temporary folder, so
    // it has to be left before that folder is removed.
    QDir::setCurrent(launch);
    QFile::setPermissions(tmp.path() + "/readonly", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", oldHome);
}

TEST(BodyPartFlags, CodesTable) {
    // The flags are not exclusive: codes 0, 6 and 7 set both face and mface, code 1 sets face and
    // m700, code 5 face alone. Codes 4, 8 and the unknown -1 set none.
    struct Case { int code; bool face, mface, m700, chest, hip; };
    const Case cases[] = {
        {0, true, true, false, false, false},   {1, true, false, true, false, false},
        {2, false, false, false, true, false},  {3, false, false, false, false, true},
        {4, false, false, false, false, false}, {5, true, false, false, false, false},
        {6, true, true, false, false, false},   {7, true, true, false, false, false},
        {8, false, false, false, false, false}, {-1, false, false, false, false, false},
    };
    EXPECT_EQ(getBodyPartChooseBackends()->property("qelReconType").toInt(), 1);  // before any scan
    for (const auto& c : cases) {
        BodyPartChooseBackends::setQelReconType(c.code);
        BodyPartChooseBackends* b = getBodyPartChooseBackends();
        EXPECT_EQ(b->property("qelReconType").toInt(), c.code);
        // property() gives an invalid value for a name that does not exist, and toBool() turns
        // that into false. Each of the five flags is true for at least one code, so a misspelt
        // name still fails.
        EXPECT_EQ(b->property("isFaceType").toBool(), c.face) << c.code;
        EXPECT_EQ(b->property("isMFaceType").toBool(), c.mface) << c.code;
        EXPECT_EQ(b->property("isModel700FaceType").toBool(), c.m700) << c.code;
        EXPECT_EQ(b->property("isChestType").toBool(), c.chest) << c.code;
        EXPECT_EQ(b->property("isHipRecon").toBool(), c.hip) << c.code;
    }
    BodyPartChooseBackends::setQelReconType(1);
}

// Each block builds its object after the setting was written. The test therefore says nothing
// about whether an existing object follows a later change.
TEST(SoftwareType, VariantFromDeviceSettings) {
    testsupport::clearSettings();
    {
        SoftWareTypeCls t;
        EXPECT_EQ(t.variant(), "standard");
        EXPECT_FALSE(t.property("RealTimeType").toBool());
        EXPECT_FALSE(t.property("ScanType").toBool());
    }
    ExeControl::writeDeviceSettingValue(SoftWareTypeCls::kVariantValueName, "realtime");
    {
        SoftWareTypeCls t;
        EXPECT_TRUE(t.property("RealTimeType").toBool());
        EXPECT_FALSE(t.property("educationType").toBool());
    }
    ExeControl::writeDeviceSettingValue(SoftWareTypeCls::kVariantValueName, "nonsense");
    // An unknown word counts like a missing setting: the variant falls back to "standard".
    EXPECT_EQ(SoftWareTypeCls().variant(), "standard");
    testsupport::clearSettings();
}

// ---------------------------------------------------------------- file helpers

void touch(const QString& path, const QByteArray& content = "x") {
    QFile f(path);
    // In a helper ASSERT leaves only this function, which must return void for it; the failure is
    // recorded and the calling test goes on. Opening with WriteOnly also empties a file that
    // already exists.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

TEST(FileHelpers, CountFilesWithPrefixAndSuffix) {
    QTemporaryDir tmp;
    touch(tmp.path() + "/shot_1.png");
    touch(tmp.path() + "/shot_2.png");
    touch(tmp.path() + "/shot_3.jpg");
    touch(tmp.path() + "/Shot_4.png");  // other case
    QDir(tmp.path()).mkdir("shot_dir.png");
    // Only shot_1.png and shot_2.png count: shot_3 has the wrong suffix, Shot_4 differs in case,
    // and shot_dir.png matches by name but is a folder.
    EXPECT_EQ(countFilesWithPrefixAndSuffix(tmp.path(), "shot", "png"), 2);
    // A missing folder counts as empty and is not reported as an error value.
    EXPECT_EQ(countFilesWithPrefixAndSuffix(tmp.path() + "/none", "shot", "png"), 0);
}

TEST(FileHelpers, CopyFileToPath) {
    QTemporaryDir tmp;
    const QString a = tmp.path() + "/a.txt", b = tmp.path() + "/b.txt";
    touch(a, "new");
    touch(b, "old");
    testsupport::LogCapture log;
    // Copying a file onto itself succeeds and is merely logged, even with overwriting allowed.
    EXPECT_TRUE(copyFileToPath(a, a, true));
    EXPECT_TRUE(log.contains("copyFileToPath(): the same path!"));
    // Overwriting is allowed here, yet b must survive: the read further down still finds "old", so
    // a missing source is noticed before the destination is touched.
    EXPECT_FALSE(copyFileToPath(tmp.path() + "/missing", b, true));
    EXPECT_TRUE(log.contains("copyFileToPath(): sourceDir do not exists!"));

    auto read = [](const QString& p) { QFile f(p); f.open(QIODevice::ReadOnly); return f.readAll(); };
    // The third argument decides about an existing destination: with false the call fails and
    // leaves it alone, with true the content is replaced.
    EXPECT_FALSE(copyFileToPath(a, b, false));
    EXPECT_EQ(read(b), "old");
    EXPECT_TRUE(copyFileToPath(a, b, true));
    EXPECT_EQ(read(b), "new");
    // A destination written with backslashes names the same file.
    EXPECT_TRUE(copyFileToPath(a, QString(tmp.path() + "/c.txt").replace('/', '\\'), false));
    EXPECT_EQ(read(tmp.path() + "/c.txt"), "new");
    EXPECT_TRUE(isFileExist(b));
    // A folder exists but is not a file, so the answer is false.
    EXPECT_FALSE(isFileExist(tmp.path()));
}

TEST(FileHelpers, InstallationRoot) {
    // The last folder is dropped, and a trailing slash does not count as a further level:
    // "/opt/orvex/bin/" gives "/opt/orvex", not "/opt/orvex/bin".
    EXPECT_EQ(appRootDirFor("/opt/orvex/bin"), "/opt/orvex");
    EXPECT_EQ(appRootDirFor("/opt/orvex/bin/"), "/opt/orvex");
    // Directly below the root the result stays "/" and does not shrink to an empty text.
    EXPECT_EQ(appRootDirFor("/bin"), "/");
}

TEST(FileHelpers, ConfigIniSection) {
    testsupport::clearSettings();
    QTemporaryDir tmp;
    ExeControl::writeAppSettingValue("dataStorageDirectory", tmp.path() + "/ORVEX/");
    // The ORVEX folder does not exist yet; the write has to create it as well as the file.
    writeConfigIniValue("cms_state", "customerId", "C-0042");
    QFile f(tmp.path() + "/ORVEX/orvexConfig.ini");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains("[cms_state]"));
    EXPECT_TRUE(text.contains("customerId=C-0042"));
    // The client's id: the file is the owner's only, also one an older version left open.
    const QFile::Permissions userBits = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
    EXPECT_EQ(f.permissions() & ~userBits, QFile::ReadOwner | QFile::WriteOwner);
    // Opens the file to everyone, so that the next write has to narrow the permissions of an
    // existing file and not only set them on a new one.
    ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    writeConfigIniValue("cms_state", "archiveId", "A-7");
    // Asked by name through a new QFileInfo, since f was opened before the second write and may
    // not show the file as it is now.
    EXPECT_EQ(QFileInfo(f.fileName()).permissions() & ~userBits, QFile::ReadOwner | QFile::WriteOwner);
    testsupport::clearSettings();
}

TEST(FileHelpers, FontWithoutGuiApplicationOrFile) {
    testsupport::LogCapture log;
    // A font that cannot be opened gives an empty family name and a log line, so a caller has to
    // be ready for an empty result.
    EXPECT_TRUE(loadFontFamilyFromFiles("/nonexistent/PINGFANG MEDIUM.TTF").isEmpty());
    EXPECT_TRUE(log.contains("Open font file error"));
}

}  // namespace
