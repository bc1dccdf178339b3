/*
 * Moves a model's vertices on the GPU and brings the result back into its CPU records. The pairs
 * are drawn as points whose shader writes the vertex storage buffer. The draw count comes from
 * `pairs` but the data from the renderer's buffer, so uploadParams must run after each change of
 * `pairs` and before applyMorph.
 */
#include "morphparamssync.h"

#include <QOpenGLFunctions_4_5_Core>
#include <QOpenGLShaderProgram>

#include <easylogging++.h>

#include <algorithm>

#include "core/mesh/meshoperationcls.h"
#include "glcontextfunctions.h"
#include "render/passes/morphrender.h"
#include "programuniforms.h"
#include "renderhubs.h"
#include "renderlayer.h"
#include "shaderhubs.h"

morphRender* morphParamsSync::target() const { return renderer ? renderer : getMorphRender(); }

MeshOperationCls* morphParamsSync::model() const {
    morphRender* r = target();
    return r ? r->scene().currentModel() : nullptr;
}

bool morphParamsSync::readbackParams() {
    streamHubs* streams = getStreamHubs();
    const int n = std::max(streams->writtenCounts[0], 0);
    std::vector<MorphPair> read;
    if (!streams->readMorphRecords(n, read)) {
        // Old pairs are dropped on failure, so a later upload cannot reuse an earlier selection.
        pairs.clear();
        return false;
    }
    pairs = std::move(read);
    return true;
}

bool morphParamsSync::uploadParams() {
    morphRender* r = target();
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!r || !f || r->pairVao == 0) {
        LOG(ERROR) << "morph: no morph renderer to upload the pairs to";
        return false;
    }
    f->glBindVertexArray(r->pairVao);
    f->glBindBuffer(GL_ARRAY_BUFFER, r->pairBuffer);
    f->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(pairs.size() * sizeof(MorphPair)),
                    pairs.empty() ? nullptr : pairs.data(), GL_DYNAMIC_COPY);
    // The integer form keeps the vertex id an int in the shader; the next call reads the float
    // weight at byte 4.
    f->glVertexAttribIPointer(0, 1, GL_INT, sizeof(MorphPair), nullptr);
    f->glVertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, sizeof(MorphPair), reinterpret_cast<const void*>(4));
    f->glEnableVertexAttribArray(0);
    f->glEnableVertexAttribArray(1);
    f->glBindVertexArray(0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

bool morphParamsSync::applyMorph() {
    morphRender* r = target();
    MeshOperationCls* m = model();
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!r || !m || !f || m->vertSsbo == 0) {
        LOG(ERROR) << "morph: no current model with a vertex storage buffer";
        return false;
    }
    shaderHubs* shaders = getShaderHubs();
    QOpenGLShaderProgram* program = shaders->program(shaderHubs::Morph);
    if (!program || !shaders->bind(shaderHubs::Morph)) return false;
    // Pairs naming a vertex outside the model would write outside the buffer.
    std::size_t bad = 0;
    // With 100 vertices, ids 0 to 99 pass while -1 and 100 count as bad; one bad pair stops the
    // whole morph before the draw.
    for (const MorphPair& p : pairs)
        if (p.vertex < 0 || static_cast<std::size_t>(p.vertex) >= m->verts.size()) ++bad;
    if (bad) {
        shaders->release(shaderHubs::Morph);
        LOG(ERROR) << "morph: " << bad << " pairs name no vertex of the model; nothing is moved";
        return false;
    }
    ProgramUniforms u(*program, *f);
    u.set("model", m->modelMatrix);
    u.set("sight_norm", sightNorm);
    f->glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, m->vertSsbo);
    // Only the shader's buffer writes are wanted, so the points are dropped before rasterization
    // and leave the framebuffer alone.
    f->glEnable(GL_RASTERIZER_DISCARD);
    f->glBindVertexArray(r->pairVao);
    f->glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(pairs.size()));
    f->glBindVertexArray(0);
    f->glDisable(GL_RASTERIZER_DISCARD);
    // Shader writes to a storage buffer are not ordered with later reads by themselves; the
    // readback below needs this barrier.
    f->glMemoryBarrier(GL_ALL_BARRIER_BITS);
    shaders->release(shaderHubs::Morph);
    return syncMeshVertices();
}

bool morphParamsSync::syncMeshVertices() {
    MeshOperationCls* m = model();
    if (!m) {
        LOG(ERROR) << "morph: no current model";
        return false;
    }
    streamHubs* streams = getStreamHubs();
    if (!streams->readbackVertices(m)) return false;  // CPU untouched
    m->updateVertNormals();
    return streams->writeVertices(*m);
}
