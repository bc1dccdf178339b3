/*
 * Runs the faces of a model through the clip program and records the output by transform feedback
 * instead of drawing it. bindModel prepares the stream buffers and notes in the stream hub which
 * model and face count they fit; clipPass compares that note with its model and rebinds on a
 * mismatch. The hub also holds the captured flag, cleared by a bind and set by a finished pass.
 * The model's own GPU buffers must exist before a pass.
 */
#include "render/cliprender.h"

#include <QOpenGLFunctions_4_5_Core>
#include <QOpenGLShaderProgram>

#include <easylogging++.h>

#include <glm/gtc/type_ptr.hpp>

#include "meshes/meshoperationcls.h"
#include "render/camera.h"
#include "render/renderhubs.h"
#include "render/shaderhubs.h"
#include "render/streamhubs.h"

clipRender::clipRender(renderHubs& scene) : scene_(scene) { getStreamHubs()->createObjects(); }

clipRender::~clipRender() { getStreamHubs()->releaseObjects(); }

const char* clipRender::triangleSubroutine(int mode) {
    // Codes 7 and 13 share one routine. Gaps such as 6, 12 and 15 fall back to "none", the same as
    // mode 0.
    static const std::map<int, const char*> kRoutines = {
        {0, "none"},           {1, "clipfc_rect"},     {2, "clipfc_line"},         {3, "clipfc_isohypse"},
        {4, "clipfc_sphere"},  {5, "clipfc_ellipse"},  {7, "clipfc_line_triangle"}, {8, "clipfc_polygon"},
        {9, "clipfc_free"},    {10, "clipfc_tube"},    {11, "clipfc_cross"},        {13, "clipfc_line_triangle"},
        {14, "clipfc_line_ray"}, {16, "clipfc_project_segment"},
    };
    const auto it = kRoutines.find(mode);
    return it == kRoutines.end() ? "none" : it->second;
}

void clipRender::bindModel(MeshOperationCls* model) {
    if (!model) return;
    streamHubs* streams = getStreamHubs();
    // Tries again when the hub holds no objects at this point; if that fails too, the hub's note
    // of the bound model stays unchanged.
    if (!streams->hasObjects()) streams->createObjects();
    if (!streams->hasObjects()) return;
    for (int i = 0; i < streamHubs::kStreamCount; ++i) {
        // Streams 0 and 1 carry face indices and get integer buffers; 2 and 3 carry floats.
        if (i < 2)
            streams->initIntStreamBuffer(streams->clipFeedback, streams->streamVaos[i], streams->streamBuffers[i], i, *model);
        else
            streams->initFloatStreamBuffer(streams->clipFeedback, streams->streamVaos[i], streams->streamBuffers[i], i, *model);
    }
    // This note is what clipPass checks. The old capture and its counts no longer describe the
    // resized buffers, so both are reset.
    streams->boundModel = model;
    streams->boundFaceCount = model->faces.size();
    streams->captured = false;
    streams->writtenCounts.fill(0);
}

bool clipRender::clipPass(MeshOperationCls* model, int mode, const UniformSetter& setUniforms) {
    if (!model) {
        model = scene_.currentModel();
        if (model) model->rtModel = glm::mat4(1.0f);
    }
    if (!model) {
        LOG(ERROR) << "clipPass: no model";
        return false;
    }
    QOpenGLFunctions_4_5_Core* f = gl();
    if (!f) return false;
    if (model->faceVao == 0 || model->vertSsbo == 0) {
        LOG(ERROR) << "clipPass: the model has no GPU buffers (genModelBuffers and bindModel first)";
        return false;
    }
    streamHubs* streams = getStreamHubs();
    // The face count is compared as well as the pointer: the same model cut from 1000 to 900 faces
    // needs new buffers.
    if (streams->boundModel != model || streams->boundFaceCount != model->faces.size()) bindModel(model);
    shaderHubs* shaders = getShaderHubs();
    QOpenGLShaderProgram* program = shaders->program(shaderHubs::ClipTriangle);
    if (!program || !streams->hasObjects()) return false;

    streams->beginStreamQueries();
    if (!shaders->bind(shaderHubs::ClipTriangle)) {
        // The queries are already running, so this early return has to end them too.
        streams->endStreamQueries();
        return false;
    }
    const glm::mat4 camera = getCamera()->getMatrix();
    // While a view transition runs, its intermediate matrix replaces the model's own.
    const glm::mat4& modelMatrix = model->transitionFrame != 0 ? model->transitionMatrix : model->modelMatrix;
    f->glUniformMatrix4fv(program->uniformLocation("rt_model"), 1, GL_FALSE, glm::value_ptr(model->rtModel));
    f->glUniformMatrix4fv(program->uniformLocation("camera"), 1, GL_FALSE, glm::value_ptr(camera));
    f->glUniformMatrix4fv(program->uniformLocation("model"), 1, GL_FALSE, glm::value_ptr(modelMatrix));
    // Chosen after the bind because glUseProgram discards subroutine selections. The caller's
    // uniforms follow, but world_csys and model_csys are written later and override values it sets
    // for them.
    shaderHubs::selectSubroutines(*program, GL_GEOMETRY_SHADER, {{"clipfc", triangleSubroutine(mode)}});
    if (setUniforms) setUniforms(*program);
    f->glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, model->vertSsbo);
    f->glUniformMatrix3fv(program->uniformLocation("world_csys"), 1, GL_FALSE,
                          glm::value_ptr(getCamera()->getWorldCsys()));
    f->glUniformMatrix3fv(program->uniformLocation("model_csys"), 1, GL_FALSE, glm::value_ptr(model->model_csys));

    f->glEnable(GL_RASTERIZER_DISCARD);
    f->glBindVertexArray(model->faceVao);
    f->glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, streams->clipFeedback);
    // GL_POINTS here must match the geometry shader's output type, or the draw raises a GL error.
    f->glBeginTransformFeedback(GL_POINTS);
    f->glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(model->faces.size()));
    f->glBindVertexArray(0);
    // Feedback has to end before its object is unbound; GL rejects a rebind while it is active.
    f->glEndTransformFeedback();
    f->glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
    // Left enabled, this would suppress the later draws of the frame.
    f->glDisable(GL_RASTERIZER_DISCARD);
    shaders->release(shaderHubs::ClipTriangle);
    streams->endStreamQueries();
    streams->captured = true;
    return true;
}
