/*
 * Gives the record classes locked access to one SQLite file. Table work passes through runLocked,
 * which takes the shared lock, fetches the calling thread's own connection and runs the given
 * function on it; writes add inWriteTransaction inside. A generation number rises whenever the
 * file path changes, and both the thread connections and TableOpsBase::ensureTable compare it to
 * learn that they must reconnect or create tables again. Table and column names cannot be bound as
 * parameters, so selects, inserts and deletes compare them with the records' own lists and bind
 * the values.
 */
#include "queryops.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>
#include <QMutex>
#include <QMutexLocker>
#include <QReadWriteLock>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThreadStorage>
#include <QVariant>

#include <easylogging++.h>

#include "core/system/atomicfilewrite.h"
#include "core/system/execontrol.h"
#include "core/system/filepathfun.h"
#include "archivetagtable.h"
#include "clientinfotable.h"
#include "counselortable.h"
#include "operationtable.h"
#include "scanrecordtable.h"
#include "tagdicttable.h"

namespace {

const char* kDefaultUserName = "bbiqh.ofkbcnaq";
const char* kDefaultPassword = "kbdnu_hylqapvt";
// Waits this long for a lock held by another program on the same file.
const char* kConnectOptions = "QSQLITE_BUSY_TIMEOUT=10000";

std::string text(const QString& s) { return s.toStdString(); }

// The text of the statement that failed. A database that another connection holds
// (SQLITE_BUSY / SQLITE_LOCKED, also after the busy timeout) is reported as busy, so the
// log tells a held file from an unreadable one.
QString errorText(const QSqlError& e) {
    bool numeric = false;
    const int code = e.nativeErrorCode().toInt(&numeric);
    // SQLite keeps the primary code in the low byte of an extended code: 261
    // (SQLITE_BUSY_RECOVERY) & 0xff is 5 and so counts as busy too.
    const int primary = numeric ? (code & 0xff) : 0;
    if (primary == 5 || primary == 6) return QStringLiteral("database busy (held by another connection): ") + e.text();
    return e.text();
}


// One connection per thread, removed when the thread ends.
struct ThreadConnection {
    QString name;
    // The file generation this connection was set up for; when the current number differs,
    // threadConnection replaces the connection.
    quint64 generation = 0;
    ~ThreadConnection() { drop(); }
    void drop() {
        if (name.isEmpty()) return;
        {
            // The inner scope ends the life of this handle before removeDatabase, because Qt warns
            // about a connection that is removed while a handle to it still exists. The `false`
            // avoids opening a closed connection just to close it.
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.isOpen()) db.close();
        }
        QSqlDatabase::removeDatabase(name);
        name.clear();
    }
};

QThreadStorage<ThreadConnection*>& threadConnections() {
    // QThreadStorage owns the stored pointer and deletes it when its thread finishes, which runs
    // drop() there.
    static QThreadStorage<ThreadConnection*> storage;
    return storage;
}

// Connection names are shared by the whole process in Qt, and adding a name that exists replaces
// the older connection. The counter gives every new connection a name of its own.
std::atomic<quint64> gConnectionSerial{0};

QString quoted(const QString& identifier) { return QLatin1Char('"') + identifier + QLatin1Char('"'); }

bool isKnownTable(const QString& tableName) { return !dbops::columnsOfTable(tableName).isEmpty(); }

// Checks table and column names that arrive as strings against the record's own lists.
bool checkNames(const dbops::SelectRequest& r, QString& error) {
    if (r.table != r.expectedTable || !isKnownTable(r.table)) {
        error = QStringLiteral("table name rejected");
        return false;
    }
    // Each key column puts one placeholder into whereClause and each value is bound to one, so the
    // numbers must agree before the statement is built.
    if (r.keyColumns.size() != r.keyValues.size()) {
        error = QStringLiteral("key columns and key values differ in number");
        return false;
    }
    for (const QString& column : r.keyColumns) {
        if (!r.recordColumns.contains(column)) {
            error = QStringLiteral("column name rejected: ") + column.left(64);
            return false;
        }
    }
    if (!r.orderColumn.isEmpty() && !r.recordColumns.contains(r.orderColumn)) {
        error = QStringLiteral("sort column name rejected: ") + r.orderColumn.left(64);
        return false;
    }
    return true;
}

