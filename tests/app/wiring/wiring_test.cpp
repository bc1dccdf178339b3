// What the program's own start-up wiring (installProgramServices) puts into the hook tables
// of its parts. This executable installs nothing else, so every table starts empty.
//
// One row per hook member:
//   required  the program's wiring fills it;
//   pending   its provider is a feature not built yet (named): it must still be empty, so a
//             feature that starts filling it fails here until its row is moved to required;
//   default   the member has a documented default; either state is right.
// Each hook table's size is checked at compile time against the number of its rows: a new
// member breaks the build until it has a row.
#include <QImage>
#include <QRectF>
#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "app/commands/commandreports.h"
#include "core/system/usermessage.h"
#include "core/records/jsonhubs.h"
#include "app/simulation/analogueplastic.h"
#include "app/chest/chestcommonbackends.h"
#include "app/scan/cliplinerecord.h"
#include "app/scan/commonbackends.h"
#include "app/comparison/contrastanalysis.h"
#include "app/comparison/diffviewjobs.h"
#include "app/wiring/facadeservices.h"
#include "app/wiring/hooktablereport.h"
#include "app/simulation/morphbackends.h"
#include "app/wiring/teardownservices.h"
#include "app/simulation/texturecommandmakers.h"
#include "core/image/imagemarkhooks.h"
#include "app/main/programwiring.h"
#include "core/mesh/meshoperationcls.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"
#include "core/volume/autovolume.h"
#include "core/volume/manualvolume.h"
#include "core/memory/hugepagematallocator.h"

#include <QDir>
#include <QFile>
#include <opencv2/imgcodecs.hpp>
#include "render/scene/renderlayer.h"
#include "render/scene/renderscenehooks.h"
#include "support/testsupport.h"

