#pragma once
// The model hub: the models the program shows and the identity of the open scan.
//
// It owns the current model (the "JSM"), the second model of a comparison and the extra
// models of the multi-model display and the preview slots; beside them it keeps the record
// data of the open scan and its customer (database rows, side file, ini record) that every
// subsystem reads through the getters.
//
// Opening a model is split between two threads: the calling thread reads the model file
// into a new MeshOperationCls and makes it current; a one-shot task posted to the render
// scene through ModelGpuSteps (core/records/modelgpusteps.h) then creates its GPU objects and
// uploads its texture. Without installed steps the GPU work is logged and skipped.
//
// Rules the hub keeps:
//  - a model that cannot be read is deleted at once; the slot it was meant for (current,
//    second, extra) and the record data stay as they were, and no GPU step is posted;
//  - a model that leaves its slot is never deleted while the render thread may draw it:
//    its GPU objects are released and the object deleted by a task on the render thread
//    (at once when no steps are installed, since nothing draws then);
//  - customer ids, record ids and folders from the command line, the crash record or the
//    database pass the checks of core/records/modelpathrules.h before they become paths;
//    anything else is refused with a log line;
//  - every wait for the render thread has a time limit and reports failure.
//
// Threads: the opening routes and the record preparation run on the GUI thread; the
// second- and extra-model loads also run in worker jobs; the getters are safe from any
// thread (the record data is copied under a lock). The model pointers are atomics that the
// render scene reads every frame.
#include "core/hooks/hooktable.h"
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVector>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "modellist.h"
#include "core/io/importproblem.h"
#include "modelfilecheck.h"

class MeshOperationCls;
class QImage;
class ScanRecordTable;

// Everything the hub records about the open scan, its customer and the signed-in user.
struct HubScanRecord {
    QJsonArray modelIdList;   // record ids of the customer's scans, in scan-list order
    QString jsonPath;         // model folder + model id + ".json" (for a scan inside the
                              // installation the user's copy, userSideFilePath)
    int bodyType = 1;         // body-part type code of the open scan
    QString kiqPath;          // model folder + model id + ".kiq"
    QString customerId;       // the customer's id (phone number)
    QString modelId;          // record id; for a mesh of another format its file name
    QString gender;
    QString rtImageFolder;    // web export "/RTImage" folder
    QString rtArchivePath;    // that folder + "/RTImage.7z"
    QString qrImagePath;      // web export "/QRCode" folder + "/QRImage.png"
    QString userId;           // signed-in staff member (ini "cms_state"/"userId")
    QString counselorId;
    QString createDate;       // "yyyyMMddhhmmss"
    QString doctorId;
    QString deviceId;         // "000000000000" for a mesh of another format
    QString customerName;
    QString counselorName;
    QString doctorName;
    QString customerNumber;   // "projectno"
    QString parentId;         // "0" for an original scan
    QString userDuty;
    QString doctorDuty;       // "1": the user is a doctor
    QString modelFolder;      // ends with a separator
    QString modelFile;        // the mesh file an imported mesh was read from; empty for a scan
    bool original = false;    // parentId == "0"
    float frontViewXAxis = 0.0f;
};

// Another model became the current one (GUI thread, right after the exchange, before the
// previous model is handed to the render thread for deletion).
struct ScanChange {
    MeshOperationCls* previous = nullptr;  // may be null; deleted soon: compare, never read
    MeshOperationCls* current = nullptr;
    QString previousKey;                   // jsonHubs::scanKey() of each (empty: none)
    QString currentKey;
    std::uint64_t generation = 0;          // jsonHubs::scanGeneration() of the current one
};

// What the hub needs of features above it; installed by their owners at start-up. Empty
// members fall back to the defaults given.
struct HubHooks {
    std::function<void()> setQRCodeImage;   // key-point display: draw the QR picture (default: none)
    std::function<void()> setKeyPoints;     // key-point display: re-choose the set by gender (default: none)
    std::function<int()> previewSlotCount;  // comparison backend's preview slots (default 5)
    // Drops or reloads everything that belongs to the previous scan (default: none).
    std::function<void(const ScanChange&)> scanChanged;
    // A scan was opened by any route: it is the current model and its record (customer,
    // paths, body-part code) is complete; `path` is the file opened. GUI thread, once per
    // opening (default: none).
    std::function<void(const QString& path)> scanOpened;
};