QString whereClause(const QVector<QString>& keyColumns) {
    if (keyColumns.isEmpty()) return QString();
    QStringList parts;
    // The columns archive_id and tag_id give: where "archive_id" = ? and "tag_id" = ?. No columns
    // give an empty clause, which covers the whole table; a select may want that, while deleteRows
    // refuses it.
    for (const QString& column : keyColumns) parts << quoted(column) + QStringLiteral(" = ?");
    return QStringLiteral(" where ") + parts.join(QStringLiteral(" and "));
}

bool tableExistsOn(QSqlDatabase& db, const QString& tableName, bool& exists, QString& error) {
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("select count(*) from sqlite_master where type = 'table' and name = ?"))) {
        error = errorText(query.lastError());
        return false;
    }
    query.addBindValue(tableName);
    // count(*) yields one row even when nothing matches, so a missing row here is a failure and
    // not the answer "no such table".
    if (!query.exec() || !query.next()) {
        error = errorText(query.lastError());
        return false;
    }
    exists = query.value(0).toInt() > 0;
    return true;
}

// Runs `work` on the calling thread's connection while holding the lock, exclusively for
// writes and shared for reads. The connection is released before the lock.
bool runLocked(bool exclusive, const std::function<bool(QSqlDatabase&, QString&)>& work, QString& error) {
    auto& connection = DatabaseConnectionCls::instance();
    QReadWriteLock& lock = connection.lock();
    if (exclusive)
        lock.lockForWrite();
    else
        lock.lockForRead();
    bool ok = false;
    {
        QSqlDatabase db;
        // threadConnection logs the exact cause itself, so the error text for the caller stays
        // short.
        if (connection.threadConnection(db))
            ok = work(db, error);
        else
            error = QStringLiteral("no connection");
    }
    lock.unlock();
    return ok;
}

// Errors travel as text, so busy is recognised by the prefix that errorText puts in front; the two
// strings must change together.
bool isBusyText(const QString& error) { return error.startsWith(QStringLiteral("database busy")); }

void logUnreadable(const QString& error) {
    LOG(ERROR) << "database file " << text(DatabaseConnectionCls::instance().databaseFile())
               << (isBusyText(error) ? " is busy: " : " cannot be read: ") << text(error);
}

// Runs one statement that needs no result.
bool execStatement(QSqlDatabase& db, const QString& sql, QString& error) {
    QSqlQuery query(db);
    if (query.exec(sql)) return true;
    error = errorText(query.lastError());
    return false;
}

// `work` inside a write transaction on a connection whose lock the caller holds. The
// transaction starts with BEGIN IMMEDIATE: the write lock on the file is taken at once,
// where SQLite waits for other programs with the busy timeout. (A deferred transaction that
// reads first and then writes would be refused at once when another program writes.)
// Runs BEGIN IMMEDIATE or COMMIT again while SQLite refuses it as busy (each attempt itself
// waits up to the connection's busy timeout; another program that keeps writing can take
// the lock first every time), up to kBusyWaitLimitMs in all. Logs every retry and when the
// limit runs out.
constexpr qint64 kBusyWaitLimitMs = 60000;
bool execWhileBusy(QSqlDatabase& db, const QString& sql, QString& error) {
    QElapsedTimer waited;
    waited.start();
    for (int attempt = 1;; ++attempt) {
        // After a retry that succeeds, `error` still holds the text of the refused attempt, so
        // callers have to go by the return value and not by the text.
        if (execStatement(db, sql, error)) return true;
        // Other failures, such as a violated constraint, do not pass with time and are reported at
        // once.
        if (!isBusyText(error)) return false;
        // Looked at only after a refused attempt. One that starts at 59 s may itself wait for the
        // 10 s busy timeout, so the total can reach about 69 s.
        if (waited.elapsed() >= kBusyWaitLimitMs) {
            LOG(ERROR) << "database still busy after " << waited.elapsed() << " ms and " << attempt
                       << " attempts: " << text(sql);
            return false;
        }
        LOG(INFO) << "database busy (attempt " << attempt << "), trying again: " << text(sql);
        // Sleeps 1 to 20 ms, as bounded(20) gives 0 to 19. The random length keeps two programs
        // that were refused together from returning in step.
        QThread::msleep(1 + QRandomGenerator::global()->bounded(20));
    }
}

