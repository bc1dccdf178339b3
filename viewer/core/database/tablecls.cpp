/*
 * Keeps one table row as two parallel lists, names and text values, and finds a value by searching
 * the names in order. The names are fixed at construction and later calls replace values only, so
 * both lists keep the same length and indexes. Unknown names and positions raise no error.
 */
#include "tablecls.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "queryops.h"

TableCls::TableCls(std::initializer_list<const char*> columnNames, bool emptyValues) {
    m_columnNames.reserve(int(columnNames.size()));
    for (const char* name : columnNames) m_columnNames.append(QString::fromLatin1(name));
    m_columnCount = m_columnNames.size();
    // fill also resizes the list, which is what gives it exactly one value per column.
    m_columnValues.fill(emptyValues ? QString(QLatin1String("")) : QString(), m_columnCount);
}

QString TableCls::value(const QString& columnName) const {
    for (int i = 0; i < m_columnCount; ++i)
        if (m_columnNames[i] == columnName) return m_columnValues[i];
    // An unknown column looks the same as an empty value here; hasColumn tells them apart.
    return QString(QLatin1String(""));
}

void TableCls::setValue(const QString& columnName, const QString& value) {
    for (int i = 0; i < m_columnCount; ++i) {
        if (m_columnNames[i] == columnName) {
            m_columnValues[i] = value;
            return;
        }
    }
}

bool TableCls::hasColumn(const QString& columnName) const { return m_columnNames.contains(columnName); }

void TableCls::setValueAt(int index, const QString& value) {
    if (index >= 0 && index < m_columnCount) m_columnValues[index] = value;
}

bool TableCls::insertIntoTable(const QString& tableName) const {
    return dbops::insertRecordLocked(tableName, *this);
}

QString TableCls::toJsonString() const {
    QJsonObject object;
    for (int i = 0; i < m_columnCount; ++i)
        object.insert(m_columnNames[i], m_columnValues[i].isNull() ? QString(QLatin1String("")) : m_columnValues[i]);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}
