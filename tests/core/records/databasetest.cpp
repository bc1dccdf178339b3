// The record tables: schema, changes with their journal rows, safety of names and values,
// unreadable database files, concurrent writers.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <atomic>
#include <thread>

#include "core/system/execontrol.h"
#include "core/database/archivetagtable.h"
#include "core/database/clientinfotable.h"
#include "core/database/counselortable.h"
#include "core/database/operationtable.h"
#include "core/database/scanrecordtable.h"
#include "core/database/tagdicttable.h"
#include "recordstestutil.h"
#include "support/testsupport.h"

using recordstest::DatabaseTest;
using recordstest::rawExec;
using recordstest::rawRows;

namespace {

// The instance() results are discarded. The calls matter for their side effect: with nothing else
// done, the first test finds all six tables in the file.
void touchAllTables() {
    ClientInfoTableOps::instance();
    ScanRecordTableOps::instance();
    ArchiveTagTableOps::instance();
    TagDictTableOps::instance();
    CounselorTableOps::instance();
    OperationTableOps::instance();
}

// Sets 8 of the 15 archive columns. The other seven, modelurl and suggestion among them, stay null
// and reach the table as NULL, while doctorid is set to an empty string and is stored as empty
// text. Tests that compare raw rows depend on this difference, so filling in another column here
// changes their expected values.
ScanRecordTable makeScan(const QString& id, const QString& customer, const QString& createdate,
                         const QString& parent = QStringLiteral("0")) {
    ScanRecordTable scan;
    scan.setValue(QStringLiteral("id"), id);
    scan.setValue(QStringLiteral("customerid"), customer);
    scan.setValue(QStringLiteral("counselorid"), QStringLiteral("c1"));
    scan.setValue(QStringLiteral("doctorid"), QStringLiteral(""));
    scan.setValue(QStringLiteral("deviceid"), QStringLiteral("dev7"));
    scan.setValue(QStringLiteral("createdate"), createdate);
    scan.setValue(QStringLiteral("bodytype"), QStringLiteral("1"));
    scan.setValue(QStringLiteral("parent"), parent);
    return scan;
}

// The two columns together are the primary key of archive_tag, so two links built from the same
// arguments collide on insert.
ArchiveTagTable makeLink(const QString& scan, const QString& tag) {
    ArchiveTagTable link;
    link.setValue(QStringLiteral("archive_id"), scan);
    link.setValue(QStringLiteral("tag_id"), tag);
    return link;
}

}  // namespace

