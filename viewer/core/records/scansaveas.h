#pragma once
// Saving the open scan as a new scan of the same customer ("save as").
//
// The new scan gets an id made from the open scan's id and the time of the save, its model
// file, texture and side file in the open scan's folder, and a row in table `archive` (with
// its journal entry). Then the model hub describes the new scan.
//
// A scan that belongs to no customer (the installation's example models, a file opened from
// elsewhere without a record) or that lies inside the installation is never saved: its new
// scan would have no customer folder, and the installation is the program's, not the
// user's. The save is refused before anything is written (saveAsRefusal).
//
// A save never overwrites and never half-writes:
//   - an id whose files or row exist already (two saves in one second) takes the next free
//     second;
//   - model, texture and side file are each written to a temporary file that replaces the
//     target only when complete; the row is inserted only after all three are on disk;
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
    QString newId;    // the id written (empty on failure)
    QString reason;   // why it failed (log text, English)
};

// The writers of a save; empty members use the real ones (tests replace one to make it fail).
struct ScanSaveServices {
    std::function<bool(const MeshOperationCls&, const QString& path)> writeModel;    // saveDtStream
    std::function<bool(const MeshOperationCls&, const QString& path)> writeTexture;  // saveTexture
    std::function<bool(const QString& from, const QString& to)> copySideFile;       // atomic copy
    std::function<bool(const ScanRecordTable&)> insertRow;                           // insertRecord
};

namespace ScanSaveAs {

// Why the scan the hub describes (`rec`) cannot be saved as a new scan, as the key of the
// user's message ("msg" language table), or nullptr when it can:
//   its model folder lies inside `installFolder` (the installation's example models;
//   installationRefusal);
//   its customer id cannot name a customer folder (no customer, e.g. no scan record).
// `installFolder` empty: not checked.
const char* saveAsRefusal(const HubScanRecord& rec, const QString& installFolder);
// The first rule alone: the scan lies inside the installation (the facade refuses it before
// anything else happens); nullptr otherwise.
const char* installationRefusal(const HubScanRecord& rec, const QString& installFolder);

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