namespace {

// The state that a row claims for its hook. RequiredHooksAreFilledAndPendingOnesStayEmpty tests
// the claim against the running program, and RowsFollowTheProgramsMemberLists compares Default
// with the program's own list.
enum class Wiring { Required, Pending, Default };

// `table` is the key by which the tests group the rows, so its spelling has to match the names
// used in `expected` and in programMemberLists(). `filled` is a function and not a stored answer:
// it looks at the live table when called, so the row list may be built at any time without
// freezing the state of that moment.
struct HookRow {
    const char* table;
    const char* member;
    Wiring state;
    const char* feature;  // pending: the feature that will fill it; default: what the default is
    std::function<bool()> filled;
};

// Every member of these tables is a std::function, and all std::function types have one size.
constexpr size_t kHookSize = sizeof(std::function<void()>);
// Derives the number of members from the size alone. If a std::function takes 32 bytes, a table of
// 1536 bytes has 1536 / 32 = 48 members. This rests on the table having nothing but std::function
// members.
template <class Table>
constexpr size_t membersOf() {
    // A member of another type usually breaks the even division: a bool added to a table of
    // 32-byte functions brings its padding along, and the remainder is no longer zero. The build
    // then stops here instead of giving a wrong count.
    static_assert(sizeof(Table) % kHookSize == 0, "a hook table holds std::function members only");
    return sizeof(Table) / kHookSize;
}

// Rows per table; a table's size must match (add the new member's row, then the count).
constexpr size_t kTearDownRows = 48;
// The counts are written out by hand on purpose of comparison: each is checked once against the
// struct, at compile time, and once against the rows, in EveryTableHasOneRowPerMember. Changing a
// count without its row therefore moves the failure from the build to that test.
constexpr size_t kFacadeRows = 27;
constexpr size_t kImageMarkRows = 5;
constexpr size_t kTextureCommandRows = 8;
constexpr size_t kHubRows = 5;
constexpr size_t kMeshRows = 13;
constexpr size_t kLabelSignalRows = 5;
constexpr size_t kChestRows = 15;
constexpr size_t kCaptureRows = 6;
constexpr size_t kRenderLayerRows = 3;
constexpr size_t kSceneModelRows = 3;
constexpr size_t kDiffViewRows = 2;
constexpr size_t kCommandReportRows = 3;
// These checks tie each struct to its number. They see sizes and not names, so a member that is
// replaced by another one passes here; the row macros, which use the member's name, and
// RowsFollowTheProgramsMemberLists catch that.
static_assert(membersOf<TearDownServices>() == kTearDownRows, "TearDownServices: a member without a wiring row");
static_assert(membersOf<FacadeServices>() == kFacadeRows, "FacadeServices: a member without a wiring row");
static_assert(membersOf<ImageMarkHooks>() == kImageMarkRows, "ImageMarkHooks: a member without a wiring row");
static_assert(membersOf<TextureCommandMakers>() == kTextureCommandRows,
              "TextureCommandMakers: a member without a wiring row");
static_assert(membersOf<HubHooks>() == kHubRows, "HubHooks: a member without a wiring row");
static_assert(membersOf<MeshHooks>() == kMeshRows, "MeshHooks: a member without a wiring row");
static_assert(membersOf<MarkLabelSignals>() == kLabelSignalRows, "MarkLabelSignals: a member without a wiring row");
static_assert(membersOf<ChestServices>() == kChestRows, "ChestServices: a member without a wiring row");
static_assert(membersOf<CaptureServices>() == kCaptureRows, "CaptureServices: a member without a wiring row");
static_assert(membersOf<RenderLayerHooks>() == kRenderLayerRows, "RenderLayerHooks: a member without a wiring row");
static_assert(membersOf<SceneModelSource>() == kSceneModelRows, "SceneModelSource: a member without a wiring row");
static_assert(membersOf<DiffViewHooks>() == kDiffViewRows, "DiffViewHooks: a member without a wiring row");
static_assert(membersOf<CommandReports>() == kCommandReportRows, "CommandReports: a member without a wiring row");

// The mark renderer the render layer makes (its hooks are members of the renderer; no GL
// context here, so it makes no GL objects).
markRender* programMarkRenderer() {
    // Made on the first call that finds the hook filled, then kept to the end of the program.
    // While the hook is empty nothing is stored, so a later call tries again. The static pointer
    // owns the renderer, and callers get a plain pointer that they must not delete.
    static std::unique_ptr<SceneRenderer> made;
    if (!made && renderLayerHooks().makeMarkRenderer) made = renderLayerHooks().makeMarkRenderer();
    return markRendererIn(made.get());
}

// One-letter names keep each row on one line. They are visible in the whole unnamed namespace and
// in the tests below it.
constexpr Wiring R = Wiring::Required, P = Wiring::Pending, D = Wiring::Default;

// Each macro writes the member once and uses it twice: #m gives its name as text, and the lambda
// reads the member itself. The text therefore cannot differ from the hook that is tested, and a
// row for a member that no longer exists does not compile. bool(...) asks whether the
// std::function holds a target; the hook is not called.
#define TEARDOWN(m, s, f) HookRow{"TearDownServices", #m, s, f, [] { return bool(tearDownServices().m); }}
#define FACADE(m, s, f) HookRow{"FacadeServices", #m, s, f, [] { return bool(facadeServices().m); }}
#define IMAGEMARK(m, s, f) HookRow{"ImageMarkHooks", #m, s, f, [] { return bool(imageMarkHooks().m); }}
#define TEXTURECMD(m, s, f) HookRow{"TextureCommandMakers", #m, s, f, [] { return bool(textureCommandMakers().m); }}
#define HUB(m, s, f) HookRow{"HubHooks", #m, s, f, [] { return bool(jsonHubs::hooks().m); }}
#define MESH(m, s, f) HookRow{"MeshHooks", #m, s, f, [] { return bool(meshHooks().m); }}
#define LABELS(m, s, f) HookRow{"MarkLabelSignals", #m, s, f, [] { return bool(markLabelSignals().m); }}
#define CHEST(m, s, f) HookRow{"ChestServices", #m, s, f, [] { return bool(chestServices().m); }}
// This table is reached through the object that getBackends() returns and not through a free
// function, so the row looks at the hooks of that one object.
#define CAPTURE(m, s, f) HookRow{"CaptureServices", #m, s, f, [] { return bool(getBackends()->captureServices().m); }}
#define LAYER(m, s, f) HookRow{"RenderLayerHooks", #m, s, f, [] { return bool(renderLayerHooks().m); }}
// Reached through the render hubs object in the same way; the lambda fetches it anew at each
// check.
#define SCENE(m, s, f) HookRow{"SceneModelSource", #m, s, f, [] { return bool(getRenderHubs()->modelSource().m); }}
#define DIFFVIEW(m, s, f) HookRow{"DiffViewHooks", #m, s, f, [] { return bool(diffViewHooks().m); }}
#define REPORTS(m, s, f) HookRow{"CommandReports", #m, s, f, [] { return bool(commandReports().m); }}
// These hooks are members of one mark renderer. Without a renderer the answer is false and not a
// null access, so a required row fails with its own message. The struct of the renderer holds more
// than hooks, so it has no counted size above, and a new hook in it does not break the build.
#define MARKS(m, s, f)                                  \
    HookRow {                                           \
        "markRender", #m, s, f, [] {                    \
            markRender* r = programMarkRenderer();      \
            return r && bool(r->m);                     \
        }                                               \
    }

// Shared by the picture-mark rows. The text of a row is printed for a pending row that turns out
// to be filled; for required rows it serves the reader.
const char* const kPictureMarks = "picture marks of the comparison (eye blur, watermark, client blocks)";

