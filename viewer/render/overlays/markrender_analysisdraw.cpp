// The mark renderer's analysis drawing: dashed dimension lines with arrowheads, extension
// lines and value labels, angle legs and arcs, three-court labels and planes, plain line
// lists with or without the profile labels, and the depth-offset lines of the skin views.
//
// Every pass is bounded by the lists it reads: the lists are filled by other code (the
// facial analysis, the measurement tools) and may be shorter than the groups asked for, or
// out of step with each other (free label textures that also hold key-point names). An
// entry whose data is missing is skipped and reported once per kind; empty lists draw
// nothing.
#include <QOpenGLFunctions_4_5_Core>
#include <QOpenGLShaderProgram>

#include <easylogging++.h>

#include <algorithm>
#include <set>
#include <string>

#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "markrender.h"
#include "render/scene/programuniforms.h"
#include "render/scene/renderhubs.h"
#include "render/scene/shaderhubs.h"

namespace {
// Converts the count to GLsizeiptr, the type the buffer calls take; 10 points of 12 bytes give
// 120.
GLsizeiptr bytesOf(std::size_t count, std::size_t size) { return static_cast<GLsizeiptr>(count * size); }
// With a buffer bound to GL_ELEMENT_ARRAY_BUFFER, glDrawElements reads its last argument as a byte
// offset, not an address. Indices are 4-byte unsigned ints, so element 12 becomes offset 48.
const void* elementOffset(std::size_t element) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(4 * element)); }

// One log line per kind of skipped entry (render thread only: the frames would repeat it).
void reportSkip(const std::string& what) {
    // The set lives as long as the program and is shared by every pass, so a text already logged
    // for one model stays silent for the other. Messages that contain counts are separate kinds
    // whenever the counts differ.
    static std::set<std::string> reported;
    // The size test comes first, so the set stops growing at 257 texts and later new ones are
    // dropped without a log line. insert().second is false for a text already seen.
    if (reported.size() > 256 || !reported.insert(what).second) return;
    LOG(WARNING) << "analysis drawing: " << what << "; skipped";
}

// True when every index is below `count` (elements beyond the points are never drawn).
bool indicesInside(const std::vector<uint32_t>& indices, std::size_t count) {
    // An empty list counts as inside, so callers that must not draw nothing test for emptiness
    // separately.
    return std::all_of(indices.begin(), indices.end(), [count](uint32_t i) { return i < count; });
}