// The exact statements the companion programs expect, written out by hand. SQLite keeps
// the statement text as given, except that it writes the opening "create table  " as
// "CREATE TABLE ".
TEST_F(DatabaseTest, FreshDatabaseGetsAllSixTablesWithExactDdl) {
    // Must run before the raw reads below, which look at the file directly and create nothing
    // themselves.
    touchAllTables();
    const struct {
        const char* table;
        const char* ddl;
        const TableOpsBase* ops;
    } expected[] = {
        {"customer",
         "CREATE TABLE customer(id  varchar(64 ) ,name  varchar(64 ) ,gender  varchar(32 ) ,nation  varchar(32 ) ,"
         "birthday  varchar(64 ) ,createdate  varchar(64 ) ,no  varchar(64 ) ,identitycard  varchar(64 ) NOT NULL,"
         "address  varchar(128 ) ,syncdate  varchar(64),primary key(id))",
         &ClientInfoTableOps::instance()},
        {"archive",
         "CREATE TABLE archive(id  varchar(64 ) ,customerid  varchar(64 ) ,counselorid  varchar(64 ) ,"
         "doctorid  varchar(64 ) ,deviceid  varchar(64 ) ,createdate  varchar(64) ,bodytype  varchar(8) ,"
         "modelurl  varchar(128) ,textureurl  varchar(128 ) ,analysejsonurl  varchar(128 ) ,"
         "minimodelurl  varchar(128 ) ,minitextureurl  varchar(128 ) ,parent  varchar(64 ) ,syncdate  varchar(64 ) ,"
         "suggestion  text ,primary key(id,customerid),constraint fk_id FOREIGN KEY (customerid) REFERENCES customer(id) ON DELETE "
         "CASCADE)",
         &ScanRecordTableOps::instance()},
        {"archive_tag", "CREATE TABLE archive_tag(archive_id  varchar(100 ) ,tag_id  varchar(20 ) ,"
                        "primary key(archive_id,tag_id))",
         &ArchiveTagTableOps::instance()},
        {"tag", "CREATE TABLE tag(id  varchar(20 ) ,name  varchar(20 ) ,type  varchar(8 ) ,source  varchar(8 ) ,"
                "primary key(id))",
         &TagDictTableOps::instance()},
        {"dog", "CREATE TABLE dog(id  varchar(64 ) ,name  varchar(64 ) ,duty  varchar(8 ) ,syncdate  varchar(64 ) ,"
                "primary key(id))",
         &CounselorTableOps::instance()},
        {"operation", "CREATE TABLE operation(id  INTEGER ,type  varchar(64 ) ,createdate  varchar(64 ) ,"
                      "tablename  varchar(64 ) ,result  varchar(8 ) ,data_json  varchar(256 ) ,"
                      "primary key(id AUTOINCREMENT) )",
         &OperationTableOps::instance()},
    };
    // Each table is checked twice: the text SQLite recorded in the file, and the statement the ops
    // object says it runs. A change to a column definition has to be made in the table class and
    // in this list alike.
    for (const auto& e : expected) {
        const QStringList sql = rawRows(
            dbFile, QStringLiteral("select sql from sqlite_master where type='table' and name='%1'").arg(e.table));
        ASSERT_EQ(sql.size(), 1) << e.table;
        EXPECT_EQ(sql.first().toStdString(), std::string(e.ddl));
        // "CREATE TABLE " is 13 characters long, so substr(13) leaves "customer(id ..." and the
        // lower-case opening with its two spaces is put in front again. This compares the
        // statement before SQLite normalises its start.
        EXPECT_EQ(e.ops->createStatement().toStdString(), "create table  " + std::string(e.ddl).substr(13));
    }
    // The new file is readable by its owner only.
    EXPECT_EQ(QFile::permissions(dbFile) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
}

// The table is made by hand with the expected column names but with text types and no primary key.
// If the ops class dropped, rebuilt or altered it, the row or the recorded statement would differ.
TEST_F(DatabaseTest, ExistingTableIsLeftUnchanged) {
    ASSERT_TRUE(rawExec(dbFile, "create table tag(id text, name text, type text, source text)"));
    ASSERT_TRUE(rawExec(dbFile, "insert into tag values('t1','Nose','2','1')"));
    QVector<TagDictTable> tags;
    ASSERT_TRUE(TagDictTableOps::instance().queryAll(tags));
    ASSERT_EQ(tags.size(), 1);
    EXPECT_EQ(tags[0].value("name"), "Nose");
    EXPECT_EQ(rawRows(dbFile, "select sql from sqlite_master where name='tag'").value(0),
              "CREATE TABLE tag(id text, name text, type text, source text)");
}

// A plain TEST without the database fixture: records hold and print their values without a
// database file.
TEST(RecordCls, ValuesByExactNameAndJson) {
    ScanRecordTable scan = makeScan("a_b_c_20240101101010", "cust", "2024-01-01 10:10:10");
    // Names are case-sensitive here although SQL column names are not. Reading an unknown name
    // gives an empty value, and setting one is ignored, so customerid keeps "cust" below.
    EXPECT_EQ(scan.value("ID"), "");
    scan.setValue("CustomerId", "changed");
    EXPECT_EQ(scan.value("customerid"), "cust");
    // A null QString compares equal to "", so only isNull() can tell a column that was never set
    // from one holding empty text.
    EXPECT_TRUE(scan.value("modelurl").isNull());
    EXPECT_FALSE(ClientInfoTable().value("name").isNull());  // customers start with empty strings

    // All 15 columns appear in the JSON, the unset ones as empty strings and not as JSON null. The
    // difference between NULL and empty text is therefore lost in the journal, though the table
    // keeps it.
    const QJsonObject json = QJsonDocument::fromJson(scan.toJsonString().toUtf8()).object();
    EXPECT_EQ(json.size(), 15);
    for (const QString& key : json.keys()) EXPECT_TRUE(json.value(key).isString()) << key.toStdString();
    EXPECT_EQ(json.value("modelurl").toString(), "");
    // Indented, members sorted by name, closing brace and line feed.
    EXPECT_TRUE(scan.toJsonString().startsWith("{\n    \"analysejsonurl\": \"\",\n    \"bodytype\": \"1\",\n"));
    EXPECT_TRUE(scan.toJsonString().endsWith("    \"textureurl\": \"\"\n}\n"));

    // Position 3 lies past the known operation types and gives an empty name instead of failing.
    EXPECT_EQ(operationTypeName(0), "insert");
    EXPECT_EQ(operationTypeName(2), "delete");
    EXPECT_EQ(operationTypeName(3), "");
}

TEST_F(DatabaseTest, ScanInsertStoresRowAndJournalInOneTransaction) {
    auto& scans = ScanRecordTableOps::instance();
    const ScanRecordTable scan = makeScan("a_b_c_20240101101010", "cust", "2024-01-01 10:10:10");
    ASSERT_TRUE(scans.insertRecord(scan));
    // Null values are stored as NULL, empty strings as empty text.
    EXPECT_EQ(rawRows(dbFile, "select id, doctorid, modelurl, bodytype from archive"),
              QStringList{"a_b_c_20240101101010||NULL|1"});
    // rawRows gives one string per row with the columns joined by "|". The journal id starts at 1
    // in a new file, and scan changes are journalled with result 0.
    const QStringList journal = rawRows(dbFile, "select id, type, tablename, result from operation");
    EXPECT_EQ(journal, QStringList{"1|insert|archive|0"});
    // The JSON is longer than the 256 in the column's declared varchar(256): 15 lines with 12
    // characters of punctuation and indent each, plus 139 for the names, already make 319. SQLite
    // does not enforce such lengths, so the text is kept whole.
    EXPECT_EQ(rawRows(dbFile, "select data_json from operation").value(0), scan.toJsonString());
    const QString created = rawRows(dbFile, "select createdate from operation").value(0);
    EXPECT_TRUE(QDateTime::fromString(created, "yyyy-MM-dd hh:mm:ss").isValid()) << created.toStdString();

    // The same id for the same customer: refused, no journal row.
    EXPECT_FALSE(scans.insertRecord(scan));
    // The refused insert leaves the count at 1, so a journal row exists only for a change that was
    // stored.
    EXPECT_EQ(rawRows(dbFile, "select count(*) from operation"), QStringList{"1"});

    QVector<ScanRecordTable> found;
    ASSERT_TRUE(scans.queryById(found, "a_b_c_20240101101010"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].value("bodytype"), "1");
    EXPECT_EQ(found[0].columnValues(), scan.columnValues());
}

// The suggestion is stored with bound parameters: quotes and statement text come back
// verbatim, the table stays whole, and the change has its journal row.
TEST_F(DatabaseTest, SuggestionUpdateIsVerbatimAndJournalled) {
    auto& scans = ScanRecordTableOps::instance();
    ASSERT_TRUE(scans.insertRecord(makeScan("a_b_c_20240101101010", "cust", "2024-01-01 10:10:10")));
    ASSERT_TRUE(scans.insertRecord(makeScan("a_b_c_20240202101010", "cust", "2024-02-02 10:10:10")));
    const QString texts[] = {
        QStringLiteral("'; DROP TABLE archive; --"),
        QStringLiteral("他说：\"两周后复诊\"，别 'sleep' \\ on it"),
        QStringLiteral(""),
    };
    // Starts at 2 because each of the two inserts above has already written its own journal row.
    int journalRows = 2;
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        ASSERT_TRUE(scans.updateSuggestion("cust", "a_b_c_20240101101010", text));
        ++journalRows;
        QVector<ScanRecordTable> found;
        ASSERT_TRUE(scans.queryByCustomerAndId(found, "cust", "a_b_c_20240101101010"));
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found[0].value("suggestion"), text);
        EXPECT_EQ(found[0].value("createdate"), "2024-01-01 10:10:10");  // the rest of the row stays
        EXPECT_EQ(rawRows(dbFile, "select count(*) from archive"), QStringList{"2"});
        // The second scan belongs to the same customer, so an update that matched on the customer
        // alone would show up here as a value other than NULL.
        EXPECT_EQ(rawRows(dbFile, "select suggestion from archive where id = 'a_b_c_20240202101010'"),
                  QStringList{"NULL"});
        EXPECT_EQ(rawRows(dbFile, "select type, tablename, result from operation order by id desc limit 1"),
                  QStringList{"update|archive|0"});
        // The journal holds the complete record as it stands after the update, not just the
        // changed column. That is why it can be compared with the row read back.
        EXPECT_EQ(rawRows(dbFile, "select data_json from operation order by id desc limit 1").value(0),
                  found[0].toJsonString());
        EXPECT_EQ(rawRows(dbFile, "select count(*) from operation"), QStringList{QString::number(journalRows)});
    }
    // A scan that is not stored: nothing written, no journal row.
    EXPECT_FALSE(scans.updateSuggestion("cust", "x_y_z_20240303101010", "text"));
    // This scan id exists, but under another customer. Both parts of the key must match before
    // anything is written.
    EXPECT_FALSE(scans.updateSuggestion("other", "a_b_c_20240101101010", "text"));
    EXPECT_EQ(rawRows(dbFile, "select count(*) from operation"), QStringList{QString::number(journalRows)});
}