// Within one table the rows must stand in the order of the program's member list, because
// RowsFollowTheProgramsMemberLists compares them position by position. The order of the tables
// among themselves is free. The vector is static and const, so the pointers to rows that the tests
// collect stay valid.
const std::vector<HookRow>& hookRows() {
    static const std::vector<HookRow> rows = {
        // ---- tool-panel tear-downs
        TEARDOWN(trace, D, "observation for tests; empty in the program"),
        TEARDOWN(clearOverlay, R, ""),
        TEARDOWN(clearDrawLinesFreeData, R, ""),
        TEARDOWN(drawLinesAndLebels, R, ""),
        TEARDOWN(multiLableConstruction, R, ""),
        TEARDOWN(applyRemovement, R, ""),
        TEARDOWN(resetLabels, R, ""),
        TEARDOWN(setFontFamily, R, ""),
        TEARDOWN(setFontColor, R, ""),
        TEARDOWN(clearDrawLinesData, R, ""),
        TEARDOWN(isClearAnalysisData, R, ""),
        TEARDOWN(faceAnalysis, R, ""),
        TEARDOWN(setFaceAnalysisFlag, R, ""),
        TEARDOWN(clearPickxy, R, ""),
        TEARDOWN(undoClear, R, ""),
        TEARDOWN(deleteArapCls, R, ""),
        TEARDOWN(clearInjectPoint, R, ""),
        TEARDOWN(clearFreeAreaRecords, R, ""),
        TEARDOWN(clearNoseLineFlag, R, ""),
        TEARDOWN(setMultiViewSwitchStatus, R, ""),
        TEARDOWN(vertsSynchronization, R, ""),
        TEARDOWN(simulationClear, R, ""),
        TEARDOWN(clearEyelidOrEyebrowPoint, R, ""),
        TEARDOWN(clearEditPointFlag, R, ""),
        TEARDOWN(restetCnt, R, ""),
        TEARDOWN(deleteTextureImgOriInject, R, ""),
        TEARDOWN(setSelectedColor, R, ""),
        TEARDOWN(setImageFinish, R, ""),
        TEARDOWN(textureRestoreData, R, ""),
        TEARDOWN(setRestoreRegions, R, ""),
        TEARDOWN(autoVolumeStop, R, ""),
        TEARDOWN(autoVolumeRunning, R, ""),
        TEARDOWN(deleteAutoVolume, R, ""),
        TEARDOWN(deleteManualVolume, R, ""),
        TEARDOWN(clearCrossMeshClipLines, R, ""),
        TEARDOWN(startDeleteSplitViewThread, R, ""),
        TEARDOWN(startDeleteOneScreenViewThread, R, ""),
        TEARDOWN(deleteTextureFeatureMatch, R, ""),
        TEARDOWN(saveSoftTissueKpt, R, ""),
        TEARDOWN(saveTeachingLines, R, ""),
        TEARDOWN(unShowTeachingLines, R, ""),
        TEARDOWN(deleteTeachingLines, R, ""),
        TEARDOWN(deleteFreemaskImg, R, ""),
        TEARDOWN(deleteDistanceTool, R, ""),
        TEARDOWN(contrastViewForSkulls, R, ""),
        TEARDOWN(leaveSkullSplitView, R, ""),
        TEARDOWN(clearMatchingPts, R, ""),
        TEARDOWN(deleteSkullMeshes, R, ""),
        // ---- view facade
        FACADE(pickPoints, R, ""),
        FACADE(activeMarkIndex, R, ""),
        FACADE(setActiveMarkIndex, R, ""),
        FACADE(setMarkColor, R, ""),
        FACADE(doActiveMark, R, ""),
        FACADE(doFaceMarkSelect, R, ""),
        FACADE(doFaceMarkSelect1, R, ""),
        FACADE(doFaceMarkCoordSelect, R, ""),
        FACADE(doFaceMarkCoordSetSelect, R, ""),
        FACADE(kWDactiveMark, R, ""),
        FACADE(showKWDMarkPlane, R, ""),
        FACADE(clearOverlay, R, ""),
        FACADE(profileAnalysisShown, R, ""),
        FACADE(setProfileAnalysisShown, R, ""),
        FACADE(setAngleLine, R, ""),
        FACADE(setSurfaceLine, R, ""),
        FACADE(planeRecord, R, ""),
        FACADE(rayLineRecord, R, ""),
        FACADE(remapTeachingLineFaces, R, ""),
        FACADE(remapSoftTissueKptFaces, R, ""),
        FACADE(softTissueFollowsSavedScan, R, ""),
        FACADE(teachingLinesHeld, R, ""),
        FACADE(skullViewChange, R, ""),
        FACADE(skullTurntable, R, ""),
        FACADE(faceSkinMask, R, ""),
        FACADE(dropSkinScanState, R, ""),
        FACADE(prostheses, R, ""),
        // ---- picture marks
        IMAGEMARK(setMosaicOnEyes, R, kPictureMarks),
        IMAGEMARK(preapareWaterMark, R, kPictureMarks),
        IMAGEMARK(setWaterMarkWeighted, R, kPictureMarks),
        IMAGEMARK(paintClientInfo, R, kPictureMarks),
        IMAGEMARK(paintTwoClientsInfo, R, kPictureMarks),
        // ---- texture retouch commands
        TEXTURECMD(skinFreckleRemove, R, ""),
        TEXTURECMD(textureMagicSticker, R, ""),
        TEXTURECMD(white, R, ""),
        TEXTURECMD(wrinklesRemove, R, ""),
        TEXTURECMD(wrinklesRemoveBorders, R, ""),
        TEXTURECMD(featureMatch, R, ""),
        TEXTURECMD(featureMatchFile, R, ""),
        TEXTURECMD(textureFeatureMatch, R, ""),
        // ---- model hub
        HUB(setQRCodeImage, R, ""),
        HUB(setKeyPoints, R, ""),
        HUB(previewSlotCount, R, ""),
        HUB(scanChanged, R, ""),
        HUB(scanOpened, R, ""),
        // ---- mesh object
        MESH(bodyType, D, "the body-part flags"),
        MESH(frontViewXAxis, R, ""),
        MESH(modelId, R, ""),
        MESH(kiqPath, R, ""),
        MESH(currentModel, R, ""),
        MESH(secondModel, R, ""),
        MESH(resetCamera, R, ""),
        MESH(cameraEye, R, ""),
        MESH(cameraShownEye, R, ""),
        MESH(requestRedraw, R, ""),
        MESH(createGlTexture, R, ""),
        MESH(mirrorPlane, R, ""),
        MESH(desktopFolder, D, "the platform's desktop location"),
        // ---- screen labels of the mark renderer
        LABELS(labelConstruction, R, ""),
        LABELS(labelLSTXTConstruction, R, ""),
        LABELS(labelMovement, R, ""),
        LABELS(multiLableConstruction, R, ""),
        LABELS(multiLableMove, R, ""),
        // ---- chest tools
        CHEST(currentModel, R, ""),
        CHEST(secondModel, R, ""),
        CHEST(pickFace, R, ""),
        CHEST(pushCommand, R, ""),
        CHEST(drawPoints, R, ""),
        CHEST(clearOverlay, R, ""),
        CHEST(showChestMarks, R, ""),
        CHEST(bindModel, R, ""),
        CHEST(addRenderTask, R, ""),
        CHEST(refreshClipPass, R, ""),
        CHEST(requestRedraw, R, ""),
        CHEST(enableToolPanel, R, ""),
        CHEST(labelConstruction, R, ""),
        CHEST(multiLabelConstruction, R, ""),
        CHEST(showAnalysis, R, ""),
        // ---- capture, snapshot and recording (the facade's defaults)
        CAPTURE(now, D, "the current time"),
        CAPTURE(installRecorder, D, "the view renderer's recorder hand-off"),
        CAPTURE(takeRecorder, D, "the view renderer's recorder hand-off"),
        CAPTURE(ffmpeg, D, "the ffmpeg found on the system"),
        CAPTURE(freeSpaceGB, D, "the clean-up job's measure"),
        CAPTURE(openUrl, D, "QDesktopServices::openUrl"),
        // ---- render layer and render scene
        LAYER(makeMarkRenderer, R, ""),
        LAYER(makeMorphRenderer, D, "the plain morph renderer"),
        LAYER(updateMarkBuffers, R, ""),
        SCENE(current, R, ""),
        SCENE(second, R, ""),
        SCENE(animating, D, "the model's transition and turntable flags"),
        // ---- steps of the difference view
        DIFFVIEW(limitToManualSelection, R, ""),
        DIFFVIEW(resetManualVolume, R, ""),
        REPORTS(measureValue, R, ""),
        REPORTS(cursor, R, ""),
        REPORTS(threadFinished, R, ""),
        // ---- services of the mark renderer the render layer makes
        MARKS(pickFunction, R, ""),
        MARKS(isFaceScan, R, ""),
        MARKS(isChestScan, R, ""),
        MARKS(markIndexForAll, R, ""),
        MARKS(keyPointRecords, R, ""),
        MARKS(keyPointMoved, R, ""),
        MARKS(faceAnalysisCalculation, R, ""),
        MARKS(sectionClip, R, ""),
        MARKS(currentIsEarlier, D, "the model hub's scan dates"),
        MARKS(profileMeasurePoints, R, ""),
        MARKS(renderProfileMeasureLabels, R, ""),
        MARKS(drawModelMesh, R, ""),
        // ---- blocking user messages
        HookRow{"UserMessage", "presenter", R, "", [] { return userMessagePresenterInstalled(); }},
    };
    return rows;
}