// A vertex array of its own with positions at attribute 0 and, optionally, indices.
struct TempArrays {
    // Borrowed, and used again by the destructor, so the function table and its context must
    // outlive this object.
    QOpenGLFunctions_4_5_Core* f;
    GLuint vao = 0, vbo = 0, ebo = 0;
    explicit TempArrays(QOpenGLFunctions_4_5_Core* gl) : f(gl) {
        f->glGenVertexArrays(1, &vao);
        f->glGenBuffers(1, &vbo);
        f->glGenBuffers(1, &ebo);
        // The array stays bound from here to the destructor. points() and elements() rely on that,
        // because attribute pointers and the element buffer binding are recorded in whichever
        // vertex array is bound.
        f->glBindVertexArray(vao);
    }
    // Unbinds before deleting, so no later call records state into these objects. As a local
    // variable it is destroyed at the end of the drawing function, after its draw calls have been
    // issued.
    ~TempArrays() {
        f->glBindVertexArray(0);
        f->glBindBuffer(GL_ARRAY_BUFFER, 0);
        f->glDeleteBuffers(1, &ebo);
        f->glDeleteBuffers(1, &vbo);
        f->glDeleteVertexArrays(1, &vao);
    }
    // glVertexAttribPointer stores the buffer bound to GL_ARRAY_BUFFER at that moment, so the bind
    // must come first. The stride of 12 bytes is three tightly packed floats.
    void points(const std::vector<glm::vec3>& P) {
        f->glBindBuffer(GL_ARRAY_BUFFER, vbo);
        f->glBufferData(GL_ARRAY_BUFFER, bytesOf(P.size(), 12), P.empty() ? nullptr : P.data(), GL_DYNAMIC_COPY);
        f->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
        f->glEnableVertexAttribArray(0);
    }
    // The element buffer binding belongs to the bound vertex array, so this must run while `vao`
    // is bound.
    void elements(const std::vector<uint32_t>& I) {
        f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo);
        f->glBufferData(GL_ELEMENT_ARRAY_BUFFER, bytesOf(I.size(), 4), I.empty() ? nullptr : I.data(), GL_DYNAMIC_COPY);
    }
};
// Extension lines: two segments (four points) per group, groups [first, end) as far as
// `points` holds them, drawn over the model (no depth test).
void drawExtensionLines(QOpenGLFunctions_4_5_Core* f, shaderHubs* shaders, const std::vector<glm::vec3>& points,
                        size_t first, size_t end, const glm::mat4& camera, const glm::mat4& matrix) {
    // Only complete groups count: 10 points hold 2 groups, so a request for [0, 5) draws points 0
    // to 7 and leaves the last two out.
    end = std::min(end, points.size() / 4);
    // Testing the range before binding means this exit has no program to release. It also keeps
    // the unsigned `end - first` below from wrapping when the list is shorter than `first`.
    if (first >= end || !shaders->bind(shaderHubs::Line)) return;
    TempArrays a(f);
    a.points(points);
    ProgramUniforms u(*shaders->program(shaderHubs::Line), *f);
    u.set("camera", camera);
    u.set("model", matrix);
    f->glDisable(GL_DEPTH_TEST);
    // One call covers all the groups because they lie one after another: groups [1, 3) start at
    // vertex 4 and take 8 vertices.
    f->glDrawArrays(GL_LINES, GLint(4 * first), GLsizei(4 * (end - first)));
    f->glEnable(GL_DEPTH_TEST);
    shaders->release(shaderHubs::Line);
}
// Arrowheads: two triangles (six elements each) per group, groups [first, end) as far as
// `indices` holds them, drawn over the model (no depth test); each group in the colour
// `colourOf` gives when set, else in the program's current colour.
void drawArrowheads(QOpenGLFunctions_4_5_Core* f, shaderHubs* shaders, const std::vector<glm::vec3>& points,
                    const std::vector<uint32_t>& indices, size_t first, size_t end, const glm::mat4& camera,
                    const glm::mat4& matrix, const std::function<glm::vec4(size_t)>& colourOf) {
    // The caller checks the indices against the points before calling; here only the length of the
    // index list is tested.
    if (!shaders->bind(shaderHubs::Triangle)) return;
    TempArrays a(f);
    a.points(points);
    a.elements(indices);
    ProgramUniforms u(*shaders->program(shaderHubs::Triangle), *f);
    u.set("camera", camera);
    u.set("model", matrix);
    f->glDisable(GL_DEPTH_TEST);
    // A group is drawn only when all twelve of its elements exist. With 30 indices, groups 0 and 1
    // are drawn and the six left over are ignored.
    for (size_t g = first; g < end && 12 * g + 12 <= indices.size(); ++g) {
        // An empty function leaves the uniform untouched, as drawAnalysisLines does by passing {}.
        if (colourOf) u.set("color", colourOf(g));
        // Elements 12g to 12g+5 are one arrowhead and the next six the other; group 2 starts at
        // elements 24 and 30.
        f->glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, elementOffset(12 * g));
        f->glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, elementOffset(12 * g + 6));
    }
    f->glEnable(GL_DEPTH_TEST);
    shaders->release(shaderHubs::Triangle);
}
}  // namespace

// ------------------------------------------------------------------ label quads

