// The mark renderer: measurement overlays, label textures and screen labels, and the small
// drawing helpers that other features share.
#include <QFont>
#include <QImage>
#include <QOpenGLFunctions_4_5_Core>
#include <QOpenGLShaderProgram>
#include <QPainter>
#include <QTextOption>

#include <easylogging++.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <cstdlib>

#include "core/geometry/geometryhelpers.h"
#include "core/mesh/meshgeometryhelpers.h"
#include "core/image/imgprocesscls.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "markrender.h"
#include "render/scene/programuniforms.h"
#include "render/scene/renderhubs.h"
#include "render/scene/shaderhubs.h"

namespace {
// Turns measured points, values and texts into GL line buffers, label textures and strings of
// screen positions. Points are gathered in the measurement lists first; an upload method then
// copies them into the shared line buffers and installs an overlay closure that draws them on
// later frames, so appending alone changes nothing in the buffers. Label anchors wait in
// analysisLabels and are projected with the camera into messages for the label callbacks. Most
// list access runs under one recursive mutex, because locking methods call one another. The
// drawing helpers bind a program, draw, and then unbind what they used.
GLsizeiptr bytesOf(std::size_t count, std::size_t size) { return static_cast<GLsizeiptr>(count * size); }
// Binds `vao` and fills `vbo` with `points` as attribute 0 (three floats a point); the
// vertex array and the buffer stay bound.
void fillPointArray(QOpenGLFunctions_4_5_Core* f, uint32_t vao, uint32_t vbo, const std::vector<glm::vec3>& points,
                    GLenum usage) {
    f->glBindVertexArray(vao);
    f->glBindBuffer(GL_ARRAY_BUFFER, vbo);
    // A new store is allocated on each call, so the list may grow or shrink between uploads. An
    // empty list gives a store of zero bytes, with null instead of a pointer into an empty vector.
    f->glBufferData(GL_ARRAY_BUFFER, bytesOf(points.size(), 12), points.empty() ? nullptr : points.data(), usage);
    // The attribute records the buffer bound at this moment, so `vbo` has to be bound before this
    // call. The stride of 12 bytes is three packed floats.
    f->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    f->glEnableVertexAttribArray(0);
}
constexpr double kPi = 3.141592653589793;
}  // namespace

// Paints the text centred and word-wrapped on a fully transparent image, so only the glyphs cover
// what lies behind the label. A size for which no image can be made gives a null image, which the
// caller has to expect.
QImage renderLabelTextImage(int width, int height, const QString& text, const QString& family, int pixelSize,
                            const QColor& colour) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    // A new QImage holds uninitialised pixels, so it must be filled before anything is painted.
    // Alpha 0 keeps the background transparent.
    image.fill(QColor(255, 255, 255, 0));
    QPainter painter(&image);
    QFont font(family);
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(colour);
    QTextOption option(Qt::AlignCenter);
    option.setWrapMode(QTextOption::WordWrap);
    painter.drawText(QRectF(0, 0, width, height), text, option);
    painter.end();
    return image;
}

// Fixed notation with two decimals, so 7.5 becomes "7.50" and large values do not turn into
// exponents.
QString markRender::numberText(double value) { return QString::number(value, 'f', 2); }

// ------------------------------------------------------------------ measure points

void markRender::appendLinePoints(const std::vector<glm::vec3>& P, bool clear) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (clear) {
        // In line distance mode a clear request keeps the earlier points, and the new ones are
        // added behind them.
        if (!lineDistanceMode) measurePoints.clear();
    } else if (P.size() == 3) {
        // Three new points replace the last two held. With five points held, two are dropped and
        // three added, giving six, which uploadDistanceLines draws as two whole triples. The size
        // test keeps the unsigned subtraction from wrapping when fewer than two are held.
        measurePoints.resize(measurePoints.size() > 2 ? measurePoints.size() - 2 : 0);
    }
    measurePoints.insert(measurePoints.end(), P.begin(), P.end());
}

