/*
 * Reads and writes the plan texts and the client's gender in a scan's side file, and matches the
 * tag dictionary with the tags of a record. Tags flow from sortTagsIntoAreas to recordFlags and
 * then applyTagFlags, which rely on names, ids and flags sharing the same indexes. Database
 * changes are left to the callbacks passed in.
 */
#include "treatmentplan.h"

#include "core/database/tagdicttable.h"
#include "core/records/jsondocumentcls.h"

namespace treatmentplan {

QString planKey(Area area) {
    switch (area) {
    case Area::Chest: return QStringLiteral("ChestSurgery");
    case Area::Face: return QStringLiteral("FaceSurgery");
    case Area::Nose: return QStringLiteral("NoseSurgery");
    case Area::Mouth: return QStringLiteral("MouthSurgery");
    case Area::Eye: return QStringLiteral("EyeSurgery");
    }
    return QString();
}

QString readPlan(const QString& sidePath, Area area) {
    if (sidePath.isEmpty()) return QString();
    return JsonDocumentCls::instance().getSubValue(sidePath, QStringLiteral("Plan"), planKey(area)).toString();
}

bool writePlan(const QString& sidePath, Area area, const QString& text) {
    if (sidePath.isEmpty()) return false;
    return JsonDocumentCls::instance().setSubValue(sidePath, QStringLiteral("Plan"), planKey(area), text);
}

QString readGender(const QString& sidePath) {
    if (sidePath.isEmpty()) return QString();
    return JsonDocumentCls::instance().getSubValue(sidePath, QStringLiteral("ClientInfo"), QStringLiteral("gender")).toString();
}

TagAreas sortTagsIntoAreas(const QVector<TagDictTable>& rows) {
    TagAreas areas;
    areas.names.resize(kTagAreaCount);
    areas.ids.resize(kTagAreaCount);
    for (const TagDictTable& row : rows) {
        bool ok = false;
        // Types count from 1 and lists from 0, so " 2 " lands in list 1. Rows with a non-numeric
        // or out-of-range type are skipped, which keeps the index valid.
        const int type = row.value(QStringLiteral("type")).trimmed().toInt(&ok, 10);
        if (!ok || type < 1 || type > kTagAreaCount) continue;
        areas.names[type - 1].push_back(row.value(QStringLiteral("name")));
        areas.ids[type - 1].push_back(row.value(QStringLiteral("id")));
    }
    return areas;
}

QVector<QVector<bool>> recordFlags(const QVector<QVector<QString>>& ids, const QSet<QString>& recordTagIds) {
    QVector<QVector<bool>> flags;
    for (const QVector<QString>& area : ids) {
        QVector<bool> f;
        for (const QString& id : area) f.push_back(recordTagIds.contains(id));
        flags.push_back(f);
    }
    return flags;
}

int applyTagFlags(const QVector<bool>& wanted, const QVector<QString>& areaIds, QVector<bool>& stored,
                  const std::function<bool(const QString&)>& insertTag,
                  const std::function<bool(const QString&)>& deleteTag) {
    int failures = 0;
    // The shortest list sets the limit, so lists of unequal length are never read past their end.
    const int n = std::min({wanted.size(), areaIds.size(), stored.size()});
    for (int i = 0; i < n; ++i) {
        if (wanted[i] == stored[i]) continue;
        const bool done = wanted[i] ? insertTag(areaIds[i]) : deleteTag(areaIds[i]);
        // The stored flag changes only after its callback succeeded, so a repeated call retries
        // just the failures. With wanted {1,0,1} and stored {1,1,0}, tag 1 is deleted and tag 2
        // inserted; if the insert fails, stored becomes {1,0,0} and the result is 1.
        if (done) stored[i] = wanted[i];
        else ++failures;
    }
    return failures;
}

}  // namespace treatmentplan
