/*
 * Turns landmarks of the current model into label positions, and carries plan texts and tag ticks
 * between QML and storage. Most public methods only pick a constant slot, area or landmark and
 * pass it to a shared helper. Plan texts are not kept here: a read remembers just the scan
 * generation it came from, and a save compares that with the generation now open. Tags are kept,
 * as names, ids and per-record flags that share their indexes, so the dictionary has to be read
 * before the record's flags, and both before a save.
 */
#include "beautyprescriptionbackens.h"

#include "core/database/archivetagtable.h"
#include "core/database/tagdicttable.h"
#include "core/records/jsonhubs.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/renderhubs.h"
#include "core/report/treatmentplan.h"
#include "core/system/usernotice.h"

#include <glm/gtc/matrix_transform.hpp>

#include <easylogging++.h>

#include <optional>

using treatmentplan::Area;

namespace {

// Stands for "no position"; a projected point can still have a negative coordinate when the
// landmark lies outside the view.
const QPoint kHidden(-1, -1);

// The view position (pixels) of landmark k of the face landmarks, or of
// the chest marks; nullopt without a model or when the landmark is not set.
std::optional<glm::vec2> projectedLandmark(int k, bool chest) {
    const MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!model) return std::nullopt;
    const std::vector<int>& list = chest ? model->cFmi : model->fmi;
    if (k < 0 || static_cast<size_t>(k) >= list.size()) return std::nullopt;
    const int v = list[static_cast<size_t>(k)];
    if (v <= 0 || static_cast<size_t>(v) >= model->verts.size()) return std::nullopt;  // vertex 0: not set
    const Camera* camera = getCamera();
    const glm::vec4 viewport(0.f, 0.f, camera->width, camera->height);
    // glm::project multiplies its third argument by its second. Here the third already holds
    // projection times view, so the second must be the model matrix alone; adding the view there
    // would apply it twice.
    const glm::vec3 w = glm::project(model->verts[static_cast<size_t>(v)].vert, model->modelMatrix, camera->projView,
                                     viewport);
    // The depth is dropped, so a landmark on the far side of the model still gets a position.
    return glm::vec2(w.x, w.y);
}

// Casting cuts the fraction off toward zero: (412.7, 96.2) becomes (412, 96).
QPoint labelAt(int k, bool chest = false) {
    const auto p = projectedLandmark(k, chest);
    return p ? QPoint(static_cast<int>(p->x), static_cast<int>(p->y)) : kHidden;
}

// Indexed by PlanSlot, so the two orders must stay the same: kNose is 2 and entry 2 is Area::Nose.
const Area kPlanAreas[] = {Area::Chest, Area::Face, Area::Nose, Area::Mouth, Area::Eye};
enum PlanSlot { kChest, kFace, kNose, kMouth, kEye };
// Indexes the tag lists, not kPlanAreas. The numbering differs from PlanSlot (the face is 0 here
// and 1 there), so the two enums must not be mixed, though both convert to int silently.
enum TagArea { kTagFace, kTagMouth, kTagEyes, kTagNose };

}  // namespace

BeautyPrescriptionBackens::BeautyPrescriptionBackens(QObject* parent) : QObject(parent) {}

QPoint BeautyPrescriptionBackens::getFacePrescPos() {
    // The point combines two landmarks, so one missing landmark hides the label. The 10 pixels
    // come off before the cut to whole pixels: y 200.7 gives 190.
    const auto x = projectedLandmark(41, false), y = projectedLandmark(48, false);
    if (!x || !y) return kHidden;
    return QPoint(static_cast<int>(x->x), static_cast<int>(y->y - 10.f));
}
QPoint BeautyPrescriptionBackens::getNosePrescPos() { return labelAt(28); }
QPoint BeautyPrescriptionBackens::getMouthPrescPos() { return labelAt(65); }
QPoint BeautyPrescriptionBackens::getEyePrescPos() { return labelAt(38); }
QPoint BeautyPrescriptionBackens::getChestPrescPos() { return labelAt(1, true); }

