/*
 * Measures the nose and the E-line of a face model on sections cut from its mesh, and stores the
 * results for later drawing. A posted task collects the renderers on the render thread and
 * measures the current model, then the second one. For each model the result lists are sized and
 * the landmarks checked before either step runs, because the steps index both without checks. Nose
 * results go onto the model, where the installed hooks read them at draw time; E-line results go
 * into the model's slot in the mark renderer, values first and label quads after.
 */
#include "profilemeasures.h"

#include <easylogging++.h>

#include <cmath>

#include "core/image/imgprocesscls.h"
#include "core/mesh/meshoperationcls.h"
#include "render/passes/cliprender.h"
#include "render/passes/gpusection.h"
#include "label3d.h"
#include "markrender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "core/faceanalysis/faceanalysisgeometry.h"
#include "core/faceanalysis/faceanalysisprimitives.h"
#include "core/faceanalysis/profilemeasuregeometry.h"
#include "core/faceanalysis/profilesampler.h"

namespace {

bool hasLandmarks(const MeshOperationCls& m) {
    // This test protects the fixed landmark indices 30, 36 and 45 used below, and the finite check
    // keeps NaN out of the axes and the cutting planes.
    if (m.fmiCoords.size() < 70) return false;
    for (size_t k = 0; k < 70; ++k) {
        const glm::vec3& p = m.fmiCoords[k];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
    }
    return true;
}

// The lateral and vertical axes of the measured model: its face frame, or, when that frame
// was never set up for the mesh (imported scans keep the identity, which does not follow the
// eyes), the eye line (outer corner 36 to outer corner 45) and the frame's vertical axis made
// square to it.
struct FaceAxes {
    glm::vec3 lateral{0.0f, 0.0f, 1.0f};
    glm::vec3 vertical{0.0f, 1.0f, 0.0f};
};
FaceAxes faceAxesOf(const MeshOperationCls& m) {
    FaceAxes a;
    a.lateral = m.getCsysX();
    a.vertical = m.getCsysY();
    const glm::vec3 eyes = m.fmiCoords[45] - m.fmiCoords[36];
    // A zero or non-finite axis cannot be normalised, so it is ruled out first; the condition
    // below then skips the dot product and goes straight to the eye line.
    const bool lateralOk = glm::length(a.lateral) > 0.0f && std::isfinite(glm::length(a.lateral));
    // The absolute value accepts an axis pointing either way along the eyes. Below 0.7 it is more
    // than about 45 degrees off: lateral (0, 0, 1) with eyes along (1, 0, 0) gives 0, so the eye
    // line is used. If both eye corners coincide, the frame is kept as it is.
    if (glm::length(eyes) > 0.0f &&
        (!lateralOk || std::abs(glm::dot(glm::normalize(a.lateral), glm::normalize(eyes))) < 0.7f)) {
        LOG(INFO) << "profile measures: the face frame does not follow the eyes; the eye line is the lateral axis";
        a.lateral = glm::normalize(eyes);
        // Subtracting the part along the lateral axis leaves the square part. Vertical (0, 1, 0)
        // with lateral (0.6, 0.8, 0) gives (-0.48, 0.36, 0), normalised to (-0.8, 0.6, 0). If the
        // two are nearly parallel nothing usable is left, and the fixed Y axis is taken.
        glm::vec3 v = a.vertical - glm::dot(a.vertical, a.lateral) * a.lateral;
        a.vertical = glm::length(v) > 1e-6f ? glm::normalize(v) : glm::vec3(0.0f, 1.0f, 0.0f);
    }
    return a;
}

void bindEverywhere(const ProfileMeasureServices& s, MeshOperationCls* model) {
    if (s.bindModel) {
        s.bindModel(model);
        return;
    }
    s.clip->bindModel(model);
    s.marks->bindModel(model);
}

// The nose steps: points and labels on the model.
void measureNose(const ProfileMeasureServices& s, MeshOperationCls* model, MeshOperationCls* current) {
    ProfileMeasureInput in;
    in.landmarks = model->fmiCoords;
    // The current model's landmarks are passed only when another model is measured; otherwise the
    // field keeps its default.
    if (current && current != model) in.currentLandmarks = current->fmiCoords;
    const FaceAxes axes = faceAxesOf(*model);
    in.lateral = axes.lateral;
    in.vertical = axes.vertical;
    clipRender* clip = s.clip;
    in.section = [clip, model](const glm::vec3& normal, const glm::vec3& point) {
        std::vector<glm::vec3> points;
        sliceContourOnGpu(*clip, model, normal, point, points);
        return points;
    };
    std::array<ProfileMeasureLabel, kProfileMeasureLabelCount> labels;
    if (!measureNoseProfile(in, model->profileMeasurePts, labels)) return;
    for (size_t i = 0; i < labels.size(); ++i) {
        // A label that was not written this time keeps its older version on the model, if there is
        // one.
        if (!labels[i].written) continue;
        // Render thread: the replaced label's GL objects go at once.
        delete model->profileMeasureLabels[i];
        auto* label = new Label3D(0);
        label->setText(QString::number(labels[i].value, 'f', 2));
        label->setPosition(labels[i].position);
        model->profileMeasureLabels[i] = label;
    }
}

// The E-line step.
void measureELine(const ProfileMeasureServices& s, MeshOperationCls* model) {
    bindEverywhere(s, model);
    std::vector<glm::vec3> section;
    // The plane passes through landmark 30 with the lateral axis as its normal, so the section is
    // the profile line of the face.
    sliceContourOnGpu3(*s.clip, model, faceAxesOf(*model).lateral, model->fmiCoords[30], section);
    // The cut is undone before the sampler is checked, so the early return below does not leave
    // the clip streams holding the section.
    s.clip->clearClip();
    s.clip->clipPass(nullptr, s.clip->clipMode(), model);
    const ProfileSampler sampler(section, model);
    if (!sampler.valid()) {
        LOG(WARNING) << "rickettsLineDistCalculation: no E-line (" << sampler.failure().toStdString()
                     << "); nothing written";
        return;
    }
    markRender& marks = *s.marks;
    const std::array<double, 4> values = storeELineResults(marks, model, sampler.drawingPoints, sampler.sidesOfELine);
    model->setViewMode(0);
    // The product is the transform that takes modelMatrix to baseMatrix, stored as a rotation
    // vector.
    model->rotationVector = ImgProcessCls::rodriguesToVector(model->baseMatrix * glm::inverse(model->modelMatrix));
    appendELineValueLabels(marks, model, sampler.drawingPoints, values);
    marks.uploadVec4Buffer(model);
    model->setViewMode(1);
}

}  // namespace

