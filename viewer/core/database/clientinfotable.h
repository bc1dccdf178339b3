#pragma once
// Customers: table `customer`, entered by the client-management program; read here.
#include "queryops.h"
#include "tablecls.h"

// Columns: id, name, gender, nation, birthday, createdate, no, identitycard, address,
// syncdate. Values start as empty strings.
class ClientInfoTable : public TableCls {
public:
    ClientInfoTable();
    ~ClientInfoTable() override = default;
    static QString tableName() { return QStringLiteral("customer"); }
};

class ClientInfoTableOps : public TableOpsBase {
public:
    static ClientInfoTableOps& instance();
    // Appends the customers whose `id` is `customerId`; the select's success.
    bool queryById(QVector<ClientInfoTable>& out, const QString& customerId);

private:
    ClientInfoTableOps();
};
