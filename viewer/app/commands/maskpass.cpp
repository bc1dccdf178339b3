/*
 * Gives commands that select faces through a painted mask their common setup, uniforms and
 * lookups. setUp stores the matrices on the command at creation, and setUniforms later receives
 * matrices from its caller during the pass, so the mask can be matched to the view it was painted
 * in.
 */
#include "maskpass.h"

#include <QOpenGLFunctions_4_5_Core>

#include <easylogging++.h>

#include "clipmorphcommand.h"
#include "measurecommandbase.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/passes/clipmasktexture.h"
#include "render/scene/glcontextfunctions.h"
#include "render/scene/programuniforms.h"
#include "render/scene/renderhubs.h"

namespace maskpass {

glm::mat4 drawnModelMatrix(const MeshOperationCls& m) {
    return m.transitionFrame != 0 ? m.transitionMatrix : m.modelMatrix;
}

MeshOperationCls* setUp(ClipMorphCommand& command) {
    command.mode = ClipFreeMask;
    command.measureKind = 0;
    command.reshowPrevious = 0;
    command.cameraMatrix = getCamera()->projView;
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (model) command.modelMatrix = drawnModelMatrix(*model);
    return model;
}

bool setUniforms(QOpenGLShaderProgram& program, ClipMaskTexture& texture, const QImage& mask,
                 const glm::mat4& model, const glm::mat4& camera,
                 const std::function<void(ProgramUniforms&)>& more) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return false;
    ProgramUniforms u(program, *f);
    u.set("model", model);
    u.set("camera", camera);
    if (more) more(u);
    // Bound last, after the command's own uniforms; the texture has to outlive the draw.
    texture.bindForPass(mask, u);
    return true;
}

Targets targets(const char* who, const char* consequence) {
    Targets t;
    t.clip = measurecommand::clip();
    t.model = getRenderHubs()->currentModel();
    if (!t.clip || !t.model) {
        LOG(ERROR) << who << ": no clip renderer or model; " << consequence;
        // Returns both pointers null even if just one was missing, so a caller can test either.
        return {};
    }
    return t;
}

}  // namespace maskpass