// Moves the points over: the caller's list comes back empty and can be filled again. In angle
// drawing uploadDistanceLines cuts the collected list into arcs of 101 points, so each arc has to
// arrive complete.
void markRender::appendDistancePoints(std::vector<glm::vec3>& P) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    measureArcPoints.insert(measureArcPoints.end(), P.begin(), P.end());
    P.clear();
}

// Replaces the labels of slot 0 by one label whose place depends on `kind`. p1 and p2 are changed
// in the caller, and for kind 1 p3 is too, so callers that need the originals must pass copies.
// `n` has to be of unit length for the projections to hold.
void markRender::calDistanceLabel(glm::vec3& p1, glm::vec3& p2, const glm::vec3& n, glm::vec3& p3, double value,
                                  int kind) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    analysisLabels[0].clear();
    // The mean depth of both points along n. With n = (0, 0, 1) and depths 2 and 6, m is 4, and
    // the two projections below move both points to depth 4, so the label is placed in one plane
    // facing n.
    const float m = (glm::dot(n, p1) + glm::dot(n, p2)) / 2.0f;
    const glm::vec3 q = p1 + p3;
    p1 = p1 - (glm::dot(n, p1) - m) * n;
    p2 = p2 - (glm::dot(n, p2) - m) * n;
    const glm::vec3 L = q - (glm::dot(n, q) - m) * n;
    AnalysisLabel label;
    label.text = numberText(value);
    if (kind == 0) {
        label.position = (p1 + p2) / 2.0f;
    } else if (kind == 1) {
        // p3 is reduced to its direction within the plane. Removing the part along n shortens it,
        // hence the second normalisation below. It must be neither zero nor parallel to n, or
        // there is no direction left to divide by.
        p3 = p3 / glm::length(p3);
        p3 = p3 - glm::dot(n, p3) * n;
        const glm::vec3 u = p3 / glm::length(p3);
        const glm::vec3 v = (L - p2) / glm::length(L - p2);
        // The mean of two unit vectors points along the bisector of their angle. It is shorter
        // than one, so it is normalised again before it serves as a step direction.
        glm::vec3 h = (v + u) / 2.0f;
        h = h / glm::length(h);
        // The angle between the bisector and the lateral axis; the factor 180 here and the
        // division by kPi below give degrees. A cosine of 0.5 gives 60, which selects a step of 9
        // and an offset of -7 in z.
        const float a = std::acos(glm::dot(h, frameLateral) / glm::length(frameLateral)) * 180.0f;
        const double alpha = static_cast<double>(a) / kPi;
        // These starting values hold for angles above 135 degrees; the branches below override
        // them for smaller ones.
        float s = 15.0f;
        glm::vec3 offset(0.0f, -3.0f, 0.0f);
        if (alpha <= 45.0) {
            // Only the step changes here; the starting offset of -3 in y still applies.
            s = 2.0f;
        } else if (alpha <= 90.0) {
            s = 9.0f;
            offset = glm::vec3(0.0f, 0.0f, -7.0f);
        } else if (alpha <= 135.0) {
            s = 6.0f;
            offset = glm::vec3(0.0f, 0.0f, -7.0f);
        }
        label.position = L + s * h + offset;
    } else if (kind == 3) {
        // The seeds lie far outside the coordinates, so the first point replaces them. At least
        // one committed point is needed for a meaningful place; uploadLineAreaLines calls this
        // only with two or more.
        float maxY = -1e12f, minZ = 1e12f, maxZ = -1e12f;
        for (const glm::vec3& c : committedLinePoints) {
            maxY = std::max(maxY, c.y);
            minZ = std::min(minZ, c.z);
            maxZ = std::max(maxZ, c.z);
        }
        // Centred between the two points in x, level with the highest point of the whole committed
        // line in y, and in the middle of its depth range in z.
        label.position = glm::vec3((p1.x + p2.x) / 2.0f, maxY, (minZ + maxZ) / 2.0f);
    } else {
        // Any other kind leaves the list empty, since it was cleared on entry, but p1 and p2 have
        // already been flattened.
        return;
    }
    analysisLabels[0].push_back(label);
}