// The program's member list of each hook table (app/wiring/apphooktables.h), by table name.
template <class... Tables>
std::map<std::string, std::vector<HookMemberName>> memberListsOf() {
    // The pack expansion makes one pair of table name and member list per type. The result is a
    // map, so a walk over it visits the tables in alphabetical order; the log test below relies on
    // that for its expected lines.
    return {{HookTable<Tables>::name, hookMemberNames<Tables>()}...};
}
// Names the same tables as the size checks above. The rows of markRender and UserMessage have no
// list here, so they are left out of the order check and of the log check.
std::map<std::string, std::vector<HookMemberName>> programMemberLists() {
    return memberListsOf<TearDownServices, FacadeServices, ImageMarkHooks, TextureCommandMakers, HubHooks,
                         MeshHooks, MarkLabelSignals, ChestServices, CaptureServices, RenderLayerHooks,
                         SceneModelSource, DiffViewHooks, CommandReports>();
}

// The tests of this suite share one installation and the program's global objects. What one test
// leaves in those objects is seen by the next, so each has to set up the state that it depends on.
class ProgramWiring : public ::testing::Test {
protected:
    // googletest runs this once before the first test of the suite and not before each test. That
    // is needed here, because the report about empty hooks is logged once per process and could
    // not be captured a second time.
    static void SetUpTestSuite() {
        // The capture has to exist before the wiring runs, or the lines that
        // StartUpLogsThePendingMembersOfEachTableOnce looks for would be missed.
        testsupport::LogCapture log;
        installProgramServices();
        // The lines are copied out while the capture is still alive; `log` ends with this
        // function, and the test that reads them runs later.
        startUpLog() = log.lines();
    }
    // What the program's wiring logged while it was installed.
    static QStringList& startUpLog() {
        // A static inside the function needs no definition outside the class. It is returned by
        // reference so that the set-up can fill it and the tests can read the same list.
        static QStringList lines;
        return lines;
    }
};

}  // namespace

