/*
 * Common preparation for the commands that clip with a painted mask. setUp puts the command in
 * free-mask mode with the current matrices, targets finds the renderer and model, and setUniforms
 * loads the matrices and the mask texture into the program. A null, empty or false result tells
 * the caller to skip the pass.
 */
#include "command/maskpass.h"

#include <QOpenGLFunctions_4_5_Core>

#include <easylogging++.h>

#include "command/clipmorphcommand.h"
#include "command/measurecommandbase.h"
#include "meshes/meshoperationcls.h"
#include "render/camera.h"
#include "render/clipmasktexture.h"
#include "render/glcontextfunctions.h"
#include "render/programuniforms.h"
#include "render/renderhubs.h"

namespace maskpass {

glm::mat4 drawnModelMatrix(const MeshOperationCls& m) {
    // While a transition frame is counted, the transition matrix places the model, so the mask has
    // to be projected with it.
    return m.transitionFrame != 0 ? m.transitionMatrix : m.modelMatrix;
}

MeshOperationCls* setUp(ClipMorphCommand& command) {
    command.mode = ClipFreeMask;
    command.measureKind = 0;
    command.reshowPrevious = 0;
    command.cameraMatrix = getCamera()->projView;
    MeshOperationCls* model = getRenderHubs()->currentModel();
    // Without a model the command keeps its earlier model matrix, and the null return reports it.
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
    texture.bindForPass(mask, u);
    return true;
}

Targets targets(const char* who, const char* consequence) {
    Targets t;
    t.clip = measurecommand::clip();
    t.model = getRenderHubs()->currentModel();
    if (!t.clip || !t.model) {
        LOG(ERROR) << who << ": no clip renderer or model; " << consequence;
        // A half-found pair is dropped, so callers get both targets or an empty result.
        return {};
    }
    return t;
}

}  // namespace maskpass
