/*
 * Describes the table of counselors, four text columns keyed by id, and looks them up by id after
 * making sure that the table exists in the current database file.
 */
#include "counselortable.h"

CounselorTable::CounselorTable() : TableCls({"id", "name", "duty", "syncdate"}) {}

CounselorTableOps::CounselorTableOps()
    : TableOpsBase(CounselorTable::tableName(),
                   {" varchar(64 ) ", " varchar(64 ) ", " varchar(8 ) ", " varchar(64 ) "},
                   QStringLiteral("primary key(id)"), CounselorTable()) {}

CounselorTableOps& CounselorTableOps::instance() {
    static CounselorTableOps ops;
    ops.ensureTable();
    return ops;
}

bool CounselorTableOps::queryById(QVector<CounselorTable>& out, const QString& counselorId) {
    // Repeated here because a reference from instance() may outlive a change of file.
    ensureTable();
    return _querySpecifiedData(out, tableName(), QStringLiteral("id"), counselorId);
}
