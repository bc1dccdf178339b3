#pragma once
// The local customer/scan database ("/orvex.db" in the data folder, SQLite through Qt Sql):
// the connection, the generic table operations and the change journal (table `operation`).
//
// Safety rules of this layer:
//  - every value is a bound parameter; table, column and sort names are checked against
//    the record tables' own column lists and quoted, never spliced in unchecked;
//  - each thread has its own connection (Qt forbids sharing one across threads);
//    writes take the process-wide lock exclusively, reads take it shared;
//  - a change and its journal row are written in one transaction;
//  - the database file is never recreated or overwritten: an unreadable file makes the
//    operations fail with a logged reason.
#include <QString>
#include <QVector>
#include <atomic>
#include <functional>
#include <memory>

class QReadWriteLock;
class QSqlDatabase;
class TableCls;

// User name and password of the connection: application settings "databaseUserName" and
// "databasePassword" (defaults are the installation's). They are never logged.
struct DatabaseCredentials {
    QString userName;
    QString password;
};
DatabaseCredentials readDatabaseCredentials();

class DatabaseConnectionCls {
public:
    static DatabaseConnectionCls& instance();

    // The database file: "/orvex.db" in the data folder (getDataStorageDirectory(), read
    // at every operation), unless `setDatabaseFile` chose another file (an empty path goes
    // back to the default). When the file changes, every thread drops its connection and
    // reconnects to the new file at its next operation.
    void setDatabaseFile(const QString& path);
    QString databaseFile() const;
    // Counts the changes of the database file; starts at 1.
    quint64 generation() const;

    // Writes take it exclusively, reads shared. Not recursive.
    QReadWriteLock& lock();

    // The calling thread's connection to the current database file, opened. A missing file
    // is created empty (owner-only permissions). Returns false with a logged reason when it
    // cannot be opened.
    bool threadConnection(QSqlDatabase& db);

    DatabaseConnectionCls(const DatabaseConnectionCls&) = delete;
    DatabaseConnectionCls& operator=(const DatabaseConnectionCls&) = delete;

private:
    DatabaseConnectionCls();
    struct Impl;
    std::unique_ptr<Impl> d;
};

// ---------------------------------------------------------------- table operations

// True when the database lists a table named exactly `tableName`.
bool isTableExists(const QString& tableName);
// Creates the table with `createStatement` when it is missing. Returns whether the table
// exists afterwards (false, logged, for an unreadable database).
bool createTableIfNotExists(const QString& tableName, const QString& createStatement);
// Adds to an existing table each of `columnNames` it lacks (with the type of the same
// position in `columnTypes`), at its end, in one transaction. Names and types come from the
// record tables' own lists. Returns whether the table has them all afterwards.
bool addMissingColumns(const QString& tableName, const QVector<QString>& columnNames,
                       const QVector<QString>& columnTypes);
// "create table  " + name + "(" + (name + " " + type + ",") per column + constraint + ")".
QString buildCreateTableSql(const QString& tableName, const QString& constraint,
                            const QVector<QString>& columnNames, const QVector<QString>& columnTypes);
// Deletes the rows of `tableName` whose key columns all equal their values (AND).
// `foreignKeysOn` applies foreign-key actions (cascades) to this delete. Returns whether
// the statement executed; deleting no row is success.
bool deleteFromTable(const QVector<QString>& keyColumns, const QVector<QString>& keyValues,
                     const QString& tableName, bool foreignKeysOn);

// "insert", "update", "delete" for 0, 1, 2; an empty string for any other code.
QString operationTypeName(int code);

// ---------------------------------------------------------------- internals
namespace dbops {

// The six record tables and their column lists; empty for an unknown table.
QVector<QString> columnsOfTable(const QString& tableName);

struct SelectRequest {
    const char* failMessage = "";       // INFO line when the statement fails
    QString expectedTable;               // the record's own table
    QVector<QString> recordColumns;      // the record's own columns
    QString table;                       // table asked for
    QVector<QString> keyColumns;         // conditions, joined by AND
    QVector<QString> keyValues;          // bound, paired with keyColumns by position
    QString orderColumn;                 // empty: no ordering
    bool ascending = true;
};
using TextRows = QVector<QVector<QString>>;

// Runs the select under the shared lock. Rows hold the text of every result column.
bool selectRows(const SelectRequest& request, TextRows& rows);
// The same on a connection whose lock the caller holds.
bool selectRowsOn(QSqlDatabase& db, const SelectRequest& request, TextRows& rows, QString& error);

// Inserts one record under the exclusive lock (no journal row).
bool insertRecordLocked(const QString& tableName, const TableCls& record);
// Inserts one record on a connection whose lock the caller holds.
bool insertRow(QSqlDatabase& db, const QString& tableName, const TableCls& record, QString& error);
// Deletes on a connection whose lock the caller holds; `affected` receives the row count.
bool deleteRows(QSqlDatabase& db, const QString& tableName, const QVector<QString>& keyColumns,
                const QVector<QString>& keyValues, int& affected, QString& error);
// Appends one journal row (table `operation`) on a connection whose lock the caller holds.
//   typeCode    0 insert, 1 update, 2 delete
//   kind        the `tablename` column ("archive", "archiveTags")
//   dataJson    the changed row as JSON text
//   resultFlag  true writes "0" into `result`, false "1"
bool writeJournalRow(QSqlDatabase& db, int typeCode, const QString& kind, const QString& dataJson,
                     bool resultFlag, QString& error);

// Takes the lock exclusively, begins a transaction, runs `work` and commits when it
// returns true; otherwise rolls back. `what` names the change in the log.
bool runWriteTransaction(const char* what, const std::function<bool(QSqlDatabase&, QString&)>& work);

template <class T>
void appendRecords(QVector<T>& out, const TextRows& rows) {
    for (const auto& row : rows) {
        T record;
        for (int i = 0; i < record.columnCount(); ++i)
            record.setValueAt(i, i < row.size() ? row[i] : QString(QLatin1String("")));
        out.append(record);
    }
}

template <class T>
bool selectInto(QVector<T>& out, SelectRequest request) {
    request.expectedTable = T::tableName();
    request.recordColumns = T().columnNames();
    TextRows rows;
    if (!selectRows(request, rows)) return false;
    appendRecords(out, rows);
    return true;
}

}  // namespace dbops