// A database made before the suggestion existed gains the column (empty) at first use; its
// rows and the other columns are kept, and the new column can be written.
TEST_F(DatabaseTest, OldScanTableGainsTheSuggestionColumn) {
    // The same columns as the current table but without suggestion, 14 in all, and without the
    // foreign key to customer.
    ASSERT_TRUE(rawExec(dbFile,
                        "create table archive(id  varchar(64 ) ,customerid  varchar(64 ) ,counselorid  varchar(64 ) ,"
                        "doctorid  varchar(64 ) ,deviceid  varchar(64 ) ,createdate  varchar(64) ,bodytype  varchar(8) ,"
                        "modelurl  varchar(128) ,textureurl  varchar(128 ) ,analysejsonurl  varchar(128 ) ,"
                        "minimodelurl  varchar(128 ) ,minitextureurl  varchar(128 ) ,parent  varchar(64 ) ,"
                        "syncdate  varchar(64 ) ,primary key(id,customerid))"));
    ASSERT_TRUE(rawExec(dbFile, "insert into archive(id, customerid, createdate, bodytype) values "
                                "('a_b_c_20230101101010', 'cust', '2023-01-01 10:10:10', '1')"));
    // Getting the ops object is enough to bring the table up to date: the column list below is
    // read with raw SQL before any query or update goes through it.
    auto& scans = ScanRecordTableOps::instance();
    QStringList columns = rawRows(dbFile, "select name from pragma_table_info('archive')");
    ASSERT_EQ(columns.size(), 15);
    // A column added to an existing SQLite table goes to the end, which is also its place in a
    // newly made table, so old and new files share one column order.
    EXPECT_EQ(columns.last(), "suggestion");
    QVector<ScanRecordTable> found;
    ASSERT_TRUE(scans.queryByCustomerAndId(found, "cust", "a_b_c_20230101101010"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].value("createdate"), "2023-01-01 10:10:10");
    EXPECT_EQ(found[0].value("suggestion"), "");
    ASSERT_TRUE(scans.updateSuggestion("cust", "a_b_c_20230101101010", "术后一周复查"));
    // New scans go into the migrated table with every column in place.
    ASSERT_TRUE(scans.insertRecord(makeScan("a_b_c_20240101101010", "cust", "2024-01-01 10:10:10")));
    // The old row shows the text written after the migration. The new scan never had a suggestion
    // set, so it holds NULL.
    EXPECT_EQ(rawRows(dbFile, "select id, bodytype, suggestion from archive order by id"),
              (QStringList{"a_b_c_20230101101010|1|术后一周复查", "a_b_c_20240101101010|1|NULL"}));
}