// The members by name (start-up reports the empty ones).
HOOK_TABLE(HubHooks,
    HOOK_PROVIDED(setQRCodeImage), HOOK_PROVIDED(setKeyPoints), HOOK_PROVIDED(previewSlotCount),
    HOOK_PROVIDED(scanChanged), HOOK_PROVIDED(scanOpened));

class jsonHubs {
public:
    // Time limits of the waits for the render thread.
    struct WaitLimits {
        int pollMs = 60;       // poll period while the second model's texture is released
        int releaseMs = 20000;  // give up (and report failure) after this long (a few slow frames)
    };

    jsonHubs();
    // Deletes the models it still holds directly (meant for hubs made by tests; the
    // program's hub is never destroyed).
    ~jsonHubs();
    jsonHubs(const jsonHubs&) = delete;
    jsonHubs& operator=(const jsonHubs&) = delete;

    // The program's hub, created on first use (which also installs the mesh hooks that
    // read it, see installMeshHooks).
    static jsonHubs* getInstance();
    // Points the mesh object's outside services (current/second model, model id, model
    // path, front-view x-axis value) at this hub, where they are not set already.
    void installMeshHooks();

    static HubHooks& hooks();
    void setWaitLimits(const WaitLimits& limits) { limits_ = limits; }

    // The identity of the open scan for state kept per scan: "file:" + the absolute path of
    // an imported mesh file, else "scan:" + the scan's ".kiq" path; empty before any.
    QString scanKey() const;
    // Counts the changes of the current model: a value names one opening and is never
    // reused, unlike a model's address (any thread).
    std::uint64_t scanGeneration() const { return scanGeneration_.load(); }

    // ------------------------------------------------------------ models
    std::atomic<MeshOperationCls*> JSM{nullptr};       // current model, owned; null until one is read
    std::atomic<MeshOperationCls*> diffMesh{nullptr};  // second model, owned; null when none
    ModelList multiModels;                             // extra models in display order (entries may be null)
    std::array<uint8_t, 4> viewOption{{0, 1, 0, 0}};   // lighting, texture, wireframe, spare

    // ------------------------------------------------------------ opening the current model
    // Each returns whether the model was read and made current.
    //
    // Every route first checks that its file can be opened (core/records/modelfilecheck.h);
    // one that cannot changes nothing (no opening step runs, the record, the current model
    // and the open tool panel stay) and is reported in the log and to the user. Then, once,
    // the opening steps of core/records/scanchangehooks.h run, and the route goes on. When
    // the model is current and its record complete, hooks().scanOpened tells the window.
    // A scan opened without a body-part code (no scan record gives one, no command line
    // names one) takes it from its landmarks: a chest scan marks no face landmark
    // (chestBodyTypeOfLandmarks); any other keeps a face code.

    // A stored scan for viewing: prepares the record data of folder + modelId (the folder
    // ends with a separator), reads folder + modelId + ".kiq", draws the QR picture when
    // showQRCode, posts the GPU step with the texture folder + modelId + ".jpg".
    bool loadMeshFromDataBase(const QString& folder, const QString& modelId, bool showQRCode);
    // The crash backup: record data of folder + modelId, geometry and texture of
    // crashModelPath (which must lie inside the data folder).
    bool loadCrashFromDataBase(const QString& folder, const QString& modelId, const QString& crashModelPath);
    // A model file from the scanning software with an explicit texture image; sets the body
    // type; the record data is kept.
    bool loadTempMeshfromDisk(const QString& modelPath, const QString& texturePath, int bodyType);
    // A mesh of another format (OBJ, STL, PLY). A path that names no file changes nothing.
    // Sets customer id, counselor id, body type, device id "000000000000", model id (the
    // file name) and the model folder data folder + "/ClientModel/" + customerId + "/".
    bool loadThirdPartyMesh(const QString& meshPath, const QString& customerId, const QString& counselorId,
                            int bodyType);
    // A model file opened by itself (Ctrl+O, a drop): reads the model stream into a new
    // mesh (front view), points the record at the file (pointRecordAtModelFile) and makes
    // the model current. No GPU step and no scanOpened: the caller posts its own step and
    // calls announceOpened once it let go of the drawing.
    bool loadJSMFromDisk(const QString& modelPath);

