/*
 * Matches the four text columns of `tag` by position with their SQL types and reads the whole
 * table through one shared object, calling ensureTable before each read.
 */
#include "tagdicttable.h"

TagDictTable::TagDictTable() : TableCls({"id", "name", "type", "source"}) {}

TagDictTableOps::TagDictTableOps()
    : TableOpsBase(TagDictTable::tableName(),
                   {" varchar(20 ) ", " varchar(20 ) ", " varchar(8 ) ", " varchar(8 ) "},
                   QStringLiteral("primary key(id)"), TagDictTable()) {}

TagDictTableOps& TagDictTableOps::instance() {
    static TagDictTableOps ops;
    ops.ensureTable();
    return ops;
}

bool TagDictTableOps::queryAll(QVector<TagDictTable>& out) {
    ensureTable();
    return _queryAllTableData(out, tableName());
}
