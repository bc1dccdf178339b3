/*
 * Measures the area enclosed by a strip of picked vertices. setStrip fills the fixed-size strip,
 * setClipUniforms hands it to the clip program, and execute runs the clip pass before it reports a
 * value on apply. A strip with fewer than three distinct ids selects nothing and reports 0.
 */
#include "polygonareacommand.h"

#include <QOpenGLShaderProgram>

#include <easylogging++.h>

#include <algorithm>

#include "render/passes/cliprender.h"
#include "render/scene/renderhubs.h"

polygonAreaCommand::polygonAreaCommand(int kind) {
    mode = ClipPolygon;
    measureKind = kind;
}

void polygonAreaCommand::setStrip(const std::vector<unsigned>& ids) {
    if (ids.empty()) return;
    if (ids.size() > size_t(kStripSize))
        LOG(WARNING) << "polygonAreaCommand: " << ids.size() << " vertices given; the first " << kStripSize << " taken";
    const size_t n = std::min(ids.size(), size_t(kStripSize));
    // The index stops at n - 1: ids 5, 9, 12, 5 fill slots 0 to 3, and slots 4 to 15 repeat the
    // last 5.
    for (size_t i = 0; i < size_t(kStripSize); ++i) polygonStrip[i] = int(ids[std::min(i, n - 1)]);
}

void polygonAreaCommand::setClipUniforms(QOpenGLShaderProgram& program) {
    program.setUniformValueArray("polygons_strip", polygonStrip, kStripSize);
    program.setUniformValue("isAreaFlag", measureKind == 2 ? 1 : 0);
}

void polygonAreaCommand::execute() {
    clipRender* clip = measurecommand::clip();
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!clip || !model) {
        LOG(ERROR) << "polygonAreaCommand: no clip renderer or model; nothing measured";
        return;
    }
    // Fewer than three distinct corners enclose nothing (a rectangle ended on its first
    // point has an all-zero strip): no selection, and 0 is the value.
    std::vector<int> corners(polygonStrip, polygonStrip + kStripSize);
    // std::unique drops only adjacent repeats, hence the sort; 5, 9, 5, 5 and so on leaves two
    // ids.
    std::sort(corners.begin(), corners.end());
    const bool enclosesNothing = std::unique(corners.begin(), corners.end()) - corners.begin() < 3;
    clip->clipPass(this, enclosesNothing ? int(ClipNone) : mode);
    if (state.load() != CommandApply) return;
    measurecommand::report(enclosesNothing ? 0.0f : calValue(model), false);
}