bool inWriteTransaction(QSqlDatabase& db, const std::function<bool(QSqlDatabase&, QString&)>& work,
                        QString& error) {
    if (!execWhileBusy(db, QStringLiteral("BEGIN IMMEDIATE"), error)) return false;
    // A COMMIT refused as busy leaves the transaction open, so it falls through to the ROLLBACK
    // just as failed work does; otherwise the next BEGIN on this connection would fail.
    if (work(db, error) && execWhileBusy(db, QStringLiteral("COMMIT"), error)) return true;
    // The rollback's own error is kept apart, so the caller still gets the reason why the work or
    // the commit failed.
    QString ignored;
    execStatement(db, QStringLiteral("ROLLBACK"), ignored);
    return false;
}

}  // namespace

// ---------------------------------------------------------------- credentials

DatabaseCredentials readDatabaseCredentials() {
    return {ExeControl::readAppSettingValue(QStringLiteral("databaseUserName"), QString::fromLatin1(kDefaultUserName))
                .toString(),
            ExeControl::readAppSettingValue(QStringLiteral("databasePassword"), QString::fromLatin1(kDefaultPassword))
                .toString()};
}

// ---------------------------------------------------------------- connection

struct DatabaseConnectionCls::Impl {
    // Guards the two paths and the generation for short moments; `lock` below is held for whole
    // database operations.
    QMutex mutex;
    QString explicitFile;
    QString currentFile;  // the file the generation counts
    // No file has the number 0, because the first resolve already raises it to 1.
    quint64 generation = 0;
    QReadWriteLock lock{QReadWriteLock::NonRecursive};

    // The database file now, and its generation: a new number whenever the file changes
    // (another file set, or another data folder in the settings).
    QString resolve(quint64& generationOut) {
        QString path;
        {
            // The mutex is free again while the data folder is looked up, and is taken a second
            // time to compare and count.
            QMutexLocker guard(&mutex);
            path = explicitFile;
        }
        // Worked out anew on each call, so a changed data folder is noticed without any call to
        // setDatabaseFile.
        if (path.isEmpty()) path = getDataStorageDirectory() + QStringLiteral("/orvex.db");
        QMutexLocker guard(&mutex);
        if (path != currentFile) {
            currentFile = path;
            // Going from file A to B and back to A gives 1, 2 and 3. A connection made under 1 is
            // therefore replaced, even though its path is current again.
            ++generation;
        }
        generationOut = generation;
        return path;
    }
};

DatabaseConnectionCls::DatabaseConnectionCls() : d(new Impl) {}

DatabaseConnectionCls& DatabaseConnectionCls::instance() {
    static DatabaseConnectionCls connection;
    return connection;
}

void DatabaseConnectionCls::setDatabaseFile(const QString& path) {
    QMutexLocker guard(&d->mutex);
    // Only notes the path: the generation rises at the next resolve, and open connections are
    // replaced when their threads next ask for one. An empty path returns to the file in the data
    // folder.
    d->explicitFile = path;
}

QString DatabaseConnectionCls::databaseFile() const {
    quint64 generation = 0;
    return d->resolve(generation);
}

quint64 DatabaseConnectionCls::generation() const {
    quint64 generation = 0;
    d->resolve(generation);
    return generation;
}

QReadWriteLock& DatabaseConnectionCls::lock() { return d->lock; }