TEST_F(ProgramWiring, MatricesTheProgramMakesAskForHugePages) {
    // After the start-up wiring, OpenCV's matrices (made, cloned, converted) come from the
    // huge-page allocator; a matrix over an image's own pixels stays a view of them.
    cv::Mat texture(2048, 1024, CV_8UC4, cv::Scalar(10, 20, 30, 255));
    // The three matrices come into being in different ways: by constructor, by clone and as the
    // output of a function. Each takes its memory from OpenCV's default allocator, the one under
    // test.
    const cv::Mat copy = texture.clone();
    cv::Mat grey;
    // Channel 1 is the second value of the fill colour (10, 20, 30, 255), so each element of
    // `grey` should be 20.
    cv::extractChannel(copy, grey, 1);
    for (const cv::Mat* m : std::initializer_list<const cv::Mat*>{&texture, &copy, &grey}) {
        // `u` is OpenCV's record of an owned buffer, and it is null for a matrix without one. The
        // ASSERT keeps the next line from reading through a null pointer.
        ASSERT_NE(m->u, nullptr);
        EXPECT_EQ(m->u->currAllocator, HugePageMatAllocator::instance());
    }
    // The comparison gives a mask that is non-zero where an element differs from 20, so a count of
    // 0 means that the memory from the allocator holds the right values throughout. The next line
    // does the same for the clone: the largest difference between the two is 0.
    EXPECT_EQ(cv::countNonZero(grey != 20), 0);
    EXPECT_EQ(cv::norm(copy, texture, cv::NORM_INF), 0.0);
    QImage image(64, 32, QImage::Format_ARGB32);
    image.fill(Qt::red);
    // The constructor that takes a data pointer allocates and copies nothing. The image's own line
    // length is passed as the step, so rows are found correctly even where a line is padded.
    // `image` has to outlive `over`, as it does here.
    const cv::Mat over(image.height(), image.width(), CV_8UC4, image.bits(), size_t(image.bytesPerLine()));
    // No buffer record means that the matrix owns nothing and that the allocator was not asked.
    EXPECT_EQ(over.u, nullptr);
    // On a little-endian machine an ARGB32 pixel lies in memory as blue, green, red, alpha, so
    // opaque red reads as (0, 0, 255, 255). Seeing the colour that Qt filled in shows that the
    // matrix looks at the image's pixels.
    EXPECT_EQ(over.at<cv::Vec4b>(5, 5), cv::Vec4b(0, 0, 255, 255));
}

// Closes the gap between the hand-written counts and the rows. The size checks prove that a struct
// has as many members as its count; this test proves that the rows reach the same number without
// repeats.
TEST_F(ProgramWiring, EveryTableHasOneRowPerMember) {
    const std::map<std::string, size_t> expected = {
        {"TearDownServices", kTearDownRows}, {"FacadeServices", kFacadeRows},
        {"ImageMarkHooks", kImageMarkRows},  {"TextureCommandMakers", kTextureCommandRows},
        {"HubHooks", kHubRows},              {"MeshHooks", kMeshRows},
        {"MarkLabelSignals", kLabelSignalRows}, {"ChestServices", kChestRows},
        {"CaptureServices", kCaptureRows},   {"RenderLayerHooks", kRenderLayerRows},
        {"SceneModelSource", kSceneModelRows},
        {"DiffViewHooks", kDiffViewRows},      {"CommandReports", kCommandReportRows}};
    std::map<std::string, std::vector<std::string>> members;
    // A table that has rows but is missing from `expected`, such as markRender, is collected too
    // but not compared, since the loop below walks over `expected`.
    for (const HookRow& row : hookRows()) members[row.table].push_back(row.member);
    for (const auto& [table, count] : expected) {
        // A copy, because it is sorted below. Should a table have no rows, operator[] gives an
        // empty list and the size check fails with 0 against the count.
        std::vector<std::string> names = members[table];
        EXPECT_EQ(names.size(), count) << table;
        std::sort(names.begin(), names.end());
        // Sorting brings equal names next to each other, where adjacent_find sees them. This
        // matters beside the size check: five HubHooks rows with scanChanged twice and scanOpened
        // missing would still have the right number.
        EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << table << ": a member listed twice";
    }
}

TEST_F(ProgramWiring, RequiredHooksAreFilledAndPendingOnesStayEmpty) {
    // Without a renderer each required MARKS row would fail with a message about its hook.
    // Stopping here names the common cause once.
    ASSERT_NE(programMarkRenderer(), nullptr) << "the render layer makes no mark renderer";
    int required = 0, pending = 0;
    for (const HookRow& row : hookRows()) {
        // Evaluated for default rows as well, where the answer is not used.
        const bool filled = row.filled();
        switch (row.state) {
        case Wiring::Required:
            ++required;
            EXPECT_TRUE(filled) << row.table << "::" << row.member << " is not filled by the program's wiring";
            break;
        case Wiring::Pending:
            ++pending;
            // A filled hook under a pending row means that its feature has arrived. The failure
            // asks for the row to be moved, after which the hook is guarded as required.
            EXPECT_FALSE(filled) << row.table << "::" << row.member << " is filled now (was pending on \""
                                 << row.feature << "\"): move its row to required";
            EXPECT_STRNE(row.feature, "") << row.table << "::" << row.member << ": a pending row names its feature";
            break;
        case Wiring::Default:
            break;
        }
    }
    // Every hook of the built features is wired now: a pending row comes back with a hook
    // whose provider is not built yet.
    EXPECT_GT(required, 0);
    // Default rows are in neither number, so the sum of the two can be smaller than the number of
    // rows.
    std::printf("%d hooks required, %d pending\n", required, pending);
}

