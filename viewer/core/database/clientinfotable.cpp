/*
 * Describes the customer table, keyed by id, and looks customers up by that id. Both instance()
 * and queryById ask for the table to be ensured, since the database file can change between the
 * two calls.
 */
#include "clientinfotable.h"

ClientInfoTable::ClientInfoTable()
    : TableCls({"id", "name", "gender", "nation", "birthday", "createdate", "no", "identitycard", "address",
                "syncdate"},
               true) {}

// Type i belongs to column i of ClientInfoTable, so the two lists must keep the same order.
ClientInfoTableOps::ClientInfoTableOps()
    : TableOpsBase(ClientInfoTable::tableName(),
                   {" varchar(64 ) ", " varchar(64 ) ", " varchar(32 ) ", " varchar(32 ) ", " varchar(64 ) ",
                    " varchar(64 ) ", " varchar(64 ) ", " varchar(64 ) NOT NULL", " varchar(128 ) ",
                    " varchar(64)"},
                   QStringLiteral("primary key(id)"), ClientInfoTable()) {}

ClientInfoTableOps& ClientInfoTableOps::instance() {
    static ClientInfoTableOps ops;
    ops.ensureTable();
    return ops;
}

bool ClientInfoTableOps::queryById(QVector<ClientInfoTable>& out, const QString& customerId) {
    ensureTable();
    return _querySpecifiedData(out, tableName(), QStringLiteral("id"), customerId);
}
