/*
 * Measures a line over the surface by cutting the mesh on the GPU and chaining the cut pieces on
 * the CPU. execute starts the clip pass, which gets its plane data from setClipUniforms, then
 * reads the records back and turns them into a path. The length joins a static total shared by all
 * line commands, and the path goes to the mark renderer for drawing.
 */
#include "lineareacommand.h"

#include <QOpenGLShaderProgram>

#include <easylogging++.h>

#include "core/mesh/meshoperationcls.h"
#include "render/passes/cliprender.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"
#include "render/passes/streamhubs.h"
#include "core/measure/measuregeometry.h"

double lineAreaCommand::runningTotal = 0.0;

lineAreaCommand::lineAreaCommand(const glm::vec3& p0, const glm::vec3& p1, int m) {
    mode = m;
    measureKind = 0;
    endpoints[0] = p0;
    endpoints[1] = p1;
}

void lineAreaCommand::setClipUniforms(QOpenGLShaderProgram& program) {
    // The array is uploaded only at exactly 31 ids; any other size falls back to the two end
    // points.
    if (lineStrip.size() == 31) {
        program.setUniformValueArray("line_strip", lineStrip.data(), 31);
    } else {
        // The cut compares the segment with the vertices after the model matrix.
        MeshOperationCls* model = getRenderHubs()->currentModel();
        const glm::mat4 m = model ? markRender::drawingMatrix(*model) : glm::mat4(1.0f);
        // Cleared for each pass, since the uniforms below read entries 0 and 1 and old points
        // would otherwise stay in front.
        xs.clear();
        ys.clear();
        zs.clear();
        for (const glm::vec3& p : endpoints) {
            const glm::vec3 w = glm::vec3(m * glm::vec4(p, 1.0f));
            xs.push_back(w.x);
            ys.push_back(w.y);
            zs.push_back(w.z);
        }
        program.setUniformValue("line_pts_x", xs[0], xs[1]);
        program.setUniformValue("line_pts_y", ys[0], ys[1]);
        program.setUniformValue("line_pts_z", zs[0], zs[1]);
    }
    program.setUniformValue("isAreaFlag", measureKind == 2 ? 1 : 0);
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (model) {
        // The w of 0 makes this a direction, so the model's translation does not affect it.
        const glm::vec3 front = glm::vec3(model->modelMatrix * glm::vec4(model->getCsysZ(), 0.0f));
        program.setUniformValue("curFaceFront", front.x, front.y, front.z);
    }
}

void lineAreaCommand::execute() {
    clipRender* clip = measurecommand::clip();
    markRender* marks = measurecommand::marks();
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!clip || !marks || !model) {
        LOG(ERROR) << "lineAreaCommand: no clip or mark renderer or model; nothing measured";
        return;
    }
    std::vector<glm::vec3> cut;
    if (clip->clipPass(this, mode)) {
        streamHubs* streams = getStreamHubs();
        const int count = streams->writtenCounts[3];
        // A failed read-back is treated like an empty cut, so no partial records reach the path.
        if (count > 0 && !streams->readMeasureRecords(count, cut)) cut.clear();
    }
    SurfacePath path = surfaceLinePath(std::move(cut), endpoints[0], endpoints[1]);
    // Segments of 12 and then 8 report 12 and then 20. If the finished flag is set at the second,
    // the 20 is still reported and the next line starts from 0.
    runningTotal += path.length;
    const double total = runningTotal;
    measurecommand::report(float(total), false);
    bool ended = false;
    marks->withMarks([&](markRender& m) {
        m.surfaceLineLength = total;
        ended = m.surfaceLineFinished;
    });
    if (ended) runningTotal = 0.0;
    lastPath = path.points;
    marks->appendLinePoints(path.points, true);
    marks->commitLinePoints(0);
    marks->uploadLineAreaLines(model);
}