bool DatabaseConnectionCls::threadConnection(QSqlDatabase& out) {
    quint64 generation = 0;
    const QString path = d->resolve(generation);

    auto& storage = threadConnections();
    ThreadConnection* tc = storage.localData();
    if (!tc) {
        tc = new ThreadConnection;
        storage.setLocalData(tc);
    }
    // Each thread renews its own connection at its next call, since Qt allows a connection to be
    // used only by the thread that created it. No thread has to reach into the storage of another.
    if (tc->name.isEmpty() || tc->generation != generation) {
        tc->drop();
        tc->name = QStringLiteral("orvex_records_%1").arg(++gConnectionSerial);
        tc->generation = generation;
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), tc->name);
        const DatabaseCredentials credentials = readDatabaseCredentials();
        db.setDatabaseName(path);
        db.setUserName(credentials.userName);
        db.setPassword(credentials.password);
        db.setConnectOptions(QString::fromLatin1(kConnectOptions));
    }
    // `false` fetches the handle without opening it, so that the folder and the file can be made
    // first.
    QSqlDatabase db = QSqlDatabase::database(tc->name, false);
    if (!db.isValid()) {
        LOG(ERROR) << "the SQLite driver is not available";
        return false;
    }
    // Also reached after an earlier open failed: the connection keeps its name and generation, and
    // the next call simply tries again.
    if (!db.isOpen()) {
        // On a first start the data folder does not exist yet: make it before the file.
        makeOwnerOnlyPath(QFileInfo(path).absolutePath());
        // SQLite would create a missing file itself while opening it, so this has to come first to
        // decide how the file is made.
        if (!createOwnerOnlyFileIfMissing(path)) {
            LOG(ERROR) << "cannot create the database file " << text(path);
            return false;
        }
        if (!db.open()) {
            LOG(ERROR) << "cannot open the database file " << text(path) << ": " << text(db.lastError().text());
            return false;
        }
    }
    out = db;
    return true;
}

// ---------------------------------------------------------------- table operations

QString buildCreateTableSql(const QString& tableName, const QString& constraint,
                            const QVector<QString>& columnNames, const QVector<QString>& columnTypes) {
    QString sql = QStringLiteral("create table  ") + tableName + QLatin1Char('(');
    // Every column ends with a comma, so the constraint has to follow and must not be empty. For
    // `archive_tag` the list closes with primary key(archive_id,tag_id). A column without a type
    // in the list gets an empty one, which SQLite accepts.
    for (int i = 0; i < columnNames.size(); ++i)
        sql += columnNames[i] + QLatin1Char(' ') + columnTypes.value(i) + QLatin1Char(',');
    return sql + constraint + QLatin1Char(')');
}

bool isTableExists(const QString& tableName) {
    bool exists = false;
    QString error;
    const bool ok = runLocked(false, [&](QSqlDatabase& db, QString& err) {
        return tableExistsOn(db, tableName, exists, err);
    }, error);
    if (!ok) logUnreadable(error);
    // False stands for a missing table as well as for a file that could not be read; only the log
    // tells the two apart.
    return ok && exists;
}

bool createTableIfNotExists(const QString& tableName, const QString& createStatement) {
    bool readable = false;
    QString error;
    // The look-up and the creation are one write transaction, so two programs that start
    // at once cannot both find the table missing.
    const bool ok = runLocked(true, [&](QSqlDatabase& db, QString& err) {
        return inWriteTransaction(db, [&](QSqlDatabase& tdb, QString& terr) {
            bool exists = false;
            if (!tableExistsOn(tdb, tableName, exists, terr)) return false;
            // Set once the look-up has worked, so that a later failure is logged as a failed
            // creation and not as an unreadable file.
            readable = true;
            if (exists) return true;
            return execStatement(tdb, createStatement, terr);
        }, err);
    }, error);
    // A busy refusal can also come at COMMIT, after the look-up has worked. Clearing the flag
    // makes the log name the held file as the cause.
    if (isBusyText(error)) readable = false;
    if (!ok && !readable) logUnreadable(error);
    if (!ok && readable) LOG(ERROR) << "cannot create table " << text(tableName) << ": " << text(error);
    return ok;
}