// Fills the shared line buffers with the points and the index list 0, 1, 2 and so on. The same
// data can then be drawn by vertex range or as indexed strips. Each call replaces the previous
// lines.
void markRender::uploadLines(const std::vector<glm::vec3>& V) {
    QOpenGLFunctions_4_5_Core* f = gl();
    if (!f) return;
    std::vector<uint32_t> indices(V.size());
    for (size_t i = 0; i < V.size(); ++i) indices[i] = static_cast<uint32_t>(i);
    fillPointArray(f, measureLineVao, measureLineVbo, V, GL_DYNAMIC_COPY);
    // The element buffer binding is stored in the vertex array, which fillPointArray left bound.
    // Unbinding the vertex array first would lose that link, and the indexed draws would find no
    // indices.
    f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, measureLineEbo);
    f->glBufferData(GL_ELEMENT_ARRAY_BUFFER, bytesOf(indices.size(), 4), indices.empty() ? nullptr : indices.data(),
                    GL_DYNAMIC_COPY);
    f->glBindVertexArray(0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Uploads the current points and installs the overlay that draws them, as separate segments when
// isDistance is set, otherwise as three-point angle lines with their arcs. Without a given model
// the current one is used; without either nothing changes.
void markRender::uploadDistanceLines(MeshOperationCls* model, bool isDistance) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!model) model = current();
    if (!model) return;
    if (isDistance) measureArcPoints.clear();
    std::vector<glm::vec3> V = measurePoints;
    // The arcs follow the measure points in the buffer, so the overlay finds the first arc at
    // index measurePoints.size().
    V.insert(V.end(), measureArcPoints.begin(), measureArcPoints.end());
    uploadLines(V);
    placeLabelsOnScreen(current(), 0, static_cast<int>(analysisLabels[0].size()));
    // Shared by all runs of the closure, so what live() notes in it lasts from one frame to the
    // next.
    auto reported = std::make_shared<bool>(false);
    currentOverlay = [this, model, isDistance, reported] {
        // The closure outlives this call and holds a plain pointer, so the model is looked up
        // again on each frame. A null result skips both the lines and the label update.
        MeshOperationCls* m = live(model, reported.get());
        QOpenGLFunctions_4_5_Core* f = gl();
        if (!m || !f || !beginMeasureLinePass(*f, *m)) return;
        // With an element buffer bound, the last argument is a byte offset and not an address:
        // index 6 lies at byte 24, as each index takes four bytes.
        auto strip = [f](int count, size_t first) {
            if (count > 0)
                f->glDrawElements(GL_LINE_STRIP, count, GL_UNSIGNED_INT,
                                  reinterpret_cast<const void*>(static_cast<uintptr_t>(4 * first)));
        };
        const size_t a = measurePoints.size();
        if (isDistance) {
            // Each pair of points is one segment. Five points give the segments 0-1 and 2-3, and
            // the fifth waits for its partner.
            for (size_t i = 0; i < a / 2; ++i) f->glDrawArrays(GL_LINE_STRIP, static_cast<GLint>(2 * i), 2);
        } else {
            // Each whole triple is one bent line, so that separate angles are not joined.
            for (size_t i = 0; i < a / 3; ++i) strip(3, 3 * i);
            // The points left over form the angle still being set: with eight points, two triples
            // are drawn and then a strip of two from index 6.
            strip(static_cast<int>(a % 3), 3 * (a / 3));
            // With six measure points the arcs start at indices 6, 107 and so on. An incomplete
            // arc at the end is not drawn.
            for (size_t i = 0; i < measureArcPoints.size() / 101; ++i) strip(101, a + 101 * i);
        }
        endMeasureLinePass(*f);
        // Repeated on each drawn frame, so the labels placed above follow the camera and the
        // model.
        moveLabelsOnScreen(current(), 0, static_cast<int>(analysisLabels[0].size()));
    };
    requestRedraw();
}

