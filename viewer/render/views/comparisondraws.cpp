/*
 * Draws two scans in one frame by moving viewport 0 between mesh draws. One function follows a
 * list of placements, the other puts a fixed pair side by side and adds lines to each half. Both
 * leave viewport 0 at the last area drawn.
 */
#include "comparisondraws.h"

#include <QOpenGLFunctions_4_5_Core>

#include "core/mesh/meshoperationcls.h"
#include "render/scene/glcontextfunctions.h"
#include "render/overlays/markrender.h"
#include "render/passes/meshrender.h"
#include "render/passes/streamhubs.h"

namespace comparison {

bool drawPlacements(meshRender& mesh, const std::vector<Placement>& placements) {
    QOpenGLFunctions_4_5_Core* gl = currentGl45();
    if (!gl) return false;
    for (const Placement& p : placements) {
        if (!p.model) continue;
        gl->glViewportIndexedf(0, p.viewport.x, p.viewport.y, p.viewport.w, p.viewport.h);
        if (p.scissored) {
            gl->glEnable(GL_SCISSOR_TEST);
            gl->glScissorIndexed(0, int(p.scissor.x), int(p.scissor.y), int(p.scissor.w), int(p.scissor.h));
        }
        mesh.drawMesh(p.model, 1.0f, true);
        // Switched off inside the loop, so that a following placement without a scissor is not cut
        // by this one's rectangle.
        if (p.scissored) gl->glDisable(GL_SCISSOR_TEST);
    }
    return true;
}

bool drawAreaContrast(meshRender& mesh, markRender* marks, const OrderedPair& pair, const std::vector<glm::vec3>& outline,
                      float w, float h) {
    QOpenGLFunctions_4_5_Core* gl = currentGl45();
    if (!gl) return false;
    streamHubs* streams = getStreamHubs();
    if (pair.earlier) {
        gl->glViewportIndexedf(0, 0.f, 0.f, w, h);
        mesh.drawMesh(pair.earlier, 1.0f, true);
        // The streams hold one model's capture, so the contour is left out when the last clip pass
        // was for another model.
        if (streams && streams->holdsFacesOf(*pair.earlier))
            mesh.drawClipContour(streams->streamVaos[2], streams->clipFeedback, 2, pair.earlier);
    }
    if (pair.later) {
        gl->glViewportIndexedf(0, w, 0.f, w, h);
        mesh.drawMesh(pair.later, 1.0f, true);
        // A segment needs two points; the outline lands in the right half through the viewport set
        // above.
        if (marks && outline.size() >= 2)
            marks->drawLines2(outline, markRender::drawingMatrix(*pair.later), glm::vec4(1.0f), false);
    }
    return true;
}

}  // namespace comparison
