#pragma once
// Treatment plan and description tags of the current scan (QML singleton
// "BeautyPrescription"): the plan texts of the scan's side file per area, the screen points
// the plan labels point at, and the description tags of the scan record, read from and
// written to the customer database. GUI thread. Algorithms: core/report/treatmentplan.h.
#include <QObject>
#include <QPoint>
#include <QString>
#include <QVector>

#include <cstdint>

#include "render/scene/rendersingletons.h"

class BeautyPrescriptionBackens : public QObject {
    Q_OBJECT
public:
    explicit BeautyPrescriptionBackens(QObject* parent = nullptr);

    // ---- label points: the landmark's vertex projected into the view (camera projection ×
    // view × the model's matrix, then (ndc + 1) / 2 × the camera's viewport; pixels,
    // truncated; the view shows projection row 0 at its top, so y counts from the top). Face: x of landmark 41, y of landmark 48 minus 10; nose 28; mouth 65;
    // eye 38; chest: the second chest mark. (-1, -1), which QML hides, without a current
    // model or when the landmark is not set.
    Q_INVOKABLE QPoint getFacePrescPos();
    Q_INVOKABLE QPoint getNosePrescPos();
    Q_INVOKABLE QPoint getMouthPrescPos();
    Q_INVOKABLE QPoint getEyePrescPos();
    Q_INVOKABLE QPoint getChestPrescPos();

    // ---- plan texts of the current scan's side file. Writing without a current scan is
    // refused (logged); reading gives an empty text.
    Q_INVOKABLE void saveChestPresc2Json(QString text);
    Q_INVOKABLE void saveFacePresc2Json(QString text);
    Q_INVOKABLE void saveNosePresc2Json(QString text);
    Q_INVOKABLE void saveMouthPresc2Json(QString text);
    Q_INVOKABLE void saveEyePresc2Json(QString text);
    Q_INVOKABLE QString readChestPresc2Json();
    Q_INVOKABLE QString readFacePresc2Json();
    Q_INVOKABLE QString readNosePresc2Json();
    Q_INVOKABLE QString readMouthPresc2Json();
    Q_INVOKABLE QString readEyePresc2Json();
    // "ClientInfo" "gender" of the side file; empty when absent.
    Q_INVOKABLE QString readGenderFromJson();
    // Nothing to do (the side file is uploaded with the scan).
    Q_INVOKABLE void confirmtoUploadJson() {}

    // ---- description tags. readAllDescriptionTags (the dictionary) comes first, then
    // readArchiveDescriptionTags (the current record's flags); before them the getters
    // answer empty lists and the saves change nothing (logged).
    Q_INVOKABLE void readAllDescriptionTags();
    Q_INVOKABLE void readArchiveDescriptionTags();
    Q_INVOKABLE QVector<QString> readAllDescriptionTagsonFace();
    Q_INVOKABLE QVector<QString> readAllDescriptionTagsonMouth();
    Q_INVOKABLE QVector<QString> readAllDescriptionTagsonEyes();
    Q_INVOKABLE QVector<QString> readAllDescriptionTagsonNose();
    Q_INVOKABLE QVector<bool> readArchiveDescriptionTagsonFace();
    Q_INVOKABLE QVector<bool> readArchiveDescriptionTagsonMouth();
    Q_INVOKABLE QVector<bool> readArchiveDescriptionTagsonEyes();
    Q_INVOKABLE QVector<bool> readArchiveDescriptionTagsonNose();
    // Inserts the record's link of each newly ticked tag and deletes that of each cleared
    // one (journalled by the table); the stored flags follow each change that succeeded.
    Q_INVOKABLE void saveArchiveDescriptionTagsonFace(QVector<bool> tags_vector);
    Q_INVOKABLE void saveArchiveDescriptionTagsonMouth(QVector<bool> tags_vector);
    Q_INVOKABLE void saveArchiveDescriptionTagsonEyes(QVector<bool> tags_vector);
    Q_INVOKABLE void saveArchiveDescriptionTagsonNose(QVector<bool> tags_vector);

    // Another scan was opened: the record's tag flags read for the previous scan go (a save
    // before the next readArchiveDescriptionTags changes nothing, logged), and a plan text
    // read from the previous scan's side file is not saved into the new one's (refused,
    // logged and told the user) until the panel reads the plan again.
    void dropScanState();

signals:
    // For the defect-analysis views of QML, which start their animations on it.
    void defectAnalysisAnimationStart();

private:
    QVector<QString> namesOf(int area) const;
    QVector<bool> flagsOf(int area) const;
    void saveArea(int area, const QVector<bool>& wanted);
    void savePlan(int area, const QString& text);
    QString readPlan(int area);

    QVector<QVector<QString>> tagNames_;  // per area (0 face, 1 mouth, 2 eyes, 3 nose)
    QVector<QVector<QString>> tagIds_;    // parallel to tagNames_
    QVector<QVector<bool>> recordFlags_;  // parallel to tagIds_: the record carries the tag
    // jsonHubs::scanGeneration() of the scan whose side file the plan texts were last read
    // from; -1 before any read.
    std::int64_t planReadGeneration_ = -1;
};

// The program's one instance (app/main/singletons.cpp).
BeautyPrescriptionBackens* getBeautyPrescription();
