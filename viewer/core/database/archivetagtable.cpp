/*
 * Stores links between a scan and a tag and journals each change. The operations call ensureTable
 * first, so that the link table exists in the database file in use at that moment. The two writes
 * then pair the row change with its journal row in one write transaction, so either both are
 * stored or neither is.
 */
#include "archivetagtable.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>

#include "operationtable.h"

namespace {
const char* kJournalKind = "archiveTags";
}

ArchiveTagTable::ArchiveTagTable() : TableCls({"archive_id", "tag_id"}) {}

ArchiveTagTableOps::ArchiveTagTableOps()
    : TableOpsBase(ArchiveTagTable::tableName(), {" varchar(100 ) ", " varchar(20 ) "},
                   QStringLiteral("primary key(archive_id,tag_id)"), ArchiveTagTable()) {}

ArchiveTagTableOps& ArchiveTagTableOps::instance() {
    static ArchiveTagTableOps ops;
    ops.ensureTable();
    return ops;
}

bool ArchiveTagTableOps::queryByArchiveId(QVector<ArchiveTagTable>& out, const QString& scanId) {
    ensureTable();
    return _querySpecifiedData(out, tableName(), QStringLiteral("archive_id"), scanId);
}

bool ArchiveTagTableOps::queryByArchiveAndTag(QVector<ArchiveTagTable>& out, const QString& scanId,
                                              const QString& tagId) {
    ensureTable();
    QVector<QString> keys{QStringLiteral("archive_id"), QStringLiteral("tag_id")};
    QVector<QString> values{scanId, tagId};
    return _queryAndSpecifiedData(out, tableName(), keys, values);
}

QString ArchiveTagTableOps::journalJson(const ArchiveTagTable& record) {
    QJsonObject object;
    object.insert(QStringLiteral("archiveId"), record.value(QStringLiteral("archive_id")));
    object.insert(QStringLiteral("tagId"), record.value(QStringLiteral("tag_id")));
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

bool ArchiveTagTableOps::insertRecord(const ArchiveTagTable& record) {
    ensureTable();
    // Makes sure that the journal table exists, and has to stay outside the transaction: creating
    // it takes the database lock, which is not recursive, so the same call inside the lambda would
    // wait for its own thread.
    OperationTableOps::instance();
    return dbops::runWriteTransaction("tag link insert", [&](QSqlDatabase& db, QString& error) {
        return dbops::insertRow(db, tableName(), record, error) &&
               dbops::writeJournalRow(db, 0, QLatin1String(kJournalKind), journalJson(record), false, error);
    });
}

bool ArchiveTagTableOps::deleteRecord(const QString& scanId, const QString& tagId) {
    ensureTable();
    OperationTableOps::instance();
    return dbops::runWriteTransaction("tag link delete", [&](QSqlDatabase& db, QString& error) {
        const QVector<QString> keys{QStringLiteral("archive_id"), QStringLiteral("tag_id")};
        const QVector<QString> values{scanId, tagId};
        // The row is read before the delete and on the same connection, because the journal row is
        // made from it and it is gone afterwards.
        dbops::SelectRequest lookup;
        lookup.failMessage = "_queryAndSpecifiedData failed!!!!";
        lookup.expectedTable = tableName();
        lookup.recordColumns = ArchiveTagTable().columnNames();
        lookup.table = tableName();
        lookup.keyColumns = keys;
        lookup.keyValues = values;
        dbops::TextRows rows;
        if (!dbops::selectRowsOn(db, lookup, rows, error)) return false;
        int affected = 0;
        if (!dbops::deleteRows(db, tableName(), keys, values, affected, error)) return false;
        if (affected == 0 || rows.isEmpty()) return true;  // nothing removed, nothing to journal
        QVector<ArchiveTagTable> found;
        dbops::appendRecords(found, rows);
        // The primary key allows one row per pair, so first() is the whole result.
        return dbops::writeJournalRow(db, 2, QLatin1String(kJournalKind), journalJson(found.first()), false, error);
    });
}