bool addMissingColumns(const QString& tableName, const QVector<QString>& columnNames,
                       const QVector<QString>& columnTypes) {
    // Names and types are paired by index.
    if (columnNames.size() != columnTypes.size()) return false;
    QString error;
    int added = 0;
    auto missingColumns = [&](QSqlDatabase& db, QVector<int>& missing, QString& err) {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("pragma table_info(") + quoted(tableName) + QLatin1Char(')'))) {
            err = errorText(query.lastError());
            return false;
        }
        // Each row of table_info describes one column, and its field 1 is the column's name.
        QSet<QString> present;
        while (query.next()) present.insert(query.value(1).toString());
        for (int i = 0; i < columnNames.size(); ++i)
            if (!present.contains(columnNames[i])) missing.append(i);
        return true;
    };
    // Most files have every column: a shared look first, the write lock only to add.
    QVector<int> missing;
    if (!runLocked(false, [&](QSqlDatabase& db, QString& err) { return missingColumns(db, missing, err); }, error)) {
        logUnreadable(error);
        return false;
    }
    if (missing.isEmpty()) return true;
    const bool ok = runLocked(true, [&](QSqlDatabase& db, QString& err) {
        return inWriteTransaction(db, [&](QSqlDatabase& tdb, QString& terr) {
            // Looked up again under the write lock, because another program may have added the
            // columns since the shared look, and adding a column twice is an error in SQLite.
            QVector<int> stillMissing;
            if (!missingColumns(tdb, stillMissing, terr)) return false;
            for (int i : stillMissing) {
                // SQLite changes tables inside the transaction as well, so when one statement
                // fails, the columns added before it are rolled back too.
                if (!execStatement(tdb, QStringLiteral("alter table ") + quoted(tableName) +
                                            QStringLiteral(" add column ") + quoted(columnNames[i]) +
                                            QLatin1Char(' ') + columnTypes[i].trimmed(), terr))
                    return false;
                ++added;
            }
            return true;
        }, err);
    }, error);
    if (!ok) LOG(ERROR) << "cannot add the new columns of table " << text(tableName) << ": " << text(error);
    else if (added > 0) LOG(INFO) << "table " << text(tableName) << " gained " << added << " column(s)";
    return ok;
}

bool deleteFromTable(const QVector<QString>& keyColumns, const QVector<QString>& keyValues,
                     const QString& tableName, bool foreignKeysOn) {
    QString error;
    const bool ok = runLocked(true, [&](QSqlDatabase& db, QString& err) {
        // The pragma has no effect inside a transaction: it is set before BEGIN.
        QSqlQuery pragma(db);
        if (foreignKeysOn) pragma.exec(QStringLiteral("PRAGMA foreign_keys=ON;"));
        const bool deleted = inWriteTransaction(db, [&](QSqlDatabase& tdb, QString& terr) {
            int affected = 0;
            return dbops::deleteRows(tdb, tableName, keyColumns, keyValues, affected, terr);
        }, err);
        // The setting belongs to the connection, which stays open for this thread's later work, so
        // it is turned off again after a failed delete too.
        if (foreignKeysOn) pragma.exec(QStringLiteral("PRAGMA foreign_keys=OFF;"));
        return deleted;
    }, error);
    if (!ok) LOG(ERROR) << "delete from " << text(tableName.left(64)) << " failed: " << text(error);
    return ok;
}

QString operationTypeName(int code) {
    switch (code) {
    case 0: return QStringLiteral("insert");
    case 1: return QStringLiteral("update");
    case 2: return QStringLiteral("delete");
    default: return QString(QLatin1String(""));
    }
}

// ---------------------------------------------------------------- internals

