/*
 * Describes the change journal and offers a single insert and a full read in id order. Journal
 * rows that belong to a record change are written by dbops::writeJournalRow inside that change's
 * transaction instead.
 */
#include "operationtable.h"

OperationTable::OperationTable()
    : TableCls({"id", "type", "createdate", "tablename", "result", "data_json"}) {}

// AUTOINCREMENT requires the INTEGER type of id and does not hand out the number of a deleted row
// again.
OperationTableOps::OperationTableOps()
    : TableOpsBase(OperationTable::tableName(),
                   {" INTEGER ", " varchar(64 ) ", " varchar(64 ) ", " varchar(64 ) ", " varchar(8 ) ",
                    " varchar(256 ) "},
                   QStringLiteral("primary key(id AUTOINCREMENT) "), OperationTable()) {}

OperationTableOps& OperationTableOps::instance() {
    static OperationTableOps ops;
    ops.ensureTable();
    return ops;
}

bool OperationTableOps::insertRecord(const OperationTable& record) {
    return record.insertIntoTable(tableName());
}

bool OperationTableOps::queryAll(QVector<OperationTable>& out) {
    dbops::SelectRequest r;
    r.failMessage = "_queryAllTableData FAIL!";
    r.table = tableName();
    r.orderColumn = QStringLiteral("id");
    return dbops::selectInto(out, r);
}
