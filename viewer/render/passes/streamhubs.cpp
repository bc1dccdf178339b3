/*
 * Captures clip results on the GPU and copies them back to the CPU. createObjects makes the names,
 * and the init calls then give each buffer its storage and tie it to a feedback object and a
 * vertex array. A pass runs between beginStreamQueries and endStreamQueries, whose written counts
 * say how many records are valid. Record reads go through readBuffer, which checks the size before
 * mapping. Vertex records travel separately, between a model's CPU vector and its storage buffer.
 */
#include "streamhubs.h"

#include <QImage>
#include <QOpenGLFunctions_4_5_Core>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>

#include <algorithm>
#include <cstring>

#include <easylogging++.h>

#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/glcontextfunctions.h"
#include "render/scene/programuniforms.h"
#include "render/scene/renderhubs.h"
#include "render/scene/shaderhubs.h"

// hasObjects looks at clipFeedback alone, so that one name stands for the whole set, and a second
// call returns before it can overwrite and leak the names. Query names are left to
// beginStreamQueries.
void streamHubs::createObjects() {
    if (hasObjects()) return;
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return;
    f->glGenVertexArrays(kStreamCount, streamVaos.data());
    f->glGenBuffers(kStreamCount, streamBuffers.data());
    f->glGenTransformFeedbacks(1, &clipFeedback);
    f->glGenVertexArrays(1, &morphVao);
    f->glGenBuffers(1, &morphBuffer);
    f->glGenTransformFeedbacks(1, &morphFeedback);
}

// Without a context nothing is deleted and the names are kept for a later call. Zeroing
// clipFeedback makes hasObjects false, so createObjects can start afresh.
void streamHubs::releaseObjects() {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return;
    if (clipFeedback) f->glDeleteTransformFeedbacks(1, &clipFeedback);
    if (morphFeedback) f->glDeleteTransformFeedbacks(1, &morphFeedback);
    if (morphVao) f->glDeleteVertexArrays(1, &morphVao);
    if (morphBuffer) f->glDeleteBuffers(1, &morphBuffer);
    morphFeedback = morphVao = morphBuffer = 0;
    boundVertexCount = 0;
    f->glDeleteVertexArrays(kStreamCount, streamVaos.data());
    f->glDeleteBuffers(kStreamCount, streamBuffers.data());
    if (queriesReady) f->glDeleteQueries(2 * kStreamCount, queries.data());
    clipFeedback = 0;
    streamVaos.fill(0);
    streamBuffers.fill(0);
    queries.fill(0);
    queriesReady = false;
    boundModel = nullptr;
    boundFaceCount = 0;
    allocatedFaceCount = allocatedVertexCount = 0;
    captured = false;
}

namespace {
// The storage is allocated without data, so its contents are undefined until a pass writes them.
// For 1000 faces an integer stream takes 1000 × 1 × 16 = 16,000 bytes, the contour stream 1000 × 4
// × 12 = 48,000 and the measure stream 1000 × 2 × 12 = 24,000.
void initStream(uint32_t feedback, uint32_t vao, uint32_t buffer, int index, const MeshOperationCls& model,
                bool integer) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return;
    const int recordBytes = integer ? streamHubs::kIntRecordBytes : streamHubs::kFloatRecordBytes;
    // At least one record, so that an empty model still gets a valid buffer. Face streams
    // hold one record per face; the contour stream two points per face and the measure
    // stream two records per face, as the contour-line and segment modes write for every
    // face they cut (more is reported as lost when the pass ends).
    const std::size_t perFace = index == 2 ? streamHubs::kContourRecordsPerFace
                                           : (index == 3 ? streamHubs::kMeasureRecordsPerFace : 1);
    const GLsizeiptr bytes =
        static_cast<GLsizeiptr>(std::max<std::size_t>(model.faces.size(), 1) * perFace) * recordBytes;
    // glBindBufferBase stores the attachment in the feedback object bound at that moment, so this
    // bind comes first; otherwise the buffer would be attached to the default object.
    f->glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, feedback);
    f->glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, buffer);
    f->glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, bytes, nullptr, GL_DYNAMIC_COPY);
    f->glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, static_cast<GLuint>(index), buffer);
    f->glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
    // The attribute call records the current GL_ARRAY_BUFFER in the bound vertex array, so both
    // are bound before it and the buffer can be unbound afterwards.
    f->glBindVertexArray(vao);
    f->glBindBuffer(GL_ARRAY_BUFFER, buffer);
    if (integer)
        f->glVertexAttribIPointer(0, 4, GL_INT, recordBytes, nullptr);
    else
        f->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, recordBytes, nullptr);
    f->glEnableVertexAttribArray(0);
    f->glBindVertexArray(0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
}
}  // namespace