void markRender::drawLabelQuads(const std::vector<glm::vec3>& corners, const std::vector<glm::vec2>& uvs,
                                const std::vector<uint32_t>& indices, const std::vector<uint32_t>& textures,
                                const glm::mat4& matrix, const std::function<bool(size_t)>& shown, const char* what) {
    QOpenGLFunctions_4_5_Core* f = gl();
    shaderHubs* shaders = &shaders_;
    if (!f || textures.empty() || corners.empty() || indices.empty()) return;
    // One bad index drops the whole label set, since an index past the buffer would make the GPU
    // read outside it. The check runs before the program is bound, so the early return leaves no
    // state behind.
    if (!indicesInside(indices, corners.size())) {
        reportSkip(std::string(what) + ": label indices point past the " + std::to_string(corners.size()) + " corners");
        return;
    }
    if (!shaders->bind(shaderHubs::Character)) return;
    // Corners (12 bytes each) followed by the texture coordinates (8 bytes each); a corner
    // without a coordinate reads (0, 0).
    std::vector<glm::vec2> coords(corners.size(), glm::vec2(0.0f));
    // Surplus coordinates are ignored, and copying no more than `coords` holds keeps the copy
    // within its bounds.
    std::copy_n(uvs.begin(), std::min(uvs.size(), coords.size()), coords.begin());
    TempArrays a(f);
    f->glBindBuffer(GL_ARRAY_BUFFER, a.vbo);
    // Storage is reserved without data, then filled in two parts. With 4 corners the positions
    // take bytes 0 to 47 and the coordinates bytes 48 to 79, within the 144 reserved.
    f->glBufferData(GL_ARRAY_BUFFER, bytesOf(corners.size(), 36), nullptr, GL_DYNAMIC_COPY);
    f->glBufferSubData(GL_ARRAY_BUFFER, 0, bytesOf(corners.size(), 12), corners.data());
    f->glBufferSubData(GL_ARRAY_BUFFER, bytesOf(corners.size(), 12), bytesOf(coords.size(), 8), coords.data());
    f->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    // The offset is where the positions end, 12 bytes per corner, and must match the second
    // glBufferSubData above.
    f->glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 8,
                             reinterpret_cast<const void*>(static_cast<uintptr_t>(12 * corners.size())));
    f->glEnableVertexAttribArray(0);
    f->glEnableVertexAttribArray(1);
    // Works because the constructor of `a` left its vertex array bound.
    a.elements(indices);
    ProgramUniforms u(*shaders->program(shaderHubs::Character), *f);
    u.set("camera", camera_.getMatrix());
    u.set("model", matrix);
    f->glDisable(GL_DEPTH_TEST);
    // The label images are text on a transparent ground: blended, so only the text shows.
    const GLboolean blend = f->glIsEnabled(GL_BLEND);
    f->glEnable(GL_BLEND);
    f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    f->glActiveTexture(GL_TEXTURE0);
    // Each label is six indices, two triangles, paired with the texture at the same position. 20
    // indices make 3 whole quads, so with 5 textures the last two are not drawn.
    const size_t quads = std::min(textures.size(), indices.size() / 6);
    if (quads < textures.size())
        reportSkip(std::string(what) + ": " + std::to_string(textures.size()) + " textures but quads for " +
                   std::to_string(quads));
    for (size_t i = 0; i < quads; ++i) {
        // An empty `shown` lets every quad through. The predicate gets the quad's index, which
        // callers use as a group or label number.
        if (shown && !shown(i)) continue;
        f->glBindTexture(GL_TEXTURE_2D, textures[i]);
        f->glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, elementOffset(6 * i));
    }
    f->glBindTexture(GL_TEXTURE_2D, 0);
    // Blending is switched off only if it was off on entry, so a caller that had it on keeps it.
    // The depth test, in contrast, is switched on whatever it was before.
    if (!blend) f->glDisable(GL_BLEND);
    f->glEnable(GL_DEPTH_TEST);
    shaders->release(shaderHubs::Character);
}

// ------------------------------------------------------------------ analysis lines