std::array<double, 4> storeELineResults(markRender& marks, MeshOperationCls* model,
                                        const std::vector<glm::vec3>& d, const std::vector<bool>& sides) {
    std::array<double, 4> values{};
    // Ten points are needed because the last distance, i = 3, uses d[8] and d[9]. On failure the
    // returned values are all zero, which looks the same as four measured zeros.
    if (d.size() < 10 || sides.size() < 4) {
        LOG(ERROR) << "storeELineResults: " << d.size() << " drawing points and " << sides.size()
                   << " side flags; nothing written";
        return values;
    }
    for (size_t i = 0; i < 4; ++i) {
        // Each pair takes two neighbouring points: i = 2 measures from d[6] to d[7]. A length of
        // 1.5 with a false side flag becomes -1.5.
        const float length = glm::length(d[3 + 2 * i] - d[2 + 2 * i]);
        values[i] = double((sides[i] ? 1.0f : -1.0f) * length);
    }
    marks.withMarks([&](markRender& m) {
        const size_t s = size_t(m.modelSlot(model));
        m.eLinePoints[s].assign(d.begin(), d.begin() + 10);
        // Since the current model is measured first, its two values stay and the second model's do
        // not replace them.
        if (m.rickettsValues.empty()) {
            m.rickettsValues.push_back(values[1]);
            m.rickettsValues.push_back(values[2]);
        }
        // Entries 40 to 43 must exist before they are assigned; a shorter list is padded with
        // empty labels and the entries below 40 are kept.
        m.analysisLabels[s].resize(44);
        for (size_t i = 0; i < 4; ++i) m.analysisLabels[s][40 + i] = {d[3 + 2 * i], QString::number(values[i], 'f', 2)};
    });
    return values;
}

