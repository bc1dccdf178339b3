#pragma once
// Facial proportions of the current face scan (QML singleton "FaceAnalysis"): QML calls
// `pretreatment` (posts the E-line and chin tasks of the mark renderer), then
// `totalFaceAnalysis`, and reads five part deviations, five suggestion texts (the keys of
// the "faceConstructionAnalysis" language table) and six display scores.
//
// A run gathers the inputs of the rules (core/faceanalysis/faceproportionrules.h): the vertices of the
// landmarks and of the landmark line searches (core/landmarks/landmarkvertexsearch.h), the mark
// renderer's face-frame axes, measure table, E-line distances and chin front point, and
// keeps what the rules find. It waits for the two tasks with the render scene's time limit;
// a run with no task posted since the last one posts them itself. A run that cannot measure
// (no model or mark renderer, time-out, unset landmarks, a search that finds no vertex, a
// short measure table) logs why and keeps the results of the previous run.
//
// GUI thread (any one thread at a time); the render thread runs the tasks.
#include <QObject>
#include <QString>
#include <QVector>

#include <array>
#include <atomic>
#include <optional>

#include "render/scene/rendersingletons.h"
#include "core/faceanalysis/faceproportionrules.h"

class MeshOperationCls;
class markRender;

class FaceConstructionAnalysis : public QObject {
    Q_OBJECT
public:
    explicit FaceConstructionAnalysis(QObject* parent = nullptr);

    Q_INVOKABLE void totalFaceAnalysis();
    // Deviations within [-1, 1], else 0.1 (logged).
    Q_INVOKABLE double getFacialShapeData();
    Q_INVOKABLE QString getFacialShapeIndex();
    Q_INVOKABLE double getForeheadData();
    Q_INVOKABLE QString getForeheadIndex();
    Q_INVOKABLE double getEyeData();
    Q_INVOKABLE QString getEyeIndex();
    Q_INVOKABLE double getNoseData();
    Q_INVOKABLE QString getNoseIndex();
    Q_INVOKABLE double getMouthData();
    Q_INVOKABLE QString getMouthIndex();
    // The six display scores: shape, forehead, eyes, nose, mouth, structure ("0.00".."5.00";
    // "3.00" for a score out of range).
    Q_INVOKABLE QVector<QString> getFaceAnalysisScore();
    // Lets the next run use the chin point of the previous chin task (the 分析 of the defect
    // view when it runs again on the same scan). Nothing when that task measured another
    // model or none ran: the next run then measures the chin itself.
    Q_INVOKABLE void setChinAnalysisFlag();
    // Posts the E-line task and, with the glabella vertex, the chin task; returns at once.
    Q_INVOKABLE void pretreatment();

    // The glabella vertex of the last pretreatment (-1 before one or when none was found).
    int referenceVertex() const { return referenceVertex_; }
    // The squashed slot scores of the last run (0 before one).
    std::array<float, 6> scores() const { return scores_; }
    // Whether the last run measured and stored results.
    bool lastRunSucceeded() const { return lastRunOk_; }

private:
    // The inputs of the rules from the model and the mark renderer; nothing (logged) when
    // something is missing. Also gives the glabella vertex used.
    std::optional<FaceProportionInputs> gatherInputs(MeshOperationCls& model, markRender& marks);
    bool waitForFlag(std::atomic<bool>& flag, const char* what);
    void postTasks(MeshOperationCls& model, markRender& marks, bool eLine, bool chin);

    std::array<float, 6> scores_{};
    int referenceVertex_ = -1;
    // The model the last chin task was posted for (compared only, never dereferenced).
    const MeshOperationCls* chinModel_ = nullptr;
    FaceProportionResults results_;
    std::atomic<bool> eLinePosted_{false}, chinPosted_{false};
    bool lastRunOk_ = false;
};

// The program's one instance (app/main/singletons.cpp); made on first use.
FaceConstructionAnalysis* getFaceConstructionAnalysis();