// ---------------------------------------------------------------- selects
// Each appends the matching rows of `tableName` to `out` (not cleared first), matching
// result columns to record columns by position. Key values are bound parameters; table,
// key columns and order column must be the record's own. On failure: an INFO line, false,
// `out` unchanged.

template <class T>
bool _queryAllTableData(QVector<T>& out, const QString& tableName) {
    dbops::SelectRequest r;
    r.failMessage = "_queryAllTableData FAIL!";
    r.table = tableName;
    return dbops::selectInto(out, r);
}

template <class T>
bool _querySpecifiedData(QVector<T>& out, const QString& tableName, const QString& keyColumn,
                         const QString& keyValue) {
    dbops::SelectRequest r;
    r.failMessage = "_querySpecifiedData failed!!!!";
    r.table = tableName;
    r.keyColumns = {keyColumn};
    r.keyValues = {keyValue};
    return dbops::selectInto(out, r);
}

template <class T>
bool _queryAndSpecifiedData(QVector<T>& out, const QString& tableName, QVector<QString>& keyColumns,
                            QVector<QString>& keyValues) {
    dbops::SelectRequest r;
    r.failMessage = "_queryAndSpecifiedData failed!!!!";
    r.table = tableName;
    r.keyColumns = keyColumns;
    r.keyValues = keyValues;
    return dbops::selectInto(out, r);
}

template <class T>
bool _querySpecifiedDataAndOrderBySpecified(QVector<T>& out, const QString& tableName,
                                            const QString& keyColumn, const QString& keyValue,
                                            const QString& orderColumn, bool ascending) {
    dbops::SelectRequest r;
    r.failMessage = "_querySpecifiedDataAndOrderBySpecified failed!!!!";
    r.table = tableName;
    r.keyColumns = {keyColumn};
    r.keyValues = {keyValue};
    r.orderColumn = orderColumn;
    r.ascending = ascending;
    return dbops::selectInto(out, r);
}

template <class T>
bool _querySpecifiedDataAndOrderBySpecified(QVector<T>& out, const QString& tableName,
                                            QVector<QString> keyColumns, QVector<QString> keyValues,
                                            const QString& orderColumn, bool ascending) {
    dbops::SelectRequest r;
    r.failMessage = "_querySpecifiedDataAndOrderBySpecified failed!!!!";
    r.table = tableName;
    r.keyColumns = keyColumns;
    r.keyValues = keyValues;
    r.orderColumn = orderColumn;
    r.ascending = ascending;
    return dbops::selectInto(out, r);
}

// ---------------------------------------------------------------- operations classes

// Base of the operations classes: column types, constraint, create statement and table
// name of one table; the table is created when missing on first use of each database file.
class TableOpsBase {
public:
    const QString& tableName() const { return m_tableName; }
    const QString& createStatement() const { return m_createStatement; }
    const QVector<QString>& columnTypes() const { return m_columnTypes; }
    // Creates the table when missing in the current database file, and adds the columns
    // added since the table's first version (`addedColumns` of the constructor) that a
    // table made earlier lacks. Returns whether it exists (checked once per database file).
    bool ensureTable() const;

protected:
    TableOpsBase(const QString& tableName, const QVector<QString>& columnTypes, const QString& constraint,
                 const TableCls& prototype, const QVector<QString>& addedColumns = {});
    ~TableOpsBase() = default;

private:
    QVector<QString> m_columnTypes;
    QVector<QString> m_addedColumns;
    QVector<QString> m_addedColumnTypes;
    QString m_constraint;
    QString m_createStatement;
    QString m_tableName;
    mutable std::atomic<quint64> m_readyGeneration{0};
};
