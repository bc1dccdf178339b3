/*
 * Produces and draws the contour lines of clip mode 3. runContourPass captures the points in
 * stream 2 and their levels in stream 3; drawIsohypse reads both back, scales the levels to 0..1
 * and draws the pairs as lines with the colour bar bound. drawIsohypseLines draws lists supplied
 * by the caller through the same drawContour. installIsohypseDisplay ties this to a scene: its
 * overlay hook runs the pass and its view hook draws what the streams hold.
 */
#include "isohypsedraw.h"

#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions_4_5_Core>
#include <QOpenGLShaderProgram>

#include <easylogging++.h>

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "cliprender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/glcontextfunctions.h"
#include "render/overlays/markrender.h"
#include "render/scene/programuniforms.h"
#include "render/scene/shaderhubs.h"
#include "streamhubs.h"

namespace {
GLsizeiptr bytesOf(std::size_t count, std::size_t size) { return static_cast<GLsizeiptr>(count * size); }

// One texture per live context (tests and a re-exposed window make new contexts).
struct BarTexture {
    GlContextWatch context;
    uint32_t texture = 0;
};
std::vector<BarTexture>& barTextures() {
    static std::vector<BarTexture> textures;  // render thread only
    return textures;
}

// Points 2k and 2k+1 form one line, so an odd last point is dropped: 7 points draw 3 lines.
// `values` needs at least as many entries as the points used, because that many are copied from it
// unchecked.
void drawContour(QOpenGLFunctions_4_5_Core* f, const std::vector<glm::vec3>& points,
                 const std::vector<glm::vec3>& values, MeshOperationCls& model) {
    shaderHubs* shaders = getShaderHubs();
    const std::size_t n = points.size() - points.size() % 2;
    if (n == 0 || !shaders->bind(shaderHubs::Isohypse)) return;
    const uint32_t bar = colorBarTexture();
    f->glActiveTexture(GL_TEXTURE0);
    f->glBindTexture(GL_TEXTURE_2D, bar);
    GLuint vao = 0, vbo = 0;
    f->glGenVertexArrays(1, &vao);
    f->glGenBuffers(1, &vbo);
    f->glBindVertexArray(vao);
    f->glBindBuffer(GL_ARRAY_BUFFER, vbo);
    // One buffer holds all positions followed by all values, 12 bytes each. For n = 4 it is 96
    // bytes long and the values start at byte 48.
    f->glBufferData(GL_ARRAY_BUFFER, bytesOf(n, 24), nullptr, GL_STATIC_DRAW);
    f->glBufferSubData(GL_ARRAY_BUFFER, 0, bytesOf(n, 12), points.data());
    f->glBufferSubData(GL_ARRAY_BUFFER, bytesOf(n, 12), bytesOf(n, 12), values.data());
    f->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    // The normalise flag has no effect on float data, so the values reach the shader unchanged.
    f->glVertexAttribPointer(1, 3, GL_FLOAT, GL_TRUE, 12, reinterpret_cast<const void*>(static_cast<uintptr_t>(12 * n)));
    f->glEnableVertexAttribArray(0);
    f->glEnableVertexAttribArray(1);
    ProgramUniforms u(*shaders->program(shaderHubs::Isohypse), *f);
    u.set("camera", getCamera()->getMatrix());
    u.set("model", markRender::drawingMatrix(model));
    f->glDrawArrays(GL_LINES, 0, GLsizei(n));
    shaders->release(shaderHubs::Isohypse);
    f->glBindVertexArray(0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    // GL keeps the storage until the draw already issued has finished with it, so deleting right
    // away is allowed.
    f->glDeleteBuffers(1, &vbo);
    f->glDeleteVertexArrays(1, &vao);
    f->glBindTexture(GL_TEXTURE_2D, 0);
}
}  // namespace

// Gives the current context's texture, loading it on first use, or 0 without a context or image.
// The name stays in the list and is handed out again, so callers must not delete it.
uint32_t colorBarTexture() {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return 0;
    auto& list = barTextures();
    // Entries of dead contexts are only forgotten, not deleted through GL: the same number may
    // name another texture in the current context.
    list.erase(std::remove_if(list.begin(), list.end(), [](const BarTexture& t) { return !t.context.isAlive(); }),
               list.end());
    for (const BarTexture& t : list)
        if (t.context.isCurrent()) return t.texture;
    const QImage image = QImage(QStringLiteral(":/images/colorBar.png")).convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull()) {
        // A failed load is not remembered, so each call tries again; the flag limits the message
        // to one.
        static bool reported = false;
        if (!reported) LOG(ERROR) << "colour bar: \":/images/colorBar.png\" is missing; contour lines are drawn black";
        reported = true;
        return 0;
    }
    // Texture row 0 is image row 0: texture coordinate t = 0 samples the image's top row.
    GLuint texture = 0;
    f->glGenTextures(1, &texture);
    f->glBindTexture(GL_TEXTURE_2D, texture);
    // QImage pads its rows to 4 bytes, which this alignment matches.
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width(), image.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                    image.constBits());
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Clamping keeps the lowest and highest levels from blending with the opposite end of the bar
    // under linear filtering.
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    f->glBindTexture(GL_TEXTURE_2D, 0);
    list.push_back({watchCurrentContext(), texture});
    return texture;
}