TEST_F(DatabaseTest, TagLinkChangesAreJournalled) {
    auto& links = ArchiveTagTableOps::instance();
    ASSERT_TRUE(links.insertRecord(makeLink("scan1", "t7")));
    // The pair is already stored and the composite primary key refuses it. The journal count
    // further down shows that this attempt left no row.
    EXPECT_FALSE(links.insertRecord(makeLink("scan1", "t7")));
    EXPECT_EQ(rawRows(dbFile, "select * from archive_tag"), QStringList{"scan1|t7"});

    ASSERT_TRUE(links.deleteRecord("scan1", "t7"));
    EXPECT_TRUE(rawRows(dbFile, "select * from archive_tag").isEmpty());
    // A link that is not stored: nothing removed, nothing journalled.
    EXPECT_TRUE(links.deleteRecord("scan1", "t7"));

    QVector<OperationTable> journal;
    ASSERT_TRUE(OperationTableOps::instance().queryAll(journal));
    // Four calls were made but only two changed the table. Deleting an absent link reports
    // success, unlike updateSuggestion on an absent scan, so the return value alone does not tell
    // whether a row was removed.
    ASSERT_EQ(journal.size(), 2);
    EXPECT_EQ(journal[0].value("type"), "insert");
    EXPECT_EQ(journal[1].value("type"), "delete");
    // Values come back as text, and as text "10" would sort before "9", so the ids are compared as
    // numbers.
    EXPECT_LT(journal[0].value("id").toInt(), journal[1].value("id").toInt());
    // Link changes are journalled differently from scan changes: the name is "archiveTags" and not
    // the SQL name archive_tag, the JSON members are archiveId and tagId and not the column names,
    // and the result is 1 where scans have 0.
    for (const auto& row : journal) {
        EXPECT_EQ(row.value("tablename"), "archiveTags");
        EXPECT_EQ(row.value("result"), "1");
        EXPECT_EQ(row.value("data_json"), "{\n    \"archiveId\": \"scan1\",\n    \"tagId\": \"t7\"\n}\n");
    }
}

