/*
 * Turns the landmarks of up to two models into dimension lines and labels and draws them. Binding
 * a scan leads to update, which rebuilds a model's lists and copies its lines to the graphics
 * buffers. showMeasureSet then creates the labels and installs a closure that draws the lines and
 * moves the labels in every frame. CPU lists, buffers and uploaded counts share the slot number,
 * which must agree with the mark renderer's modelSlot. Prosthesis calls are forwarded with the
 * camera's current matrix.
 */
#include "chestmarkrender.h"

#include <QOpenGLFunctions_4_5_Core>

#include <easylogging++.h>

#include <cstdlib>

#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/glcontextfunctions.h"
#include "render/scene/programuniforms.h"
#include "render/scene/renderhubs.h"
#include "render/scene/shaderhubs.h"

glm::vec4 chestMarkRender::measureColour() { return glm::vec4(0.0f, 147.0f, 221.0f, 255.0f) / 255.0f; }

namespace {
const glm::vec4 kProsthesisBoxColour(1.0f, 0.0f, 1.0f, 0.1f);

// Positions of chest landmarks 0..4: the landmark positions, else the landmark vertices.
std::array<glm::vec3, 5> chestLandmarks(const MeshOperationCls& m) {
    std::array<glm::vec3, 5> L{};
    for (size_t k = 0; k < L.size(); ++k) {
        if (k < m.fmiCoords.size() && k < m.fmi.size() && m.fmi[k] != 0) {
            L[k] = m.fmiCoords[k];
        } else if (k < m.fmi.size()) {
            const size_t v = static_cast<size_t>(std::abs(m.fmi[k]));
            if (v < m.verts.size()) L[k] = m.verts[v].vert;
        }
    }
    return L;
}
}  // namespace

chestMarkRender::~chestMarkRender() {
    prosthesis_.release();  // only in the context it was made in
    // Buffer and vertex array names belong to a context, so without a current one there is nothing
    // that could be deleted here.
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return;
    for (size_t s = 0; s < 2; ++s) {
        if (vbo_[s]) f->glDeleteBuffers(1, &vbo_[s]);
        if (vao_[s]) f->glDeleteVertexArrays(1, &vao_[s]);
    }
}

void chestMarkRender::rebuild(MeshOperationCls* model) {
    if (!model) return;
    MeshOperationCls* current = scene_.currentModel();
    const glm::vec3 p0 = chestLandmarks(current ? *current : *model)[0];
    // The measures are computed before the lock is taken and only moved in under it, which keeps
    // the time other threads wait short. Both slots use landmark 0 of the current model, so the
    // offsets of two compared scans start from the same point.
    ChestMeasureList list = buildChestMeasures(chestLandmarks(*model), model->model_csys, p0);
    marks_.withLock([&] {
        const size_t slot = static_cast<size_t>(marks_.modelSlot(model));
        labels[slot] = std::move(list.labels);
        lines[slot] = std::move(list.lines);
    });
}

void chestMarkRender::upload(int slot) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return;
    const size_t s = static_cast<size_t>(slot);
    if (!vao_[s]) f->glGenVertexArrays(1, &vao_[s]);
    if (!vbo_[s]) f->glGenBuffers(1, &vbo_[s]);
    marks_.withLock([&] {
        f->glBindVertexArray(vao_[s]);
        f->glBindBuffer(GL_ARRAY_BUFFER, vbo_[s]);
        f->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(lines[s].size() * sizeof(glm::vec4)),
                        lines[s].empty() ? nullptr : lines[s].data(), GL_DYNAMIC_DRAW);
        f->glEnableVertexAttribArray(0);
        // The stride of 16 bytes is one vec4 of four floats. The vertex array remembers this
        // layout together with the buffer bound above, so drawing only has to bind the vertex
        // array.
        f->glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 16, nullptr);
        f->glBindVertexArray(0);
        // Counts vec4 records, not measures. Drawing relies on this number rather than on the
        // list, which rebuild may already have replaced while the buffer still holds the old
        // lines.
        uploaded_[s] = lines[s].size();
    });
}

void chestMarkRender::update(MeshOperationCls* current) {
    if (!current) return;
    rebuild(current);
    upload(0);
    // Without a second model, slot 1 keeps its former lists and buffer; the drawing does not reach
    // them because it selects the slot by model.
    if (MeshOperationCls* second = scene_.secondModel(); second && second != current) {
        rebuild(second);
        upload(1);
    }
}

void chestMarkRender::drawMeasureLines(int first, int last, MeshOperationCls* model, bool allLegs,
                                       const glm::vec4& colour) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    shaderHubs* shaders = &shaders_;
    if (!f || !model || !shaders) return;
    const size_t s = static_cast<size_t>(marks_.modelSlot(model));
    // Only measures that were uploaded are drawn (none before the first bind).
    const int count = static_cast<int>(uploaded_[s] / 3);
    if (!vao_[s] || first >= std::min(last, count)) return;
    if (!shaders->bind(shaderHubs::Analysis)) return;
    ProgramUniforms u(*shaders->program(shaderHubs::Analysis), *f);
    u.set("camera", camera_.getMatrix());
    u.set("model", markRender::drawingMatrix(*model));
    u.set("line_color", colour);
    u.setBool("iscDrawAllLine", allLegs);
    f->glBindVertexArray(vao_[s]);
    for (int k = std::max(0, first); k < last && k < count; ++k) {
        // Overrides the colour set above for each measure. Parity follows the overall number, not
        // the place in the set: set 0 is green, coloured, green, while set 1 (measures 3 to 5) is
        // coloured, green, coloured.
        u.set("line_color", k % 2 == 0 ? glm::vec4(0.0f, 1.0f, 0.0f, colour.a) : colour);
        // The three records of a measure go out as one triangle primitive; measure 4 starts at
        // vertex 12.
        f->glDrawArrays(GL_TRIANGLES, 3 * k, 3);
    }
    f->glBindVertexArray(0);
    shaders->release(shaderHubs::Analysis);
}