void markRender::drawDashes(const std::vector<glm::vec3>& points, const std::vector<uint32_t>& indices,
                            const std::vector<glm::ivec2>& ranges, size_t first, size_t end, const glm::mat4& camera,
                            const glm::mat4& matrix, const std::function<glm::vec4(size_t)>& colourOf,
                            const std::string& name) {
    // Not tested for null here: both callers return early without GL functions, and both hold the
    // mutex while the lists are read.
    QOpenGLFunctions_4_5_Core* f = gl();
    shaderHubs* shaders = &shaders_;
    uploadLines(points);
    const auto& D = indices;
    // This vertex array is shared with the angle and plain line passes, so its element buffer is
    // refilled on each call. The array must be bound first, because the element buffer binding is
    // recorded in it.
    f->glBindVertexArray(measureLineVao);
    f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, measureLineEbo);
    f->glBufferData(GL_ELEMENT_ARRAY_BUFFER, bytesOf(D.size(), 4), D.empty() ? nullptr : D.data(), GL_DYNAMIC_COPY);
    // The indices are checked against the points as a whole; the ranges are checked against the
    // indices one by one below, so a bad range costs only its own group.
    const bool dashesOk = indicesInside(D, points.size());
    if (!dashesOk) reportSkip(name + " indices point past the dash points");
    if (dashesOk && !D.empty() && shaders->bind(shaderHubs::LineObject)) {
        ProgramUniforms u(*shaders->program(shaderHubs::LineObject), *f);
        u.set("camera", camera);
        u.set("model", matrix);
        f->glDisable(GL_DEPTH_TEST);
        for (size_t g = first; g < end && g < ranges.size(); ++g) {
            // A range is [x, y) in element positions, not in points.
            const int a = ranges[g].x, b = ranges[g].y;
            if (a < 0 || b > static_cast<int>(D.size())) {
                reportSkip(name + " range " + std::to_string(g) + " lies outside the dash indices");
                continue;
            }
            u.set("line_color", colourOf(g));
            // Each pair of elements is one dash, drawn by itself so that neighbouring dashes are
            // not joined. Range 6 to 12 gives three dashes, at elements 6, 8 and 10. An odd last
            // element is left out, and a range whose end lies before its start draws nothing.
            for (int i = 0; i < (b - a) / 2; ++i) f->glDrawElements(GL_LINE_STRIP, 2, GL_UNSIGNED_INT, elementOffset(a + 2 * i));
        }
        f->glEnable(GL_DEPTH_TEST);
        shaders->release(shaderHubs::LineObject);
    }
    f->glBindVertexArray(0);
}

// The callers unpack the result by position as slot, model matrix and camera matrix, so the order
// of the fields matters.
markRender::SlotPass markRender::slotPass(const MeshOperationCls& model) const {
    return {static_cast<size_t>(modelSlot(&model)), drawingMatrix(model), camera_.getMatrix()};
}

void markRender::drawAnalysisLines(int first, int end, MeshOperationCls* model) {
    QOpenGLFunctions_4_5_Core* f = gl();
    if (!f || !model) return;
    // Held for the whole draw, because the lists below are used by reference and must not change
    // between the bounds checks and the uploads.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const auto [s, matrix, camera] = slotPass(*model);
    const auto& ranges = dashRanges[s];
    // A negative start is raised to 0 before the casts to size_t, which would turn it into a huge
    // group number.
    const int lo = std::max(first, 0);

    // 1. Dashes: every other segment of each group's sampled line.
    drawDashes(dashPoints[s], dashIndices[s], ranges, size_t(lo), size_t(std::max(end, lo)), camera, matrix,
               [](size_t) { return glm::vec4(1.0f); }, "dash");

    // 2. Arrowheads: two triangles pairs of six elements per group.
    const auto& AI = arrowIndices[s];
    if (!AI.empty() && end > lo) {
        // drawArrowheads does not compare indices with points, so that has to happen here.
        if (!indicesInside(AI, arrowPoints[s].size()))
            reportSkip("arrow indices point past the arrow points");
        else
            drawArrowheads(f, &shaders_, arrowPoints[s], AI, size_t(lo), size_t(end), camera, matrix, {});
    }

    // 3. Labels of the groups.
    if (end > lo) {
        // Label quad g belongs to group g, which is why the predicate can pick the labels by the
        // same range as the lines.
        const LabelQuadSet& L = lineLabels[s];
        drawLabelQuads(L.corners, L.uvs, L.indices, L.textures, matrix,
                       [lo, end](size_t g) { return int(g) >= lo && int(g) < end; }, "line labels");
    }

    // 4. Extension lines: two segments of four points per group.
    if (end > lo) drawExtensionLines(f, &shaders_, extensionPoints[s], size_t(lo), size_t(end), camera, matrix);
}

