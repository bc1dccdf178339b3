#pragma once
// Saving the open scan as a new scan of the same customer ("save as").
//
// The new scan gets an id made from the open scan's id and the time of the save, its model
// file, texture and side file in the open scan's folder, and a row in table `archive` (with
// its journal entry). Then the model hub describes the new scan.
//
// A scan that lies inside the installation (its example models) is never saved: the
// installation is the program's, not the user's. The save is refused before anything is
// written (installationRefusal). A scan that belongs to no customer (a model file opened
// from elsewhere, a scan without a record) is saved as a scan of customer "0", in that
// customer's folder of the data folder, as an imported mesh is.
//
// A save never overwrites and never leaves a scan half-made:
//   - an id whose files or row exist already (two saves in one second) takes the next free
//     second;
//   - model, texture and side file are written under temporary names (temporaryPath); the
//     row is inserted when all three are on disk, and only then are they renamed to the
//     scan's names. A process killed before the row leaves only temporaries, which the
//     next start removes; one killed after the row leaves a registered scan whose files the
//     next start renames (finishInterruptedSaves);
//   - on any failure the files this save wrote are removed, no row stays, the hub keeps
//     describing the old scan, and the result says why.
//
// Threads: the program runs it on the render thread (inside the save task, after the GPU
// vertices were read back); tests call it directly. It reads and changes the hub and the
// database, and reads the model's CPU records and texture.
#include <QDateTime>
#include <QString>

#include <functional>

class jsonHubs;
class MeshOperationCls;
class ScanRecordTable;
struct HubScanRecord;

struct ScanSaveResult {
    bool ok = false;
    QString newId;                    // the id written (empty on failure)
    QString modelPath;                // the new scan's model file (empty on failure)
    QString reason;                   // why it failed (log text, English)
    const char* messageKey = nullptr; // why it failed, as a key of the "msg" language table
};

// What the start-up pass over the customer folders found (finishInterruptedSaves).
struct InterruptedSaves {
    int completed = 0;  // scans whose row was stored: their temporary files renamed
    int removed = 0;    // temporary files of saves that stored no row, removed
    int failed = 0;     // temporary files left: neither renamed nor removed, or kept because
                        // the records could not be read
};

// The writers of a save; empty members use the real ones (tests replace one to make it fail).
struct ScanSaveServices {
    std::function<bool(const MeshOperationCls&, const QString& path)> writeModel;    // saveDtStream
    std::function<bool(const MeshOperationCls&, const QString& path)> writeTexture;  // saveTexture
    std::function<bool(const QString& from, const QString& to)> copySideFile;       // atomic copy
    std::function<bool(const ScanRecordTable&)> insertRow;                           // insertRecord
    // Called after each step ("model", "texture", "side file", "row", "renamed"); none by
    // default (tests pause there to stop the process between steps).
    std::function<void(const char* step)> afterStep;
};

namespace ScanSaveAs {

// Why the scan the hub describes (`rec`) cannot be saved as a new scan, as the key of the
// user's message ("msg" language table), or nullptr when it can: its model folder lies
// inside `installFolder` (the installation's example models). `installFolder` empty: not
// checked.
const char* installationRefusal(const HubScanRecord& rec, const QString& installFolder);

// Whether the scan `rec` describes belongs to no customer: its customer id cannot name a
// customer folder, or its model folder lies outside the data folder `dataFolder`. Such a
// scan is saved as a scan of customer "0" (kNoCustomerId).
bool belongsToNoCustomer(const HubScanRecord& rec, const QString& dataFolder);
extern const char* const kNoCustomerId;

// The temporary name under which a save writes `finalPath` ("<folder>/x.kiq" ->
// "<folder>/.saving-x.kiq"), and back (empty when `path` names no temporary file).
QString temporaryPath(const QString& finalPath);
QString finalPathOfTemporary(const QString& path);

// The start-up pass: in every customer folder of `clientModelFolder` (the data folder's
// "/ClientModel/"), the temporary files a killed save left. Those of a scan whose row is
// stored are renamed to the scan's names (a name already taken keeps its file and the
// temporary is removed); the others are removed. When the records cannot be read the
// temporaries are kept. Logs each file and a summary.
InterruptedSaves finishInterruptedSaves(const QString& clientModelFolder);

// Fields 0..2 of `oldId` joined by "_" (the whole id when it has fewer fields), "_", and
// `now` as "yyyyMMddhhmmss": a_b_c_20230101090000 at 2023-06-01 12:00:00 gives
// a_b_c_20230601120000; "scan" gives "scan_20230601120000".
QString newScanId(const QString& oldId, const QDateTime& now);

// The name of a scan as the user reads it: its time stamp (the last 14 characters of its
// id, "yyyyMMddhhmmss") when the id ends in one (every id newScanId makes does); else the
// whole id (an imported mesh's id is its file name).
QString scanNameOf(const QString& id);

// The row of the new scan: id, customerid, createdate ("yyyy-MM-dd hh:mm:ss" of `time`),
// deviceid, bodytype (decimal `bodyType`), parent = oldId; a doctor (userDuty "1") stores
// the scan's counselor and doctorid = userId when haveSign, else ""; anyone else is stored
// as the counselor and no doctor id is set.
void fillRow(ScanRecordTable& row, const QString& newId, const QString& oldId, const QDateTime& time,
             const QString& customerId, const QString& deviceId, int bodyType, const QString& userDuty,
             const QString& userId, const QString& counselorId, bool haveSign);

// The whole save of `model` as a new scan of the hub's open scan (see the header comment).
// On success the hub describes the new scan, its side file's "signName" array is empty,
// and the model is marked as the program's own with located landmarks.
ScanSaveResult saveScanAs(jsonHubs& hub, MeshOperationCls& model, bool haveSign, const QDateTime& now,
                          const ScanSaveServices& services = ScanSaveServices());

}  // namespace ScanSaveAs