// Scales only x, the level, over the range present: 2, 4, 6 become 0, 0.5, 1. When all levels are
// equal the range is zero, and 0.5 replaces the division.
std::vector<glm::vec3> normaliseContourLevels(const std::vector<glm::vec3>& values) {
    std::vector<glm::vec3> out = values;
    if (out.empty()) return out;
    float lo = out.front().x, hi = out.front().x;
    for (const glm::vec3& v : out) {
        lo = std::min(lo, v.x);
        hi = std::max(hi, v.x);
    }
    for (glm::vec3& v : out) v.x = hi > lo ? (v.x - lo) / (hi - lo) : 0.5f;
    return out;
}

IsohypseDrawResult drawIsohypse(MeshOperationCls* model) {
    IsohypseDrawResult result;
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    streamHubs* streams = getStreamHubs();
    if (!f || !model || !streams->hasObjects()) return result;
    const int written = streams->writtenCounts[2], generated = streams->generatedCounts[2];
    if (generated > written) {
        // Remembers the last count reported, so an overflow that repeats unchanged from draw to
        // draw is logged once.
        static int lastReported = -1;
        if (lastReported != generated)
            LOG(ERROR) << "contour lines: the capture overflowed (" << generated << " points generated, " << written
                       << " written); not drawn";
        lastReported = generated;
        result.overflowed = true;
        return result;
    }
    const int levels = streams->writtenCounts[3];
    // Point i takes its level from record i of stream 3, so only the common length is usable: 10
    // points with 8 levels leave 8 points, or 4 segments.
    const std::size_t n = std::size_t(std::max(0, std::min(written, levels)));
    if (written != levels) LOG(WARNING) << "contour lines: " << written << " points, " << levels << " levels";
    if (n < 2) return result;
    std::vector<glm::vec3> points(n), values(n);
    if (!streams->readStream(2, n * 12, points.data()) || !streams->readStream(3, n * 12, values.data())) return result;
    values = normaliseContourLevels(values);
    drawContour(f, points, values, *model);
    result.segments = int(n / 2);
    return result;
}

// The values are used as given, without scaling to 0..1 as drawIsohypse does. Surplus values are
// ignored.
void drawIsohypseLines(const std::vector<glm::vec3>& points, const std::vector<glm::vec3>& values,
                       MeshOperationCls* model) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f || !model) return;
    if (values.size() < points.size()) {
        LOG(WARNING) << "drawIsohypseLines: " << points.size() << " points, " << values.size()
                     << " values; the points without a value are not drawn";
        // drawContour sizes its copies by the points, so the list is shortened to keep it from
        // reading past the end of the values.
        std::vector<glm::vec3> head(points.begin(), points.begin() + std::ptrdiff_t(values.size()));
        drawContour(f, head, values, *model);
        return;
    }
    drawContour(f, points, values, *model);
}

// Limits the pass to the faces the levels can cut, but only if the stored plane belongs to mode 3
// and the caller has not chosen faces already. If the test cannot run, every face is passed over.
bool runContourPass(clipRender& clip, MeshOperationCls* model) {
    if (!model) return false;
    const ClipShape shape = clip.shape();
    bool restricted = false;
    if (shape.clipMode == 3 && !clip.nextPassRestricted())
        if (std::optional<std::vector<uint32_t>> faces = clip.facesCrossingLevels(*model, shape.clipPlane)) {
            clip.restrictNextPass(std::move(*faces));
            restricted = true;
        }
    const bool ran = clip.clipPass(nullptr, 3, model);
    // After a restricted pass stream 0 holds only the chosen faces, not the whole model, so the
    // capture is no longer marked as valid.
    if (restricted) getStreamHubs()->captured = false;
    return ran;
}

// The hooks keep raw pointers to the scene and the clip renderer, so both must outlive them.
bool installIsohypseDisplay(renderHubs& scene, clipRender* clip, std::function<void(MeshOperationCls*)> drawMesh,
                            std::chrono::milliseconds waitLimit, const char* who) {
    renderHubs* sc = &scene;
    scene.setOverlayRender("isohypse", [clip, sc] {
        if (MeshOperationCls* m = sc->currentModel()) runContourPass(*clip, m);
    });
    // On a time-out the view hook is not installed, while the overlay hook set above stays in
    // place.
    if (!scene.waitIdle(waitLimit, who)) return false;
    scene.setViewRender("isohypse", [sc, drawMesh = std::move(drawMesh)] {
        MeshOperationCls* m = sc->currentModel();
        if (!m) return false;
        drawIsohypse(m);
        if (drawMesh) drawMesh(m);
        sc->redraw.store(true);
        return true;
    });
    return true;
}
