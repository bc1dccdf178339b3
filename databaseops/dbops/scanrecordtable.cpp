/*
 * Defines the scan table's columns and runs its queries and inserts. Each operation ensures the
 * table exists, then hands the table name, key columns and values to the shared base helpers. An
 * insert also records the row in the journal within the same transaction.
 */
#include "databaseops/dbops/scanrecordtable.h"

#include <QSqlDatabase>

#include "databaseops/dbops/operationtable.h"

ScanRecordTable::ScanRecordTable()
    : TableCls({"id", "customerid", "counselorid", "doctorid", "deviceid", "createdate", "bodytype", "modelurl",
                "textureurl", "analysejsonurl", "minimodelurl", "minitextureurl", "parent", "syncdate"}) {}

// The types line up by position with the 14 column names above, so a new column needs an entry at
// the same place in both lists; the seventh, bodytype, is varchar(8). The key is the pair (id,
// customerid), so one id may occur under several customers.
ScanRecordTableOps::ScanRecordTableOps()
    : TableOpsBase(ScanRecordTable::tableName(),
                   {" varchar(64 ) ", " varchar(64 ) ", " varchar(64 ) ", " varchar(64 ) ", " varchar(64 ) ",
                    " varchar(64) ", " varchar(8) ", " varchar(128) ", " varchar(128 ) ", " varchar(128 ) ",
                    " varchar(128 ) ", " varchar(128 ) ", " varchar(64 ) ", " varchar(64 ) "},
                   QStringLiteral("primary key(id,customerid),constraint fk_id FOREIGN KEY (customerid) "
                                  "REFERENCES customer(id) ON DELETE CASCADE"),
                   ScanRecordTable()) {}

ScanRecordTableOps& ScanRecordTableOps::instance() {
    static ScanRecordTableOps ops;
    // Runs on each call, not just when the static object is first built.
    ops.ensureTable();
    return ops;
}

// Can yield several rows, as id alone is not the primary key.
bool ScanRecordTableOps::queryById(QVector<ScanRecordTable>& out, const QString& scanId) {
    ensureTable();
    return _querySpecifiedData(out, tableName(), QStringLiteral("id"), scanId);
}

bool ScanRecordTableOps::queryByCustomerAndId(QVector<ScanRecordTable>& out, const QString& customerId,
                                              const QString& scanId) {
    ensureTable();
    // Keys and values pair by index: customerid with customerId, id with scanId. Together they
    // form the primary key, so at most one row matches.
    QVector<QString> keys{QStringLiteral("customerid"), QStringLiteral("id")};
    QVector<QString> values{customerId, scanId};
    return _queryAndSpecifiedData(out, tableName(), keys, values);
}

// The createdate column is text, so sorting follows time only if dates share a fixed-width,
// year-first form: 20230301 sorts before 20230901.
bool ScanRecordTableOps::queryByCustomerOrderByCreateDate(QVector<ScanRecordTable>& out,
                                                          const QString& customerId, bool ascending) {
    ensureTable();
    return _querySpecifiedDataAndOrderBySpecified(out, tableName(), QStringLiteral("customerid"), customerId,
                                                  QStringLiteral("createdate"), ascending);
}

bool ScanRecordTableOps::queryOrderByCreateDate(QVector<ScanRecordTable>& out, QVector<QString> keyColumns,
                                                QVector<QString> keyValues, bool ascending) {
    ensureTable();
    return _querySpecifiedDataAndOrderBySpecified(out, tableName(), keyColumns, keyValues,
                                                  QStringLiteral("createdate"), ascending);
}

bool ScanRecordTableOps::queryAll(QVector<ScanRecordTable>& out) {
    ensureTable();
    return _queryAllTableData(out, tableName());
}

bool ScanRecordTableOps::insertRecord(const ScanRecordTable& record) {
    ensureTable();
    OperationTableOps::instance();
    return dbops::runWriteTransaction("scan insert", [&](QSqlDatabase& db, QString& error) {
        // The journal row, holding the record as JSON, is attempted only if the insert succeeded;
        // either failure makes the lambda return false.
        return dbops::insertRow(db, tableName(), record, error) &&
               dbops::writeJournalRow(db, 0, tableName(), record.toJsonString(), true, error);
    });
}