TEST_F(DatabaseTest, JournalFailureUndoesTheChange) {
    auto& scans = ScanRecordTableOps::instance();
    // Brings the journal table into being first, so that the drop below has something to remove.
    OperationTableOps::instance();
    // Another program replaced the journal by a table this program cannot write.
    ASSERT_TRUE(rawExec(dbFile, "drop table operation"));
    // The name still exists, but the table has the single column x, so a journal insert naming
    // type, tablename and the others fails while the archive table itself is in order.
    ASSERT_TRUE(rawExec(dbFile, "create table operation(x)"));
    testsupport::LogCapture log;
    EXPECT_FALSE(scans.insertRecord(makeScan("a_b_c_20240101101010", "cust", "2024-01-01 10:10:10")));
    // Zero rows shows that the scan and its journal entry share one transaction: the failed
    // journal insert takes the scan with it.
    EXPECT_EQ(rawRows(dbFile, "select count(*) from archive"), QStringList{"0"});
    EXPECT_TRUE(log.contains("scan insert failed, nothing stored"));
}

TEST_F(DatabaseTest, QueriesAppendOrderAndMatchQuotedValues) {
    auto& scans = ScanRecordTableOps::instance();
    ASSERT_TRUE(scans.insertRecord(makeScan("s_1", "c'1", "2024-01-01 10:00:00", "0")));
    ASSERT_TRUE(scans.insertRecord(makeScan("s_2", "c'1", "2024-01-03 10:00:00", "s_1")));
    ASSERT_TRUE(scans.insertRecord(makeScan("s_3", "c'1", "2024-01-02 10:00:00", "0")));
    // This customer differs from the others only by the missing quote, so it would turn up in the
    // results if the quote in "c'1" were dropped on the way.
    ASSERT_TRUE(scans.insertRecord(makeScan("s_4", "c1", "2024-01-04 10:00:00", "0")));

    QVector<ScanRecordTable> list(1);  // already holds one record
    // The last argument true sorts oldest first. The dates are 1 January for s_1, 3 January for
    // s_2 and 2 January for s_3, which gives s_1, s_3, s_2 after the record already in slot 0.
    ASSERT_TRUE(scans.queryByCustomerOrderByCreateDate(list, "c'1", true));
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[1].value("id"), "s_1");
    EXPECT_EQ(list[2].value("id"), "s_3");
    EXPECT_EQ(list[3].value("id"), "s_2");

    QVector<ScanRecordTable> newest;
    // Columns and values are paired by position and all pairs must match. parent "0" leaves out
    // s_2 and the customer leaves out s_4; false sorts newest first, so s_3 comes before s_1.
    ASSERT_TRUE(scans.queryOrderByCreateDate(newest, {"customerid", "parent"}, {"c'1", "0"}, false));
    ASSERT_EQ(newest.size(), 2);
    EXPECT_EQ(newest[0].value("id"), "s_3");

    QVector<ScanRecordTable> one;
    ASSERT_TRUE(scans.queryByCustomerAndId(one, "c'1", "s_2"));
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].value("parent"), "s_1");
}