void markRender::drawMeasureLines(MeshOperationCls* model) {
    QOpenGLFunctions_4_5_Core* f = gl();
    if (!f || !model) return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const auto [s, matrix, camera] = slotPass(*model);
    const auto& colours = freeLabelColours[s];
    // An entry without a colour of its own is drawn white, so a colour list shorter than the
    // others is never read past its end.
    auto colourOf = [&colours](size_t i) { return i < colours.size() ? colours[i] : glm::vec4(1.0f); };
    // The entries of the arrowhead, label and extension passes: one per label texture
    // (a list that also holds key-point name textures has more textures than entries, so
    // each pass stops where its own list ends).
    const size_t n = freeQuadTextures[s].size();

    // The dashes run over their own range list, not over `n`, so they are drawn even when there
    // are no label textures.
    drawDashes(freeDashPoints[s], freeDashIndices[s], freeDashRanges[s], 0, freeDashRanges[s].size(), camera, matrix,
               colourOf, "free dash");

    const auto& AI = freeArrowIndices[s];
    // With no textures `n` is 0 and the arrowheads are left out, as are the extension lines below.
    if (n && !AI.empty() && indicesInside(AI, freeArrowPoints[s].size()))
        drawArrowheads(f, &shaders_, freeArrowPoints[s], AI, 0, n, camera, matrix, colourOf);

    const auto& flags = freeLabelFlags[s];
    // A label needs a flag that is present and set; one beyond the end of the flag list stays
    // hidden. The flags affect only the labels, not the dashes or arrowheads.
    drawLabelQuads(freeQuadPositions[s], freeQuadUVs[s], freeQuadIndices[s], freeQuadTextures[s], matrix,
                   [&flags](size_t i) { return i < flags.size() && flags[i]; }, "free labels");

    if (n) drawExtensionLines(f, &shaders_, freeExtensionPoints[s], 0, n, camera, matrix);
}

// ------------------------------------------------------------------ angles and court labels

void markRender::drawAnalysisAngles(MeshOperationCls* model) {
    QOpenGLFunctions_4_5_Core* f = gl();
    shaderHubs* shaders = &shaders_;
    if (!f || !model) return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const size_t s = static_cast<size_t>(modelSlot(model));
    const glm::mat4 matrix = drawingMatrix(*model);
    // Legs and arcs share one vertex buffer, legs first, so an index from L upwards refers to an
    // arc point.
    std::vector<glm::vec3> V = angleLegs[s];
    V.insert(V.end(), angleArcs[s].begin(), angleArcs[s].end());
    const size_t L = angleLegs[s].size(), A = angleArcs[s].size();
    const auto& I = angleIndices[s];
    uploadLines(V);
    f->glBindVertexArray(measureLineVao);
    f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, measureLineEbo);
    f->glBufferData(GL_ELEMENT_ARRAY_BUFFER, bytesOf(I.size(), 4), I.empty() ? nullptr : I.data(), GL_DYNAMIC_COPY);
    if (!indicesInside(I, V.size())) {
        reportSkip("angle indices point past the leg and arc points");
    } else if (!I.empty() && shaders->bind(shaderHubs::LineObject)) {
        ProgramUniforms u(*shaders->program(shaderHubs::LineObject), *f);
        u.set("camera", camera_.getMatrix());
        u.set("model", matrix);
        u.set("line_color", glm::vec4(1.0f));
        f->glDisable(GL_DEPTH_TEST);
        // Tests that the whole strip lies inside the index list, so a list shorter than the points
        // loses only the strips it cannot hold.
        auto strip = [&](size_t count, size_t firstElement) {
            if (count > 0 && firstElement + count <= I.size())
                f->glDrawElements(GL_LINE_STRIP, GLsizei(count), GL_UNSIGNED_INT, elementOffset(firstElement));
        };
        // Three elements make one angle: two legs joined at the middle point.
        for (size_t i = 0; i < L / 3; ++i) strip(3, 3 * i);
        // Legs left over from an incomplete triple: two points draw a single leg, while one point
        // forms no segment and shows nothing.
        strip(L % 3, 3 * (L / 3));
        // Each arc is a strip of 101 points, 100 segments, and its elements follow those of the
        // legs. With L = 6 and A = 202 the arcs start at elements 6 and 107; an incomplete arc is
        // left out.
        for (size_t k = 0; k < A / 101; ++k) strip(101, L + 101 * k);
        f->glEnable(GL_DEPTH_TEST);
        shaders->release(shaderHubs::LineObject);
    }
    f->glBindVertexArray(0);
    const LabelQuadSet& Q = angleLabels[s];
    // The empty predicate shows every angle label. This runs after the line program is released,
    // as drawLabelQuads binds its own program and vertex array.
    drawLabelQuads(Q.corners, Q.uvs, Q.indices, Q.textures, matrix, {}, "angle labels");
}