void streamHubs::initIntStreamBuffer(uint32_t feedback, uint32_t vao, uint32_t buffer, int index,
                                     const MeshOperationCls& model) {
    initStream(feedback, vao, buffer, index, model, true);
}

void streamHubs::initFloatStreamBuffer(uint32_t feedback, uint32_t vao, uint32_t buffer, int index,
                                       const MeshOperationCls& model) {
    initStream(feedback, vao, buffer, index, model, false);
}

// Indexed queries count the streams separately: stream 2 uses queries[2] for generated and
// queries[6] for written primitives. Only one query can be active per target and stream, so
// endStreamQueries must run before the next call.
void streamHubs::beginStreamQueries() {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return;
    if (!queriesReady) {
        f->glGenQueries(2 * kStreamCount, queries.data());
        queriesReady = true;
    }
    for (int i = 0; i < kStreamCount; ++i) {
        f->glBeginQueryIndexed(GL_PRIMITIVES_GENERATED, static_cast<GLuint>(i), queries[i]);
        f->glBeginQueryIndexed(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, static_cast<GLuint>(i),
                               queries[kStreamCount + i]);
    }
}

// The counts are primitives. When a pass captures GL_POINTS, one primitive is one record, so they
// also serve as record counts.
void streamHubs::endStreamQueries() {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f || !queriesReady) return;
    for (int i = 0; i < kStreamCount; ++i) {
        f->glEndQueryIndexed(GL_PRIMITIVES_GENERATED, static_cast<GLuint>(i));
        f->glEndQueryIndexed(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, static_cast<GLuint>(i));
    }
    // Results are read in a second loop because asking for the result of an active query is an
    // error. GL_QUERY_RESULT waits for the GPU, so this loop can stall.
    for (int i = 0; i < kStreamCount; ++i) {
        GLint written = 0;
        GLint generated = 0;
        f->glGetQueryObjectiv(queries[kStreamCount + i], GL_QUERY_RESULT, &written);
        f->glGetQueryObjectiv(queries[i], GL_QUERY_RESULT, &generated);
        writtenCounts[i] = written;
        generatedCounts[i] = generated;
        // With room for 1000 records and 1200 generated, written is 1000 and the warning reports
        // 200; the first 1000 are still in the buffer.
        if (generated > written)
            LOG(WARNING) << "capture stream " << i << " was full: " << generated - written << " of " << generated
                         << " records were not kept";
    }
}