// Names and values that try to change the statement are inert: values are data, names
// that are not the record's own are refused.
TEST_F(DatabaseTest, InjectionThroughNamesAndValuesIsInert) {
    auto& scans = ScanRecordTableOps::instance();
    ASSERT_TRUE(scans.insertRecord(makeScan("s_1", "c1", "2024-01-01 10:00:00")));
    ASSERT_TRUE(scans.insertRecord(makeScan("x' OR '1'='1", "c1'); drop table archive; --", "2024-01-02 10:00:00")));

    QVector<ScanRecordTable> rows;
    // Spliced into the statement, this id would turn the condition into one that is true for both
    // stored rows. Exactly one hit means it was compared as plain text.
    ASSERT_TRUE(scans.queryById(rows, "x' OR '1'='1"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("customerid"), "c1'); drop table archive; --");
    rows.clear();
    // A search without a match is still a success: the call returns true and adds nothing. Callers
    // have to look at the list to know whether a row was found.
    ASSERT_TRUE(scans.queryById(rows, "nothing' OR '1'='1"));
    EXPECT_TRUE(rows.isEmpty());

    // Each entry spoils one argument and keeps the others valid. SQLite itself would accept "ID",
    // and customer is a real table name in this program, so these two are refused by the record's
    // own exact name check and not by the database.
    const struct {
        QString table, column, order;
    } badNames[] = {
        {"archive", "id = id or 1=1 --", ""},
        {"archive", "id\"; drop table archive; --", ""},
        {"archive", "id", "createdate; drop table archive"},
        {"archive", "ID", ""},
        {"archive; drop table customer", "id", ""},
        {"customer", "id", ""},  // a table of another record
    };
    for (const auto& c : badNames) {
        // Starts with one record, so the size check below shows that a refused query neither
        // clears nor extends the caller's list.
        QVector<ScanRecordTable> out(1);
        testsupport::LogCapture log;
        const bool ok = c.order.isEmpty()
                            ? _querySpecifiedData(out, c.table, c.column, "s_1")
                            : _querySpecifiedDataAndOrderBySpecified(out, c.table, c.column, "s_1", c.order, true);
        EXPECT_FALSE(ok) << c.table.toStdString() << " / " << c.column.toStdString();
        EXPECT_EQ(out.size(), 1);
        EXPECT_TRUE(log.contains("rejected"));
    }
    EXPECT_FALSE(deleteFromTable({"id or 1=1"}, {"x"}, "archive", false));
    EXPECT_FALSE(deleteFromTable({"id"}, {"x"}, "archive where 1=1 --", false));
    // The record itself could be stored as it is, so the table name is the only ground for
    // refusing the two inserts.
    ScanRecordTable scan = makeScan("s_9", "c1", "2024-01-09 10:00:00");
    EXPECT_FALSE(scan.insertIntoTable("archive(id) values('a');--"));
    EXPECT_FALSE(scan.insertIntoTable("archive_tag"));  // not this record's table

    EXPECT_EQ(rawRows(dbFile, "select count(*) from archive"), QStringList{"2"});
    // Tables appear only as their ops classes are used: archive for the scans and operation for
    // their journal. SQLite adds sqlite_sequence by itself for the AUTOINCREMENT id. The refused
    // calls naming other tables created none of them.
    EXPECT_EQ(rawRows(dbFile, "select name from sqlite_master where type='table' order by name"),
              (QStringList{"archive", "operation", "sqlite_sequence"}));
}

TEST_F(DatabaseTest, DeleteWithForeignKeysCascadesToScans) {
    // The customer table has to exist before the raw insert below, and the scan ops object is not
    // relied on to make it.
    ClientInfoTableOps::instance();
    auto& scans = ScanRecordTableOps::instance();
    ASSERT_TRUE(rawExec(dbFile, "insert into customer(id, identitycard) values('c1', '110101199001011234')"));
    ASSERT_TRUE(scans.insertRecord(makeScan("s_1", "c1", "2024-01-01 10:00:00")));
    // SQLite checks foreign keys only on a connection that has them switched on, so a scan whose
    // customer is not in the table can be stored.
    ASSERT_TRUE(scans.insertRecord(makeScan("s_2", "orphan", "2024-01-01 10:00:00")));  // stored all the same
    // No customer has this id. As with tag links, deleting nothing counts as success.
    EXPECT_TRUE(deleteFromTable({"id"}, {"nobody"}, "customer", true));
    ASSERT_TRUE(deleteFromTable({"id"}, {"c1"}, "customer", true));
    // s_1 is gone through ON DELETE CASCADE, though only the customer was named in the delete. The
    // orphan has no link to that customer and stays.
    EXPECT_EQ(rawRows(dbFile, "select id from archive"), QStringList{"s_2"});
}

TEST_F(DatabaseTest, MissingTableFailsCleanlyAndFreesTheLock) {
    auto& scans = ScanRecordTableOps::instance();
    ASSERT_TRUE(scans.insertRecord(makeScan("s_1", "c1", "2024-01-01 10:00:00")));
    // The table vanishes after its ops object has already used this file. The calls below fail, so
    // the table is not made again behind the caller's back.
    ASSERT_TRUE(rawExec(dbFile, "drop table archive"));

    // Two records are put in beforehand to show that a failed query leaves the list as it was.
    QVector<ScanRecordTable> list(2);
    testsupport::LogCapture log;
    EXPECT_FALSE(scans.queryById(list, "s_1"));
    EXPECT_EQ(list.size(), 2);
    EXPECT_TRUE(log.contains("_querySpecifiedData failed!!!!"));
    EXPECT_TRUE(log.contains("no such table"));
    EXPECT_FALSE(scans.insertRecord(makeScan("s_2", "c1", "2024-01-02 10:00:00")));
    // The one row comes from the first insert. The failed second insert adds nothing to the
    // journal, even though the operation table is still writable.
    EXPECT_EQ(rawRows(dbFile, "select count(*) from operation"), QStringList{"1"});
    // The lock is free again: a write on another table goes through.
    EXPECT_TRUE(ArchiveTagTableOps::instance().insertRecord(makeLink("s_1", "t1")));
}

TEST_F(DatabaseTest, CorruptFileGivesClearErrorsAndStaysUntouched) {
    const QString corrupt = dir.path() + "/corrupt.db";
    QByteArray bytes(64 * 1024, '\0');
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator gen(1234);
    for (char& b : bytes) b = char(gen.bounded(256));
    {
        // The inner block closes the file, and so flushes it, before the database layer opens it.
        // Without it the library could see a shorter file.
        QFile f(corrupt);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    DatabaseConnectionCls::instance().setDatabaseFile(corrupt);
    testsupport::LogCapture log;
    QVector<ScanRecordTable> scans;
    EXPECT_FALSE(ScanRecordTableOps::instance().queryById(scans, "s_1"));
    EXPECT_FALSE(ScanRecordTableOps::instance().insertRecord(makeScan("s_1", "c1", "2024-01-01 10:00:00")));
    // On a readable file, deleting an absent link returns true. False here means the file could
    // not be used, so callers can tell the two apart.
    EXPECT_FALSE(ArchiveTagTableOps::instance().deleteRecord("s_1", "t1"));
    QVector<TagDictTable> tags;
    EXPECT_FALSE(TagDictTableOps::instance().queryAll(tags));
    EXPECT_TRUE(scans.isEmpty());
    EXPECT_TRUE(log.contains("cannot be read: file is not a database"));

    QFile f(corrupt);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A byte-for-byte comparison: the unreadable file is neither repaired nor replaced by a new
    // empty database, so whatever it holds can still be examined.
    EXPECT_EQ(f.readAll(), bytes);
    // SQLite puts its rollback journal next to the database under this name. Its absence shows
    // that no write transaction was left behind.
    EXPECT_FALSE(QFile::exists(corrupt + "-journal"));
}

// Two threads store 1000 scans each at the same time; every row and journal row arrives.
TEST_F(DatabaseTest, TwoThreadsInsertConcurrently) {
    // Called once before the threads start, so that they compete only on inserts and queries and
    // not on the first setup of the table.
    ScanRecordTableOps::instance();
    constexpr int kPerThread = 1000;
    std::atomic<int> failures{0};
    auto writer = [&](int t) {
        for (int i = 0; i < kPerThread; ++i) {
            // The thread number is part of the id, as in "t0_scan_5" and "t1_scan_5". All scans
            // share one customer, so without it the two threads would collide on the primary key.
            const QString id = QStringLiteral("t%1_scan_%2").arg(t).arg(i);
            if (!ScanRecordTableOps::instance().insertRecord(makeScan(id, "c1", "2024-01-01 10:00:00"))) ++failures;
            // Each thread reads back 10 of its own scans, at i = 0, 100, ... 900, so that queries
            // run in among the other thread's writes.
            if (i % 100 == 0) {
                QVector<ScanRecordTable> seen;
                if (!ScanRecordTableOps::instance().queryById(seen, id) || seen.size() != 1) ++failures;
            }
        }
    };
    std::thread a(writer, 0), b(writer, 1);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(rawRows(dbFile, "select count(*) from archive"), QStringList{"2000"});
    // Ids start at 1, so 2000 rows with 2000 distinct ids and a highest id of 2000 leave no gap
    // and no duplicate.
    EXPECT_EQ(rawRows(dbFile, "select count(*), count(distinct id), max(id) from operation"),
              QStringList{"2000|2000|2000"});
    // Counts the scans that have no journal entry. The closing quote in the pattern keeps
    // "t0_scan_1" from being satisfied by the entry of "t0_scan_10", and the opening quote before
    // id keeps customerid from matching.
    EXPECT_EQ(rawRows(dbFile, "select count(*) from archive a where not exists (select 1 from operation o "
                              "where o.data_json like '%\"id\": \"' || a.id || '\"%')"),
              QStringList{"0"});
}

TEST(DatabaseSettings, DefaultFileLiesInTheDataFolderAndCredentialsComeFromSettings) {
    testsupport::clearSettings();
    QTemporaryDir data;
    ExeControl::writeAppSettingValue("dataStorageDirectory", data.path() + "/ORVEX/");
    auto& connection = DatabaseConnectionCls::instance();
    // An empty name drops a file set earlier on this shared connection object, so the path is
    // again derived from the data folder setting.
    connection.setDatabaseFile(QString());
    EXPECT_EQ(connection.databaseFile(), data.path() + "/ORVEX/orvex.db");

    // The settings were cleared above, so these are the built-in values. A setting replaces them
    // at the next read.
    const DatabaseCredentials defaults = readDatabaseCredentials();
    EXPECT_EQ(defaults.userName, "bbiqh.ofkbcnaq");
    EXPECT_EQ(defaults.password, "kbdnu_hylqapvt");
    ExeControl::writeAppSettingValue("databasePassword", "another_secret");
    EXPECT_EQ(readDatabaseCredentials().password, "another_secret");

    testsupport::LogCapture log;
    QVector<ScanRecordTable> scans;
    // The ORVEX folder does not exist yet inside the temporary directory. A mere query is enough
    // to create the folder, the file and the table, and finding no rows is a success.
    EXPECT_TRUE(ScanRecordTableOps::instance().queryById(scans, "x"));
    EXPECT_TRUE(QFile::exists(data.path() + "/ORVEX/orvex.db"));
    // Another data folder: the next operation uses the file there.
    QTemporaryDir other;
    // Only the setting changes, with no call on the connection. The insert below lands in the new
    // file, so the path is worked out again for each operation and not kept from the first one.
    ExeControl::writeAppSettingValue("dataStorageDirectory", other.path() + "/ORVEX/");
    EXPECT_TRUE(ScanRecordTableOps::instance().insertRecord(makeScan("s_1", "c1", "2024-01-01 10:00:00")));
    EXPECT_EQ(rawRows(other.path() + "/ORVEX/orvex.db", "select id from archive"), QStringList{"s_1"});
    // A data folder that does not exist yet (a first start on a fresh home) is made
    // before the file, without an error.
    ExeControl::writeAppSettingValue("dataStorageDirectory", other.path() + "/missing/parent/");
    EXPECT_TRUE(ScanRecordTableOps::instance().queryById(scans, "x"));
    EXPECT_TRUE(QFile::exists(other.path() + "/missing/parent/orvex.db"));
    // Has to come before the failing case below: the capture keeps collecting lines, and that case
    // adds this very message.
    EXPECT_FALSE(log.contains("cannot create the database file"));
    // A file that cannot be created (its folder would lie under a plain file): a clear
    // error; no log line holds the password.
    QFile blocker(other.path() + "/plainfile");
    // The file only has to exist. A path that runs through a plain file cannot be made into a
    // folder whatever rights the user has, so the failure does not depend on permissions.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ExeControl::writeAppSettingValue("dataStorageDirectory", other.path() + "/plainfile/ORVEX/");
    EXPECT_FALSE(ScanRecordTableOps::instance().queryById(scans, "x"));
    EXPECT_TRUE(log.contains("cannot create the database file"));
    // Goes through everything logged since the capture began, for the configured password as well
    // as the built-in one, because the error path is where connection details could end up in a
    // message.
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains("another_secret") || line.contains("kbdnu_hylqapvt")) << line.toStdString();
    // The settings are shared with the other tests. Left in place, they would point the data
    // folder at a temporary directory that is deleted when this test ends.
    testsupport::clearSettings();
}