namespace dbops {

// The list of known tables. Selects, inserts and deletes check names against it, so a new record
// class must be entered here or its statements are refused; an unknown name gives an empty list.
QVector<QString> columnsOfTable(const QString& tableName) {
    if (tableName == ClientInfoTable::tableName()) return ClientInfoTable().columnNames();
    if (tableName == ScanRecordTable::tableName()) return ScanRecordTable().columnNames();
    if (tableName == ArchiveTagTable::tableName()) return ArchiveTagTable().columnNames();
    if (tableName == TagDictTable::tableName()) return TagDictTable().columnNames();
    if (tableName == CounselorTable::tableName()) return CounselorTable().columnNames();
    if (tableName == OperationTable::tableName()) return OperationTable().columnNames();
    return {};
}

bool selectRowsOn(QSqlDatabase& db, const SelectRequest& request, TextRows& rows, QString& error) {
    if (!checkNames(request, error)) return false;
    // The row values come in the order the columns have in the file, without names. A column that
    // addMissingColumns added stands at the end of that order.
    QString sql = QStringLiteral("select * from ") + quoted(request.table) + whereClause(request.keyColumns);
    if (!request.orderColumn.isEmpty())
        sql += QStringLiteral(" order by ") + quoted(request.orderColumn) +
               (request.ascending ? QStringLiteral(" asc") : QStringLiteral(" desc"));
    QSqlQuery query(db);
    // The rows are read once from first to last, so Qt need not keep those already passed.
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        error = errorText(query.lastError());
        return false;
    }
    for (const QString& value : request.keyValues) query.addBindValue(value);
    if (!query.exec()) {
        error = errorText(query.lastError());
        return false;
    }
    // Rows are gathered apart and handed over after the last one was read, so a failure half way
    // leaves the caller's list as it was.
    TextRows found;
    while (query.next()) {
        const int columns = query.record().count();
        QVector<QString> row(columns);
        for (int i = 0; i < columns; ++i) row[i] = query.value(i).toString();
        found.append(row);
    }
    // next() answers false at the end of the rows and also on an error, and only lastError tells
    // which it was.
    if (query.lastError().isValid()) {
        error = errorText(query.lastError());
        return false;
    }
    rows += found;
    return true;
}

bool selectRows(const SelectRequest& request, TextRows& rows) {
    QString error;
    const bool ok = runLocked(false, [&](QSqlDatabase& db, QString& err) {
        return selectRowsOn(db, request, rows, err);
    }, error);
    if (!ok) {
        LOG(INFO) << request.failMessage;
        LOG(ERROR) << "select from " << text(request.table.left(64)) << " failed: " << text(error);
    }
    return ok;
}

bool insertRow(QSqlDatabase& db, const QString& tableName, const TableCls& record, QString& error) {
    const QVector<QString> columns = columnsOfTable(tableName);
    // The statement below names no columns, so the values are stored by position. The record's
    // names must therefore equal the table's list in order as well as in content.
    if (columns.isEmpty() || columns != record.columnNames()) {
        error = QStringLiteral("record does not belong to table ") + tableName.left(64);
        return false;
    }
    QStringList placeholders;
    for (int i = 0; i < record.columnCount(); ++i) placeholders << QStringLiteral("?");
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("insert into ") + quoted(tableName) + QStringLiteral(" values(") +
                       placeholders.join(QLatin1Char(',')) + QLatin1Char(')'))) {
        error = errorText(query.lastError());
        return false;
    }
    // A null string is bound as SQL NULL. In an INTEGER primary key, such as the journal's id,
    // SQLite replaces NULL with the next number.
    for (const QString& value : record.columnValues())
        query.addBindValue(value.isNull() ? QVariant(QVariant::String) : QVariant(value));
    if (!query.exec()) {
        error = errorText(query.lastError());
        return false;
    }
    return true;
}

// For a record that needs no journal row: the insert is the only statement of its transaction.
// Code that already holds the lock uses insertRow with its connection instead.
bool insertRecordLocked(const QString& tableName, const TableCls& record) {
    QString error;
    const bool ok = runLocked(true, [&](QSqlDatabase& db, QString& err) {
        return inWriteTransaction(db, [&](QSqlDatabase& tdb, QString& terr) {
            return insertRow(tdb, tableName, record, terr);
        }, err);
    }, error);
    if (!ok) LOG(ERROR) << "insert into " << text(tableName.left(64)) << " failed: " << text(error);
    return ok;
}

