#include "ellipseareacommand.h"

#include <QOpenGLShaderProgram>

#include <easylogging++.h>

#include "render/passes/cliprender.h"
#include "render/scene/renderhubs.h"

ellipseAreaCommand::ellipseAreaCommand(unsigned centreVertex, int kind) {
    mode = ClipEllipse;
    measureKind = kind;
    ellipse = glm::vec4(float(centreVertex), 0.0f, 0.0f, 0.0f);
}

void ellipseAreaCommand::setRadii(float xradius, float yradius) {
    if (!(yradius != 0.0f)) {
        // A flat drag has no ellipse; keep a degenerate one that selects nothing.
        ellipse = glm::vec4(ellipse.x, 1.0f, 1.0f, 0.0f);
        return;
    }
    ellipse = glm::vec4(ellipse.x, xradius / yradius, 1.0f, xradius / 100.0f);
}

void ellipseAreaCommand::setClipUniforms(QOpenGLShaderProgram& program) {
    program.setUniformValue("ellipse", ellipse.x, ellipse.y, ellipse.z, ellipse.w);
    program.setUniformValue("isAreaFlag", measureKind == 2 ? 1 : 0);
}

void ellipseAreaCommand::execute() {
    clipRender* clip = measurecommand::clip();
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!clip || !model) {
        LOG(ERROR) << "ellipseAreaCommand: no clip renderer or model; nothing measured";
        return;
    }
    clip->clipPass(this, mode);
    if (state.load() != CommandApply) return;
    measurecommand::report(calValue(model), false);
}