// Adds the current measure points to the committed line, or empties that line for option -1. The
// measure points themselves stay, so committing twice without clearing them adds them twice.
void markRender::commitLinePoints(int option) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (option == -1)
        committedLinePoints.clear();
    else
        committedLinePoints.insert(committedLinePoints.end(), measurePoints.begin(), measurePoints.end());
}

// Uploads all surface lines together and labels the last segment of the committed line with the
// surface length. The last entry of surfaceLines is the line in progress; earlier entries are
// finished.
void markRender::uploadLineAreaLines(MeshOperationCls* model) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!model) model = current();
    if (!model) return;
    if (surfaceLines.empty()) surfaceLines.emplace_back();
    // The entry is replaced and not extended, so repeated uploads while the line grows do not
    // duplicate its points.
    surfaceLines.back() = committedLinePoints;
    std::vector<glm::vec3> V;
    std::vector<int> counts;
    for (const auto& line : surfaceLines) {
        V.insert(V.end(), line.begin(), line.end());
        counts.push_back(static_cast<int>(line.size()));
    }
    uploadLines(V);
    // A line of fewer than two points has no length to show.
    if (committedLinePoints.size() >= 2) {
        // Copies, because calDistanceLabel moves the points it is given and the committed line
        // must keep its shape.
        glm::vec3 p1 = committedLinePoints.back(), p2 = committedLinePoints[committedLinePoints.size() - 2];
        glm::vec3 p3 = frameLateral;
        calDistanceLabel(p1, p2, frameDepth, p3, surfaceLineLength, 3);
    } else {
        analysisLabels[0].clear();
    }
    // The label of an unfinished line is shown once (by the screen labels built by the
    // first frame) and then dropped from the list, once, not on every frame.
    auto dropPending = std::make_shared<bool>(!surfaceLineFinished);
    auto reported = std::make_shared<bool>(false);
    // The counts are captured by value, so they keep matching the uploaded buffer even after a new
    // entry is added to surfaceLines below.
    currentOverlay = [this, model, counts, dropPending, reported] {
        // This has to come before the pending label is dropped further down, or the label of an
        // unfinished line would never reach the screen.
        placeLabelsOnScreen(current(), 0, static_cast<int>(analysisLabels[0].size()));
        MeshOperationCls* m = live(model, reported.get());
        QOpenGLFunctions_4_5_Core* f = gl();
        if (m && f && beginMeasureLinePass(*f, *m)) {
            int first = 0;
            for (int c : counts) {
                // GL_LINES takes the points in pairs. For counts 4, 1 and 6 the draws start at 0
                // and 5: the single point is skipped, but `first` still advances past it.
                if (c > 1) f->glDrawArrays(GL_LINES, first, c);
                first += c;
            }
            endMeasureLinePass(*f);
        }
        if (*dropPending) {
            *dropPending = false;
            if (!analysisLabels[0].empty()) analysisLabels[0].pop_back();
        }
    };
    // Opens an empty entry so that the next upload does not overwrite the finished line.
    if (surfaceLineFinished) surfaceLines.emplace_back();
    requestRedraw();
}