void appendELineValueLabels(markRender& marks, MeshOperationCls* model, const std::vector<glm::vec3>& d,
                            const std::array<double, 4>& values) {
    if (d.size() < 10) return;
    marks.withMarks([&](markRender& m) {
        const size_t s = size_t(m.modelSlot(model));
        AnalysisSlotData quads;
        // The slot's quads are copied out, extended and copied back below, so quads already in the
        // slot stay in front of the four new ones.
        quads.elineQuadPositions = m.elineQuadPositions[s];
        quads.elineQuadUVs = m.elineQuadUVs[s];
        quads.elineQuadIndices.assign(m.elineQuadIndices[s].begin(), m.elineQuadIndices[s].end());
        FaceAnalysisPrimitives prim(quads);
        prim.view = viewRotationOf(model->baseMatrix, model->modelMatrix);
        for (size_t k = 0; k < 4; ++k) {
            const int mode = k == 0 ? 0 : 3;
            // The same mode goes to the mark renderer and to the quad builder, so that texture and
            // quad of one value are made with matching settings: 0 for the first label, 3 for the
            // rest.
            m.labelOffsetMode = mode;
            prim.labelOffsetMode = mode;
            prim.appendFreeLabelQuad(d[2 + 2 * k]);
            m.createTexture3(values[k], model);
        }
        m.elineQuadPositions[s] = quads.elineQuadPositions;
        m.elineQuadUVs[s] = quads.elineQuadUVs;
        m.elineQuadIndices[s].assign(quads.elineQuadIndices.begin(), quads.elineQuadIndices.end());
    });
}

void measureProfileOf(const ProfileMeasureServices& s, MeshOperationCls* model, MeshOperationCls* current) {
    if (!model || !s.marks || !s.clip) {
        LOG(ERROR) << "profile measures: no model or no renderers";
        return;
    }
    if (!model->faceVao || !model->vertSsbo) {
        LOG(ERROR) << "profile measures: the model has no GPU buffers";
        return;
    }
    // Sizing comes before the landmark test, so both lists have full length even when nothing is
    // measured. Added points start at the origin, which the drawing hook reads as not measured;
    // results already there are kept.
    model->profileMeasurePts.resize(size_t(kProfileMeasurePointCount), glm::vec3(0.0f));
    model->profileMeasureLabels.resize(size_t(kProfileMeasureLabelCount), nullptr);
    if (!hasLandmarks(*model)) {
        LOG(WARNING) << "profile measures: the model has no 70 landmarks; nothing measured";
        return;
    }
    measureNose(s, model, current);
    measureELine(s, model);
}

void runProfileMeasureTask(const ProfileMeasureServices& s, MeshOperationCls* current, MeshOperationCls* second) {
    LOG(INFO) << "initAnaRickettsOffScreen...";
    if (current) measureProfileOf(s, current, current);
    // The comparison prevents measuring the same model twice when both pointers are equal.
    if (second && second != current) measureProfileOf(s, second, current);
    if (s.clip && current && current->faceVao) {
        // The streams hold the uncut current model again (the last step may have cut the
        // second model).
        s.clip->clearClip();
        s.clip->clipPass(nullptr, 0, current);
    }
    if (s.marks) {
        // The flag is set even when a step or a whole model was skipped, so it says that the task
        // has run, not that there are results.
        s.marks->withMarks([](markRender& m) { m.profileAnalysisShown = true; });
    }
    LOG(INFO) << "initAnaRickettsOffScreen Done!";
}

bool postProfileMeasureTask() {
    renderHubs* scene = getRenderHubs();
    if (!scene) {
        LOG(ERROR) << "initAnaRickettsOffScreen: the view is not ready";
        return false;
    }
    return scene->addTask([scene] {
        ProfileMeasureServices s;
        s.marks = getMarkRender();
        s.clip = getClipRender();
        s.bindModel = [scene](MeshOperationCls* m) { scene->bindModel(m); };
        // The models are looked up when the task runs, not when it is posted, so a model changed
        // in between is the one measured.
        runProfileMeasureTask(s, scene->currentModel(), scene->secondModel());
    });
}

void installProfileMeasureHooks(markRender& marks) {
    marks.profileMeasurePoints = [](MeshOperationCls* m) {
        std::vector<glm::vec3> out;
        if (!m) return out;
        // Pairs of a step that never measured are still at the origin: not drawn.
        const std::vector<glm::vec3>& p = m->profileMeasurePts;
        // Points are taken in pairs, so 20 points give up to 10 pairs, and an odd last point is
        // ignored. A pair is skipped only when both ends are exactly at the origin.
        for (size_t k = 0; k + 1 < p.size(); k += 2) {
            if (p[k] == glm::vec3(0.0f) && p[k + 1] == glm::vec3(0.0f)) continue;
            out.push_back(p[k]);
            out.push_back(p[k + 1]);
        }
        return out;
    };
    marks.renderProfileMeasureLabels = [](MeshOperationCls* m) {
        if (!m) return;
        // Entries are null until their measure has been written once, hence the test for each
        // label.
        for (Label3D* label : m->profileMeasureLabels)
            if (label) label->render(m->modelMatrix, m->transitionMatrix, m->transitionFrame);
    };
}
