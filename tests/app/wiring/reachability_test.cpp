// Which window reaches each member that QML may call. Every Q_INVOKABLE and public slot of
// the program's QML types (qmlFacadeTypes) is
//   - named by a QML file of the program: "Facade.member" for a singleton, ".member" for an
//     instantiable type, or the quoted name "member" in a file that names the type (a name
//     a view looks up, Facade[name]), comments left out; or
//   - listed below with its route: a name a view composes ("read" + area + "Presc2Json"),
//     the program's own C++ that calls it on a window's route (through an object, by name,
//     from its own class or as a connected slot), or the reason no window of this
//     program can call it.
// A new member that no QML file names fails here until it has a route; a listed member
// that a QML file names now fails until its row is removed.
#include <QDirIterator>
#include <QFile>
#include <QMetaMethod>
#include <QMetaObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/main/registerqmltypes.h"
#include "support/testsupport.h"

namespace reachability {

// The order matters: EveryMemberQmlMayCallHasAWindowOrAReason uses int(route) as an index into a
// three-element array and prints the slots 0, 1 and 2 as composed, program and no window. A fourth
// route needs a larger array, another printed number and its own case in the switch of
// EachRouteHolds.
enum class Route {
    ComposedInQml,  // `where`: the QML file (under resources/) that composes the name from `how`
    Program,        // `where`: the program's source file that calls it, `how`: the window's route
    NoWindow,       // `how`: why no window of this program can call it
};

// One row of evidence for a member that no QML file names. `facade` and `member` are joined to
// "facade.member", which has to equal the type's qmlName plus the method name that Qt's
// meta-object reports. `how` must hold text for all three routes. `where` is empty for NoWindow,
// and otherwise a path whose base folder depends on the route: resources/ for ComposedInQml, the
// source root for Program.
struct Listed {
    const char* facade;  // QML name of the type
    const char* member;
    Route route;
    const char* where;
    const char* how;
};

// Short names for the table below. `Program` and `NoWindow` are constants of this namespace, so
// the rows can use them without the enum's name in front.
constexpr Route Composed = Route::ComposedInQml, Program = Route::Program, NoWindow = Route::NoWindow;

// ---- reasons shared by several rows
const char* const kScanner =
    "a setting or step of the scanning and reconstruction software that shares this settings table; "
    "this viewer has no scanner and no window for it";
// Shared by the rows of several types. For a NoWindow row the tests check just that the reason is
// not empty, so whoever edits a row has to make sure that the text is true of its member.
const char* const kRealTime =
    "the real-time variant's scanner frames: no window of this viewer produces real-time frames";
// Used for members of different types whose call would leave nothing to see. If such a member
// gains an effect, no test here notices it. Its row has to be changed by hand, or removed once a
// QML file names the member.
const char* const kNoEffect = "has no effect in this program: a control would do nothing a person could see";

// Members that no QML file names, with their routes (by type, in the order of the types).
const Listed kListed[] = {
    {"UIBackend", "applyRemovement", Program, "viewer/app/wiring/viewwiring.cpp", "the tear-down of the clip panels when they close"},
    {"UIBackend", "clearDrawLinesData", Program, "viewer/app/wiring/viewwiring.cpp", "the tear-down of the measuring panels"},
    {"UIBackend", "clearDrawLinesFreeData", Program, "viewer/app/comparison/contrastanalysis_cross.cpp", "the cross-section comparison of 对比分析 clears the free lines"},
    {"UIBackend", "doMandibularLine", NoWindow, "", kNoEffect},
    {"UIBackend", "exportFileToDisk", Program, "viewer/app/scan/commonbackends_export.cpp", "the save-as button saves through it (saveAsNewScan)"},
    {"UIBackend", "getMainWindow", Program, "viewer/app/program/main.cpp", "start-up hands the main window over"},
    {"UIBackend", "getPhoneNum", Program, "viewer/app/scan/commonbackends_companion.cpp", "客户管理 hands the customer over to the client-management program"},
    {"UIBackend", "imageTest", NoWindow, "", kNoEffect},
    {"UIBackend", "isClearAnalysisData", Program, "viewer/app/wiring/viewwiring.cpp", "the tear-down of the analysis panels"},
    {"UIBackend", "lightOnforThirdParty", Program, "viewer/app/scan/commonbackends_open.cpp", "opening an imported mesh without texture coordinates through 打开 or a drop on the view"},
    {"UIBackend", "modelChangeMonitor2recon", NoWindow, "", kRealTime},
    {"UIBackend", "openModelFromQRCode", NoWindow, "", kNoEffect},
    {"UIBackend", "setFaceAnalysisFlag", Program, "viewer/app/wiring/viewwiring.cpp", "the tear-down of the analysis panels"},
    {"UIBackend", "setFontColor", Program, "viewer/app/wiring/viewwiring.cpp", "the tear-down of a panel resets the label font"},
    {"UIBackend", "setFontFamily", Program, "viewer/app/wiring/viewwiring.cpp", "the tear-down of a panel resets the label font"},
    {"UIBackend", "setOverallCur", Program, "viewer/app/scan/commonbackends.cpp", "the cursor requests of the jobs a window starts (emitOverallCur)"},
    {"UIBackend", "setViewModeBlock", Program, "viewer/app/skin/skinanalysisbackendscls.cpp", "the skin panels turn the view before their pictures"},
    {"UIBackend", "setViewModeIm", Program, "viewer/app/wiring/lefttoolpluginbackends.cpp", "the tear-downs of the panels put the view back"},
    {"UIBackend", "setViewTypeIm", Program, "viewer/app/wiring/lefttoolpluginbackends.cpp", "the tear-downs of the panels put the projection back"},
    {"MorphBackends", "deleteArapCls", Program, "viewer/app/wiring/viewwiring.cpp", "the tear-down of the simulation panels"},
    {"MorphBackends", "freeAreaRegisterMesh", Program, "viewer/app/comparison/diffviewjobs.cpp", "the difference view of 对比分析 registers the pair"},
    {"MorphBackends", "loadOrganMesh", Program, "viewer/app/simulation/morphbackends_organ.cpp",
     "获取假体 of the cross contrast: the organ view that the export's status opens (organPanelView) loads the organ"},
    {"AnaloguePlastic", "adjustFlewsThickness", Composed, "toolViews/SimulationPanel.qml", "AnaloguePlastic[entry.builder]"},
    {"AnaloguePlastic", "appleMuscleDeformateReady", Composed, "toolViews/SimulationPanel.qml", "AnaloguePlastic[entry.builder]"},
    {"AnaloguePlastic", "chinDeformateReady", Composed, "toolViews/SimulationPanel.qml", "AnaloguePlastic[entry.builder]"},
    {"AnaloguePlastic", "eliminateDoubleChinDeformateReady", Composed, "toolViews/SimulationPanel.qml", "AnaloguePlastic[entry.builder]"},
    {"AnaloguePlastic", "enhanceLipsDeformateReady", Composed, "toolViews/SimulationPanel.qml", "AnaloguePlastic[entry.builder]"},
    {"AnaloguePlastic", "faceTempleDeformateReady", Composed, "toolViews/SimulationPanel.qml", "AnaloguePlastic[entry.builder]"},
    {"AnaloguePlastic", "fixedPhiltrum", Composed, "toolViews/SimulationPanel.qml", "AnaloguePlastic[entry.builder]"},
    {"AnaloguePlastic", "foreheadDeformateReady", Composed, "toolViews/SimulationPanel.qml", "AnaloguePlastic[entry.builder]"},
    {"AnaloguePlastic", "lacrimalGrooveDeformateReady", Composed, "toolViews/SimulationPanel.qml", "AnaloguePlastic[entry.builder]"},
    {"AnaloguePlastic", "leanFaceDeformateReady", Composed, "toolViews/SimulationPanel.qml", "AnaloguePlastic[entry.builder]"},
    {"AnaloguePlastic", "leanFullFaceDeformateReady", Composed, "toolViews/SimulationPanel.qml", "AnaloguePlastic[entry.builder]"},
    {"AnaloguePlastic", "liftCornersofMouth", Composed, "toolViews/SimulationPanel.qml", "AnaloguePlastic[entry.builder]"},
    {"AnaloguePlastic", "modifiedLabialLine", Composed, "toolViews/SimulationPanel.qml", "AnaloguePlastic[entry.builder]"},
    {"AnaloguePlastic", "modifiedMouthHeight", Composed, "toolViews/SimulationPanel.qml", "AnaloguePlastic[entry.builder]"},
    {"AnaloguePlastic", "modifiedMouthPosition", Composed, "toolViews/SimulationPanel.qml", "AnaloguePlastic[entry.builder]"},
    {"AnaloguePlastic", "modifiedMouthWidth", Composed, "toolViews/SimulationPanel.qml", "AnaloguePlastic[entry.builder]"},
    {"AnaloguePlastic", "modifiedNoseApex", Composed, "toolViews/SimulationPanel.qml", "AnaloguePlastic[entry.builder]"},
    {"AnaloguePlastic", "modifiedNoseBase", Composed, "toolViews/SimulationPanel.qml", "AnaloguePlastic[entry.builder]"},
    {"AnaloguePlastic", "modifiedNoseBridge", Composed, "toolViews/SimulationPanel.qml", "AnaloguePlastic[entry.builder]"},
    {"AnaloguePlastic", "modifiedNosePosition", Composed, "toolViews/SimulationPanel.qml", "AnaloguePlastic[entry.builder]"},
    {"AnaloguePlastic", "modifiedNoseSize", Composed, "toolViews/SimulationPanel.qml", "AnaloguePlastic[entry.builder]"},
    {"AnaloguePlastic", "modifiedNosewing", Composed, "toolViews/SimulationPanel.qml", "AnaloguePlastic[entry.builder]"},
    {"AnaloguePlastic", "modifiedTeethProtrusion", Composed, "toolViews/SimulationPanel.qml", "AnaloguePlastic[entry.builder]"},
    {"AnaloguePlastic", "modifiedUnderbite", Composed, "toolViews/SimulationPanel.qml", "AnaloguePlastic[entry.builder]"},
    {"AnaloguePlastic", "plumpingAppleMuscleDeformateReady", Composed, "toolViews/SimulationPanel.qml", "AnaloguePlastic[entry.builder]"},
    {"AnaloguePlastic", "pullLips", Composed, "toolViews/SimulationPanel.qml", "AnaloguePlastic[entry.builder]"},
    {"AnaloguePlastic", "sunkenFlews", Composed, "toolViews/SimulationPanel.qml", "AnaloguePlastic[entry.builder]"},
    {"AnaloguePlastic", "freemaskOperate", NoWindow, "",
     "draws the latest brush segment into an image that nothing in this program reads (the double-eyelid erase "
     "paints with its own stroke command): a control would show nothing"},
    {"AnaloguePlastic", "testFunc", NoWindow, "", kNoEffect},
    {"ContrastAnalysis", "clear", NoWindow, "",
     "releases the per-vertex shift list, which nothing in this program fills: a control would change nothing"},
    {"ContrastAnalysis", "bindMeshDiffTargetforRT", NoWindow, "", kRealTime},
    {"ContrastAnalysis", "crossMeshByDotView", Program, "viewer/app/comparison/crossviewjobs.cpp",
     "重新匹配 of the cross contrast: the re-registration job shows the point comparison again"},
    {"ContrastAnalysis", "distChangeforJSM", NoWindow, "",
     "labels the per-vertex shift records, which no operation of this program records (the list stays empty): "
     "a call can only clear the label"},
    {"ContrastAnalysis", "getRTImageFrame", NoWindow, "", kRealTime},
    {"ContrastAnalysis", "openArchiveModelbyQRCode", NoWindow, "", kNoEffect},
    {"ContrastAnalysis", "rTTwoModelShowContrast", NoWindow, "", kRealTime},
    {"ContrastAnalysis", "receiveDownloadArchiveFilesPair", NoWindow, "",
     "the slot for the archive download peer's file pairs; this viewer has no download peer that sends them, "
     "and the slot does nothing"},
    {"ContrastAnalysis", "saveNote2JsonAndUpdate", NoWindow, "", kNoEffect},
    {"ContrastAnalysis", "saveObjFileAndDataAnaPDF", NoWindow, "", kNoEffect},
    {"ContrastAnalysis", "startSerialFrames", NoWindow, "",
     "the serial-frame job replays the real-time scanner's frame pictures (RTImage_*): no window of this viewer "
     "records them"},
    {"SkinAnalysis", "deleteFreemaskImg", Program, "viewer/app/wiring/panelservices.cpp", "the tear-down of the skin panels"},
    {"BeautyPrescription", "confirmtoUploadJson", NoWindow, "", kNoEffect},
    {"BeautyPrescription", "getChestPrescPos", Composed, "toolViews/6-2.qml", "\"PrescPos\""},
    {"BeautyPrescription", "getEyePrescPos", Composed, "toolViews/6-2.qml", "\"PrescPos\""},
    {"BeautyPrescription", "getFacePrescPos", Composed, "toolViews/6-2.qml", "\"PrescPos\""},
    {"BeautyPrescription", "getMouthPrescPos", Composed, "toolViews/6-2.qml", "\"PrescPos\""},
    {"BeautyPrescription", "getNosePrescPos", Composed, "toolViews/6-2.qml", "\"PrescPos\""},
    {"BeautyPrescription", "readAllDescriptionTagsonEyes", Composed, "toolViews/6-3.qml", "\"readAllDescriptionTagson\" +"},
    {"BeautyPrescription", "readAllDescriptionTagsonFace", Composed, "toolViews/6-3.qml", "\"readAllDescriptionTagson\" +"},
    {"BeautyPrescription", "readAllDescriptionTagsonMouth", Composed, "toolViews/6-3.qml", "\"readAllDescriptionTagson\" +"},
    {"BeautyPrescription", "readAllDescriptionTagsonNose", Composed, "toolViews/6-3.qml", "\"readAllDescriptionTagson\" +"},
    {"BeautyPrescription", "readArchiveDescriptionTagsonEyes", Composed, "toolViews/6-3.qml", "\"readArchiveDescriptionTagson\" +"},
    {"BeautyPrescription", "readArchiveDescriptionTagsonFace", Composed, "toolViews/6-3.qml", "\"readArchiveDescriptionTagson\" +"},
    {"BeautyPrescription", "readArchiveDescriptionTagsonMouth", Composed, "toolViews/6-3.qml", "\"readArchiveDescriptionTagson\" +"},
    {"BeautyPrescription", "readArchiveDescriptionTagsonNose", Composed, "toolViews/6-3.qml", "\"readArchiveDescriptionTagson\" +"},
    {"BeautyPrescription", "readChestPresc2Json", Composed, "toolViews/6-2.qml", "\"Presc2Json\""},
    {"BeautyPrescription", "readEyePresc2Json", Composed, "toolViews/6-2.qml", "\"Presc2Json\""},
    {"BeautyPrescription", "readFacePresc2Json", Composed, "toolViews/6-2.qml", "\"Presc2Json\""},
    {"BeautyPrescription", "readMouthPresc2Json", Composed, "toolViews/6-2.qml", "\"Presc2Json\""},
    {"BeautyPrescription", "readNosePresc2Json", Composed, "toolViews/6-2.qml", "\"Presc2Json\""},
    {"BeautyPrescription", "saveArchiveDescriptionTagsonEyes", Composed, "toolViews/6-3.qml", "\"saveArchiveDescriptionTagson\" +"},
    {"BeautyPrescription", "saveArchiveDescriptionTagsonFace", Composed, "toolViews/6-3.qml", "\"saveArchiveDescriptionTagson\" +"},
    {"BeautyPrescription", "saveArchiveDescriptionTagsonMouth", Composed, "toolViews/6-3.qml", "\"saveArchiveDescriptionTagson\" +"},
    {"BeautyPrescription", "saveArchiveDescriptionTagsonNose", Composed, "toolViews/6-3.qml", "\"saveArchiveDescriptionTagson\" +"},
    {"BeautyPrescription", "saveChestPresc2Json", Composed, "toolViews/6-2.qml", "\"Presc2Json\""},
    {"BeautyPrescription", "saveEyePresc2Json", Composed, "toolViews/6-2.qml", "\"Presc2Json\""},
    {"BeautyPrescription", "saveFacePresc2Json", Composed, "toolViews/6-2.qml", "\"Presc2Json\""},
    {"BeautyPrescription", "saveMouthPresc2Json", Composed, "toolViews/6-2.qml", "\"Presc2Json\""},
    {"BeautyPrescription", "saveNosePresc2Json", Composed, "toolViews/6-2.qml", "\"Presc2Json\""},
    {"ChestCommon", "freeFaceClip", Program, "viewer/app/chest/chestcommonbackends_prosthesis.cpp", "the prosthesis job of 胸部工具 clips the chest (its push on the GUI thread)"},
    {"ChestCommon", "getSerialFrames", NoWindow, "", kRealTime},
    {"ChestCommon", "move", Program, "viewer/app/scan/commonbackends_view.cpp", "dragging the view with the right button moves the chest prostheses along"},
    {"LanguagesSetting", "getAutoExposureTime", NoWindow, "", kScanner},
    {"LanguagesSetting", "getAutoPrinteQRCode", Program, "viewer/app/program/main.cpp", "start-up reads whether a QR code is printed for a new scan"},
    {"LanguagesSetting", "getBgDetect", NoWindow, "", kScanner},
    {"LanguagesSetting", "getBgRelax", NoWindow, "", kScanner},
    {"LanguagesSetting", "getBgSampleRange", NoWindow, "", kScanner},
    {"LanguagesSetting", "getCalibParaPathName", NoWindow, "", kScanner},
    {"LanguagesSetting", "getChangePos", NoWindow, "", kScanner},
    {"LanguagesSetting", "getChangePos1", NoWindow, "", kScanner},
    {"LanguagesSetting", "getChangePos2", NoWindow, "", kScanner},
    {"LanguagesSetting", "getCloseHole", NoWindow, "", kScanner},
    {"LanguagesSetting", "getCollectionNum", NoWindow, "", kScanner},
    {"LanguagesSetting", "getColorImageAutoExposureTimeUpperLimit", NoWindow, "", kScanner},
    {"LanguagesSetting", "getDelayMillisecondforPixelTransform", NoWindow, "", kScanner},
    {"LanguagesSetting", "getDepthReconValue", NoWindow, "", kScanner},
    {"LanguagesSetting", "getDistanceClipmax", NoWindow, "", kScanner},
    {"LanguagesSetting", "getDistanceClipmin", NoWindow, "", kScanner},
    {"LanguagesSetting", "getExposureTime", NoWindow, "", kScanner},
    {"LanguagesSetting", "getFlashOnAlways", NoWindow, "", kScanner},
    {"LanguagesSetting", "getFrameNum", NoWindow, "", kScanner},
    {"LanguagesSetting", "getFuseWidth", NoWindow, "", kScanner},
    {"LanguagesSetting", "getICPNum", NoWindow, "", kScanner},
    {"LanguagesSetting", "getIsCamConvert", NoWindow, "", kScanner},
    {"LanguagesSetting", "getIsClip", NoWindow, "", kScanner},
    {"LanguagesSetting", "getIsFreeTxtWeight", NoWindow, "", kScanner},
    {"LanguagesSetting", "getIsHandleEye", NoWindow, "", kScanner},
    {"LanguagesSetting", "getIsRefineMesh", NoWindow, "", kScanner},
    {"LanguagesSetting", "getIsSaveAsc", NoWindow, "", kScanner},
    {"LanguagesSetting", "getIsSciUse", NoWindow, "", kScanner},
    {"LanguagesSetting", "getLanguagesTransferMode", Program, "viewer/app/wiring/toolpanelframe.cpp", "the tool panels' names follow the UI language"},
    {"LanguagesSetting", "getLeftCalibParaPathName", NoWindow, "", kScanner},
    {"LanguagesSetting", "getLeftImgsPathName", NoWindow, "", kScanner},
    {"LanguagesSetting", "getLeftTextureImg", NoWindow, "", kScanner},
    {"LanguagesSetting", "getLinearOrder", NoWindow, "", kScanner},
    {"LanguagesSetting", "getLivingViewType", NoWindow, "", kScanner},
    {"LanguagesSetting", "getMaxShresholdVal", NoWindow, "", kScanner},
    {"LanguagesSetting", "getMidCalibParaPathName", NoWindow, "", kScanner},
    {"LanguagesSetting", "getMidImgsPathName", NoWindow, "", kScanner},
    {"LanguagesSetting", "getMidTextureImg", NoWindow, "", kScanner},
    {"LanguagesSetting", "getMinShresholdVal", NoWindow, "", kScanner},
    {"LanguagesSetting", "getNeedHistMatch", NoWindow, "", kScanner},
    {"LanguagesSetting", "getNeedSaveOBJ", NoWindow, "", kScanner},
    {"LanguagesSetting", "getNeedSmooth", NoWindow, "", kScanner},
    {"LanguagesSetting", "getRandomSimplifyRmPercentage", NoWindow, "", kScanner},
    {"LanguagesSetting", "getReLoadKIQ", NoWindow, "", kScanner},
    {"LanguagesSetting", "getReconFrameIndex", NoWindow, "", kScanner},
    {"LanguagesSetting", "getReconStrategyType", NoWindow, "", kScanner},
    {"LanguagesSetting", "getReconType", NoWindow, "", kScanner},
    {"LanguagesSetting", "getRemoveOutliersK", NoWindow, "", kScanner},
    {"LanguagesSetting", "getRightCalibParaPathName", NoWindow, "", kScanner},
    {"LanguagesSetting", "getRightImgsPathName", NoWindow, "", kScanner},
    {"LanguagesSetting", "getRightTextureImg", NoWindow, "", kScanner},
    {"LanguagesSetting", "getRobotIpSettingValue", NoWindow, "", kScanner},
    {"LanguagesSetting", "getSearchRange", NoWindow, "", kScanner},
    {"LanguagesSetting", "getSettingAppDouble", Program, "viewer/core/comparison/realtimeposecache.cpp", "the cached view transforms of the opened scan"},
    {"LanguagesSetting", "getSmoothPointSetK", NoWindow, "", kScanner},
    {"LanguagesSetting", "getSoftwareRobotSettingValue", NoWindow, "", kScanner},
    {"LanguagesSetting", "getSychroWaiting", NoWindow, "", kScanner},
    {"LanguagesSetting", "getSychronInterval", NoWindow, "", kScanner},
    {"LanguagesSetting", "getTrimReconValue", NoWindow, "", kScanner},
    {"LanguagesSetting", "isConsecutiveCollection", NoWindow, "", kScanner},
    {"LanguagesSetting", "isMarkIndexforAllActive", Program, "viewer/render/overlays/markrender.cpp", "the landmark labels read the setting while they are drawn"},
    {"LanguagesSetting", "setApplicationImageDirPath", NoWindow, "", kScanner},
    {"LanguagesSetting", "setCollectionNum", NoWindow, "", kScanner},
    {"LanguagesSetting", "setConsecutiveCollection", NoWindow, "", kScanner},
    {"LanguagesSetting", "setReLoadKIQ", NoWindow, "", kScanner},
    {"LanguagesSetting", "setReconFrameIndex", NoWindow, "", kScanner},
    {"LanguagesSetting", "setReconStrategyType", NoWindow, "", kScanner},
    {"LanguagesSetting", "setSettingAppDouble", Program, "viewer/core/comparison/realtimeposecache.cpp", "the cached view transforms of the opened scan"},
    {"LanguagesSetting", "useFisrtOpenFromRecon", NoWindow, "",
     "start-up sets the flag for a stored scan opened after a reconstruction (\"OneSetWithThreeCaptureCls\", "
     "viewer/app/program/main.cpp and viewer/app/main/modelopening.cpp); what a window does on that first "
     "opening is a step of the scanning software, and no view of this viewer reads the flag"},
    {"FaceKeyPoints", "printQRColde", NoWindow, "", kNoEffect},
    {"FaceKeyPoints", "setImage", Program, "viewer/app/landmarks/facekeypointsdisplay.cpp", "the key-point pictures of 面部分析 are set by the display itself"},
    {"LeftToolPlugIn", "destructionForQml1_1", Composed, "ToolFrame.qml", "\"destructionForQml\" + id"},
    {"LeftToolPlugIn", "destructionForQml1_3", Composed, "ToolFrame.qml", "\"destructionForQml\" + id"},
    {"LeftToolPlugIn", "destructionForQml1_4", Composed, "ToolFrame.qml", "\"destructionForQml\" + id"},
    {"LeftToolPlugIn", "destructionForQml1_5", Composed, "ToolFrame.qml", "\"destructionForQml\" + id"},
    {"LeftToolPlugIn", "destructionForQml2_1", Composed, "ToolFrame.qml", "\"destructionForQml\" + id"},
    {"LeftToolPlugIn", "destructionForQml2_2", Composed, "ToolFrame.qml", "\"destructionForQml\" + id"},
    {"LeftToolPlugIn", "destructionForQml2_3", Composed, "ToolFrame.qml", "\"destructionForQml\" + id"},
    {"LeftToolPlugIn", "destructionForQml2_4", Composed, "ToolFrame.qml", "\"destructionForQml\" + id"},
    {"LeftToolPlugIn", "destructionForQml2_5", Composed, "ToolFrame.qml", "\"destructionForQml\" + id"},
    {"LeftToolPlugIn", "destructionForQml3_1", Composed, "ToolFrame.qml", "\"destructionForQml\" + id"},
    {"LeftToolPlugIn", "destructionForQml3_4", Composed, "ToolFrame.qml", "\"destructionForQml\" + id"},
    {"LeftToolPlugIn", "destructionForQml4_1", Composed, "ToolFrame.qml", "\"destructionForQml\" + id"},
    {"LeftToolPlugIn", "destructionForQml4_2", Composed, "ToolFrame.qml", "\"destructionForQml\" + id"},
    {"LeftToolPlugIn", "destructionForQml4_3", Composed, "ToolFrame.qml", "\"destructionForQml\" + id"},
    {"LeftToolPlugIn", "destructionForQml4_7", Composed, "ToolFrame.qml", "\"destructionForQml\" + id"},
    {"SkullPlugIn", "rigidOneByOther_NICP", Program, "viewer/app/skull/skullbackends_nicp.cpp",
     "Apply ICP of the skull panel's page NICP: the pre-alignment job bakes the alignment into the template"},
    {"ContrastAnalysis", "startPrepareNetwork", NoWindow, "", kNoEffect},
};

// ---------------------------------------------------------------- reading the QML files

QString withoutComments(QString text) {
    text.remove(QRegularExpression(QStringLiteral("/\\*.*?\\*/"), QRegularExpression::DotMatchesEverythingOption));
    // A line comment starts at "//" after a blank or at the line's start ("file://" stays).
    text.remove(QRegularExpression(QStringLiteral("(^|[ \\t])//[^\\n]*"), QRegularExpression::MultilineOption));
    // The parameter is a copy taken by value, so both removals leave the caller's string as it
    // was. Line breaks outside block comments survive, because the line pattern stops before "\n".
    return text;
}

// resources/**/*.qml and *.js, comments removed, by path relative to resources/.
const std::map<QString, QString>& qmlFiles() {
    // A function-local static, filled on the first call. Both tests and each namedByQml call then
    // search the same map, so the folder is read once per run and not once per member.
    static const std::map<QString, QString> files = [] {
        std::map<QString, QString> out;
        const QString root = testsupport::sourceDir() + "/resources";
        // The iterator descends into subfolders and yields plain files with one of the two
        // endings. Script files count as QML text here, so a member called from a .js helper is
        // taken as named.
        QDirIterator it(root, {"*.qml", "*.js"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            // `root` and the slash after it are cut off: "<root>/toolViews/6-2.qml" is stored as
            // "toolViews/6-2.qml", the form that the rows use in `where`. A file that cannot be
            // opened gets no entry. Its names then count as missing, and a row that points to it
            // fails with "no QML file".
            if (f.open(QIODevice::ReadOnly)) out[f.fileName().mid(root.size() + 1)] = withoutComments(QString::fromUtf8(f.readAll()));
        }
        return out;
    }();
    // The reference stays valid to the end of the program, and the map is const, so callers may
    // hold iterators into it, as EachRouteHolds does.
    return files;
}

// Decides by text search alone whether a view uses the member; nothing is parsed or run. The
// caller passes the type's own QML name and flag, because the pattern differs for singletons and
// for types that a view instantiates.
bool namedByQml(const QmlFacadeType& type, const QString& member) {
    // Escaped so that the name is matched literally inside the patterns built below.
    const QString name = QRegularExpression::escape(member);
    // A singleton is searched with its name in front, and blanks around the dot are allowed. The
    // closing \b keeps a short name from matching a longer one: "UIBackend.setViewModeIm" does not
    // count for a member setViewMode. An instance is reached through an id that this code does not
    // know, so there the dot, the member and an opening bracket are matched whatever stands before
    // the dot.
    const QRegularExpression use(type.singleton
                                     ? QStringLiteral("\\b%1\\s*\\.\\s*%2\\b").arg(QString::fromLatin1(type.qmlName), name)
                                     : QStringLiteral("\\.\\s*%1\\s*\\(").arg(name));
    // A quoted name counts in a file that names the type (a lookup such as Facade[name]).
    const QRegularExpression quoted(QStringLiteral("[\"']%1[\"']").arg(name));
    // Whole words again, so that a longer identifier which merely contains the type's name does
    // not count as the type.
    const QRegularExpression typeNamed(QStringLiteral("\\b%1\\b").arg(QString::fromLatin1(type.qmlName)));
    // One matching file is enough. The quoted form needs the quoted member and the type's name in
    // the same file: a quoted "clear" in a file without the word ContrastAnalysis says nothing
    // about ContrastAnalysis.clear.
    for (const auto& [path, text] : qmlFiles())
        if (text.contains(use) || (text.contains(quoted) && text.contains(typeNamed))) return true;
    // Reached after all files were searched without a match. The caller then requires a row in
    // kListed.
    return false;
}

// The invokables and public slots a type declares itself (not its base classes'), by name.
std::set<std::string> callableMembers(const QMetaObject& meta) {
    // A set of names, so overloads count as one member. The same goes for the extra entries that
    // moc makes for a method with default arguments. One row therefore covers all signatures of a
    // name.
    std::set<std::string> out;
    // methodCount() includes the inherited methods, and methodOffset() is the index of the first
    // one that the class declares itself. Starting there leaves out QObject's own slots such as
    // deleteLater, which would otherwise need a row for each type.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod m = meta.method(i);
        // Protected and private slots are outside the rule that this test keeps, so they need no
        // row. A slot that is made public shows up here at the next run.
        if (m.access() != QMetaMethod::Public) continue;
        // Q_INVOKABLE functions are reported as Method and slots as Slot. Signals and constructors
        // fall out here, so a new signal needs no route.
        if (m.methodType() != QMetaMethod::Method && m.methodType() != QMetaMethod::Slot) continue;
        out.insert(m.name().toStdString());
    }
    return out;
}

// Reads a source file by its path from the source root. A file that cannot be opened gives an
// empty string, the same as an empty file; EachRouteHolds treats both as a failure.
QString sourceText(const QString& relative) {
    QFile f(testsupport::sourceDir() + "/" + relative);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace reachability

using namespace reachability;

// Compares two sets in both directions: the members that the meta-objects report and the rows of
// kListed. A member must be named by QML or have a row, but not both, and a row must belong to an
// existing member. Whether the row's evidence is true is left to EachRouteHolds.
TEST(Reachability, EveryMemberQmlMayCallHasAWindowOrAReason) {
    // Stops at once when no file was read. Without this, namedByQml would answer false for each
    // member, and the real cause, a wrong source folder, would drown in a long list of unplaced
    // members.
    ASSERT_FALSE(qmlFiles().empty()) << "no QML files under " << testsupport::sourceDir().toStdString();
    // The pointers refer to elements of kListed, which has static storage, so they stay valid for
    // the whole test.
    std::map<std::string, const Listed*> listed;
    for (const Listed& row : kListed) {
        const std::string key = std::string(row.facade) + "." + row.member;
        // The check comes before the assignment, as the assignment itself creates the key. After a
        // duplicate the later row replaces the earlier one, and the test goes on with that.
        EXPECT_EQ(listed.count(key), 0u) << key << " is listed twice";
        listed[key] = &row;
    }
    // Collects the key of each callable member, named or not. The check near the end needs this
    // full set to tell a row for a vanished member from a row that is merely in use.
    std::set<std::string> members;
    // `byRoute` is indexed by the numeric value of Route, so its length has to equal the number of
    // enumerators.
    int named = 0, byRoute[3] = {0, 0, 0};
    // Offenders are gathered and reported after the loops, so one run shows the whole list and not
    // just the first member.
    std::vector<std::string> unplaced, stale;
    for (const QmlFacadeType& type : qmlFacadeTypes()) {
        for (const std::string& m : callableMembers(*type.meta)) {
            const std::string key = std::string(type.qmlName) + "." + m;
            members.insert(key);
            const bool inQml = namedByQml(type, QString::fromStdString(m));
            const auto row = listed.find(key);
            // Four outcomes. Named without a row is the plain good case; named with a row makes
            // the row stale. Not named and without a row is unplaced; not named but with a row
            // counts under its route. UIBackend.doMandibularLine, for example, takes the last way
            // when no QML file names it, and raises byRoute[2], the count for NoWindow.
            if (inQml) {
                ++named;
                if (row != listed.end()) stale.push_back(key);
            } else if (row == listed.end()) {
                unplaced.push_back(key);
            } else {
                ++byRoute[int(row->second->route)];
            }
        }
    }
    // One key per line with an indent, appended to the message below, so that a failure can be
    // worked through as a list.
    std::string list;
    for (const std::string& k : unplaced) list += "\n  " + k;
    EXPECT_TRUE(unplaced.empty()) << unplaced.size()
                                  << " members no QML file names and no row places (give each a control, or a "
                                     "row with its route):"
                                  << list;
    // The string is used again for the second list and would otherwise still hold the unplaced
    // members.
    list.clear();
    for (const std::string& k : stale) list += "\n  " + k;
    EXPECT_TRUE(stale.empty()) << "named by a QML file now; remove their rows:" << list;
    // Catches rows left behind when a member is renamed, removed or made non-public, and rows
    // whose type name or member name is misspelt. Such a row matches no key in the loops above, so
    // it is not counted there and would go unnoticed.
    for (const auto& [key, row] : listed) EXPECT_TRUE(members.count(key)) << key << ": listed, but no such member";
    // Printed even after a failed expectation, because EXPECT checks do not end the test. Provided
    // each type has a QML name of its own, the four counts add up to the total once no member is
    // unplaced.
    std::printf("%zu members: %d named by QML, %d composed by QML, %d called by the program, %d without a window\n",
                members.size(), named, byRoute[0], byRoute[1], byRoute[2]);
}

// Checks the evidence of each row against the text of the file it points to, so a row fails when
// the composing expression or the call is taken out of that file. The two ASSERT checks for a
// missing file end the whole test, so the rows after the first such row are not looked at in that
// run.
TEST(Reachability, EachRouteHolds) {
    for (const Listed& row : kListed) {
        // Adds "Facade.member" to each failure inside this turn of the loop. Many rows share the
        // same file and expression, so the messages alone would not tell them apart.
        SCOPED_TRACE(std::string(row.facade) + "." + row.member);
        // Holds for all routes. For a NoWindow row it is the sole check, since a reason in words
        // cannot be compared with a source.
        EXPECT_STRNE(row.how, "");
        switch (row.route) {
        case Route::ComposedInQml: {
            // The lookup uses the path below resources/, exactly as qmlFiles() stores it. A full
            // path or another letter case finds nothing.
            const auto file = qmlFiles().find(QString::fromLatin1(row.where));
            ASSERT_NE(file, qmlFiles().end()) << "no QML file " << row.where;
            // A literal substring search, blanks included: a row with "destructionForQml" + id
            // needs the same spacing in ToolFrame.qml, so reformatting that expression breaks the
            // rows that quote it. The members themselves are not derived from the expression; the
            // search shows that the expression is there, not which names it yields.
            EXPECT_TRUE(file->second.contains(QString::fromUtf8(row.how))) << row.where << " composes no name from " << row.how;
            break;
        }
        case Route::Program: {
            // Comments are removed first, so a member that is merely mentioned in a remark does
            // not pass as called. For this route `how` is prose for the reader and is not compared
            // with the source.
            const QString text = withoutComments(sourceText(QString::fromLatin1(row.where)));
            // An empty text means a wrong path or an empty file, and it is reported as such before
            // the pattern is tried. The pattern then accepts x->move, x.move, "move or
            // &Class::move, and a bare move( as well. The look-behind refuses a word character, a
            // colon or a tilde before the bare form, so neither remove( nor Class::move( counts as
            // a call of move.
            ASSERT_FALSE(text.isEmpty()) << "no source file " << row.where;
            // A call through an object or by name, a call of its own class (not the definition's
            // Class::member), or the member handed to a connection (&Class::member).
            EXPECT_TRUE(text.contains(QRegularExpression(
                QStringLiteral("(->|\\.|\"|&\\w+::)%1\\b|(?<![\\w:~])%1\\s*\\(").arg(row.member))))
                << row.where << " does not call " << row.member;
            break;
        }
        // Nothing to look up in a source; the non-empty reason was checked above. The switch has
        // no default, so a compiler that warns about unhandled enumerators points here when a
        // route is added.
        case Route::NoWindow: break;
        }
    }
}