// Tints the given faces of a model at once, without installing an overlay. The list must come from
// new, and it is freed on every path, early returns included, so the caller must not use it
// afterwards.
void markRender::drawSelectionTriangles(std::vector<uint32_t>* faces, MeshOperationCls* model, const glm::vec4& colour) {
    std::unique_ptr<std::vector<uint32_t>> owned(faces);  // taken over and freed
    QOpenGLFunctions_4_5_Core* f = gl();
    shaderHubs* shaders = &shaders_;
    if (!model) model = current();
    if (!owned || !model || !f) return;
    // All vertices are uploaded, not just those of the selection, so the corner numbers of the
    // faces serve as indices unchanged.
    std::vector<glm::vec3> V(model->verts.size());
    for (size_t i = 0; i < V.size(); ++i) V[i] = model->verts[i].vert;
    std::vector<uint32_t> I;
    I.reserve(owned->size() * 3);
    size_t skipped = 0;
    for (uint32_t face : *owned) {
        if (face >= model->faces.size()) {
            ++skipped;
            continue;
        }
        const FaceItem& fi = model->faces[face];
        uint32_t c[3];
        bool ok = true;
        for (int k = 0; k < 3; ++k) {
            // Corner numbers can carry a sign; only their magnitude is used as the vertex index.
            c[k] = static_cast<uint32_t>(std::abs(fi[k]));
            ok = ok && c[k] < V.size();
        }
        if (!ok) {
            ++skipped;
            continue;
        }
        // Corners are added only after all three have passed, so a bad one drops its whole face
        // and the index list stays a multiple of three.
        I.insert(I.end(), {c[0], c[1], c[2]});
    }
    if (skipped) LOG(ERROR) << "drawSelectionTriangles: " << skipped << " face ids are not faces of the model; skipped";
    if (I.empty() || !shaders->bind(shaderHubs::Facet)) return;
    // Leaves the vertex array bound, which the element buffer binding and the draw below rely on.
    fillPointArray(f, selectionVao, selectionVbo, V, GL_STATIC_DRAW);
    ProgramUniforms u(*shaders->program(shaderHubs::Facet), *f);
    u.set("camera", camera_.getMatrix());
    u.set("model", model->modelMatrix);
    u.set("tri_color", colour);
    // Without the depth test the tint also shows where the selected faces lie behind other parts
    // of the surface.
    f->glDisable(GL_DEPTH_TEST);
    // A tint over the surface: the colour's alpha says how much of it shows (the region
    // previews pass 0.1), never an opaque patch over the face.
    const GLboolean blend = f->glIsEnabled(GL_BLEND);
    f->glEnable(GL_BLEND);
    f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The index buffer is made at the first selection and reused for later ones.
    if (!selectionEbo) f->glGenBuffers(1, &selectionEbo);
    f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, selectionEbo);
    f->glBufferData(GL_ELEMENT_ARRAY_BUFFER, bytesOf(I.size(), 4), I.data(), GL_STATIC_DRAW);
    f->glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(I.size()), GL_UNSIGNED_INT, nullptr);
    if (!blend) f->glDisable(GL_BLEND);
    f->glEnable(GL_DEPTH_TEST);
    f->glBindVertexArray(0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    shaders->release(shaderHubs::Facet);
}

// ------------------------------------------------------------------ label textures

void markRender::fillLabelTexture(uint32_t texture, const QString& text) {
    // Needs a current GL context; without the GL functions the texture is left as it was.
    QOpenGLFunctions_4_5_Core* f = gl();
    if (!f) return;
    const QImage image = renderLabelTextImage(100, 100, text, labelFontFamily, labelFontPixelSize, labelPenColor);
    cv::Mat mat = ImgProcessCls::QImage2cvMat(image);
    f->glBindTexture(GL_TEXTURE_2D, texture);
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // Only level 0 is uploaded. The default minification filter expects mipmaps, and without them
    // the texture would be incomplete and could not be sampled properly.
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (mat.data) {
        // The matrix lies over the image's pixels: flip into a copy.
        cv::Mat flipped;
        // Qt stores the top row first, while GL takes the first row as the bottom one, so the rows
        // are reversed to keep the text upright.
        cv::flip(mat, flipped, 0);
        f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, flipped.cols, flipped.rows, 0, GL_BGRA, GL_UNSIGNED_BYTE, flipped.data);
    } else {
        LOG(INFO) << "Failed to load texture! (" << __FILE__ << ":" << __LINE__ << ")";
    }
    f->glBindTexture(GL_TEXTURE_2D, 0);
}

// Returns a new texture name that the caller must store and later release, or 0 when the GL
// functions are not available.
uint32_t markRender::makeLabelTexture(const QString& text) {
    QOpenGLFunctions_4_5_Core* f = gl();
    if (!f) return 0;
    uint32_t t = 0;
    f->glGenTextures(1, &t);
    fillLabelTexture(t, text);
    return t;
}