void markRender::drawTextLabels(MeshOperationCls* model) {
    if (!model) return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // No check of the GL functions is needed before this, since drawLabelQuads returns when there
    // are none.
    const LabelQuadSet& Q = courtLabels[size_t(modelSlot(model))];
    drawLabelQuads(Q.corners, Q.uvs, Q.indices, Q.textures, drawingMatrix(*model), {}, "court labels");
}

// ------------------------------------------------------------------ plain lines

int markRender::bindLineProgram(int width, const glm::mat4& modelMatrix, const glm::vec4& colour, float depth) {
    QOpenGLFunctions_4_5_Core* f = gl();
    // Widths of 1 or less use the plain line program; 2 and above use the wide one, which takes
    // the viewport size and the width as uniforms.
    const int slot = width > 1 ? shaderHubs::WideLine : shaderHubs::LineObject;
    // On -1 nothing is bound and the caller must not draw. Otherwise the program stays bound, and
    // the caller has to release the returned slot after drawing.
    if (!f || !shaders_.bind(slot)) return -1;
    ProgramUniforms u(*shaders_.program(slot), *f);
    u.set("camera", camera_.getMatrix());
    u.set("model", modelMatrix);
    u.set("line_color", colour);
    u.set("deepth", depth);
    if (slot == shaderHubs::WideLine) {
        GLint viewport[4] = {0, 0, 1, 1};
        // This query returns viewport 0, so when the two models are shown side by side the size is
        // that of the half being drawn.
        f->glGetIntegerv(GL_VIEWPORT, viewport);
        // Width and height are kept at 1 or more, so the shader never receives a zero size.
        u.set("viewport_size", glm::vec2(std::max(viewport[2], 1), std::max(viewport[3], 1)));
        u.set("line_width", float(width));
    }
    return slot;
}

// Treats the points as separate pairs, not a connected path, and needs at least two. `modelMatrix`
// is used as given, so lines that belong to no model can be drawn too.
void markRender::drawLines2(const std::vector<glm::vec3>& points, const glm::mat4& modelMatrix, const glm::vec4& colour,
                            bool depthOff, int width) {
    QOpenGLFunctions_4_5_Core* f = gl();
    if (!f || points.size() < 2) return;
    uploadLines(points);
    const int slot = bindLineProgram(width, modelMatrix, colour, 0.0f);
    // Returning before the depth test is touched leaves it as the caller had it.
    if (slot < 0) return;
    if (depthOff) f->glDisable(GL_DEPTH_TEST);
    f->glBindVertexArray(measureLineVao);
    // Points 0-1, 2-3 and so on each make a segment. With 5 points two segments are drawn and the
    // fifth is ignored.
    for (size_t i = 0; i + 1 < points.size(); i += 2) f->glDrawArrays(GL_LINES, GLint(i), 2);
    f->glBindVertexArray(0);
    shaders_.release(slot);
    // With `depthOff` the depth test ends up on whatever it was before; without it the state is
    // never changed.
    if (depthOff) f->glEnable(GL_DEPTH_TEST);
}

void markRender::drawLines(const std::vector<glm::vec3>& points, MeshOperationCls* model, const glm::vec4& colour,
                           bool depthOff) {
    if (!model) return;
    // The width is left to the default in the declaration of drawLines2.
    drawLines2(points, drawingMatrix(*model), colour, depthOff);
}