// The checks run before anything is written, so a refused save leaves the side file as it was.
void BeautyPrescriptionBackens::savePlan(int slot, const QString& text) {
    const Area area = kPlanAreas[slot];
    jsonHubs* hub = jsonHubs::getInstance();
    const QString path = hub->getJsonPath();
    if (!getRenderHubs()->currentModel() || path.isEmpty()) {
        LOG(ERROR) << "treatment plan: no scan is open; " << treatmentplan::planKey(area).toStdString() << " not saved";
        return;
    }
    // The sign test comes first because -1 cast to unsigned would become a huge number and never
    // match. With -1, when no plan has been read yet, the save goes ahead. After a read at
    // generation 4, a save at generation 5 is refused.
    if (planReadGeneration_ >= 0 && static_cast<std::uint64_t>(planReadGeneration_) != hub->scanGeneration()) {
        LOG(ERROR) << "treatment plan: the text was read from another scan; " << treatmentplan::planKey(area).toStdString()
                   << " not saved into " << path.toStdString();
        noticeUser("方案是在另一个扫描上打开的，未保存");
        return;
    }
    if (!treatmentplan::writePlan(path, area, text))
        LOG(ERROR) << "treatment plan: " << treatmentplan::planKey(area).toStdString() << " could not be written to "
                   << path.toStdString();
}

QString BeautyPrescriptionBackens::readPlan(int slot) {
    jsonHubs* hub = jsonHubs::getInstance();
    // Stamped whatever the read returns, so a scan whose plan is still empty can be given its
    // first text. One stamp serves all the plan slots.
    planReadGeneration_ = static_cast<std::int64_t>(hub->scanGeneration());
    return treatmentplan::readPlan(hub->getJsonPath(), kPlanAreas[slot]);
}

// Only the flags belong to a scan; the tag names and ids come from the dictionary and stay. The
// plan stamp is left alone too, since its mismatch with the new scan's generation is what makes
// savePlan refuse.
void BeautyPrescriptionBackens::dropScanState() {
    if (!recordFlags_.isEmpty()) LOG(INFO) << "description tags: the previous scan's flags dropped";
    recordFlags_.clear();
}

void BeautyPrescriptionBackens::saveChestPresc2Json(QString text) { savePlan(kChest, text); }
void BeautyPrescriptionBackens::saveFacePresc2Json(QString text) { savePlan(kFace, text); }
void BeautyPrescriptionBackens::saveNosePresc2Json(QString text) { savePlan(kNose, text); }
void BeautyPrescriptionBackens::saveMouthPresc2Json(QString text) { savePlan(kMouth, text); }
void BeautyPrescriptionBackens::saveEyePresc2Json(QString text) { savePlan(kEye, text); }
QString BeautyPrescriptionBackens::readChestPresc2Json() { return readPlan(kChest); }
QString BeautyPrescriptionBackens::readFacePresc2Json() { return readPlan(kFace); }
QString BeautyPrescriptionBackens::readNosePresc2Json() { return readPlan(kNose); }
QString BeautyPrescriptionBackens::readMouthPresc2Json() { return readPlan(kMouth); }
QString BeautyPrescriptionBackens::readEyePresc2Json() { return readPlan(kEye); }

QString BeautyPrescriptionBackens::readGenderFromJson() {
    return treatmentplan::readGender(jsonHubs::getInstance()->getJsonPath());
}

// Replaces the ids that recordFlags_ is parallel to without touching the flags, so
// readArchiveDescriptionTags must run again afterwards.
void BeautyPrescriptionBackens::readAllDescriptionTags() {
    tagNames_.clear();
    tagIds_.clear();
    QVector<TagDictTable> rows;
    TagDictTableOps::instance().queryAll(rows);
    treatmentplan::TagAreas areas = treatmentplan::sortTagsIntoAreas(rows);
    tagNames_ = std::move(areas.names);
    tagIds_ = std::move(areas.ids);
}