namespace {
// The indexed destination entry, or null (logged) when the list is not sized for it.
uint32_t* indexedEntry(std::vector<uint32_t>& list, int index, const char* what) {
    if (index < 0 || static_cast<size_t>(index) >= list.size()) {
        LOG(ERROR) << what << ": label texture " << index << " is outside the " << list.size()
                   << " sized entries; not made";
        return nullptr;
    }
    // The pointer stays valid only until the list is resized, so it has to be used straight away.
    return &list[static_cast<size_t>(index)];
}
}  // namespace

// Puts a new texture into an existing entry; the list is never enlarged here, so it must be sized
// beforehand, as the facial analysis does when it stores its quads. An index outside it returns
// false and makes no texture.
bool markRender::replaceLabelTexture(std::vector<uint32_t>& list, int index, double value, const char* what) {
    uint32_t* entry = indexedEntry(list, index, what);
    if (!entry) return false;
    // The old texture is queued and not deleted here. An entry of 0 means none was made yet.
    if (*entry) retiredTextures_.push_back(*entry);
    *entry = makeLabelTexture(numberText(value));
    return true;
}

// The three indexed variants differ only in the label set they write to: line, angle or court. The
// slot of the model selects the list, and the entry number has to match that of the label quad.
bool markRender::createTexture(double value, int index, MeshOperationCls* model) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return replaceLabelTexture(lineLabels[static_cast<size_t>(modelSlot(model))].textures, index, value, "createTexture");
}

bool markRender::createTexture2(double value, int index, MeshOperationCls* model) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return replaceLabelTexture(angleLabels[static_cast<size_t>(modelSlot(model))].textures, index, value, "createTexture2");
}

bool markRender::createTexture4(double value, int index, MeshOperationCls* model) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return replaceLabelTexture(courtLabels[static_cast<size_t>(modelSlot(model))].textures, index, value, "createTexture4");
}

bool markRender::createTexture3(double value, MeshOperationCls* model) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Appended, not indexed, so textures must be added in the same order as their quads.
    elineQuadTextures[static_cast<size_t>(modelSlot(model))].push_back(makeLabelTexture(numberText(value)));
    return true;
}

bool markRender::createTexture(double value, MeshOperationCls* model, bool flag) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const size_t s = static_cast<size_t>(modelSlot(model));
    // Texture and flag are added together, under one lock, so both lists grow by one for each
    // numeric label.
    freeQuadTextures[s].push_back(makeLabelTexture(numberText(value)));
    freeLabelFlags[s].push_back(flag);
    return true;
}

// Takes the text as it is. Only the texture list grows here; freeLabelFlags gets no entry.
bool markRender::createTexture(const QString& text, MeshOperationCls* model) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    freeQuadTextures[static_cast<size_t>(modelSlot(model))].push_back(makeLabelTexture(text));
    return true;
}

// ------------------------------------------------------------------ screen labels

glm::vec2 markRender::screenPosition(const glm::vec3& p, const glm::mat4& matrix, const Camera& camera) {
    // Goes from clip space to the range -1 to 1 and then to pixels, counted from the bottom in y.
    // At a width of 800, x/w = 0.5 gives 600. Dividing by the absolute w keeps points behind the
    // camera from being mirrored to the opposite side.
    const glm::vec4 c = camera.projView * matrix * glm::vec4(p, 1.0f);
    const float w = std::abs(c.w);
    return glm::vec2((c.x / w + 1.0f) * 0.5f * camera.width, (c.y / w + 1.0f) * 0.5f * camera.height);
}