    // The check and the opening steps of an opening that the caller runs itself before it
    // holds the drawing (the view facade's Ctrl+O and drop): false (reported, nothing
    // changed) when `path` cannot be opened. The next opening route called for `path`
    // skips both; forgetPreparedOpening() drops that when the caller opens nothing after all.
    bool prepareOpening(const QString& path, const char* why);
    void forgetPreparedOpening();
    // Runs hooks().scanOpened (path).
    void announceOpened(const QString& path) const;
    // The body-part code of a scan without one: 2 (chest) when the landmark slots hold
    // only chest marks (one of slots 0..4 set, none of slots 11..67: the face scheme's
    // brows, eyes, nose and mouth), else `faceCode`.
    static int chestBodyTypeOfLandmarks(const std::vector<int>& fmi, int faceCode);

    // ------------------------------------------------------------ reading on a worker
    // Between beginWorkerReads and endWorkerReads, the opening routes above
    // (loadMeshFromDataBase, loadCrashFromDataBase, loadTempMeshfromDisk, loadThirdPartyMesh)
    // read their file (and texture) on a worker thread. Each checks the path and prepares the
    // record data on the calling (GUI) thread as always and returns true once the read has
    // started; when the read has ended
    // the GUI thread makes the model current and posts its GPU step, or puts the record back
    // and reports the failure, exactly as the direct route does. `done` is called once per
    // read: done(true) on the render thread when the opened model's GPU step has run (the
    // next frame shows it), done(false) on the GUI thread when nothing was opened (an
    // unreadable file, or another model made current while the file was read, which then
    // stays). endWorkerReads returns whether a read was started. Start-up uses this so that
    // the model named on the command line is read while the window loads.
    void beginWorkerReads(std::function<void(bool opened)> done);
    bool endWorkerReads();
    // Waits, at most `limitMs`, until no worker read is running (start-up calls it after the
    // event loop has ended, so that no read outlives the program's objects); false (logged)
    // when one still runs.
    bool waitForWorkerReads(int limitMs);

    // ------------------------------------------------------------ second and extra models
    // -1 releases the second model (waits, within the limit, until the render thread has
    //    released its texture; the pointer is null on return); -111 reads the current
    //    model's file again as a second model with an empty record id; any other value the
    //    scan at that position of the model-id list. True when the second model was
    //    replaced (or released, or there was none to release).
    bool loadDiffMeshByIndex(int index);
    // Second model from a model file; an empty path releases it. True only when a model
    // was read and made the second model.
    bool loadDiffMeshByPath(const QString& path);
    // Reads the scans at the given list positions as the extra models; returns the
    // 14-character time stamp of each model read, in the order of `indices` (unreadable
    // ones are left out).
    QVariantList loadMultiModels(const std::vector<int>& indices);
    // Reads the scan at list position `index` into preview slot `slot` (the list grows to
    // max(slot + 1, preview slot count)); its time stamp, or an invalid QVariant when the
    // file cannot be read or the slot is out of range.
    QVariant loadPreviewModel(int index, int slot);

    // ------------------------------------------------------------ record preparation
    // Fills the record data for scan modelId whose files lie in folder: paths, side file
    // (created from the template when missing), front-view value, web export folders,
    // database fields, ini record, model-id list. Fields the database does not give are
    // cleared. False (logged, nothing changed) when folder or id fail the path checks.
    bool prepareModelInfo(const QString& folder, const QString& modelId);
    // A model file opened by itself (dropped on the view): the record follows the file.
    // Inside the data folder the scan folder + id is prepared as by prepareModelInfo;
    // elsewhere the customer and scan fields are emptied and the model id, model folder,
    // ".kiq" and ".json" paths name the file, its folder and its side file.
    void pointRecordAtModelFile(const QString& modelPath);
    // The customer's newest original scan (parent "0") into `record`; false when none.
    bool prepareModelInfoByPhoneNumforRT(QString& customerId, ScanRecordTable& record);
    // Rebuilds the model-id list from the customer's scans ("createdate" order).
    void updateModelIdList(bool ascending);
    QString getMeshListXml();
    QString getNotePageListXml();
    // The record id of the open scan's row: the model id when the customer's scans list it;
    // for a mesh of another format (opened again after it was saved), the scan it was saved
    // as (savedScanOfImport); else empty.
    QString openScanRowId() const;
    // Position of openScanRowId() in the model-id list (last match), as text; empty when absent.
    QString getCurrentModelIndex() const;
    void loadTagNames();
    // Names of the scan's tags joined by ", " (empty names left out).
    QString getTagsOfModel(const QString& recordId);
    bool prepareWebTempFolders();
    // Ini group "cms_state": "customerId", "archiveId", "selectStr" (white space removed).
    void saveCmsState(const QString& customerId, const QString& archiveId, const QString& selectStr);

