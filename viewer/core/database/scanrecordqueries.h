#pragma once
// The lists of a customer's scans that the user interface works with: the scans the
// signed-in user may see, of the current body-part family, in order of creation; and the
// collection of the current scan (the scans taken with it, 3 s to 180 s apart).
#include <QDateTime>
#include <QStringList>
#include <QVariantList>
#include <QVector>

#include "scanrecordtable.h"

// What the lists need to know of the open scan and the signed-in user (the model hub
// fills it).
struct ScanListContext {
    QString customerId;       // current customer's `id`
    QString userId;           // signed-in user's `dog` id
    QString currentPosition;  // position of the open scan in the hub's id list, as text;
                              // empty when the scan is not in the list (counts as 0)
    bool isFaceType = true;   // the current body-part type is a face type
    bool isChestType = false; // the current body-part type is the chest type
};

// A context with the process-wide body-part type (BodyPartChooseBackends).
ScanListContext makeScanListContext(const QString& customerId, const QString& userId,
                                    const QString& currentPosition);

// Keeps the records the user may see, in their order: all of them when the user's `duty`
// is exactly "1", otherwise those whose `counselorid` equals `userId` (case-sensitive). A
// user without a `dog` row sees only their own scans.
void filterScanRecordsByCounselor(QVector<ScanRecordTable>& records, const QString& userId);

// True when a scan of body-part code `bodyType` (decimal text; non-numbers count as 0)
// belongs to the current family: face types take codes below 8 other than 2, 3 and 4;
// the chest type takes 2; any other type takes none.
bool scanBelongsToBodyFamily(const QString& bodyType, bool isFaceType, bool isChestType);

// The value of `columnName` for each visible scan of the current customer, ordered by
// `createdate`; an empty string per scan for a name that is not an `archive` column.
// Empty when the query fails.
QStringList listCustomerScanRecordValues(const ScanListContext& context, const QString& columnName,
                                         bool ascending);

// The scan a mesh file of another format was saved as: the `id` of the newest visible scan
// of the current customer whose `parent` is `fileName` (a saved import keeps the file name
// it was read from there). Empty when there is none or the query fails.
QString savedScanOfImport(const ScanListContext& context, const QString& fileName);

// The collection around position `current` of a list of scan times:
//   dates    creation times in list order (invalid entries give gap 0)
//   current  position of the open scan
//   returns  `current`, then the following positions while each gap to the previous is
//            3..180 s, then the preceding positions (decreasing) under the same rule.
//            Empty when there are fewer than 10 dates or `current` is outside the list.
// The gap between positions k and k+1 is date[k] minus date[k+1] in whole seconds:
// positive for the newest-first (descending) list the comparison views use, so with an
// ascending list no two scans form a collection.
QVariantList collectScanPositions(const QVector<QDateTime>& dates, int current);

// collectScanPositions over the `createdate` values of listCustomerScanRecordValues
// (format "yyyy-MM-dd hh:mm:ss") with the context's current position.
QVariantList getCurrentCustomerCollections(const ScanListContext& context, bool ascending);