// Sends the new positions of the labels as "x;y;" pairs without their texts, so the order and
// range must match the labels placed before. The labels of the current model always come first;
// `model` only decides whether those of the second model follow.
void markRender::moveLabelsOnScreen(MeshOperationCls* model, int first, int last) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const Camera& camera = camera_;
    QString message;
    auto append = [&message](float x, float y) {
        message += QString::number(x, 'g', 6) + ";" + QString::number(y, 'g', 6) + ";";
    };
    MeshOperationCls* cur = current();
    const auto& labels0 = analysisLabels[0];
    if (cur)
        for (int i = std::max(0, first); i < last && static_cast<size_t>(i) < labels0.size(); ++i) {
            const glm::vec2 s = screenPosition(labels0[static_cast<size_t>(i)].position, drawingMatrix(*cur), camera);
            append(s.x, s.y);
        }
    MeshOperationCls* other = second();
    if (model && model == other) {
        const auto& labels1 = analysisLabels[1];
        for (int i = std::max(0, first); i < last && static_cast<size_t>(i) < labels1.size(); ++i) {
            const glm::vec4 c = camera.projView * drawingMatrix(*other) * glm::vec4(labels1[static_cast<size_t>(i)].position, 1.0f);
            const float w = std::abs(c.w);
            // The added 1.0 shifts the label by one full view width, into the area to the right.
            // At a width of 800 a centred point lands at 1200 instead of 400.
            append(((c.x / w + 1.0f) * 0.5f + 1.0f) * camera.width, (c.y / w + 1.0f) * 0.5f * camera.height);
        }
    }
    // Sent even when no label was in range; the callback may be unset, hence the test.
    if (markLabelSignals().multiLableMove) markLabelSignals().multiLableMove(message);
}

// Sends "x;y;text;" for each label of slot 0, from which the receiver builds the labels. Indices
// beyond the list are ignored, and without a model an empty message goes out.
void markRender::placeLabelsOnScreen(MeshOperationCls* model, int first, int last) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!model) model = current();
    const Camera& camera = camera_;
    QString message;
    const auto& labels = analysisLabels[0];
    if (model)
        for (int i = std::max(0, first); i < last && static_cast<size_t>(i) < labels.size(); ++i) {
            const glm::vec2 s = screenPosition(labels[static_cast<size_t>(i)].position, model->modelMatrix, camera);
            message += QString::number(s.x, 'g', 6) + ";" + QString::number(s.y, 'g', 6) + ";" +
                       labels[static_cast<size_t>(i)].text + ";";
        }
    if (markLabelSignals().multiLableConstruction) markLabelSignals().multiLableConstruction(message);
}

// ------------------------------------------------------------------ drawing helpers

bool markRender::beginMeasureLinePass(QOpenGLFunctions_4_5_Core& f, const MeshOperationCls& model) {
    // On false nothing has been bound or changed, so endMeasureLinePass must be called only after
    // true.
    if (!shaders_.bind(shaderHubs::LineObject)) return false;
    ProgramUniforms u(*shaders_.program(shaderHubs::LineObject), f);
    u.set("camera", camera_.getMatrix());
    u.set("model", drawingMatrix(model));
    u.set("line_color", glm::vec4(1.0f));
    f.glBindVertexArray(measureLineVao);
    // Measure lines stay visible through the surface; endMeasureLinePass turns the test on again.
    f.glDisable(GL_DEPTH_TEST);
    return true;
}

void markRender::endMeasureLinePass(QOpenGLFunctions_4_5_Core& f) {
    f.glBindVertexArray(0);
    shaders_.release(shaderHubs::LineObject);
    f.glEnable(GL_DEPTH_TEST);
}

void markRender::pointDraw(const std::vector<glm::vec3>& points, const glm::mat4& matrix, const glm::vec4& colour) {
    QOpenGLFunctions_4_5_Core* f = gl();
    shaderHubs* shaders = &shaders_;
    if (!f || points.empty() || !shaders->bind(shaderHubs::MarkPoint)) return;
    // The points are uploaded on each call, so the caller keeps no buffer, and the vertex array
    // stays bound for the draw below.
    fillPointArray(f, pointOverlayVao, pointOverlayVbo, points, GL_DYNAMIC_COPY);
    ProgramUniforms u(*shaders->program(shaderHubs::MarkPoint), *f);
    u.set("camera", camera_.getMatrix());
    u.set("model", matrix);
    u.set("color", colour);
    // Lets the vertex shader set the point size; switched off again after the draw.
    f->glEnable(GL_PROGRAM_POINT_SIZE);
    f->glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(points.size()));
    f->glBindVertexArray(0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    f->glDisable(GL_PROGRAM_POINT_SIZE);
    shaders->release(shaderHubs::MarkPoint);
}