    // ------------------------------------------------------------ getters (any thread)
    HubScanRecord record() const;
    QString getPhoneNum() const;
    QString getModelId() const;
    QString getModelFolder() const;
    QString getKIQpath() const;
    QString getJsonPath() const;
    QString getClientName() const;
    QString getModelGender() const;  // "女" when empty
    QString getProjectNum() const;
    QString getCounselorId() const;
    QString getCounselorName() const;
    QString getDoctorId() const;
    QString getDoctorName() const;
    QString getDeviceId() const;
    QString getUserId() const;
    QString getUserDuty() const;
    QString getDoctorDuty() const;
    QString getParentId() const;
    int getBodyType() const;
    bool isMeshOriginal() const;
    // 0: "yyyyMMddhhmmss" as stored; 1: "yyyy-MM-dd hh:mm:ss"; other: empty.
    QString getCreateDate(int format) const;
    // data folder + "/ClientModel/" + customer id + "/" + id + ".kiq"; empty (logged) when
    // the position is outside the list or an id fails the path checks.
    QString getKIQpathbyIndex(int index) const;
    QString getKIQpathbyId(const QString& recordId) const;
    QString getAgencyLogoPath() const;
    QString getLogoWatermarkPath() const;
    QString getRTImageFolder() const;
    QString getRTArchivePath() const;
    QString getQRImagePath() const;
    QJsonArray getModelIdList() const;

    // ------------------------------------------------------------ other operations
    // A 19-character "yyyy-MM-dd hh:mm:ss" is stored as "yyyyMMddhhmmss"; other text as is.
    void setCreateDate(const QString& date);
    QString getDoctorNote();
    QString getDoctorNoteById(const QString& recordId);
    // Reads "FrontViewXAxis" of the side file (number or numeric text; else 0), keeps it.
    float getFrontViewXAxis();
    // Keeps `value` and writes it as text ('g', 6 digits) into the side file.
    void setFrontViewXAxis(float value);
    void loadFrontViewXAxis();
    // The kept value, without reading the side file.
    float frontViewXAxisValue() const;
    bool isJSMEarlierThanDiffMesh() const;
    bool isJSMEarlierThanIndexModel(const QString& index) const;
    bool isDiffMeshSameAsJSM() const;

    // Tells the user that the model at `path` was not opened and why (in the user's
    // language; `detail` is the reader's own reason, appended when given). On the GUI
    // thread the message is shown once the event loop runs, without blocking the caller.
    void reportUnreadableModel(const QString& path, ImportProblem problem, const std::string& detail = {}) const;
    // The same with the reason given as a key of the "msg" language table.
    void reportUnopenedModel(const QString& path, const char* reasonKey, const std::string& detail = {}) const;
    // Reasons of refused openings ("msg" table keys).
    static constexpr const char* kUnsafeName = "文件名含有不能使用的字符";     // cannot name the scan's files
    static constexpr const char* kOutsideDataFolder = "模型不在数据目录中";   // not inside the data folder
    static constexpr const char* kNoCrashBackup = "没有可恢复的崩溃备份";     // "Crash" without a backup

private:
    struct OpenStep;
    // Reads a model stream into a new mesh set to the front view; null (logged) on failure.
    static MeshOperationCls* readModel(const QString& path);
    // The reading part of readModel alone (no view set: that touches the camera), safe on
    // any thread.
    static std::unique_ptr<MeshOperationCls> readModelStream(const QString& path, std::string* why = nullptr);