bool deleteRows(QSqlDatabase& db, const QString& tableName, const QVector<QString>& keyColumns,
                const QVector<QString>& keyValues, int& affected, QString& error) {
    const QVector<QString> columns = columnsOfTable(tableName);
    if (columns.isEmpty()) {
        error = QStringLiteral("table name rejected");
        return false;
    }
    // Without key columns the where clause would be empty and the statement would remove every row
    // of the table.
    if (keyColumns.isEmpty() || keyColumns.size() != keyValues.size()) {
        error = QStringLiteral("a delete needs one value per key column");
        return false;
    }
    for (const QString& column : keyColumns) {
        if (!columns.contains(column)) {
            error = QStringLiteral("column name rejected: ") + column.left(64);
            return false;
        }
    }
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("delete from ") + quoted(tableName) + whereClause(keyColumns))) {
        error = errorText(query.lastError());
        return false;
    }
    for (const QString& value : keyValues) query.addBindValue(value);
    if (!query.exec()) {
        error = errorText(query.lastError());
        return false;
    }
    // Zero is still a success and means that no row had these values;
    // ArchiveTagTableOps::deleteRecord reads the count to decide whether there is anything to
    // journal.
    affected = query.numRowsAffected();
    return true;
}

bool writeJournalRow(QSqlDatabase& db, int typeCode, const QString& kind, const QString& dataJson,
                     bool resultFlag, QString& error) {
    // `id` is not set here, which leaves the numbering to the table.
    OperationTable journal;
    journal.setValue(QStringLiteral("type"), operationTypeName(typeCode));
    journal.setValue(QStringLiteral("createdate"),
                     QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    journal.setValue(QStringLiteral("tablename"), kind);
    // The flag is stored inverted: true becomes "0" and false becomes "1". The tag links pass
    // false, so their rows carry "1".
    journal.setValue(QStringLiteral("result"), resultFlag ? QStringLiteral("0") : QStringLiteral("1"));
    journal.setValue(QStringLiteral("data_json"), dataJson);
    // Runs on the caller's connection and so inside its open transaction. The false on failure
    // makes that transaction roll back, together with the record change the row describes.
    if (!insertRow(db, OperationTable::tableName(), journal, error)) {
        error = QStringLiteral("journal row: ") + error;
        return false;
    }
    return true;
}

// `work` runs with the exclusive lock held, so it may use only the connection it is given. Calling
// selectRows, ensureTable or another function that locks from inside it would wait for its own
// thread. Returning false undoes everything it did.
bool runWriteTransaction(const char* what, const std::function<bool(QSqlDatabase&, QString&)>& work) {
    QString error;
    const bool ok =
        runLocked(true, [&](QSqlDatabase& db, QString& err) { return inWriteTransaction(db, work, err); }, error);
    if (!ok) LOG(ERROR) << what << " failed, nothing stored: " << text(error);
    return ok;
}

}  // namespace dbops

// ---------------------------------------------------------------- operations classes

TableOpsBase::TableOpsBase(const QString& tableName, const QVector<QString>& columnTypes,
                           const QString& constraint, const TableCls& prototype,
                           const QVector<QString>& addedColumns)
    : m_columnTypes(columnTypes),
      m_constraint(constraint),
      m_createStatement(buildCreateTableSql(tableName, constraint, prototype.columnNames(), columnTypes)),
      m_tableName(tableName) {
    // Only the columns named as added are looked for in an existing table later on. Each takes its
    // type from its position in the prototype, and a name the prototype lacks is passed over.
    for (const QString& name : addedColumns) {
        const int i = prototype.columnNames().indexOf(name);
        if (i < 0 || i >= columnTypes.size()) continue;
        m_addedColumns.append(name);
        m_addedColumnTypes.append(columnTypes[i]);
    }
}

bool TableOpsBase::ensureTable() const {
    // Read before the work starts. If the file changes meanwhile, the older number is stored
    // below, so the next call sees a difference and checks the new file.
    const quint64 generation = DatabaseConnectionCls::instance().generation();
    // Once a file has been checked, a further call costs only the comparison of the path and the
    // number, which is why every query can afford to make it.
    if (m_readyGeneration.load() == generation) return true;
    if (!createTableIfNotExists(m_tableName, m_createStatement)) return false;
    // A table created just now has these columns already; this serves tables that were there
    // before the columns were. A failure stores no generation, so the next call tries again.
    if (!m_addedColumns.isEmpty() && !addMissingColumns(m_tableName, m_addedColumns, m_addedColumnTypes))
        return false;
    m_readyGeneration.store(generation);
    return true;
}
