/*
 * Manages the GL side of the clip capture: object lifetime, buffer sizing, counting queries and
 * the test of whose faces the streams hold. createObjects has to run before a stream is sized,
 * since initStream works on the names it is handed. beginStreamQueries and endStreamQueries
 * bracket a pass and leave its counts in writtenCounts. boundModel, boundFaceCount and captured
 * are only cleared and compared here, so holdsFacesOf depends on the code that binds and clips a
 * model to set them.
 */
#include "render/streamhubs.h"

#include <QOpenGLFunctions_4_5_Core>

#include <algorithm>

#include <easylogging++.h>

#include "meshes/meshoperationcls.h"
#include "render/glcontextfunctions.h"

void streamHubs::createObjects() {
    // A second run would overwrite the names and leak the first set of objects.
    if (hasObjects()) return;
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return;
    f->glGenVertexArrays(kStreamCount, streamVaos.data());
    f->glGenBuffers(kStreamCount, streamBuffers.data());
    f->glGenTransformFeedbacks(1, &clipFeedback);
}

void streamHubs::releaseObjects() {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return;
    if (clipFeedback) f->glDeleteTransformFeedbacks(1, &clipFeedback);
    f->glDeleteVertexArrays(kStreamCount, streamVaos.data());
    f->glDeleteBuffers(kStreamCount, streamBuffers.data());
    if (queriesReady) f->glDeleteQueries(2 * kStreamCount, queries.data());
    // With clipFeedback at zero hasObjects is false, so createObjects can build a new set.
    clipFeedback = 0;
    streamVaos.fill(0);
    streamBuffers.fill(0);
    queries.fill(0);
    queriesReady = false;
    boundModel = nullptr;
    boundFaceCount = 0;
    captured = false;
}

namespace {
void initStream(uint32_t feedback, uint32_t vao, uint32_t buffer, int index, const MeshOperationCls& model,
                bool integer) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return;
    // A model of 1000 faces takes 16000 bytes as integer records and 12000 as float records.
    const int recordBytes = integer ? streamHubs::kIntRecordBytes : streamHubs::kFloatRecordBytes;
    // At least one record, so that an empty model still gets a valid buffer.
    const GLsizeiptr bytes = static_cast<GLsizeiptr>(std::max<std::size_t>(model.faces.size(), 1)) * recordBytes;
    f->glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, feedback);
    f->glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, buffer);
    f->glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, bytes, nullptr, GL_DYNAMIC_COPY);
    // The indexed binding is state of the feedback object, so it is made while that object is
    // bound and returns whenever it is bound again.
    f->glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, static_cast<GLuint>(index), buffer);
    f->glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
    f->glBindVertexArray(vao);
    // The attribute pointer call stores the buffer bound here in the vertex array, so unbinding it
    // afterwards loses nothing.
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

void streamHubs::beginStreamQueries() {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return;
    if (!queriesReady) {
        f->glGenQueries(2 * kStreamCount, queries.data());
        queriesReady = true;
    }
    for (int i = 0; i < kStreamCount; ++i) {
        // Each stream index has its own active query per target: stream 2 uses queries[2] and
        // queries[6].
        f->glBeginQueryIndexed(GL_PRIMITIVES_GENERATED, static_cast<GLuint>(i), queries[i]);
        f->glBeginQueryIndexed(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, static_cast<GLuint>(i),
                               queries[kStreamCount + i]);
    }
}

void streamHubs::endStreamQueries() {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f || !queriesReady) return;
    for (int i = 0; i < kStreamCount; ++i) {
        f->glEndQueryIndexed(GL_PRIMITIVES_GENERATED, static_cast<GLuint>(i));
        f->glEndQueryIndexed(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, static_cast<GLuint>(i));
    }
    // Results are read in a second loop, after every query has ended, because an active query has
    // no result to read.
    for (int i = 0; i < kStreamCount; ++i) {
        GLint written = 0;
        f->glGetQueryObjectiv(queries[kStreamCount + i], GL_QUERY_RESULT, &written);
        writtenCounts[i] = written;
    }
}

bool streamHubs::holdsFacesOf(const MeshOperationCls& model) const {
    // The face count catches a model at the same address whose face list has changed size since it
    // was bound.
    return captured && boundModel == &model && boundFaceCount == model.faces.size() && hasObjects();
}

streamHubs* getStreamHubs() {
    static streamHubs* instance = new streamHubs();  // lives until the process ends
    return instance;
}