void markRender::drawLinesWithLabels(const std::vector<glm::vec3>& points, MeshOperationCls* model,
                                     const glm::vec4& colour, bool depthOff) {
    QOpenGLFunctions_4_5_Core* f = gl();
    if (!f || !model) return;
    // Protects the label lists read by reference below; `points` belongs to the caller.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    drawLines(points, model, colour, depthOff);
    // The labels come from the model's slot while the lines come from the argument, so the caller
    // must pass points that belong to the same model.
    const size_t s = static_cast<size_t>(modelSlot(model));
    drawLabelQuads(elineQuadPositions[s], elineQuadUVs[s], elineQuadIndices[s], elineQuadTextures[s],
                   drawingMatrix(*model), {}, "profile labels");
    f->glEnable(GL_DEPTH_TEST);
}

// Unlike the analysis passes, this leaves the depth test alone and relies on the depth value given
// to the shader. `asList` draws separate pairs; otherwise the points form one connected line.
void markRender::drawDepthLines(const DepthLineRecord& record, bool asList, MeshOperationCls* model) {
    QOpenGLFunctions_4_5_Core* f = gl();
    if (!f || !model || record.points.empty()) return;
    uploadLines(record.points);
    // The depth value depends on the projection: 0.001 for an orthographic camera and 0.0000001
    // otherwise.
    const int slot = bindLineProgram(record.width, drawingMatrix(*model), record.colour,
                                     camera_.isOrth ? 0.001f : 0.0000001f);
    if (slot < 0) return;
    f->glBindVertexArray(measureLineVao);
    f->glDrawArrays(asList ? GL_LINES : GL_LINE_STRIP, 0, GLsizei(record.points.size()));
    f->glBindVertexArray(0);
    shaders_.release(slot);
}

// ------------------------------------------------------------------ analysis planes

void markRender::drawAnalysisPlanes(int first, int end, int axis, MeshOperationCls* model, const glm::vec4& colour) {
    QOpenGLFunctions_4_5_Core* f = gl();
    shaderHubs* shaders = &shaders_;
    // Only axes 1 and 2 have corners and a normal to draw with; anything else draws nothing.
    if (!f || !model || (axis != 1 && axis != 2)) return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const int s = modelSlot(model);
    // Each measure is three points, so 8 points count as 2 measures.
    const size_t measures = analysisMeasures[size_t(s)].size() / 3;
    if (end > int(measures)) reportSkip("planes asked up to measure " + std::to_string(end) + ", " +
                                        std::to_string(measures) + " held");
    // `last` is clamped to the measures held, so planes that exist are still drawn when more are
    // asked for. With 4 held, a request for [3, 5) is reported and draws only measure 3.
    const int last = std::min(end, int(measures));
    const int lo = std::max(first, 0);
    if (lo >= last || !shaders->bind(shaderHubs::AnalysisPlane)) return;
    uploadMeasures(s);
    QOpenGLShaderProgram* program = shaders->program(shaderHubs::AnalysisPlane);
    ProgramUniforms u(*program, *f);
    u.set("camera", camera_.getMatrix());
    u.set("model", drawingMatrix(*model));
    u.set("line_color", colour);
    // Normal and corners must be chosen for the same axis: 1 pairs the model's X direction with
    // the sagittal corners, 2 its Y direction with the horizontal ones.
    const glm::vec3 normal = axis == 1 ? model->getCsysX() : model->getCsysY();
    const glm::vec3* corners = axis == 1 ? sagittalPlaneCorners[s] : horizontalPlaneCorners[s];
    u.set("plane_norm", normal);
    // Passes four corners as twelve consecutive floats, so the array must hold at least four.
    // glUniform3fv writes to the program in use, so the bind above has to come first.
    f->glUniform3fv(program->uniformLocation("plane_verts"), 4, &corners[0].x);
    // Translucent planes: the face and the lines stay visible through them.
    const GLboolean blend = f->glIsEnabled(GL_BLEND);
    f->glEnable(GL_BLEND);
    f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    f->glBindVertexArray(analysisVao[s]);
    // Each measure is one call on its own three vertices, so neighbouring measures are not joined;
    // measure 4 starts at vertex 12. The depth test is not switched off here, unlike in the line
    // and label passes.
    for (int i = lo; i < last; ++i) f->glDrawArrays(GL_TRIANGLE_STRIP, 3 * i, 3);
    f->glBindVertexArray(0);
    if (!blend) f->glDisable(GL_BLEND);
    shaders->release(shaderHubs::AnalysisPlane);
}