// Room follows the vertex count, not the face count: 5000 vertices take 40,000 bytes, and an empty
// model still gets 8. The binding order matters as in initStream.
void streamHubs::initMorphBuffer(const MeshOperationCls& model) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f || !morphFeedback) return;
    const GLsizeiptr bytes = static_cast<GLsizeiptr>(std::max<std::size_t>(model.verts.size(), 1)) * kMorphRecordBytes;
    f->glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, morphFeedback);
    f->glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, morphBuffer);
    f->glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, bytes, nullptr, GL_DYNAMIC_COPY);
    f->glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, morphBuffer);
    f->glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
    f->glBindVertexArray(morphVao);
    f->glBindBuffer(GL_ARRAY_BUFFER, morphBuffer);
    f->glVertexAttribIPointer(0, 1, GL_INT, kMorphRecordBytes, nullptr);
    f->glVertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, kMorphRecordBytes, reinterpret_cast<const void*>(4));
    f->glEnableVertexAttribArray(0);
    f->glEnableVertexAttribArray(1);
    f->glBindVertexArray(0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Models are compared by address, without reading through boundModel. The face count catches a
// model that gained or lost faces since; a change that keeps the count goes unnoticed.
bool streamHubs::holdsFacesOf(const MeshOperationCls& model) const {
    return captured && boundModel == &model && boundFaceCount == model.faces.size() && hasObjects();
}

// Unlike holdsFacesOf, this does not ask for captured, because it is tested before a pass, when
// the streams may have room but no contents.
bool streamHubs::holdsBuffersFor(const MeshOperationCls& model) const {
    return hasObjects() && boundModel == &model && boundFaceCount == model.faces.size() &&
           boundVertexCount == model.verts.size();
}

namespace {

// Copies `bytes` from the start of `buffer` into `out` through the copy-read binding.
bool readBuffer(QOpenGLFunctions_4_5_Core* f, uint32_t buffer, std::size_t bytes, void* out, const char* what) {
    // Mapping a zero-length range is an error in OpenGL, so an empty request succeeds without
    // touching the buffer.
    if (bytes == 0) return true;
    GLint64 size = 0;
    f->glBindBuffer(GL_COPY_READ_BUFFER, buffer);
    f->glGetBufferParameteri64v(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &size);
    if (static_cast<std::size_t>(size) < bytes) {
        LOG(ERROR) << what << ": the buffer holds " << size << " bytes, " << bytes << " asked";
        f->glBindBuffer(GL_COPY_READ_BUFFER, 0);
        return false;
    }
    // Makes earlier shader writes to the buffer visible to the mapping; without it the copy could
    // hold old data.
    f->glMemoryBarrier(GL_ALL_BARRIER_BITS);
    const void* data = f->glMapBufferRange(GL_COPY_READ_BUFFER, 0, static_cast<GLsizeiptr>(bytes), GL_MAP_READ_BIT);
    bool ok = data != nullptr;
    if (ok)
        std::memcpy(out, data, bytes);
    else
        LOG(ERROR) << what << ": the buffer could not be mapped for reading";
    if (data) f->glUnmapBuffer(GL_COPY_READ_BUFFER);
    f->glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return ok;
}

MeshOperationCls* orCurrent(MeshOperationCls* model) { return model ? model : getRenderHubs()->currentModel(); }

}  // namespace

// The record count comes from the last endStreamQueries: 250 selected faces mean 250 × 16 = 4000
// bytes. A local vector takes the data first, so a failed read leaves out empty.
bool streamHubs::readFeedbackBuffer(std::vector<glm::ivec4>& out) {
    out.clear();
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f || !hasObjects()) return false;
    const int n = std::max(writtenCounts[1], 0);
    std::vector<glm::ivec4> records(static_cast<std::size_t>(n));
    if (!readBuffer(f, streamBuffers[1], records.size() * sizeof(glm::ivec4), records.data(), "readFeedbackBuffer"))
        return false;
    out = std::move(records);
    return true;
}

// out must have room for bytes. The request is checked against the buffer size, not against
// writtenCounts, so bytes past the written records have undefined contents.
bool streamHubs::readStream(int stream, std::size_t bytes, void* out) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f || !hasObjects() || stream < 0 || stream >= kStreamCount) return false;
    return readBuffer(f, streamBuffers[static_cast<std::size_t>(stream)], bytes, out, "readStream");
}

bool streamHubs::readMeasureRecords(int count, std::vector<glm::vec3>& out) {
    out.clear();
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f || !hasObjects() || count < 0) return false;
    std::vector<glm::vec3> records(static_cast<std::size_t>(count));
    if (!readBuffer(f, streamBuffers[3], records.size() * sizeof(glm::vec3), records.data(), "readMeasureRecords"))
        return false;
    out = std::move(records);
    return true;
}