QString chestMarkRender::measureLabelText(MeshOperationCls* model, int first, int last, bool withText) {
    MeshOperationCls* current = scene_.currentModel();
    if (!model || !current) return {};
    Camera* camera = &camera_;
    const glm::mat4 projView = camera->projView;
    const int w = static_cast<int>(camera->width), h = static_cast<int>(camera->height);
    QString text;
    marks_.withLock([&] {
        // Slot 0 is written even when the second model was asked for, since both are on screen
        // then. The second model's labels are shifted by one view width: at a width of 800 they
        // start at 800, where its viewport starts as well.
        text = chestLabelText(labels[0], first, last, projView, current->modelMatrix, w, h, 0.0f, withText);
        if (model == scene_.secondModel() && model != current)
            text += chestLabelText(labels[1], first, last, projView, model->modelMatrix, w, h, float(w), withText);
    });
    return text;
}

void chestMarkRender::showMeasureLabels(MeshOperationCls* model, int first, int last) {
    const QString text = measureLabelText(model, first, last, true);
    if (markLabelSignals().multiLableConstruction) markLabelSignals().multiLableConstruction(text);
}

// Sends positions without text, so the labels must have been created by showMeasureLabels for the
// same range. The overlay calls this in each frame, so the callback then runs on the render
// thread.
void chestMarkRender::moveMeasureLabels(MeshOperationCls* model, int first, int last) {
    const QString text = measureLabelText(model, first, last, false);
    if (markLabelSignals().multiLableMove) markLabelSignals().multiLableMove(text);
}

void chestMarkRender::showMeasureSet(int set, MeshOperationCls* model) {
    if (set < 0 || set > 2 || !model) return;
    // Set 2 gives first 6 and last 9, that is measures 6, 7 and 8.
    const int first = 3 * set, last = first + 3;
    MeshOperationCls* current = scene_.currentModel();
    MeshOperationCls* second = scene_.secondModel();
    // Set 0 does not turn anything; it counts on the caller having set the front view, as the
    // chest analysis display does. In the other sets both models turn, so that a comparison shows
    // the same side.
    if (set != 0) {
        const int view = set == 1 ? 0 : 2;
        auto hold = scene_.holdDrawing();
        if (current) current->setViewMode(view);
        if (second && second != current) second->setViewMode(view);
    }
    showMeasureLabels(model, first, last);
    const bool two = model == second && model != current;
    renderHubs* scene = &scene_;
    // The choice between one and two models is fixed at installation. With one model the closure
    // follows whatever is current. With two, the captured pointer is only compared with the
    // scene's second model, and it is used only after they match.
    marks_.setOverlay([this, scene, model, two, first, last] {
        MeshOperationCls* cur = scene->currentModel();
        if (!cur) return;
        if (two) {
            MeshOperationCls* sec = scene->secondModel();
            if (sec != model) return;  // the comparison closed
            QOpenGLFunctions_4_5_Core* f = currentGl45();
            Camera* camera = &camera_;
            const float w = camera->width, h = camera->height;
            // The halves are drawn one after the other through viewport 0: the left from 0, the
            // right from w. The camera's own layout must be restored afterwards, or later drawing
            // would land in the right half.
            if (f) f->glViewportIndexedf(0, 0.0f, 0.0f, w, h);
            drawMeasureLines(first, last, cur, true, measureColour());
            if (f) f->glViewportIndexedf(0, w, 0.0f, w, h);
            drawMeasureLines(first, last, sec, true, measureColour());
            camera->applyViewports(camera->layout);
        } else {
            drawMeasureLines(first, last, cur, true, measureColour());
        }
        moveMeasureLabels(two ? model : cur, first, last);
    });
    scene_.redraw.store(true);
}

// ------------------------------------------------------------------ the chest prosthesis

bool chestMarkRender::uploadProsthesis(const ChestProsthesisMesh& prosthesis) { return prosthesis_.upload(prosthesis); }

bool chestMarkRender::drawProsthesis(const glm::mat4& model) { return prosthesis_.draw(camera_.getMatrix(), model); }

void chestMarkRender::showProsthesisBox(const std::vector<glm::vec3>& edges, const glm::mat4& model) {
    // One-pixel lines: the core context is forward compatible and refuses wider ones.
    marks_.drawLines2(edges, model, kProsthesisBoxColour, true, 2);
}

bool chestMarkRender::prosthesisFootprint(const glm::mat4& model, int width, int height, const QString& path) {
    // Uses the same camera matrix as drawProsthesis, so with an unchanged camera and model matrix
    // the footprint covers what is drawn on screen.
    return renderProsthesisFootprint(prosthesis_, camera_.getMatrix(), model, width, height, path);
}

chestMarkRender* chestMarkRender::of(markRender* marks, bool create) {
    if (!marks) return nullptr;
    chestMarkRender* overlay = nullptr;
    marks->withMarks([&](markRender& m) {
        // Test and creation happen inside one withMarks call, so a second caller finds the overlay
        // made by the first. The mark renderer stays the owner, and the returned pointer is good
        // only as long as it keeps that overlay.
        if (!m.chestOverlay && create) m.initChestOverlay();
        overlay = dynamic_cast<chestMarkRender*>(m.chestOverlay.get());
    });
    return overlay;
}
