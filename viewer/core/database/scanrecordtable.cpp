/*
 * Ties the `archive` table to its record type: column names, matching SQL types, read queries that
 * pass table and key names to shared helpers, and two writes. Each write runs as one transaction
 * that changes the scan row first and then adds a journal row with the record's JSON. A step that
 * fails returns false from the transaction body, with its reason in `error`, and the steps after
 * it do not run.
 */
#include "scanrecordtable.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "operationtable.h"

// The order matters: the 15 names line up by position with the 15 SQL types in the
// ScanRecordTableOps constructor. A new column needs an entry at the same place in both lists.
ScanRecordTable::ScanRecordTable()
    : TableCls({"id", "customerid", "counselorid", "doctorid", "deviceid", "createdate", "bodytype", "modelurl",
                "textureurl", "analysejsonurl", "minimodelurl", "minitextureurl", "parent", "syncdate",
                "suggestion"}) {}

// The key is the pair of id and customer, so a scan id is unique within one customer only. Where
// the database enforces foreign keys, deleting a customer also deletes that customer's scans.
ScanRecordTableOps::ScanRecordTableOps()
    : TableOpsBase(ScanRecordTable::tableName(),
                   {" varchar(64 ) ", " varchar(64 ) ", " varchar(64 ) ", " varchar(64 ) ", " varchar(64 ) ",
                    " varchar(64) ", " varchar(8) ", " varchar(128) ", " varchar(128 ) ", " varchar(128 ) ",
                    " varchar(128 ) ", " varchar(128 ) ", " varchar(64 ) ", " varchar(64 ) ", " text "},
                   QStringLiteral("primary key(id,customerid),constraint fk_id FOREIGN KEY (customerid) "
                                  "REFERENCES customer(id) ON DELETE CASCADE"),
                   ScanRecordTable(), {QStringLiteral("suggestion")}) {}

ScanRecordTableOps& ScanRecordTableOps::instance() {
    static ScanRecordTableOps ops;
    // Runs on each call, not just when the object is first built. The queries and writes call it
    // again, which covers callers that keep the reference.
    ops.ensureTable();
    return ops;
}

// Since ids are unique per customer only, `out` can receive more than one scan.
bool ScanRecordTableOps::queryById(QVector<ScanRecordTable>& out, const QString& scanId) {
    ensureTable();
    return _querySpecifiedData(out, tableName(), QStringLiteral("id"), scanId);
}

bool ScanRecordTableOps::queryByCustomerAndId(QVector<ScanRecordTable>& out, const QString& customerId,
                                              const QString& scanId) {
    ensureTable();
    QVector<QString> keys{QStringLiteral("customerid"), QStringLiteral("id")};
    QVector<QString> values{customerId, scanId};
    return _queryAndSpecifiedData(out, tableName(), keys, values);
}

bool ScanRecordTableOps::queryByCustomerOrderByCreateDate(QVector<ScanRecordTable>& out,
                                                          const QString& customerId, bool ascending) {
    ensureTable();
    // `createdate` is text of fixed width with the year first, so sorting it as text also sorts it
    // by time.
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
    // Called for its effect alone, as the returned object is dropped. It comes before the
    // transaction, whose last step writes to the journal.
    OperationTableOps::instance();
    return dbops::runWriteTransaction("scan insert", [&](QSqlDatabase& db, QString& error) {
        // The && skips the journal row after a failed insert. Both calls use the connection handed
        // in as `db`, which puts them in the same transaction.
        return dbops::insertRow(db, tableName(), record, error) &&
               dbops::writeJournalRow(db, 0, tableName(), record.toJsonString(), true, error);
    });
}

bool ScanRecordTableOps::updateSuggestion(const QString& customerId, const QString& scanId,
                                          const QString& suggestion) {
    ensureTable();
    OperationTableOps::instance();
    return dbops::runWriteTransaction("suggestion update", [&](QSqlDatabase& db, QString& error) {
        QSqlQuery query(db);
        if (!query.prepare(QStringLiteral("update \"archive\" set \"suggestion\" = ? where \"customerid\" = ? "
                                          "and \"id\" = ?"))) {
            error = query.lastError().text();
            return false;
        }
        // The placeholders are filled by position, so these three calls must keep the order of the
        // statement: suggestion, customer, id.
        query.addBindValue(suggestion);
        query.addBindValue(customerId);
        query.addBindValue(scanId);
        if (!query.exec()) {
            error = query.lastError().text();
            return false;
        }
        // An update that matches no row still executes without error, so the affected row count is
        // what reveals a missing scan.
        if (query.numRowsAffected() < 1) {
            error = QStringLiteral("no such scan");
            return false;
        }
        // Reads the row back on the same connection, where the change is already visible. The
        // journal needs the full record, and the caller passed only the suggestion and the two
        // keys.
        dbops::SelectRequest request;
        request.expectedTable = tableName();
        request.recordColumns = ScanRecordTable().columnNames();
        request.table = tableName();
        request.keyColumns = {QStringLiteral("customerid"), QStringLiteral("id")};
        request.keyValues = {customerId, scanId};
        dbops::TextRows rows;
        if (!dbops::selectRowsOn(db, request, rows, error)) return false;
        QVector<ScanRecordTable> records;
        dbops::appendRecords(records, rows);
        // Guards the first() call below, which needs a non-empty vector.
        if (records.isEmpty()) {
            error = QStringLiteral("no such scan");
            return false;
        }
        return dbops::writeJournalRow(db, 1, tableName(), records.first().toJsonString(), true, error);
    });
}
