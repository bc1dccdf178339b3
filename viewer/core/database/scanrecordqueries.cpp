/*
 * Turns the stored scans of one customer into the lists the interface works with. Rows are read in
 * date order, cut down first by what the user may see and then by body-part family, and after that
 * reduced to one column, an id or a set of positions. Both filters keep the query's order, which
 * the gap arithmetic on neighbouring scans relies on. A failed query and a customer without
 * visible scans give the same empty result.
 */
#include "scanrecordqueries.h"

#include <algorithm>

#include "core/system/bodypartchoosebackends.h"
#include "counselortable.h"

namespace {
constexpr int kMinimumScansForCollection = 10;
constexpr qint64 kMinGapSeconds = 3;
constexpr qint64 kMaxGapSeconds = 180;
}  // namespace

// The two body-part flags are copied at this moment, so a context kept across a change of
// body-part type goes on filtering by the earlier one.
ScanListContext makeScanListContext(const QString& customerId, const QString& userId,
                                    const QString& currentPosition) {
    ScanListContext context;
    context.customerId = customerId;
    context.userId = userId;
    context.currentPosition = currentPosition;
    context.isFaceType = BodyPartChooseBackends::isFaceType();
    context.isChestType = BodyPartChooseBackends::isChestType();
    return context;
}

void filterScanRecordsByCounselor(QVector<ScanRecordTable>& records, const QString& userId) {
    QVector<CounselorTable> users;
    CounselorTableOps::instance().queryById(users, userId);
    const QString duty = users.isEmpty() ? QString() : users.first().value(QStringLiteral("duty"));
    if (duty == QLatin1String("1")) return;
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [&](const ScanRecordTable& r) {
                                     return r.value(QStringLiteral("counselorid")) != userId;
                                 }),
                  records.end());
}

bool scanBelongsToBodyFamily(const QString& bodyType, bool isFaceType, bool isChestType) {
    const int code = bodyType.toInt();  // 0 for text that is not a number
    // Codes 0, 1, 5, 6 and 7 pass, as does a negative number; text such as "x" has become 0 and
    // passes too. The face test comes first, so it decides when both flags are set.
    if (isFaceType) return code < 8 && code != 2 && code != 3 && code != 4;
    if (isChestType) return code == 2;
    return false;
}

namespace {
// The visible scans of the current customer of the current body-part family, ordered by
// `createdate`; empty when the query fails.
QVector<ScanRecordTable> visibleScanRecords(const ScanListContext& context, bool ascending) {
    QVector<ScanRecordTable> records;
    if (!ScanRecordTableOps::instance().queryByCustomerOrderByCreateDate(records, context.customerId, ascending))
        return {};
    filterScanRecordsByCounselor(records, context.userId);
    QVector<ScanRecordTable> visible;
    for (const ScanRecordTable& record : records)
        if (scanBelongsToBodyFamily(record.value(QStringLiteral("bodytype")), context.isFaceType,
                                    context.isChestType))
            visible << record;
    return visible;
}
}  // namespace

QStringList listCustomerScanRecordValues(const ScanListContext& context, const QString& columnName,
                                         bool ascending) {
    QStringList values;
    for (const ScanRecordTable& record : visibleScanRecords(context, ascending)) values << record.value(columnName);
    return values;
}

QString savedScanOfImport(const ScanListContext& context, const QString& fileName) {
    // Without this test an empty name would equal an empty or null `parent` and return the id of
    // such a scan.
    if (fileName.isEmpty()) return QString();
    for (const ScanRecordTable& record : visibleScanRecords(context, false))  // newest first
        if (record.value(QStringLiteral("parent")) == fileName) return record.value(QStringLiteral("id"));
    return QString();
}

QVariantList collectScanPositions(const QVector<QDateTime>& dates, int current) {
    const int n = dates.size();
    // Past this test n is at least 10, so the size n - 1 used below cannot be negative.
    if (n < kMinimumScansForCollection || current < 0 || current >= n) return {};
    // gap[k]: seconds from date k+1 to date k
    QVector<qint64> gap(n - 1, 0);
    // The gaps start at 0, which is below the minimum of 3, so an unreadable date breaks the chain
    // on both of its sides.
    for (int k = 0; k + 1 < n; ++k)
        if (dates[k].isValid() && dates[k + 1].isValid()) gap[k] = dates[k + 1].secsTo(dates[k]);
    const auto together = [&](int k) { return gap[k] >= kMinGapSeconds && gap[k] <= kMaxGapSeconds; };

    QVariantList positions{current};
    // The limits apply to each step, not to the whole span. With current = 4 and gap[3..6] = 200,
    // 60, 150, 2 the result is 4, 5, 6: scans 4 and 6 lie 210 s apart but each step fits, gap[6]
    // is too short and gap[3] too long.
    for (int i = current + 1; i < n && together(i - 1); ++i) positions << i;
    for (int j = current - 1; j >= 0 && together(j); --j) positions << j;
    return positions;
}

QVariantList getCurrentCustomerCollections(const ScanListContext& context, bool ascending) {
    const QStringList texts = listCustomerScanRecordValues(context, QStringLiteral("createdate"), ascending);
    QVector<QDateTime> dates;
    dates.reserve(texts.size());
    // Text in another format gives an invalid date, which is still appended so that list positions
    // stay aligned with the scans.
    for (const QString& t : texts) dates << QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // The position is applied to the order asked for by `ascending`, so it must have been counted
    // in a list of that same direction.
    return collectScanPositions(dates, context.currentPosition.toInt());
}