bool streamHubs::readMorphRecords(int count, std::vector<MorphPair>& out) {
    out.clear();
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f || !hasObjects() || count < 0) return false;
    std::vector<MorphPair> records(static_cast<std::size_t>(count));
    if (!readBuffer(f, morphBuffer, records.size() * sizeof(MorphPair), records.data(), "readMorphRecords")) return false;
    out = std::move(records);
    return true;
}

// On success the whole vector is replaced, so pointers and references into model->verts are no
// longer valid.
bool streamHubs::readbackVertices(MeshOperationCls* model) {
    model = orCurrent(model);
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!model || !f || model->vertSsbo == 0) {
        LOG(ERROR) << "readbackVertices: no model with a vertex storage buffer";
        return false;
    }
    const std::size_t bytes = model->verts.size() * sizeof(VertItem);
    GLint64 size = 0;
    f->glBindBuffer(GL_COPY_READ_BUFFER, model->vertSsbo);
    f->glGetBufferParameteri64v(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &size);
    f->glBindBuffer(GL_COPY_READ_BUFFER, 0);
    // The match must be exact, while readBuffer accepts a larger buffer: with 100 CPU records and
    // 120 in the buffer, it would copy the first 100 of a different vertex set.
    if (static_cast<std::size_t>(size) != bytes) {
        LOG(ERROR) << "readbackVertices: the vertex storage buffer holds " << size << " bytes but the model has "
                   << model->verts.size() << " vertices (" << bytes << " bytes); the model is not changed";
        return false;
    }
    std::vector<VertItem> copy(model->verts.size());
    if (!readBuffer(f, model->vertSsbo, bytes, copy.data(), "readbackVertices")) return false;
    model->verts = std::move(copy);
    return true;
}

// Reallocates the storage under the same buffer name, so the record count may change. model->verts
// is not touched; if its size now differs, readbackVertices and writeVertices refuse until the two
// agree.
bool streamHubs::updateVertBuffer(const std::vector<VertItem>& records, MeshOperationCls* model) {
    model = orCurrent(model);
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!model || !f || model->vertSsbo == 0) {
        LOG(ERROR) << "updateVertBuffer: no model with a vertex storage buffer";
        return false;
    }
    f->glBindBuffer(GL_SHADER_STORAGE_BUFFER, model->vertSsbo);
    f->glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(records.size() * sizeof(VertItem)),
                    records.empty() ? nullptr : records.data(), GL_DYNAMIC_COPY);
    f->glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    return true;
}

bool streamHubs::writeVertices(MeshOperationCls& model) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f || model.vertSsbo == 0) {
        LOG(ERROR) << "writeVertices: the model has no vertex storage buffer";
        return false;
    }
    const std::size_t bytes = model.verts.size() * sizeof(VertItem);
    GLint64 size = 0;
    f->glBindBuffer(GL_SHADER_STORAGE_BUFFER, model.vertSsbo);
    f->glGetBufferParameteri64v(GL_SHADER_STORAGE_BUFFER, GL_BUFFER_SIZE, &size);
    if (static_cast<std::size_t>(size) != bytes) {
        f->glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
        LOG(ERROR) << "writeVertices: the vertex storage buffer holds " << size << " bytes, the model " << bytes;
        return false;
    }
    if (bytes == 0) {
        f->glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
        return true;
    }
    f->glMemoryBarrier(GL_ALL_BARRIER_BITS);
    void* data = f->glMapBufferRange(GL_SHADER_STORAGE_BUFFER, 0, static_cast<GLsizeiptr>(bytes), GL_MAP_WRITE_BIT);
    bool unmapped = false;
    if (data) {
        std::memcpy(data, model.verts.data(), bytes);
        // glUnmapBuffer returns GL_FALSE when the contents were lost while mapped, so the copy
        // then counts as not made and the whole range is uploaded below.
        unmapped = f->glUnmapBuffer(GL_SHADER_STORAGE_BUFFER) == GL_TRUE;
    }
    if (!data || !unmapped) {
        LOG(WARNING) << "writeVertices: the write mapping failed; the vertices are uploaded instead";
        f->glBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, static_cast<GLsizeiptr>(bytes), model.verts.data());
    }
    f->glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    return true;
}

