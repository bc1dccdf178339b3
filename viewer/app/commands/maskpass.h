#pragma once
// What the commands that select faces through a painted mask share (clip mode 9: trimming,
// the chest prosthesis footprint): the matrices of the moment the mask was taken, the pass's
// uniforms and the renderer and model an execute works on.
#include <QImage>

#include <functional>

#include <glm/glm.hpp>

class ClipMaskTexture;
class ClipMorphCommand;
class MeshOperationCls;
class ProgramUniforms;
class QOpenGLShaderProgram;
class clipRender;

namespace maskpass {
// The matrix `m` is drawn with right now: the transition's while it runs, else its own.
glm::mat4 drawnModelMatrix(const MeshOperationCls& m);

// Sets up a mask command (GUI thread): clip mode 9, no measurement, an undo re-shows the
// command itself; cameraMatrix := the camera's projection x view, modelMatrix := the current
// model's drawn matrix (left as it was without a model). Returns the current model or null.
MeshOperationCls* setUp(ClipMorphCommand& command);

// The mask pass's uniforms (render thread, setClipUniforms): "model", "camera", what `more`
// sets (the command's own uniforms), then `mask` bound through `texture` (released by the
// command's afterClipPass). False (nothing set) without a GL 4.5 context.
bool setUniforms(QOpenGLShaderProgram& program, ClipMaskTexture& texture, const QImage& mask,
                 const glm::mat4& model, const glm::mat4& camera,
                 const std::function<void(ProgramUniforms&)>& more = {});

// The clip renderer and current model of an execute (render thread); both null when either
// is missing (then logged as "<who>: no clip renderer or model; <consequence>").
struct Targets {
    clipRender* clip = nullptr;
    MeshOperationCls* model = nullptr;
};
Targets targets(const char* who, const char* consequence);
}  // namespace maskpass
