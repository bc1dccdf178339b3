#pragma once
// Counselors and doctors: table `dog`, entered by the client-management program.
#include "queryops.h"
#include "tablecls.h"

// Columns: id, name, duty ("1": may see every scan of a customer), syncdate.
class CounselorTable : public TableCls {
public:
    CounselorTable();
    static QString tableName() { return QStringLiteral("dog"); }
};

class CounselorTableOps : public TableOpsBase {
public:
    static CounselorTableOps& instance();
    bool queryById(QVector<CounselorTable>& out, const QString& counselorId);

private:
    CounselorTableOps();
};
