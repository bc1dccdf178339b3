#pragma once
// The chest overlay of the mark renderer: the nine dimension lines of a chest scan with
// their value labels (core/chest/chestmeasures.h), one list per model slot (0 the current model,
// 1 the second model of a comparison), rebuilt whenever a chest scan is bound and drawn as
// the mark renderer's current overlay by the chest analysis (sets 0, 1, 2); and the chest
// prosthesis: its upload, its drawing, its box and its screen footprint.
//
// Threads: update and the drawing run on the render thread; showMeasureSet and the label
// text run on the GUI thread. The lists are guarded by the mark renderer's lock. The
// prosthesis members run on the render thread only.
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "chestprosthesisdraw.h"
#include "render/scene/drawhubs.h"
#include "markrender.h"
#include "core/chest/chestmeasures.h"

class ChestProsthesisMesh;
class renderHubs;

class chestMarkRender : public MarkChestOverlay {
public:
    chestMarkRender(markRender& marks, renderHubs& scene, const DrawHubs& hubs)
        : marks_(marks), scene_(scene), camera_(hubs.camera), shaders_(hubs.shaders) {}
    ~chestMarkRender() override;

    // Per slot: the labels and the line records (three vec4 per measure).
    std::array<std::vector<ChestMeasureLabel>, 2> labels;
    std::array<std::vector<glm::vec4>, 2> lines;

    // Render thread, GL context current: rebuild the current model's slot and upload it,
    // then the same for the second model when there is one.
    void update(MeshOperationCls* current) override;
    // The model's slot filled with its nine measures (landmark positions of the model, its
    // frame, landmark 0 of the current model as the offset reference).
    void rebuild(MeshOperationCls* model);
    // Render thread: measures [first, last) of the model's slot with the "analysis"
    // program: even measures green (the colour's alpha), odd ones in `colour`.
    void drawMeasureLines(int first, int last, MeshOperationCls* model, bool allLegs, const glm::vec4& colour);
    // The screen labels of measures [first, last) (slot 0 with the current model's matrix;
    // for the second model also slot 1 with its matrix, one view width to the right):
    // created (multiLableConstruction) or moved (multiLableMove).
    void showMeasureLabels(MeshOperationCls* model, int first, int last);
    void moveMeasureLabels(MeshOperationCls* model, int first, int last);
    // The label text of showMeasureLabels (withText) or moveMeasureLabels.
    QString measureLabelText(MeshOperationCls* model, int first, int last, bool withText);
    // GUI thread: set 0 (measures 0..2, front), 1 (3..5, view 0) or 2 (6..8, view 2) of the
    // model (the current or the second model): the view turned, the labels made and the
    // measure overlay installed as the mark renderer's current drawing.
    void showMeasureSet(int set, MeshOperationCls* model);

    // RGBA (0, 147, 221, 255) / 255.
    static glm::vec4 measureColour();

    // ---- the chest prosthesis (render thread, GL context current)
    // The prosthesis's vertices into its vertex array (ChestProsthesisDraw::upload).
    bool uploadProsthesis(const ChestProsthesisMesh& prosthesis);
    // The uploaded prosthesis with the "chestpros" program under the camera's projection x
    // view and `model` (ChestProsthesisDraw::draw). False when nothing is uploaded.
    bool drawProsthesis(const glm::mat4& model);
    // The box edges (12 pairs of local points, prosthesisBoxEdges order) through `model`,
    // lines of width 2 in RGBA (1, 0, 1, 0.1), drawn over the scene (markRender::drawLines2).
    void showProsthesisBox(const std::vector<glm::vec3>& edges, const glm::mat4& model);
    // The footprint image of the uploaded prosthesis under the camera, width x height, to
    // `path` (renderProsthesisFootprint). False (logged) when nothing was written.
    bool prosthesisFootprint(const glm::mat4& model, int width, int height, const QString& path);
    ChestProsthesisDraw& prosthesisDraw() { return prosthesis_; }

    // The mark renderer's chest overlay (null without one). `create`: made first when the
    // renderer has none yet (render thread only).
    static chestMarkRender* of(markRender* marks, bool create = false);

private:
    void upload(int slot);
    markRender& marks_;
    renderHubs& scene_;
    Camera& camera_;
    shaderHubs& shaders_;
    std::array<uint32_t, 2> vao_{}, vbo_{};
    std::array<size_t, 2> uploaded_{};
    ChestProsthesisDraw prosthesis_;
};