// Sends each face as one point through the clip program and captures the output instead of drawing
// it. The model, mask and buffer checks come before the queries begin, so those refusals keep the
// earlier counts.
bool streamHubs::runTexturePassByFeedback(const QImage& mask, MeshOperationCls* model) {
    model = orCurrent(model);
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return false;
    if (!model || model->faceVao == 0 || model->vertSsbo == 0) {
        LOG(ERROR) << "mask clip pass: no model with GPU buffers";
        return false;
    }
    if (mask.isNull()) {
        LOG(ERROR) << "mask clip pass: the mask image is empty; nothing is selected";
        return false;
    }
    if (!holdsBuffersFor(*model)) {
        LOG(ERROR) << "mask clip pass: the capture streams are not sized for this model (bind it first)";
        return false;
    }
    shaderHubs* shaders = getShaderHubs();
    QOpenGLShaderProgram* program = shaders->program(shaderHubs::ClipTriangle);
    if (!program) return false;
    beginStreamQueries();
    if (!shaders->bind(shaderHubs::ClipTriangle)) {
        // The queries are already running, so this exit has to end them, or the next
        // beginStreamQueries would try to begin active ones.
        endStreamQueries();
        return false;
    }
    ProgramUniforms u(*program, *f);
    u.set("camera", getCamera()->getMatrix());
    u.set("model", model->modelMatrix);
    u.set("isAreaFlag", 0);  // areas; a flag left by an earlier pass does not apply
    u.set("selectTrimmed", 0);  // trimmed faces stay out of the selection
    // Subroutine choices are lost whenever a program is made current, so this has to follow the
    // bind and be repeated in every pass.
    shaderHubs::selectSubroutines(*program, GL_GEOMETRY_SHADER, {{"clipfc", "clipfc_free"}});
    // Row 0 of the image is framebuffer row 0, which the view item (unmirrored) shows at
    // its top: a mask painted over a picture of the view lines up with it.
    QOpenGLTexture texture(mask.convertToFormat(QImage::Format_RGBA8888), QOpenGLTexture::DontGenerateMipMaps);
    // The texture has no mipmaps, and a mipmapped minification filter would make it incomplete, so
    // a plain one is set.
    texture.setMinificationFilter(QOpenGLTexture::Nearest);
    texture.setMagnificationFilter(QOpenGLTexture::Linear);
    texture.setWrapMode(QOpenGLTexture::Repeat);
    texture.bind(0);
    f->glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, model->vertSsbo);
    u.set("world_csys", getCamera()->getWorldCsys());
    u.set("model_csys", model->model_csys);
    // Stops the pipeline after the capture, so the pass leaves the framebuffer alone. This is
    // context state: if it stayed on, later drawing would show nothing.
    f->glEnable(GL_RASTERIZER_DISCARD);
    f->glBindVertexArray(model->faceVao);
    f->glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, clipFeedback);
    // The mode has to match the points put out by the geometry stage. The capture must end before
    // another feedback object, even the default one, is bound.
    f->glBeginTransformFeedback(GL_POINTS);
    f->glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(model->faces.size()));
    f->glEndTransformFeedback();
    f->glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
    f->glBindVertexArray(0);
    texture.release(0);
    texture.destroy();
    f->glDisable(GL_RASTERIZER_DISCARD);
    shaders->release(shaderHubs::ClipTriangle);
    endStreamQueries();
    captured = true;
    return true;
}

bool streamHubs::runTexturePassByFeedbackFromFile(const QString& path, MeshOperationCls* model) {
    const QImage mask(path);
    if (mask.isNull()) {
        LOG(ERROR) << "mask clip pass: cannot read the mask image " << path.toStdString() << "; nothing is selected";
        return false;
    }
    return runTexturePassByFeedback(mask, model);
}

// Built on the first call, without GL work. The instance is never destroyed, so its GL objects are
// freed only by releaseObjects, while the context still exists.
streamHubs* getStreamHubs() {
    static streamHubs* instance = new streamHubs();  // lives until the process ends
    return instance;
}