void BeautyPrescriptionBackens::readArchiveDescriptionTags() {
    const QString recordId = jsonHubs::getInstance()->getModelId();
    recordFlags_.clear();
    QVector<ArchiveTagTable> rows;
    ArchiveTagTableOps::instance().queryByArchiveId(rows, recordId);
    // Collecting the ids in a set makes repeated links of one tag count once.
    QSet<QString> carried;
    for (const ArchiveTagTable& r : rows) carried.insert(r.value(QStringLiteral("tag_id")));
    // The flags are built against tagIds_, which gives them the same areas and positions as the
    // names shown in QML.
    recordFlags_ = treatmentplan::recordFlags(tagIds_, carried);
}

// Only the upper bound is tested, because callers pass TagArea constants, which are not negative.
QVector<QString> BeautyPrescriptionBackens::namesOf(int area) const {
    return area < tagNames_.size() ? tagNames_[area] : QVector<QString>();
}
QVector<bool> BeautyPrescriptionBackens::flagsOf(int area) const {
    return area < recordFlags_.size() ? recordFlags_[area] : QVector<bool>();
}

QVector<QString> BeautyPrescriptionBackens::readAllDescriptionTagsonFace() { return namesOf(kTagFace); }
QVector<QString> BeautyPrescriptionBackens::readAllDescriptionTagsonMouth() { return namesOf(kTagMouth); }
QVector<QString> BeautyPrescriptionBackens::readAllDescriptionTagsonEyes() { return namesOf(kTagEyes); }
QVector<QString> BeautyPrescriptionBackens::readAllDescriptionTagsonNose() { return namesOf(kTagNose); }
QVector<bool> BeautyPrescriptionBackens::readArchiveDescriptionTagsonFace() { return flagsOf(kTagFace); }
QVector<bool> BeautyPrescriptionBackens::readArchiveDescriptionTagsonMouth() { return flagsOf(kTagMouth); }
QVector<bool> BeautyPrescriptionBackens::readArchiveDescriptionTagsonEyes() { return flagsOf(kTagEyes); }
QVector<bool> BeautyPrescriptionBackens::readArchiveDescriptionTagsonNose() { return flagsOf(kTagNose); }

void BeautyPrescriptionBackens::saveArea(int area, const QVector<bool>& wanted) {
    // Checking both lists also stops a save after dropScanState, when the ids are still there but
    // the flags are gone.
    if (area >= tagIds_.size() || area >= recordFlags_.size()) {
        LOG(ERROR) << "description tags: the tags of area " << area << " were not read; nothing saved";
        return;
    }
    // The record id is taken at save time and not stored with the flags, so the flags must already
    // belong to the scan now open.
    const QString recordId = jsonHubs::getInstance()->getModelId();
    auto insert = [&](const QString& tagId) {
        ArchiveTagTable link;
        link.setValue(QStringLiteral("archive_id"), recordId);
        link.setValue(QStringLiteral("tag_id"), tagId);
        return ArchiveTagTableOps::instance().insertRecord(link);
    };
    auto remove = [&](const QString& tagId) { return ArchiveTagTableOps::instance().deleteRecord(recordId, tagId); };
    // Works on the difference between wanted and stored flags. With stored {1,0,1} and wanted
    // {1,1,0}, the second tag is inserted, the third deleted and the first left alone. The
    // callbacks' results decide which stored flags change, so a failed change still shows as a
    // difference at the next save.
    const int failed = treatmentplan::applyTagFlags(wanted, tagIds_[area], recordFlags_[area], insert, remove);
    if (failed > 0)
        LOG(ERROR) << "description tags: " << failed << " change(s) of area " << area << " of record "
                   << recordId.toStdString() << " could not be stored";
}

void BeautyPrescriptionBackens::saveArchiveDescriptionTagsonFace(QVector<bool> tags_vector) { saveArea(kTagFace, tags_vector); }
void BeautyPrescriptionBackens::saveArchiveDescriptionTagsonMouth(QVector<bool> tags_vector) { saveArea(kTagMouth, tags_vector); }
void BeautyPrescriptionBackens::saveArchiveDescriptionTagsonEyes(QVector<bool> tags_vector) { saveArea(kTagEyes, tags_vector); }
void BeautyPrescriptionBackens::saveArchiveDescriptionTagsonNose(QVector<bool> tags_vector) { saveArea(kTagNose, tags_vector); }