// Holds this file's rows against the lists that the program uses for its own start-up report. The
// two are written separately, so a member added, renamed or moved in one of them shows up here by
// name and position.
TEST_F(ProgramWiring, RowsFollowTheProgramsMemberLists) {
    std::map<std::string, std::vector<const HookRow*>> rows;
    // Pointers are collected in the order of the rows, which is the order compared below.
    for (const HookRow& row : hookRows()) rows[row.table].push_back(&row);
    for (const auto& [table, names] : programMemberLists()) {
        SCOPED_TRACE(table);
        const std::vector<const HookRow*>& own = rows[table];
        // Has to be an ASSERT: the loop indexes both lists with the same k, and a shorter row list
        // would be read past its end. It ends the test, so the tables after this one are not
        // compared in that run.
        ASSERT_EQ(own.size(), names.size());
        for (size_t k = 0; k < names.size(); ++k) {
            EXPECT_STREQ(own[k]->member, names[k].name);
            // An equality, so it fails in both directions. MeshHooks::bodyType is a Default row
            // and needs hasDefault to be true in the program's list; MeshHooks::modelId is
            // Required and needs it to be false.
            EXPECT_EQ(own[k]->state == Wiring::Default, names[k].hasDefault)
                << names[k].name << ": the program's list and the row disagree on a documented default";
        }
    }
}

TEST_F(ProgramWiring, StartUpLogsThePendingMembersOfEachTableOnce) {
    std::map<std::string, std::string> pending;  // table -> "a, b"
    // The bare lookup creates an empty entry for each table. A table without pending members thus
    // still gets its line, which then ends in "none".
    for (const auto& [table, names] : programMemberLists()) pending[table];
    for (const HookRow& row : hookRows()) {
        // Rows of tables outside the program's lists are passed over, as the start-up report has
        // no line for them.
        if (row.state != Wiring::Pending || !pending.count(row.table)) continue;
        std::string& list = pending[row.table];
        // Adds a separator before each name but the first: after a and b the list reads "a, b", in
        // the order of the rows.
        list += (list.empty() ? "" : ", ") + std::string(row.member);
    }
    std::vector<std::string> expected;
    for (const auto& [table, list] : pending)
        expected.push_back("hook table " + table + ": empty members: " + (list.empty() ? "none" : list));

    std::vector<std::string> report = hookTableReport();
    // `expected` was built from a map and is in order of table names already. Sorting the report
    // makes the comparison independent of the order in which the program lists its tables.
    std::sort(report.begin(), report.end());
    EXPECT_EQ(report, expected);
    for (const std::string& line : expected) {
        const QString want = QString::fromStdString(line);
        // The part up to the first colon with the colon put back, such as "hook table HubHooks:".
        // The colon keeps a table from matching a line about another table whose longer name
        // begins the same way.
        const QString table = want.section(':', 0, 0) + ":";
        // Two counts: `lines` for anything logged about the table, `exact` for lines with the
        // expected text. Both must be 1, so a second line with other content fails as well as a
        // missing one. endsWith is used because a log line may carry a prefix before the message.
        int lines = 0, exact = 0;
        for (const QString& logged : startUpLog()) {
            if (!logged.contains(table)) continue;
            ++lines;
            if (logged.trimmed().endsWith(want)) ++exact;
        }
        EXPECT_EQ(lines, 1) << line;
        EXPECT_EQ(exact, 1) << line;
    }
    // A fresh capture, separate from the start-up lines. The wiring has already logged the report,
    // so this further call must add no line about a table.
    testsupport::LogCapture again;
    logEmptyHookMembers();
    EXPECT_FALSE(again.contains("hook table ")) << "the report is logged once";
}

// ---------------------------------------------------------------- what the tear-down hooks do

