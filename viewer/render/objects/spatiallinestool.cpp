/*
 * Keeps a fixed set of polylines with drawing flags for each line and draws them one after another
 * through a single vertex buffer. The setters change values under the lock and flag the scene for
 * a redraw; the next render call picks the values up under the same lock, line by line. Because
 * the buffer holds one line at a time, each upload has to come directly before the draw of that
 * line.
 */
#include "spatiallinestool.h"

#include <QOpenGLFunctions_4_5_Core>
#include <QOpenGLShaderProgram>

#include <easylogging++.h>

#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/glcontextfunctions.h"
#include "render/scene/programuniforms.h"
#include "render/scene/renderhubs.h"
#include "render/scene/shaderhubs.h"

SpatialLinesTool::SpatialLinesTool(const std::vector<Polyline>& lines, MeshOperationCls* model, QObject* parent)
    : QObject(parent),
      lines_(lines),
      wholeLine_(lines.size(), true),
      pairMode_(lines.size(), false),
      depthTested_(lines.size(), false),
      colours_(lines.size(), glm::vec4(1.0f)),
      model_(model),
      count_(static_cast<int>(lines.size())) {}

SpatialLinesTool::~SpatialLinesTool() = default;

std::vector<SpatialLinesTool::Polyline> SpatialLinesTool::lines() const {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    return lines_;
}

// The whole shape is compared before anything is written, so a refused call leaves the old points
// intact. Lengths are matched line by line: new lengths 2 and 3 against stored lengths 3 and 2 are
// refused although the totals agree.
bool SpatialLinesTool::setLines(const std::vector<Polyline>& lines) {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    bool same = lines.size() == lines_.size();
    for (size_t i = 0; same && i < lines.size(); ++i) same = lines[i].size() == lines_[i].size();
    if (!same) {
        LOG(ERROR) << "SpatialLinesTool::setLines: " << lines.size() << " lines of other lengths than the " << count_
                   << " lines constructed; refused";
        return false;
    }
    // Overwrites the points in place. uploadLine and drawLine take the lock separately, and since
    // a length cannot change between them, the point count read for drawing still fits the buffer
    // just uploaded.
    for (size_t i = 0; i < lines.size(); ++i) std::copy(lines[i].begin(), lines[i].end(), lines_[i].begin());
    if (renderHubs* scene = gl_.scene()) scene->redraw.store(true);
    return true;
}

bool SpatialLinesTool::setWholeLineFlags(const std::vector<bool>& flags) {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    // drawLine indexes the flags by line number, so the vector must keep one entry per line.
    if (flags.size() != wholeLine_.size()) {
        LOG(ERROR) << "SpatialLinesTool::setWholeLineFlags: " << flags.size() << " flags for " << count_
                   << " lines; refused";
        return false;
    }
    wholeLine_ = flags;
    if (renderHubs* scene = gl_.scene()) scene->redraw.store(true);
    return true;
}

std::vector<bool> SpatialLinesTool::wholeLineFlags() const {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    return wholeLine_;
}

void SpatialLinesTool::render() {
    for (int i = 0; i < count_; ++i) {
        uploadLine(i);
        drawLine(i);
    }
}

void SpatialLinesTool::uploadLine(int i) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f || !gl_.vao() || i < 0 || i >= count_) return;
    std::lock_guard<std::mutex> lock(valuesMutex_);
    const Polyline& line = lines_[static_cast<size_t>(i)];
    f->glBindVertexArray(gl_.vao());
    f->glBindBuffer(GL_ARRAY_BUFFER, gl_.vbo());
    // A line of n points takes 12n bytes, three floats per point. glBufferData copies the data
    // before it returns, so the points may change again once the lock is released.
    f->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(line.size() * 12), line.empty() ? nullptr : line.data(),
                    GL_DYNAMIC_COPY);
    f->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    f->glEnableVertexAttribArray(0);
    f->glBindVertexArray(0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void SpatialLinesTool::drawLine(int i) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    shaderHubs* shaders = getShaderHubs();
    if (!f || !gl_.vao() || !model_ || i < 0 || i >= count_) return;
    if (!shaders->bind(shaderHubs::LineObject)) return;
    const size_t k = static_cast<size_t>(i);
    int n = 0;
    bool whole = true, pairs = false, depth = false;
    glm::vec4 colour(1.0f);
    {
        std::lock_guard<std::mutex> lock(valuesMutex_);
        n = static_cast<int>(lines_[k].size());
        whole = wholeLine_[k];
        pairs = pairMode_[k];
        depth = depthTested_[k];
        colour = colours_[k];
    }
    Camera* camera = getCamera();
    ProgramUniforms u(*shaders->program(shaderHubs::LineObject), *f);
    u.set("camera", camera->getMatrix());
    u.set("model", objectModelMatrix(*model_));
    u.set("line_color", colour);
    u.set("deepth", depthOffset(camera->isOrth));
    f->glBindVertexArray(gl_.vao());
    if (!depth) f->glDisable(GL_DEPTH_TEST);
    const GLenum primitive = pairs ? GL_LINES : GL_LINE_STRIP;
    if (whole) {
        if (n > 0) f->glDrawArrays(primitive, 0, n);
    } else {
        // Five points give the segments (0, 1) and (2, 3); the fifth has no partner and is not
        // drawn. With no point or a single one the loop does not run.
        for (int s = 0; s < n - 1; s += 2) f->glDrawArrays(primitive, s, 2);
    }
    // Switched on whatever the state was before, so a line drawn over the surface does not leave
    // depth testing off for what follows.
    f->glEnable(GL_DEPTH_TEST);
    f->glBindVertexArray(0);
    shaders->release(shaderHubs::LineObject);
}
