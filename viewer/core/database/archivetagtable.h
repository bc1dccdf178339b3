#pragma once
// Description tags chosen for a scan: table `archive_tag`. Every added or removed link is
// journalled in table `operation` in the same transaction.
#include "queryops.h"
#include "tablecls.h"

// Columns: archive_id (a scan id), tag_id (a `tag` id).
class ArchiveTagTable : public TableCls {
public:
    ArchiveTagTable();
    static QString tableName() { return QStringLiteral("archive_tag"); }
};

class ArchiveTagTableOps : public TableOpsBase {
public:
    static ArchiveTagTableOps& instance();

    bool queryByArchiveId(QVector<ArchiveTagTable>& out, const QString& scanId);
    bool queryByArchiveAndTag(QVector<ArchiveTagTable>& out, const QString& scanId, const QString& tagId);

    // Stores the link and its journal row ("insert", "archiveTags", result "1",
    // {"archiveId", "tagId"}) in one transaction; false with nothing written when the link
    // is already stored or a statement fails.
    bool insertRecord(const ArchiveTagTable& record);
    // Removes the link and journals it ("delete") in one transaction. A link that is not
    // stored removes nothing, writes no journal row and answers true.
    bool deleteRecord(const QString& scanId, const QString& tagId);

    // The journal's `data_json` of a link.
    static QString journalJson(const ArchiveTagTable& record);

private:
    ArchiveTagTableOps();
};
