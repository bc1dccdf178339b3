#pragma once
// The treatment plan and the description tags of a scan.
//
// Plan: one text per area in the object "Plan" of the scan's JSON side file (keys below;
// the side file's template holds all five as empty strings). Every call loads the file
// anew; nothing is cached.
//
// Tags: the dictionary (table "tag": id, name, type) sorted into four areas by its type
// (face 1, mouth 2, eyes 3, nose 4; any other type: no area), and per area the flags of the
// tags the scan record carries (table "archive_tag").
#include <QSet>
#include <QString>
#include <QVector>

#include <functional>

class TagDictTable;

namespace treatmentplan {

enum class Area { Chest, Face, Nose, Mouth, Eye };

// "ChestSurgery", "FaceSurgery", "NoseSurgery", "MouthSurgery", "EyeSurgery".
QString planKey(Area area);

// The area's plan text of the side file at `sidePath`; empty when the file, "Plan" or the
// key is missing or the value is not a string.
QString readPlan(const QString& sidePath, Area area);
// Sets the area's plan text (creating "Plan" when missing) and saves the file; the other
// members are kept. False when the file could not be saved (an unreadable file is left
// untouched).
bool writePlan(const QString& sidePath, Area area, const QString& text);
// "ClientInfo" "gender" of the side file; empty when absent.
QString readGender(const QString& sidePath);

constexpr int kTagAreaCount = 4;  // 0 face, 1 mouth, 2 eyes, 3 nose

struct TagAreas {
    QVector<QVector<QString>> names;  // per area, in dictionary row order
    QVector<QVector<QString>> ids;    // parallel to names
};
// The dictionary rows sorted into the four areas (always four lists, possibly empty).
TagAreas sortTagsIntoAreas(const QVector<TagDictTable>& rows);

// Per area, one flag per tag id: whether `recordTagIds` holds it.
QVector<QVector<bool>> recordFlags(const QVector<QVector<QString>>& ids, const QSet<QString>& recordTagIds);

// Stores one area's wanted flags: for each tag i of the area (entries of `wanted` beyond
// the area's tags are ignored), a wanted tag not stored is inserted, a stored tag not wanted
// is deleted. Each successful insert or delete updates stored[i], so that a second save of
// the same flags changes nothing; a failure keeps the flag (the caller logs it).
//   insertTag, deleteTag  store or remove the link of a tag id; return success
//   returns               the number of failed changes
int applyTagFlags(const QVector<bool>& wanted, const QVector<QString>& areaIds, QVector<bool>& stored,
                  const std::function<bool(const QString&)>& insertTag,
                  const std::function<bool(const QString&)>& deleteTag);

}  // namespace treatmentplan
