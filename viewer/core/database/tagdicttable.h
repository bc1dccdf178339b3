#pragma once
// The dictionary of description tags: table `tag`, entered by the client-management program.
#include "queryops.h"
#include "tablecls.h"

// Columns: id, name, type, source.
class TagDictTable : public TableCls {
public:
    TagDictTable();
    static QString tableName() { return QStringLiteral("tag"); }
};

class TagDictTableOps : public TableOpsBase {
public:
    static TagDictTableOps& instance();
    bool queryAll(QVector<TagDictTable>& out);

private:
    TagDictTableOps();
};