namespace {

// Makes a picture of one colour. The arguments go rows first, so bgra(3, 4, ...) is 4 pixels wide
// and 3 high, and the colour is given as blue, green, red, alpha.
cv::Mat bgra(int rows, int cols, const cv::Scalar& colour) { return cv::Mat(rows, cols, CV_8UC4, colour); }

// One hook with its proof. The test runs `arrange`, requires `holds` to be false, runs `act`, and
// requires `holds` to be true. `holds` must therefore look at something that `arrange` sets to the
// opposite; a condition that is true from the start fails the case.
struct BehaviourCase {
    const char* hook;
    std::function<void()> arrange;  // state before the call
    std::function<void()> act;      // the production hook
    std::function<bool()> holds;    // its effect
};

// An automatic volume object without sets (two empty surfaces).
std::shared_ptr<AutoVolume> emptyAutoVolume() {
    // Static, so the empty lists outlive each volume made from them, whether or not a surface
    // keeps references to them.
    static const std::vector<VertItem> vertices;
    static const std::vector<FaceItem> faces;
    static const std::vector<std::vector<int>> vertexFaces;
    const AutoVolumeSurface none{vertices, faces, vertexFaces};
    return std::make_shared<AutoVolume>(none, std::set<int>(), none, glm::mat4(1.0f), true);
}

// The hooks work on the program's own shared objects, so the cases arrange and inspect those and
// not copies. Each case puts its own starting state in place.
const std::vector<BehaviourCase>& behaviourCases() {
    // The lambdas capture nothing; these statics carry an answer or an output from `act` to
    // `holds`, and a starting value from `arrange` to `act`.
    static bool runningAnswer = false;
    static std::vector<float> limitedMap;
    static TearDownTextureRestore restored;
    static bool restoredAnswer = false;
    static const std::vector<BehaviourCase> cases = {
        {"clearFreeAreaRecords",
         [] { getMorphBackends()->contourPoints = {glm::vec3(1, 2, 3), glm::vec3(4, 5, 6)}; },
         [] { tearDownServices().clearFreeAreaRecords(); },
         [] { return getMorphBackends()->contourPoints.empty(); }},
        {"clearNoseLineFlag",
         [] { getMorphBackends()->setRayLine({glm::vec3(1, 2, 3), glm::vec3(0, 0, 1), true}); },
         [] { tearDownServices().clearNoseLineFlag(); },
         [] {
             // The step switches the line off but must leave its point and direction as they were.
             // Checking the whole record would expose a hook that resets it altogether.
             const morphBackends::RayLineRecord ray = getMorphBackends()->rayLineNow();
             return !ray.active && ray.point == glm::vec3(1, 2, 3) && ray.dir == glm::vec3(0, 0, 1);
         }},
        {"clearEditPointFlag",
         [] { getAnaloguePlastic()->keyPointsActive = true; },
         [] { tearDownServices().clearEditPointFlag(); },
         [] { return !getAnaloguePlastic()->keyPointsActive; }},
        {"clearCrossMeshClipLines",
         [] {
             ContrastAnalysis* c = getContrastAnalysis();
             // The clip-line fields are written and read under their mutex, here and in `holds`.
             // The guard ends with the lambda, so the lock is free again when the hook is called.
             std::lock_guard<std::mutex> lock(c->clipLineMutex);
             c->clipLineRecords.assign(2, ClipLineRecord{});
             // A marker value that the hook must not touch: afterwards the list of records has to
             // be empty while the current line still has its distance of 7.
             c->currentClipLine.distance = 7.0;
         },
         [] { tearDownServices().clearCrossMeshClipLines(); },
         [] {
             ContrastAnalysis* c = getContrastAnalysis();
             std::lock_guard<std::mutex> lock(c->clipLineMutex);
             return c->clipLineRecords.empty() && c->currentClipLine.distance == 7.0;
         }},
        {"textureRestoreData (nothing saved)",
         [] {
             // With no saved texture, regions or patches the hook has nothing to hand out and has
             // to answer false. The answer is preset to true, so that an unchanged variable cannot
             // pass for the hook's own result.
             AnaloguePlastic* a = getAnaloguePlastic();
             a->savedTexture = QImage();
             a->overlayRegions.clear();
             a->regionPatches.clear();
             a->regionBackups.clear();
             restoredAnswer = true;
         },
         [] { restoredAnswer = tearDownServices().textureRestoreData(restored); },
         [] { return !restoredAnswer; }},
        {"textureRestoreData",
         [] {
             // Sizes and colours all differ, so a swapped list, a swapped width and height or a
             // swapped colour channel shows up in `holds`. The empty second patch stands for a
             // region without a picture, and the single backup beside two regions shows that the
             // lists need not be equally long.
             AnaloguePlastic* a = getAnaloguePlastic();
             a->savedTexture = QImage(8, 6, QImage::Format_RGB32);
             a->savedTexture.fill(QColor(200, 10, 20));
             a->overlayRegions = {cv::Rect2f(1.5f, 2.0f, 3.0f, 4.0f), cv::Rect2f(0.0f, 1.0f, 2.0f, 2.0f)};
             // BGRA: blue (A) and green (B) patches of sizes unlike the regions'.
             a->regionPatches = {bgra(3, 4, cv::Scalar(255, 0, 0, 255)), cv::Mat()};
             a->regionBackups = {bgra(5, 2, cv::Scalar(0, 255, 0, 255))};
         },
         [] { restoredAnswer = tearDownServices().textureRestoreData(restored); },
         [] {
             // Regions keep x, y, width and height. The first patch, 3 rows by 4 columns, comes
             // back as a 4 x 3 image, and its BGRA value (255, 0, 0, 255) reads as blue in Qt. The
             // empty matrix becomes a null image at the same index, so positions still match the
             // regions. The backup of 5 rows by 2 columns comes back in patchesB as a green 2 x 5
             // image.
             const TearDownTextureRestore& r = restored;
             return restoredAnswer && r.savedTexture.size() == QSize(8, 6) &&
                    r.savedTexture.pixelColor(3, 3) == QColor(200, 10, 20) &&
                    r.regions == std::vector<QRectF>{QRectF(1.5, 2.0, 3.0, 4.0), QRectF(0.0, 1.0, 2.0, 2.0)} &&
                    r.patchesA.size() == 2 && r.patchesA[0].size() == QSize(4, 3) &&
                    r.patchesA[0].pixelColor(1, 1) == QColor(0, 0, 255) && r.patchesA[1].isNull() &&
                    r.patchesB.size() == 1 && r.patchesB[0].size() == QSize(2, 5) &&
                    r.patchesB[0].pixelColor(1, 4) == QColor(0, 255, 0);
         }},
        {"autoVolumeStop",
         [] { getContrastAnalysis()->setAutoVolume(emptyAutoVolume()); },
         [] { tearDownServices().autoVolumeStop(); },
         [] {
             // The hook sets the stop flag and leaves the volume in place; deleteAutoVolume below
             // is the step that drops it.
             std::shared_ptr<AutoVolume> v = getContrastAnalysis()->getAutoVolume();
             return v && v->frontShowStop.load();
         }},
        {"autoVolumeRunning",
         [] {
             getContrastAnalysis()->setAutoVolume(emptyAutoVolume());
             // Set by hand on a new volume, with no job running. The hook should report just this
             // flag, so its answer can be checked without a thread.
             getContrastAnalysis()->getAutoVolume()->frontShowRunning.store(true);
             runningAnswer = false;
         },
         [] { runningAnswer = tearDownServices().autoVolumeRunning(); },
         [] { return runningAnswer; }},
        {"deleteAutoVolume",
         [] { getContrastAnalysis()->setAutoVolume(emptyAutoVolume()); },
         [] { tearDownServices().deleteAutoVolume(); },
         [] { return !getContrastAnalysis()->getAutoVolume(); }},
        {"deleteManualVolume",
         [] { getContrastAnalysis()->setManualVolume(std::make_shared<ManualVolume>()); },
         [] { tearDownServices().deleteManualVolume(); },
         [] { return !getContrastAnalysis()->getManualVolume(); }},
        {"DiffViewHooks::resetManualVolume",
         [] {
             // The appended status gives the volume a record, so the count is not zero before the
             // call.
             auto v = std::make_shared<ManualVolume>();
             v->appendCurrentStatus();
             getContrastAnalysis()->setManualVolume(v);
         },
         [] { diffViewHooks().resetManualVolume(); },
         [] {
             // The volume object has to survive; just its records go. This tells the reset apart
             // from deleteManualVolume.
             std::shared_ptr<ManualVolume> v = getContrastAnalysis()->getManualVolume();
             return v && v->getRecordCount() == 0;
         }},
        {"DiffViewHooks::limitToManualSelection",
         [] {
             // A 2 x 1 mask: pixel 0 inside, pixel 1 outside; record 0 active.
             cv::Mat mask = cv::Mat::zeros(1, 2, CV_8UC3);
             // The mask has one row and two columns. Index 2 is the red channel in OpenCV's order,
             // so pixel 0 has red 255 and pixel 1 stays black.
             mask.at<cv::Vec3b>(0, 0)[2] = 255;
             // setCurrentStatus takes the mask as a file path, so the picture is written to the
             // temporary folder first. BMP keeps the pixel values exactly.
             const QString path = QDir::temp().filePath("wiring_manual_mask.bmp");
             cv::imwrite(path.toStdString(), mask);
             auto v = std::make_shared<ManualVolume>();
             v->setCurrentStatus(glm::mat4(1.0f), glm::vec3(0.0f), path);
             v->appendCurrentStatus();
             // The order counts: the status is set, appended as record 0, then activated by that
             // index. The file is deleted after the last of these calls, so it is there during all
             // three.
             v->activateRecord(0, glm::mat4(1.0f), glm::mat4(1.0f));
             QFile::remove(path);
             getContrastAnalysis()->setManualVolume(v);
             // Both pixels start at the same value, so a difference afterwards comes from the
             // mask. With width 2 and height 1, pixel 0 keeps 0.5 and pixel 1 becomes kNoValue.
             limitedMap = {0.5f, 0.5f};
         },
         [] { diffViewHooks().limitToManualSelection(limitedMap, 2, 1); },
         [] { return limitedMap == std::vector<float>{0.5f, ManualVolume::kNoValue}; }},
        {"setRestoreRegions",
         [] { getAnaloguePlastic()->overlayRegions = {cv::Rect2f(1, 1, 1, 1)}; },
         [] { tearDownServices().setRestoreRegions({QRectF(5, 6, 7.5, 8), QRectF(0, 0, 2, 3)}); },
         [] {
             // The two new regions replace the one set before and are not added to it, hence the
             // size of 2. The values have exact float forms, so comparing with == is sound after
             // the change from double to float.
             const std::vector<cv::Rect2f>& r = getAnaloguePlastic()->overlayRegions;
             return r.size() == 2 && r[0] == cv::Rect2f(5, 6, 7.5f, 8) && r[1] == cv::Rect2f(0, 0, 2, 3);
         }},
    };
    return cases;
}

}  // namespace

// Shows that the hooks lead to the right action and not just that they are filled. Each case goes
// through the installed tables, so a hook wired to the wrong function fails here although the
// check for filled hooks passes.
TEST_F(ProgramWiring, TearDownHooksOfTheProgramDoTheirStep) {
    for (const BehaviourCase& c : behaviourCases()) {
        SCOPED_TRACE(c.hook);
        c.arrange();
        // Proves that the effect comes from the call and not from the arrangement. As an ASSERT it
        // ends the test, so later cases do not run after a faulty set-up.
        ASSERT_FALSE(c.holds()) << "the arranged state already shows the effect";
        try {
            // Calling an empty std::function throws std::bad_function_call. Catching it turns an
            // unwired hook into a failure of this case, and `continue` lets the remaining cases
            // run.
            c.act();
        } catch (const std::bad_function_call&) {
            ADD_FAILURE() << "the program's wiring left the hook empty";
            continue;
        }
        EXPECT_TRUE(c.holds());
    }
}