    // What a read hands to the GUI thread: the mesh (null when it could not be made), its
    // texture image when the route reads one, and whether the read succeeded.
    struct ReadResult {
        std::unique_ptr<MeshOperationCls> model;
        QImage texture;
        bool read = false;
        std::string error;  // why the read failed
    };
    using ReadStep = std::function<ReadResult()>;
    using FinishStep = std::function<bool(ReadResult, const std::function<void(bool)>& done)>;
    // Runs `read` here and `finish` after it, or, between beginWorkerReads and
    // endWorkerReads, `read` on a worker (returning true at once) and `finish` on the GUI
    // thread when the read has ended, unless another model was made current meanwhile (that
    // model stays; done(false)). `finish` makes the model current or puts the record back.
    bool readThenFinish(const QString& path, ReadStep read, FinishStep finish);
    // Makes `model` the current model (after the scan-change steps) and retires the previous one.
    void replaceJSM(MeshOperationCls* model);
    // Prepares the record data of folder + modelId, reads modelPath (empty: the scan's own
    // model file) and makes it current with its GPU step; on failure puts the record back.
    bool openPreparedScan(const QString& folder, const QString& modelId, const QString& modelPath, bool showQRCode);
    // Reads the model file `modelPath` and its texture `texturePath` (through readThenFinish)
    // and makes the model current with its GPU step; on failure puts `before` back and tells
    // the user.
    bool openModelFile(const QString& modelPath, const QString& texturePath, const HubScanRecord& before,
                       bool showQRCode);
    // Cancels the jobs that use the second model (waiting for them with a limit) before
    // another model takes its slot.
    void replaceDiffMesh(MeshOperationCls* model);
    void cancelSecondModelJobs();
public:
    // Unloads the second model (released after the frames that may still draw it) only when
    // it is `model`, in one step: a cancelled job takes back the model it loaded itself, a
    // view's tear-down the model of its view, and a model another job loaded meanwhile stays.
    // The other jobs of the slot are not cancelled. False when another model holds the slot.
    bool unloadDiffMeshIf(MeshOperationCls* model);
private:
    // Hands a model that left its slot to the render thread for release and deletion.
    void retireModel(MeshOperationCls* model);
    bool isHeld(const MeshOperationCls* model) const;
    // `after` (may be empty) runs on the render thread at the end of the step, or at once
    // when no step could be posted.
    void postOpenStep(MeshOperationCls* model, const QImage& texture, bool thirdParty,
                      const std::function<void()>& after = {});
    // The GUI-thread part of loadThirdPartyMesh after the file was read into `model` (`read`
    // tells whether that succeeded): makes it current, or puts `before` back and reports.
    bool finishThirdPartyMesh(const QString& meshPath, const HubScanRecord& before,
                              std::unique_ptr<MeshOperationCls> model, bool read,
                              const std::function<void(bool)>& done);
    void postSecondModelStep(MeshOperationCls* model, const QImage& texture);
    bool releaseDiffMesh();
    void setBodyTypeCode(int code);
    // The check of `path` and the opening steps (once: skipped after prepareOpening of the
    // same path); false (reported) when the file cannot be opened.
    // Keeps the file's landmark slots for settleBodyType.
    bool beginOpening(const QString& path, const char* why, ModelFileKind kind = ModelFileKind::ByName);
    // Sets the body-part code of a scan opened without one (see chestBodyTypeOfLandmarks),
    // from the landmark slots beginOpening read; before the file is read (the reader
    // places a chest scan's marks by it).
    void settleBodyType();
    // Puts back the record data taken before a failed opening (body-part code, ini record
    // and key-point choice included).
    void restoreRecord(const HubScanRecord& before);
    // Empties the customer, scan and user fields (paths, model-id list, web export paths,
    // front-view value and body type stay).
    static void clearScanFields(HubScanRecord& record);
    // True when modelId can name a file and folder + modelId + ".kiq" lies inside the
    // model roots; otherwise logs the refusal.
    bool checkedScanPaths(const QString& folder, const QString& modelId) const;
    // data folder + "/ClientModel/" + customer id + "/" + recordId + suffix; empty (logged)
    // when either id fails the path checks.
    QString listPath(const QString& recordId, const QString& suffix) const;

    // Every exchange of the current model ends here: counts the generation and runs
    // hooks().scanChanged.
    void currentModelChanged(MeshOperationCls* previous, MeshOperationCls* current, const QString& previousKey);

    std::atomic<std::uint64_t> scanGeneration_{0};
    QString keyOfOpened_;  // scanKey() when the current model was made current (GUI thread)
    std::function<void(bool)> workerReadDone_;  // set between beginWorkerReads and endWorkerReads
    bool workerReadStarted_ = false;
    std::atomic<int> workerReadsRunning_{0};
    QString preparedOpening_;     // the path prepareOpening checked (GUI thread)
    std::vector<int> openingLandmarks_;  // the landmark slots of the file being opened
    bool bodyTypeGiven_ = false;  // the opening under way was given a body-part code

    mutable std::mutex recordMutex_;
    HubScanRecord rec_;
    QHash<QString, QString> tagNames_;
    WaitLimits limits_;
};

