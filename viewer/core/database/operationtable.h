#pragma once
// The change journal: table `operation`, read by the synchronisation program.
#include "queryops.h"
#include "tablecls.h"

// Columns: id, type, createdate, tablename, result, data_json.
class OperationTable : public TableCls {
public:
    OperationTable();
    static QString tableName() { return QStringLiteral("operation"); }
};

class OperationTableOps : public TableOpsBase {
public:
    static OperationTableOps& instance();
    // Inserts a journal record on its own (a null `id` gets the next number).
    bool insertRecord(const OperationTable& record);
    // All journal rows in id order (for the tests and the tools of the installation).
    bool queryAll(QVector<OperationTable>& out);

private:
    OperationTableOps();
};
