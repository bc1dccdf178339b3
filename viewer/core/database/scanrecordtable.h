#pragma once
// Scans: table `archive`, one row per scan. This program stores derived scans here; every
// stored scan is journalled in table `operation` in the same transaction.
#include "queryops.h"
#include "tablecls.h"

// Columns: id ("a_b_c_yyyyMMddhhmmss"), customerid, counselorid, doctorid, deviceid,
// createdate ("yyyy-MM-dd hh:mm:ss"), bodytype (decimal body-part code), modelurl,
// textureurl, analysejsonurl, minimodelurl, minitextureurl, parent ("0": derived from no
// other scan), syncdate, suggestion (the doctor's suggestion for the scan; databases made
// before it existed gain the column, empty, at first use).
class ScanRecordTable : public TableCls {
public:
    ScanRecordTable();
    static QString tableName() { return QStringLiteral("archive"); }
};

class ScanRecordTableOps : public TableOpsBase {
public:
    static ScanRecordTableOps& instance();

    bool queryById(QVector<ScanRecordTable>& out, const QString& scanId);
    bool queryByCustomerAndId(QVector<ScanRecordTable>& out, const QString& customerId, const QString& scanId);
    // The customer's scans ordered by `createdate`.
    bool queryByCustomerOrderByCreateDate(QVector<ScanRecordTable>& out, const QString& customerId,
                                          bool ascending);
    // Scans whose key columns all equal their values, ordered by `createdate`; key columns
    // must be columns of `archive`.
    bool queryOrderByCreateDate(QVector<ScanRecordTable>& out, QVector<QString> keyColumns,
                                QVector<QString> keyValues, bool ascending);
    // All scans (the disk clean-up job).
    bool queryAll(QVector<ScanRecordTable>& out);

    // Stores the scan and its journal row ("insert", "archive", result "0", the record's
    // JSON) in one transaction. False, with nothing written, when either fails (a scan
    // id already stored for that customer, an unreadable database).
    bool insertRecord(const ScanRecordTable& record);

    // Stores `suggestion` (a bound parameter) as the "suggestion" of the customer's scan, with
    // its journal row ("update", "archive", result "0", the changed record's JSON), in one
    // transaction. False, with nothing written, when no such scan is stored or either fails.
    bool updateSuggestion(const QString& customerId, const QString& scanId, const QString& suggestion);

private:
    ScanRecordTableOps();
};
