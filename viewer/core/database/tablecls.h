#pragma once
// One row of a record table, held as text: the column names fixed by the subclass and one
// value per column in the same order. Values start as null strings (stored as SQL NULL);
// an empty string is stored as empty text.
#include <QString>
#include <QVector>
#include <initializer_list>

class TableCls {
public:
    virtual ~TableCls() = default;

    // Value of the first column named exactly `columnName` (case-sensitive); an empty
    // string when the record has no such column.
    virtual QString value(const QString& columnName) const;
    // Replaces the value of the first column named `columnName`; an unknown name changes
    // nothing.
    virtual void setValue(const QString& columnName, const QString& value);

    // Inserts this record as a new row of `tableName` (one of the record tables). Every
    // value is a bound parameter. Returns whether the statement executed.
    bool insertIntoTable(const QString& tableName) const;

    // The record as indented JSON text: one string member per column, sorted by name,
    // null values as empty strings.
    QString toJsonString() const;

    bool hasColumn(const QString& columnName) const;
    const QVector<QString>& columnNames() const { return m_columnNames; }
    const QVector<QString>& columnValues() const { return m_columnValues; }
    int columnCount() const { return m_columnCount; }
    // Value by position (0 .. columnCount-1); positions outside are ignored.
    void setValueAt(int index, const QString& value);

protected:
    // `emptyValues`: start with empty strings instead of null strings.
    TableCls(std::initializer_list<const char*> columnNames, bool emptyValues = false);

private:
    QVector<QString> m_columnNames;
    QVector<QString> m_columnValues;
    int m_columnCount = 0;
};
