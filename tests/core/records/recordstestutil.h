#pragma once
// Helpers of the record tests: a private database file per test and a separate raw
// connection for looking at the file the way another program would.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <gtest/gtest.h>

#include "core/database/queryops.h"

namespace recordstest {

// Runs `sql` on its own connection to `dbFile` and returns the rows, each row's columns
// joined by "|" ("NULL" for SQL NULL).
inline QStringList rawRows(const QString& dbFile, const QString& sql) {
    QStringList rows;
    const QString name = QStringLiteral("records_test_raw");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dbFile);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql)) {
                while (query.next()) {
                    QStringList cols;
                    for (int i = 0; i < query.record().count(); ++i)
                        cols << (query.value(i).isNull() ? QStringLiteral("NULL") : query.value(i).toString());
                    rows << cols.join(QLatin1Char('|'));
                }
            } else {
                rows << QStringLiteral("ERROR");
            }
            query.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

inline bool rawExec(const QString& dbFile, const QString& sql) {
    return rawRows(dbFile, sql) != QStringList{QStringLiteral("ERROR")};
}

// A fresh database file in a temporary folder for every test.
class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        dbFile = dir.path() + QStringLiteral("/orvex.db");
        DatabaseConnectionCls::instance().setDatabaseFile(dbFile);
    }
    QTemporaryDir dir;
    QString dbFile;
};

}  // namespace recordstest