void markRender::postDrawPoints(const std::vector<glm::vec3>& points, MeshOperationCls* model, const glm::vec4& colour) {
    auto reported = std::make_shared<bool>(false);
    // The points are copied into the closure, so the caller's list may go away. The matrix is read
    // at draw time, so the points follow the model as it moves.
    setOverlay([this, points, model, colour, reported] {
        if (MeshOperationCls* m = live(model, reported.get())) pointDraw(points, m->modelMatrix, colour);
    });
}

void markRender::drawPoints(const std::vector<glm::vec3>& points, MeshOperationCls* model, const glm::vec4& colour) {
    if (points.empty() || !model) return;
    pointDraw(points, drawingMatrix(*model), colour);
}

void markRender::drawPointList(const std::vector<glm::vec3>& points, const glm::mat4& matrix, const glm::vec4& colour) {
    if (points.empty()) return;
    pointDraw(points, matrix, colour);
}

void markRender::drawSimplePlane(MeshOperationCls* model, const glm::vec4& colour) {
    QOpenGLFunctions_4_5_Core* f = gl();
    shaderHubs* shaders = &shaders_;
    if (!f || !model || !model->planeVao || !shaders->bind(shaderHubs::SimplePlane)) return;
    ProgramUniforms u(*shaders->program(shaderHubs::SimplePlane), *f);
    u.set("camera", camera_.getMatrix());
    u.set("model", model->modelMatrix);
    u.set("line_color", colour);
    f->glBindVertexArray(model->planeVao);
    // Two triangles make the rectangle. The count is fixed, so uploadVec3Buffer has to have stored
    // six points.
    f->glDrawArrays(GL_TRIANGLES, 0, 6);
    f->glBindVertexArray(0);
    shaders->release(shaderHubs::SimplePlane);
}

void markRender::uploadVec4Buffer(MeshOperationCls* model) {
    QOpenGLFunctions_4_5_Core* f = gl();
    if (!f || !model || !model->analysisVao) return;
    // The measures are taken from the slot of the model, and each entry must be four packed
    // floats, 16 bytes, to match the attribute below.
    const auto& list = analysisMeasures[static_cast<size_t>(modelSlot(model))];
    f->glBindVertexArray(model->analysisVao);
    f->glBindBuffer(GL_ARRAY_BUFFER, model->analysisVbo);
    f->glBufferData(GL_ARRAY_BUFFER, bytesOf(list.size(), 16), list.empty() ? nullptr : list.data(), GL_DYNAMIC_COPY);
    f->glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 16, nullptr);
    f->glEnableVertexAttribArray(0);
    f->glBindVertexArray(0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void markRender::uploadVec3Buffer(const glm::vec3& planePoint, const glm::vec3& planeNormal, MeshOperationCls* model) {
    QOpenGLFunctions_4_5_Core* f = gl();
    MeshOperationCls* cur = current();
    if (!f || !model || !cur) return;
    // The model's plane rectangle buffers are made at the first upload (render thread);
    // releaseModelBuffers deletes them with the model's other GL objects.
    if (!model->planeVao) f->glGenVertexArrays(1, &model->planeVao);
    if (!model->planeVbo) f->glGenBuffers(1, &model->planeVbo);
    if (!model->planeVao || !model->planeVbo) return;
    PlaneRecord plane;
    plane.origin = planePoint;
    plane.normal = planeNormal;
    std::vector<glm::vec3> rect;
    // The rectangle is sized by the box and landmarks of the current model, though it is stored in
    // the buffers of `model`, so planes of different models share one extent.
    calPlaneRectAroundLandmarks(plane, cur->bboxCorners, *cur, rect);
    fillPointArray(f, model->planeVao, model->planeVbo, rect, GL_DYNAMIC_COPY);
    f->glBindVertexArray(0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
}
